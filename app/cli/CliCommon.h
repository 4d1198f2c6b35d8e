#pragma once
// What every command of sorivanta-cli shares: how each subcommand plugs in, and the edge where
// texts from files become UTF-8 for the terminal and JSON.

#include <CLI/CLI.hpp>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ui/HeadlessWindowOps.h"

namespace sorivanta::cli {

// A subcommand's run function sets the process exit code here.
struct CommandResult {
    int exitCode = 0;
};

void registerTracksCommand(CLI::App& app, CommandResult& result);
void registerEventsCommand(CLI::App& app, CommandResult& result);
void registerConvertCommand(CLI::App& app, CommandResult& result);

// Messages the core showed, as UTF-8 JSON strings.
nlohmann::json messagesJson(const HeadlessWindowOps& ops);

// Prints each message on stderr, one a line.
void printMessages(const HeadlessWindowOps& ops);

// Prints JSON on stdout, UTF-8, indented.
void printJson(const nlohmann::json& value);

}  // namespace sorivanta::cli
