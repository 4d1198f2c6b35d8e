// sorivanta-cli: the conversions of the desktop tool from the command line.

#include <iostream>

#include "app/cli/CliCommon.h"

int main(int argc, char** argv) {
    CLI::App app{"Sorivanta 命令行：读取 MIDI 文件，把一个音轨转换成 BMS 谱面并切割 K 音"};
    app.require_subcommand(1);
    sorivanta::cli::CommandResult result;
    sorivanta::cli::registerTracksCommand(app, result);
    sorivanta::cli::registerEventsCommand(app, result);
    sorivanta::cli::registerConvertCommand(app, result);
    CLI11_PARSE(app, argc, argv);
    return result.exitCode;
}
