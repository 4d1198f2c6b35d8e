// sorivanta-cli mix of a one-hour chart with a large keysound (a 20-minute WAV played three
// times over the hour) and 300 short keysounds on every beat: the peak resident memory of the
// mix, beside what a mix held whole in memory would take (every keysound decoded and the whole
// mix, as 32-bit float stereo), computed from the same fixture. The ratio of the two and the
// stated bound are the figures; the mix runs in its own process, measured with wait4.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "chart/Base36.h"
#include "render/StereoWavWriter.h"
#include "support/MidiBuilder.h"

namespace {

using namespace sorivanta;

constexpr int32_t kRate = 44100;
constexpr double kLargeSeconds = 20 * 60;
constexpr double kShortSeconds = 0.5;
constexpr int32_t kShortKeysounds = 300;
constexpr int32_t kMeasures = 900;  // 60 BPM, four beats a measure: one hour
// The bound the streamed mix keeps: the small keysounds it holds decoded (at most 64 MB) and
// a reader for each sound that plays at once, far under the size of any one long keysound.
constexpr double kBoundMegabytes = 160;

void writeTone(const std::filesystem::path& path, double seconds, double hertz) {
    StereoWavWriter writer;
    std::string message;
    if (!writer.open(path, message)) std::abort();
    std::vector<float> block(static_cast<size_t>(kRate) * 2);
    const auto frames = static_cast<int64_t>(seconds * kRate);
    for (int64_t at = 0; at < frames; at += kRate) {
        const int64_t count = std::min<int64_t>(kRate, frames - at);
        for (int64_t f = 0; f < count; ++f)
            block[static_cast<size_t>(f) * 2] = block[static_cast<size_t>(f) * 2 + 1] =
                static_cast<float>(0.2 * std::sin(6.283185307 * hertz * static_cast<double>(at + f) / kRate));
        if (!writer.write(block.data(), static_cast<size_t>(count), message)) std::abort();
    }
    if (!writer.finish(message)) std::abort();
}

struct Fixture {
    test::TempDir dir{"sorivanta-mix-bench"};
    std::filesystem::path chart = dir.path() / "hour.bms";
    double wholeInMemoryMegabytes = 0;

    Fixture() {
        writeTone(dir.path() / "large.wav", kLargeSeconds, 110);
        std::string text = "#PLAYER 1\r\n#TITLE hour\r\n#BPM 60\r\n#WAV01 large.wav\r\n";
        for (int32_t i = 0; i < kShortKeysounds; ++i) {
            const std::string name = "s" + std::to_string(i) + ".wav";
            writeTone(dir.path() / name, kShortSeconds, 220 + i);
            text += "#WAV" + chartCode(i + 2, 36) + " " + name + "\r\n";
        }
        // The large keysound at 0, 20 and 40 minutes; a short one on every beat of the hour.
        const int32_t largeEvery = static_cast<int32_t>(kLargeSeconds / 4);
        for (int32_t measure = 0; measure < kMeasures; ++measure) {
            char head[16];
            if (measure % largeEvery == 0) {
                std::snprintf(head, sizeof head, "#%03d01:", measure);
                text += std::string(head) + "01\r\n";
            }
            std::snprintf(head, sizeof head, "#%03d11:", measure);
            std::string line = head;
            for (int32_t beat = 0; beat < 4; ++beat)
                line += chartCode(2 + (measure * 4 + beat) % kShortKeysounds, 36);
            text += line + "\r\n";
        }
        test::writeFile(chart, test::Bytes(text.begin(), text.end()));
        const double floatStereo = 2.0 * sizeof(float) * kRate / (1024.0 * 1024.0);  // MB a second
        wholeInMemoryMegabytes = floatStereo * (kLargeSeconds + kShortKeysounds * kShortSeconds +
                                                static_cast<double>(kMeasures) * 4);
    }
};

// Runs the command and gives its peak resident memory in megabytes, or -1.
double runAndMeasure(std::vector<std::string> words, const std::filesystem::path& outPath) {
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_MixOfAnHour(benchmark::State& state) {
    static Fixture fixture;
    const auto mix = fixture.dir.path() / "mix.wav";
    double peak = 0;
    for (auto _ : state) {
        peak = runAndMeasure({SORIVANTA_CLI_PATH, "mix", fixture.chart.string(), "--out", mix.string()},
                             fixture.dir.path() / "stdout");
        if (peak < 0) {
            state.SkipWithError("the mix failed");
            return;
        }
    }
    std::error_code error;
    const double mixMegabytes =
        static_cast<double>(std::filesystem::file_size(mix, error)) / (1024.0 * 1024.0);
    state.counters["peak_rss_mb"] = peak;
    state.counters["bound_mb"] = kBoundMegabytes;
    state.counters["within_bound"] = peak <= kBoundMegabytes ? 1 : 0;
    state.counters["mix_wav_mb"] = mixMegabytes;
    state.counters["whole_in_memory_mb"] = fixture.wholeInMemoryMegabytes;
    state.counters["ratio_peak_to_whole"] = peak / fixture.wholeInMemoryMegabytes;
    std::printf(
        "mix of one hour: peak %.1f MB (bound %.0f MB); held whole it would take %.0f MB: ratio %.3f\n", peak,
        kBoundMegabytes, fixture.wholeInMemoryMegabytes, peak / fixture.wholeInMemoryMegabytes);
}
BENCHMARK(BM_MixOfAnHour)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
