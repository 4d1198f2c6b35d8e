#include "app/cli/CliCommon.h"

#include <cmath>
#include <csignal>
#include <iostream>
#include <regex>

#include "midi/DisplayText.h"
#include "midi/FileIo.h"
#include "midi/MidiFile.h"
#include "song/TrackTable.h"

namespace sorivanta::cli {

namespace {

// The parts of a parser message: the whole match's groups, or none when it does not match.
std::vector<std::string> matchOf(const std::string& text, const char* pattern) {
    // The groups are copied into strings before returning, because the match only points into
    // text. A pattern without groups would give an empty vector even on a match, so a new pattern
    // needs at least one.
    std::smatch match;
    if (!std::regex_match(text, match, std::regex(pattern))) return {};
    return std::vector<std::string>(match.begin() + 1, match.end());
}

// "--out" is an option, "MIDI" and "TRACK" are the positional arguments.
std::string argumentName(const std::string& name) {
    return (name.rfind('-', 0) == 0 ? "选项 " : "参数 ") + name;
}

// The commands this build has, as a sentence lists them: "tracks、events、convert 或 check".
std::string commandList(const CLI::App& app) {
    const std::vector<const CLI::App*> commands = app.get_subcommands({});
    std::string list;
    for (size_t i = 0; i < commands.size(); ++i) {
        // With three commands the second is preceded by "、" and the third, where i + 1 equals 3,
        // by " 或 ".
        if (i > 0) list += i + 1 == commands.size() ? " 或 " : "、";
        list += commands[i]->get_name();
    }
    return list;
}

// A bound as the parser prints it ("0.010000", "60.000000") without the zeros after its last digit.
std::string plainNumber(std::string number) {
    // Without a decimal point the zeros count: "100" has to stay as it is rather than shrink to
    // "1".
    if (number.find('.') == std::string::npos) return number;
    // "0.010000" becomes "0.01"; "60.000000" becomes "60.", whose point the next line removes.
    number.erase(number.find_last_not_of('0') + 1);
    if (number.back() == '.') number.pop_back();
    return number;
}

// Within a class the narrow patterns come before broad ones such as "(\S+): .*", which would
// otherwise take their messages. The patterns depend on the parser's exact wording; a text that
// fits none ends in the general sentence at the bottom.
std::string reasonOf(const CLI::App& app, const CLI::ParseError& error) {
    const std::string text = error.what();
    std::vector<std::string> m;
    if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr) {
        // A missing command and a missing option arrive as the same class, so the text tells them
        // apart. A mistyped command also lands here, with its word left in remaining().
        if (text == "A subcommand is required") {
            const std::vector<std::string> unknown = app.remaining();
            if (unknown.empty()) return "缺少命令：" + commandList(app);
            if (unknown.front().rfind('-', 0) == 0) return "无法识别的选项：" + unknown.front();
            return "没有 “" + unknown.front() + "” 这个命令：可用 " + commandList(app);
        }
        if (!(m = matchOf(text, "(\\S+) is required")).empty()) return "缺少" + argumentName(m[0]);
    } else if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr) {
        if (!(m = matchOf(text, "(\\S+): \\d+ required \\S+ missing")).empty())
            return argumentName(m[0]) + " 缺少取值";
        if (!(m = matchOf(text, "Expected (?:exactly|at least) \\d+ arguments to (\\S+), got \\d+")).empty())
            return argumentName(m[0]) + " 的取值个数不对";
        if (!(m = matchOf(text, "(\\S+?):? .*")).empty()) return argumentName(m[0]) + " 的取值个数不对";
    } else if (dynamic_cast<const CLI::ConversionError*>(&error) != nullptr) {
        if (!(m = matchOf(text, "Could not convert: (\\S+) = (.*)")).empty())
            return argumentName(m[0]) + " 的取值 “" + m[1] + "” 不是有效的数";
        // Here the value is the first group and the option the second, so the indexes are swapped.
        if (!(m = matchOf(text, "The value (.*) is not an allowed value for (\\S+)")).empty())
            return argumentName(m[1]) + " 不能取值 “" + m[0] + "”";
        if (!(m = matchOf(text, "(\\S+): .*")).empty()) return argumentName(m[0]) + " 是开关，不带取值";
    } else if (dynamic_cast<const CLI::ValidationError*>(&error) != nullptr) {
        if (!(m = matchOf(text, "(\\S+): (.*) not in \\{(.*)\\}")).empty()) {
            std::string choices = m[2];
            // The search resumes at the replaced place; the bytes of "、" hold no ASCII comma, so
            // the same spot is not found again and the loop ends.
            for (size_t comma = 0; (comma = choices.find(',', comma)) != std::string::npos;)
                choices.replace(comma, 1, "、");
            return argumentName(m[0]) + " 不能取值 “" + m[1] + "”，可取 " + choices;
        }
        if (!(m = matchOf(text, "(\\S+): Value (.*) not in range (\\S+) to (\\S+)")).empty())
            return argumentName(m[0]) + " 的取值 “" + m[1] + "” 不在 " + plainNumber(m[2]) + " 到 " +
                   plainNumber(m[3]) + " 之间";
        if (!(m = matchOf(text, "(\\S+): .*")).empty()) return argumentName(m[0]) + " 的取值无效";
    } else if (dynamic_cast<const CLI::RequiresError*>(&error) != nullptr) {
        if (!(m = matchOf(text, "(\\S+) requires (\\S+)")).empty())
            return argumentName(m[0]) + " 须与 " + m[1] + " 一起使用";
    } else if (dynamic_cast<const CLI::ExcludesError*>(&error) != nullptr) {
        if (!(m = matchOf(text, "(\\S+) excludes (\\S+)")).empty())
            return argumentName(m[0]) + " 与 " + m[1] + " 不能一起使用";
    } else if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
        if (!(m = matchOf(text, "The following arguments? (?:was|were) not expected: (.*)")).empty())
            return "无法识别的参数：" + m[0];
    }
    return "命令行参数有误";
}

