#pragma once
// What every command of sorivanta-cli shares: how each subcommand plugs in, and the edge where
// texts from files become UTF-8 for the terminal and JSON.

#include <CLI/CLI.hpp>
#include <functional>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "chart/BmsChart.h"
#include "chart/ChartCheck.h"
#include "chart/Outcome.h"
#include "song/MIDIREAD.h"
#include "ui/headless/HeadlessWindowOps.h"

namespace sorivanta::cli {

// Exit code of a command line that cannot be parsed or used as given.
inline constexpr int kCommandLineErrorExitCode = kUnusableInputExitCode;

// A floating-point range that, unlike CLI::Range, also refuses nan and the infinities, with the
// same words.
class FiniteRange : public CLI::Range {
  public:
    FiniteRange(double low, double high);
};

// Help texts of the positional arguments that several commands take.
inline constexpr const char* kMidiArgumentHelp = "MIDI 文件（格式0或1）";
inline constexpr const char* kTrackArgumentHelp = "音轨号，从1开始，与音轨表相同";

// A subcommand's run function sets the process exit code here.
struct CommandResult {
    int exitCode = 0;
};

void registerTracksCommand(CLI::App& app, CommandResult& result);
void registerEventsCommand(CLI::App& app, CommandResult& result);
void registerConvertCommand(CLI::App& app, CommandResult& result);
void registerCheckCommand(CLI::App& app, CommandResult& result);
void registerMixCommand(CLI::App& app, CommandResult& result);
void registerBatchCommand(CLI::App& app, CommandResult& result);

// Reads and checks a chart, its keysound files in its folder. A chart that cannot be read
// prints the reason on stderr and gives nothing.
std::optional<ChartCheckReport> checkChartFile(const std::filesystem::path& path);

// Reads a chart for check, mix and preview as readBmsChartFile does; nullopt after printing on
// stderr why the file cannot be read.
std::optional<BmsChart> readChartFile(const std::filesystem::path& path);
// The check's list as text on stdout, or as a JSON object {chart, clean, faults, notes}.
void printChartCheck(const std::filesystem::path& path, const ChartCheckReport& report);
nlohmann::json chartCheckJson(const std::filesystem::path& path, const ChartCheckReport& report);
// Only in builds with Qt (the picture is drawn with Qt's painter).
void registerPreviewCommand(CLI::App& app, CommandResult& result);

// SIGINT and SIGTERM stop a conversion at its next safe point instead of ending the process
// at once: installStopSignals() catches them, stopSignal() is the one caught (0: none).
void installStopSignals();
int stopSignal();
// Exit code of a run stopped by a signal: 128 + its number (130 for SIGINT, 143 for SIGTERM).
inline int stoppedExitCode(int signal) {
    return 128 + signal;
}

// The parser's refusal in words, with a usage hint for the command that was being read.
std::string commandLineErrorText(const CLI::App& app, const CLI::ParseError& error);
// The same for a refusal found after parsing, in the command ("convert") named.
std::string commandLineErrorText(const std::string& command, const std::string& reason);
// The usage hint alone: "用法：sorivanta-cli convert …；运行 “sorivanta-cli convert --help” 查看全部选项".
std::string usageHintText(const std::string& command);
// A setting the core refused: its message as the window shows it, then the usage hint.
std::string refusedSettingText(const std::string& command, const Refusal& refusal);

// Opens the MIDI file as the Open command does (the user's file, the chart's name, the load).
// A refused file prints its message on stderr; a file read only in part keeps its warning among
// the messages for the command to print.
bool openMidiFile(MIDIREAD& state, HeadlessWindowOps& ops, const std::string& midiPath,
                  std::ostream& err = std::cerr);

// A list cell as UTF-8 text; an empty text where the row has no such column.
std::string cellText(const std::vector<std::string>& row, size_t column);

// The same cell for the terminal: control characters (line breaks, tabs, escape sequences) shown
// as \n, \t, \r, \x1B or \u009B, so a text from a file cannot move the cursor or split a row.
std::string terminalCellText(const std::vector<std::string>& row, size_t column);

// Messages the core showed, as UTF-8 JSON strings.
nlohmann::json messagesJson(const HeadlessWindowOps& ops);

// Prints each message on err, one a line.
void printMessages(const HeadlessWindowOps& ops, std::ostream& err = std::cerr);

// Prints JSON on stdout, UTF-8, indented.
void printJson(const nlohmann::json& value);

}  // namespace sorivanta::cli
