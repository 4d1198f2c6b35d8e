// sorivanta-cli check: what BMS players would stumble on in a chart and its keysound files.
// Exit 0 when the chart is clean, 1 with the list of faults, 2 when it cannot be read.

#include <iostream>

#include "app/cli/CliCommon.h"
#include "chart/BmsChart.h"
#include "chart/ChartCheck.h"
#include "midi/DisplayText.h"
#include "midi/FileIo.h"
#include "render/SoundStream.h"

namespace sorivanta::cli {

namespace {

constexpr int kFaultsExitCode = 1;
// The same number as kCommandLineErrorExitCode, so a caller cannot tell an unreadable chart from a
// refused command line by the exit code alone; the text on stderr tells them apart.
constexpr int kUnreadableExitCode = 2;

struct CheckOptions {
    std::string chartPath;
    bool isJson = false;
};

nlohmann::json reportJson(const std::string& chart, const ChartCheckReport& report) {
    nlohmann::json faults = nlohmann::json::array();
    for (const auto& fault : report.faults) {
        // A fault whose line is 0 or less keeps its "line" key with the value null, while
        // printReport leaves the line number out.
        faults.push_back({{"rule", fault.rule},
                          {"line", fault.line > 0 ? nlohmann::json(fault.line) : nlohmann::json()},
                          {"message", fault.message}});
    }
    // Only faults decide "clean": a chart with notes but no faults still counts as clean, here and
    // in the exit code.
    return {{"chart", chart}, {"clean", report.faults.empty()}, {"faults", faults}, {"notes", report.notes}};
}

void printReport(const std::string& chart, const ChartCheckReport& report) {
    if (report.faults.empty()) {
        std::cout << "谱面 " << chart << "：没有发现问题\n";
    } else {
        std::cout << "谱面 " << chart << "：发现 " << report.faults.size() << " 个问题\n";
    }
    for (const auto& fault : report.faults) {
        std::cout << "  ";
        if (fault.line > 0) std::cout << "第" << fault.line << "行 ";
        std::cout << "[" << fault.rule << "] " << fault.message << '\n';
    }
    for (const auto& note : report.notes) std::cout << "  注意：" << note << '\n';
}

}  // namespace

std::optional<ChartCheckReport> checkChartFile(const std::filesystem::path& path) {
    const auto chart = readChartFile(path);
    if (!chart) return std::nullopt;
    // Each WAV and OGG is decoded as the mix decodes it, so what the check passes, the mix plays.
    return checkBmsChart(
        *chart, path.parent_path(), [](std::string_view name) { return displayText(name); },
        [](const std::filesystem::path& file) { return soundFileDecodeProblem(file); });
}

void printChartCheck(const std::filesystem::path& path, const ChartCheckReport& report) {
    printReport(pathToUtf8(path), report);
}

nlohmann::json chartCheckJson(const std::filesystem::path& path, const ChartCheckReport& report) {
    return reportJson(pathToUtf8(path), report);
}

void registerCheckCommand(CLI::App& app, CommandResult& result) {
    // Parsing happens after this function has returned, so the callback keeps the options alive
    // through its copy of the shared pointer. result is captured by reference and must outlive the
    // parse.
    auto options = std::make_shared<CheckOptions>();
    CLI::App* command = app.add_subcommand("check",
                                           "检查BMS谱面（本程序或其他工具写的）中播放器会出错的地方：K音文件"
                                           "、编号、同位置物件、长音符、头部、小节号");
    command->add_option("CHART", options->chartPath, "谱面文件（.bms/.bme/.bml/.pms）")->required();
    command->add_flag("--json", options->isJson, "以 JSON 输出问题列表");
    command->callback([options, &result] {
        const auto path = pathFromUtf8(options->chartPath);
        const auto report = checkChartFile(path);
        if (!report) {
            result.exitCode = kUnreadableExitCode;
            return;
        }
        if (options->isJson) {
            printJson(chartCheckJson(path, *report));
        } else {
            printChartCheck(path, *report);
        }
        // Both output forms reach this line, so --json changes what is printed but not the exit
        // code.
        result.exitCode = report->faults.empty() ? 0 : kFaultsExitCode;
    });
}

}  // namespace sorivanta::cli
