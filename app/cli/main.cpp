// sorivanta-cli: the conversions of the desktop tool from the command line.

#include <filesystem>
#include <iostream>
#include <map>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/cli/CliCommon.h"
#include "app/version/ProgramVersion.h"
#include "chart/StartSequence.h"
#include "midi/FileIo.h"
#include "platform/CommandLine.h"

namespace {

bool hasNoSpace(std::string_view text) {
    return !text.empty() && text.find_first_of(" \t\n\v\f\r") == std::string_view::npos;
}

// The bounds of a range check's text, "INT in [0 - 3]" giving 0 and 3; nothing for any other check.
// Read by hand: a pattern compiled per option was a fifth of every command's start-up.
std::optional<std::pair<std::string, std::string>> rangeBounds(std::string_view checks) {
    constexpr std::string_view kIn = " in [";
    constexpr std::string_view kTo = " - ";
    const size_t in = checks.find(' ');
    if (in == std::string_view::npos || !hasNoSpace(checks.substr(0, in)) || checks.substr(in, kIn.size()) != kIn ||
        checks.back() != ']')
        return std::nullopt;
    const std::string_view inside = checks.substr(in + kIn.size(), checks.size() - in - kIn.size() - 1);
    const size_t to = inside.find(' ');
    if (to == std::string_view::npos || inside.substr(to, kTo.size()) != kTo) return std::nullopt;
    const std::string_view low = inside.substr(0, to);
    const std::string_view high = inside.substr(to + kTo.size());
    if (!hasNoSpace(low) || !hasNoSpace(high)) return std::nullopt;
    return std::pair{std::string(low), std::string(high)};
}

// The help's value hint of an option with checks ("INT:INT in [0 - 3]", "TEXT:{utf8,sjis}") in the
// help's words: "整数 0 到 3", "文字 {utf8,sjis}". The checks keep their work, only their text changes.
void translateValueHint(CLI::Option& option) {
    static const std::map<std::string, std::string> kTypes = {
        {"TEXT", "文字"}, {"INT", "整数"}, {"FLOAT", "小数"}};
    const std::string hint = option.get_type_name();
    const size_t colon = hint.find(':');
    if (colon == std::string::npos) return;
    const auto type = kTypes.find(hint.substr(0, colon));
    std::string text = type == kTypes.end() ? hint.substr(0, colon) : type->second;
    const std::string checks = hint.substr(colon + 1);
    if (const auto bounds = rangeBounds(checks))
        text += " " + bounds->first + " 到 " + bounds->second;
    else
        text += " " + checks;
    option.type_name(text);
    for (int index = 0;; ++index) {
        try {
            option.get_validator(index)->description("");
        } catch (const CLI::OptionNotFound&) {
            break;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    sorivanta::useUtf8Console();
    CLI::App app{"Sorivanta 命令行：读取 MIDI 文件，把一个音轨转换成 BMS 谱面并切割 K 音"};
    // The help in the user's language; subcommands share the formatter and option defaults.
    for (const auto& [key, label] : {std::pair{"Usage", "用法"},
                                     {"OPTIONS", "选项"},
                                     {"SUBCOMMAND", "命令"},
                                     {"Positionals", "参数"},
                                     {"REQUIRED", "必需"},
                                     {"TEXT", "文字"},
                                     {"INT", "整数"},
                                     {"Needs", "需要"},
                                     {"Excludes", "不能与"}})
        app.get_formatter()->label(key, label);
    app.option_defaults()->group("选项");
    app.set_help_flag("-h,--help", "显示帮助并退出");
    app.set_version_flag("--version", "sorivanta-cli " + std::string(sorivanta::programVersion()), "显示版本并退出");
    app.require_subcommand(1);
    sorivanta::cli::CommandResult result;
    sorivanta::cli::registerTracksCommand(app, result);
    sorivanta::cli::registerEventsCommand(app, result);
    sorivanta::cli::registerConvertCommand(app, result);
    sorivanta::cli::registerCheckCommand(app, result);
    sorivanta::cli::registerMixCommand(app, result);
    sorivanta::cli::registerBatchCommand(app, result);
#ifdef SORIVANTA_HAS_PREVIEW
    sorivanta::cli::registerPreviewCommand(app, result);
#endif
    for (CLI::App* command : app.get_subcommands({})) {
        command->group("命令");
        for (CLI::Option* option : command->get_options()) {
            option->group("选项");
            translateValueHint(*option);
        }
    }
    try {
        // Every argument as UTF-8, which the commands turn into paths and chart text.
        const std::vector<std::string> arguments = sorivanta::utf8Arguments(argc, argv);
        std::vector<const char*> words;
        for (const std::string& argument : arguments) words.push_back(argument.c_str());
        app.parse(static_cast<int>(words.size()), words.data());
    } catch (const CLI::Success& help) {
        return app.exit(help);
    } catch (const CLI::ParseError& error) {
        std::cerr << sorivanta::cli::commandLineErrorText(app, error) << '\n';
        return sorivanta::cli::kCommandLineErrorExitCode;
    } catch (const std::filesystem::filesystem_error& error) {
        // A file operation that fails where no step expects it: the file and the reason in words.
        std::cerr << "无法访问 " << sorivanta::pathToUtf8(error.path1()) << "："
                  << sorivanta::describeError(error.code()) << '\n';
        return 1;
    } catch (const std::bad_alloc&) {
        // The commands run inside the parse; every file they write has a temporary name until
        // it is complete, and the unwinding removes those.
        std::cerr << sorivanta::kOutOfMemoryMessage << '\n';
        return 1;
    }
    return result.exitCode;
}
