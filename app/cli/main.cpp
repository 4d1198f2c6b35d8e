// sorivanta-cli: the conversions of the desktop tool from the command line.

#include <filesystem>
#include <iostream>
#include <new>
#include <utility>

#include "app/cli/CliCommon.h"
#include "chart/StartSequence.h"
#include "midi/FileIo.h"

int main(int argc, char** argv) {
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
    app.require_subcommand(1);
    sorivanta::cli::CommandResult result;
    sorivanta::cli::registerTracksCommand(app, result);
    sorivanta::cli::registerEventsCommand(app, result);
    sorivanta::cli::registerConvertCommand(app, result);
    sorivanta::cli::registerCheckCommand(app, result);
    sorivanta::cli::registerMixCommand(app, result);
#ifdef SORIVANTA_HAS_PREVIEW
    sorivanta::cli::registerPreviewCommand(app, result);
#endif
    for (CLI::App* command : app.get_subcommands({})) {
        command->group("命令");
        for (CLI::Option* option : command->get_options()) option->group("选项");
    }
    try {
        app.parse(argc, argv);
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