// UTF-8 text with its C0 and C1 control characters and DEL written out as escapes.
std::string escapeControls(const std::string& text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Where char is signed, bytes from 0x80 up would be negative and pass the < 0x20 test,
        // which would break multi-byte characters.
        const auto code = static_cast<unsigned char>(text[i]);
        if (code == '\n') {
            out += "\\n";
        } else if (code == '\r') {
            out += "\\r";
        } else if (code == '\t') {
            out += "\\t";
        } else if (code < 0x20 || code == 0x7F) {
            out += "\\x";
            out += kHex[code >> 4];
            out += kHex[code & 0xF];
        } else if (code == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F &&
                   static_cast<unsigned char>(text[i + 1]) >= 0x80) {
            const auto c1 = static_cast<unsigned char>(text[++i]);
            out += "\\u00";
            out += kHex[c1 >> 4];
            out += kHex[c1 & 0xF];
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

namespace {

volatile std::sig_atomic_t g_stopSignal = 0;

// Only stores the number, since little else is permitted in a signal handler. A later signal
// replaces an earlier one.
void onStopSignal(int signal) {
    g_stopSignal = signal;
}

}  // namespace

void installStopSignals() {
    std::signal(SIGINT, onStopSignal);
    std::signal(SIGTERM, onStopSignal);
}

int stopSignal() {
    return g_stopSignal;
}

std::string commandLineErrorText(const CLI::App& app, const CLI::ParseError& error) {
    std::string command;
    // Without an argument get_subcommands gives the commands parsed so far; with an empty filter,
    // as further down, it gives the registered ones.
    for (const CLI::App* sub : app.get_subcommands())
        command += (command.empty() ? "" : " ") + sub->get_name();
    if (!command.empty()) return commandLineErrorText(command, reasonOf(app, error));
    std::string names;
    for (const CLI::App* sub : app.get_subcommands({})) names += (names.empty() ? "" : "|") + sub->get_name();
    return "命令行有误：" + reasonOf(app, error) + "\n用法：sorivanta-cli <" + names +
           "> …；运行 “sorivanta-cli --help” 查看全部选项";
}

std::string commandLineErrorText(const std::string& command, const std::string& reason) {
    return "命令行有误：" + reason + "\n" + usageHintText(command);
}

std::string usageHintText(const std::string& command) {
    const std::string line = command.empty() ? "sorivanta-cli" : "sorivanta-cli " + command;
    return "用法：" + line + " …；运行 “" + line + " --help” 查看全部选项";
}

std::string refusedSettingText(const std::string& command, const Refusal& refusal) {
    return refusal.message + "\n" + usageHintText(command);
}

FiniteRange::FiniteRange(double low, double high) : CLI::Range(low, high) {
    func_ = [inRange = func_, low, high](std::string& input) {
        double value = 0;
        if (CLI::detail::lexical_cast(input, value) && !std::isfinite(value))
            return "Value " + input + " not in range " + std::to_string(low) + " to " + std::to_string(high);
        return inRange(input);
    };
}

bool openMidiFile(MIDIREAD& state, HeadlessWindowOps& ops, const std::string& midiPath, std::ostream& err) {
    if (openUserMidiFile(state, ops, pathFromUtf8(midiPath))) return true;
    printMessages(ops, err);
    return false;
}

std::string cellText(const std::vector<std::string>& row, size_t column) {
    return column < row.size() ? displayText(row[column]) : std::string();
}

std::string terminalCellText(const std::vector<std::string>& row, size_t column) {
    return escapeControls(cellText(row, column));
}

nlohmann::json messagesJson(const HeadlessWindowOps& ops) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& message : ops.messages()) list.push_back(displayText(message));
    return list;
}

void printMessages(const HeadlessWindowOps& ops, std::ostream& err) {
    for (const auto& message : ops.messages()) err << displayText(message) << '\n';
}

void printJson(const nlohmann::json& value) {
    // The third argument keeps non-ASCII characters readable, and replace puts U+FFFD in place of
    // invalid UTF-8, where the default handler would throw.
    std::cout << value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
}

std::optional<BmsChart> readChartFile(const std::filesystem::path& path) {
    std::string message;
    auto chart = readBmsChartFile(path, message);
    if (!chart) std::cerr << message << '\n';
    return chart;
}

}  // namespace sorivanta::cli
