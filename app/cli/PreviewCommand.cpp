// sorivanta-cli preview: the chart preview of the desktop window as a PNG picture, drawn without
// any display (the drawing, on Qt, is the preview plugin's; this file holds no Qt).

#include <charconv>
#include <iostream>

#include "app/cli/CliCommon.h"
#include "app/cli/PreviewPluginLoader.h"
#include "chart/BmsChart.h"
#include "midi/FileIo.h"
#include "ui/preview/ChartPreview.h"

namespace sorivanta::cli {

namespace {

// Draws a chart, or a range of its measures, into a PNG picture. The text of the range is checked
// before the chart is opened, so a malformed one ends with the command-line error code whatever
// the file holds; later failures return 1. The range can be compared with the chart's length only
// once the preview is built, which is why its checks are split in two. Success prints nothing.
struct PreviewOptions {
    std::string chartPath;
    std::string pngPath;
    std::string measures;
};

std::optional<int32_t> parseMeasure(std::string_view text) {
    int32_t value = 0;
    // `from_chars` skips no spaces and stops at the first character that doesn't fit, so the end
    // pointer has to be compared too: "12a" would otherwise pass as 12. A number too large for 32
    // bits comes back as an error code.
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || result.ec != std::errc{} || result.ptr != text.data() + text.size() || value < 0)
        return std::nullopt;
    return value;
}

// "A-B" or "A": the first and last measure, both included.
std::optional<std::pair<int32_t, int32_t>> parseMeasures(const std::string& text) {
    // The first dash splits the text: "4-7" gives 4 and 7, and "4" alone gives 4 twice. "-5" and
    // "4-" leave one side empty and are refused, as is the backward "7-4".
    const auto dash = text.find('-');
    const auto first = parseMeasure(std::string_view(text).substr(0, dash));
    const auto last =
        dash == std::string::npos ? first : parseMeasure(std::string_view(text).substr(dash + 1));
    if (!first || !last || *last < *first) return std::nullopt;
    return std::pair{*first, *last};
}

int runPreview(const PreviewOptions& options) {
    std::optional<std::pair<int32_t, int32_t>> range;
    if (!options.measures.empty()) {
        range = parseMeasures(options.measures);
        if (!range) {
            std::cerr << commandLineErrorText(
                             "preview",
                             "--measures 应为 A-B 或 A（小节号，从0开始），而不是 " + options.measures)
                      << '\n';
            return kCommandLineErrorExitCode;
        }
    }
    const auto chartPath = pathFromUtf8(options.chartPath);
    const auto pngPath = pathFromUtf8(options.pngPath);
    if (isSameFile(pngPath, chartPath)) {
        std::cerr << "不能把图片写到 " << options.pngPath << "：它就是要画的谱面文件\n";
        return 1;
    }
    const auto read = readChartFile(chartPath);
    if (!read) return 1;
    const BmsChart& chart = *read;
    // Nothing to draw: the file says what it is instead of a blank picture.
    if (chart.objects.empty()) {
        std::cerr << "谱面 " << options.chartPath << " 中没有任何物件"
                  << (chart.textProblem.empty() ? "" : "（这个文件" + chart.textProblem + "）")
                  << "，没有画出图片\n";
        return 1;
    }
    const ChartPreview preview = buildChartPreview(chart);
    const int32_t measures = preview.measureCount();
    const auto [first, last] = range.value_or(std::pair{0, std::max(measures - 1, 0)});
    if (first >= measures) {
        std::cerr << "谱面 " << options.chartPath << " 只有 " << measures << " 个小节（0 到 " << measures - 1
                  << "），没有第 " << first << " 小节\n";
        return 1;
    }

    std::string message;
    if (!writePreviewPictureThroughPlugin(preview, first, last, pngPath, message)) {
        std::cerr << message << '\n';
        return 1;
    }
    return 0;
}

}  // namespace

void registerPreviewCommand(CLI::App& app, CommandResult& result) {
    auto options = std::make_shared<PreviewOptions>();
    CLI::App* command = app.add_subcommand("preview", "把谱面画成 PNG 图片（与窗口中的谱面预览相同）");
    command->add_option("CHART", options->chartPath, "BMS 谱面文件")->required();
    command->add_option("--png", options->pngPath, "写入的 PNG 图片")->required();
    // Left out, this stays an empty string, which the run takes as the whole chart.
    command->add_option("--measures", options->measures, "只画这些小节：A-B 或 A（从0开始），默认全部");
    command->callback([options, &result] { result.exitCode = runPreview(*options); });
}

}  // namespace sorivanta::cli
