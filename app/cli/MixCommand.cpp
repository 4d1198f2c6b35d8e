// sorivanta-cli mix: plays a chart as a player does and writes what it sounds like.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <string_view>
#include <vector>

#include "app/cli/CliCommon.h"
#include "chart/BmsChart.h"
#include "midi/FileIo.h"
#include "render/AudioMeasures.h"
#include "render/ChartMix.h"
#include "render/IsolatedRenderer.h"
#include "render/KeysoundRenderer.h"
#include "render/StereoWavWriter.h"

namespace sorivanta::cli {

namespace {

// Turns one BMS chart into a stereo WAV and reports how long, how loud and how complete the mix
// is. The command line fills a shared set of options, and the callback hands them to the run,
// whose return value becomes the exit code. The run goes straight through: read the chart, load
// its sounds, mix, write the WAV, then measure the same samples in memory. A failed step returns 1
// before any figures are printed, so a report on standard output means the WAV was written.
struct MixOptions {
    std::string chartPath;
    std::string outPath;
    bool isJson = false;
};

// Why the mix must not go to outPath: it is the chart itself or a file the chart plays.
std::string refuseOwnInput(const std::filesystem::path& outPath, const std::filesystem::path& chartPath,
                           const BmsChart& chart, const ChartSoundFiles& sounds) {
    const std::string refused = "不能把混音写到 " + pathToUtf8(outPath) + "：";
    if (isSameFile(outPath, chartPath)) return refused + "它就是要混音的谱面文件";
    for (const auto& [value, file] : sounds.files) {
        if (isSameFile(outPath, file)) {
            const BmsDefinition& definition = chart.keysounds.at(value);
            return refused + "它是谱面第 " + std::to_string(definition.line) + " 行 #WAV" + definition.code +
                   " 的K音文件";
        }
    }
    return {};
}

int runMix(const MixOptions& options) {
    const std::filesystem::path chartPath = pathFromUtf8(options.chartPath);
    const std::filesystem::path outPath = pathFromUtf8(options.outPath);
    const auto read = readChartFile(chartPath);
    if (!read) return 1;
    const BmsChart& chart = *read;
    // A file without a single object is no chart to play (a MIDI file given by mistake, say).
    if (chart.objects.empty()) {
        std::cerr << "谱面 " << options.chartPath << " 中没有任何物件，不像BMS谱面"
                  << (chart.textProblem.empty() ? "" : "（这个文件" + chart.textProblem + "）")
                  << "，没有写出混音\n";
        return 1;
    }
    const ChartSoundFiles sounds = findChartSoundFiles(chart, chartPath.parent_path());
    if (const std::string refused = refuseOwnInput(outPath, chartPath, chart, sounds); !refused.empty()) {
        std::cerr << refused << '\n';
        return 1;
    }
    std::string message;
    StereoWavWriter writer;
    if (!writer.open(outPath, message)) {
        std::cerr << message << '\n';
        return 1;
    }
    float peak = 0;
    LoudnessMeter meter(kRenderSampleRate);
    std::string writeProblem;
    const ChartMixCounts mix = streamChartMix(
        chart, [&sounds](int32_t value) { return sounds.sourceOf(value); }, kMaxStreamedMixSeconds,
        [&](const float* stereo, size_t frames) {
            for (size_t i = 0; i < frames * 2; ++i) peak = std::max(peak, std::fabs(stereo[i]));
            meter.add(stereo, frames);
            return writer.write(stereo, frames, writeProblem);
        });
    std::vector<std::string> problems = sounds.problems;
    problems.insert(problems.end(), mix.problems.begin(), mix.problems.end());
    if (mix.isStopped) {
        std::cerr << writeProblem << '\n';
        return 1;
    }
    // A mix in which nothing sounds is no mix: nothing is written.
    if (mix.objectsPlayed == 0) {
        for (const auto& problem : problems) std::cerr << problem << '\n';
        std::cerr << "谱面 " << options.chartPath << " 中没有一个物件发出声音（" << mix.objectsSilent
                  << " 个物件的K音文件缺少或无法读取），没有写出混音\n";
        return 1;
    }
    if (!writer.finish(message)) {
        std::cerr << message << '\n';
        return 1;
    }
    // Objects past what a WAV holds are left out: the mix is written, and the exit says it is not whole.
    const int exitCode = mix.objectsPastEnd > 0 ? 1 : 0;

    const double seconds = static_cast<double>(mix.frames) / kRenderSampleRate;
    const double peakDbfs = peak > 0 ? 20.0 * std::log10(peak) : -INFINITY;
    const double loudness = meter.loudness();
    if (options.isJson) {
        nlohmann::json out;
        out["mix"] = options.outPath;
        out["seconds"] = seconds;
        out["objects_played"] = mix.objectsPlayed;
        out["objects_silent"] = mix.objectsSilent;
        out["objects_past_end"] = mix.objectsPastEnd;
        // Silence has no finite level: null stands for minus infinity.
        out["peak_dbfs"] = std::isfinite(peakDbfs) ? nlohmann::json(peakDbfs) : nlohmann::json(nullptr);
        out["loudness_lufs"] = std::isfinite(loudness) ? nlohmann::json(loudness) : nlohmann::json(nullptr);
        out["clipped"] = peak > 1.0f;
        out["problems"] = problems;
        printJson(out);
        return exitCode;
    }
    for (const auto& problem : problems) std::cerr << problem << '\n';
    char figures[200];
    std::snprintf(figures, sizeof figures, "%.1f 秒，峰值 %.1f dBFS，响度 %.1f LUFS", seconds, peakDbfs,
                  loudness);
    std::cout << "已混音 " << mix.objectsPlayed << " 个物件";
    if (mix.objectsSilent > 0) std::cout << "（另有 " << mix.objectsSilent << " 个物件没有声音）";
    std::cout << "：" << figures;
    if (peak > 1.0f) std::cout << "（超过满刻度，已削波）";
    std::cout << "；写出 " << options.outPath << '\n';
    if (mix.objectsPastEnd > 0)
        std::cerr << mix.objectsPastEnd << " 个物件在 " << kMaxStreamedMixSeconds / 3600
                  << " 小时之后（WAV 文件容纳不下），未混入；混音不完整\n";
    return exitCode;
}

}  // namespace

void registerMixCommand(CLI::App& app, CommandResult& result) {
    // The callback runs during the parse, after this function has returned; its copy of the
    // pointer keeps the options alive. `result` is held by reference and must outlive the parse.
    auto options = std::make_shared<MixOptions>();
    CLI::App* command = app.add_subcommand(
        "mix", "像播放器一样播放谱面（背景、按键、长音符，同一K音再次响起时停止前一次），写出混音 WAV");
    command->add_option("CHART", options->chartPath, "BMS 谱面文件；K音文件在它所在的文件夹中（WAV 或 OGG）")
        ->required();
    command->add_option("--out", options->outPath, "写出的混音 WAV 文件（44.1 kHz 16 位立体声）")->required();
    command->add_flag("--json", options->isJson, "以 JSON 输出混音的长度、峰值、响度和缺少的K音");
    command->callback([options, &result] { result.exitCode = runMix(*options); });
}

}  // namespace sorivanta::cli
