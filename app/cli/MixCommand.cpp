// sorivanta-cli mix: plays a chart as a player does and writes what it sounds like.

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

int runMix(const MixOptions& options) {
    const std::filesystem::path chartPath = pathFromUtf8(options.chartPath);
    const auto read = readChartFile(chartPath);
    if (!read) return 1;
    const BmsChart& chart = *read;
    // A file without a single object is no chart to play (a MIDI file given by mistake, say).
    if (chart.objects.empty()) {
        std::cerr << "谱面 " << options.chartPath << " 中没有任何物件，不像BMS谱面，没有写出混音\n";
        return 1;
    }
    const ChartSounds sounds = loadChartSounds(chart, chartPath.parent_path());
    // The mixer gets a pointer into `sounds` rather than a copy of the samples, so `sounds` has to
    // stay alive and unchanged while it runs. A value with no loaded sound gives null.
    const ChartMixResult mix = mixChart(chart, [&sounds](int32_t value) -> const std::vector<float>* {
        const auto found = sounds.sounds.find(value);
        return found == sounds.sounds.end() ? nullptr : &found->second;
    });
    std::string message;
    if (!writeStereoWav(pathFromUtf8(options.outPath), mix.samples, message)) {
        std::cerr << message << '\n';
        return 1;
    }

    // Two values make one stereo frame: 88,200 values at 44,100 Hz are 44,100 frames, or 1.0
    // second.
    const double seconds = static_cast<double>(mix.samples.size() / 2) / kRenderSampleRate;
    const float peak = peakOf(mix.samples);
    // Full scale is 1.0, so a peak of 0.5 gives about -6.0 dBFS; silence is set to minus infinity
    // without taking the logarithm of zero.
    const double peakDbfs = peak > 0 ? 20.0 * std::log10(peak) : -INFINITY;
    const double loudness = integratedLoudness(mix.samples, kRenderSampleRate);
    if (options.isJson) {
        nlohmann::json out;
        out["mix"] = options.outPath;
        out["seconds"] = seconds;
        out["objects_played"] = mix.objectsPlayed;
        out["objects_silent"] = mix.objectsSilent;
        out["objects_past_end"] = mix.objectsPastEnd;
        // JSON has no infinity, so a silent mix leaves the key out; readers must expect it to be
        // absent.
        if (std::isfinite(peakDbfs)) out["peak_dbfs"] = peakDbfs;
        if (std::isfinite(loudness)) out["loudness_lufs"] = loudness;
        out["clipped"] = peak > 1.0f;
        out["problems"] = sounds.problems;
        printJson(out);
        return 0;
    }
    // Problems go to standard error here, while the JSON form carries them inside its object.
    for (const auto& problem : sounds.problems) std::cerr << problem << '\n';
    char figures[200];
    std::snprintf(figures, sizeof figures, "%.1f 秒，峰值 %.1f dBFS，响度 %.1f LUFS", seconds, peakDbfs,
                  loudness);
    std::cout << "已混音 " << mix.objectsPlayed << " 个物件";
    if (mix.objectsSilent > 0) std::cout << "（另有 " << mix.objectsSilent << " 个物件没有声音）";
    if (mix.objectsPastEnd > 0)
        std::cout << "（" << mix.objectsPastEnd << " 个物件在 " << kMaxMixSeconds / 60
                  << " 分钟之后，未混入）";
    std::cout << "：" << figures;
    if (peak > 1.0f) std::cout << "（超过满刻度，已削波）";
    std::cout << "；写出 " << options.outPath << '\n';
    return 0;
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
