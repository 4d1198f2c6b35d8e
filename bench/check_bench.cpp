// checkBmsChart on a generated chart of about 30 MB, beside readBmsChart of the same text in the
// same run: the check's time over the read's is the figure. The chart is what a conversion of a
// whole song writes: seven key lanes, two long-note lanes and many background lines a measure,
// every line at 192 slots, each of its 1295 keysounds a small WAV file beside it.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "BenchSupport.h"
#include "chart/Base36.h"
#include "chart/BmsChart.h"
#include "chart/ChartCheck.h"
#include "support/MidiBuilder.h"
#include "support/WavBuilder.h"

namespace {

using namespace sorivanta;

constexpr int32_t kMeasures = 999;
constexpr int32_t kKeysounds = 1295;
constexpr int32_t kBackgroundLines = 68;
constexpr size_t kSlots = 192;

struct Fixture {
    test::TempDir dir{"sorivanta-check-bench"};
    std::string text;

    Fixture() {
        const test::WavBytes wav = test::canonicalWav(test::WavFixtureFormat{}, test::patternBytes(4 * 100));
        text = "#PLAYER 1\r\n#TITLE bench\r\n#ARTIST bench\r\n#BPM 120\r\n#LNTYPE 1\r\n\r\n";
        for (int32_t code = 1; code <= kKeysounds; ++code) {
            const std::string name = "k" + std::to_string(code) + ".wav";
            test::writeFile(dir.path() / name, test::Bytes(wav.begin(), wav.end()));
            text += "#WAV" + chartCode(code, 36) + " " + name + "\r\n";
        }
        uint32_t seed = 2024;
        auto next = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            return seed >> 8;
        };
        // A line of 192 slots with objects at every step-th slot from first.
        auto line = [&](int32_t measure, const char* channel, size_t first, size_t step) {
            std::string slots(2 * kSlots, '0');
            for (size_t slot = first; slot < kSlots; slot += step) {
                const std::string code = chartCode(static_cast<int32_t>(1 + next() % kKeysounds), 36);
                slots[2 * slot] = code[0];
                slots[2 * slot + 1] = code[1];
            }
            char head[16];
            std::snprintf(head, sizeof head, "#%03d%s:", measure, channel);
            text += head + slots + "\r\n";
        };
        for (int32_t measure = 0; measure < kMeasures; ++measure) {
            for (const char* lane : {"11", "12", "13", "14", "15", "18", "19"})
                line(measure, lane, next() % 24, 24);
            for (const char* lane : {"56", "57"}) line(measure, lane, 0, 96);
            for (int32_t i = 0; i < kBackgroundLines; ++i) line(measure, "01", next() % 48, 48);
            text += "\r\n";
        }
    }
};

Fixture& fixture() {
    static Fixture instance;
    return instance;
}

double g_readSeconds = 0;
double g_checkSeconds = 0;

void BM_ReadChart(benchmark::State& bench) {
    const std::string& text = fixture().text;
    double seconds = 0;
    for (auto _ : bench) {
        const auto begin = std::chrono::steady_clock::now();
        BmsChart chart = readBmsChart(text);
        benchmark::DoNotOptimize(chart.objects.data());
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    }
    g_readSeconds = seconds / static_cast<double>(bench.iterations());
    bench.counters["chart_MB"] = static_cast<double>(text.size()) / 1e6;
}

void BM_CheckChart(benchmark::State& bench) {
    const BmsChart chart = readBmsChart(fixture().text);
    double seconds = 0;
    size_t faults = 0;
    for (auto _ : bench) {
        const auto begin = std::chrono::steady_clock::now();
        const ChartCheckReport report = checkBmsChart(chart, fixture().dir.path());
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        faults = report.faults.size();
    }
    g_checkSeconds = seconds / static_cast<double>(bench.iterations());
    bench.counters["objects"] = static_cast<double>(chart.objects.size());
    bench.counters["faults"] = static_cast<double>(faults);
    bench.counters["peak_rss_MB"] = peakResidentMegabytes();
}

BENCHMARK(BM_ReadChart)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_CheckChart)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    fixture();  // the chart and its keysound files are made before any timing starts
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_readSeconds > 0 && g_checkSeconds > 0) {
        std::printf("check / read of the same %.1f MB chart: %.2f (%.1f ms / %.1f ms per run)\n",
                    static_cast<double>(fixture().text.size()) / 1e6, g_checkSeconds / g_readSeconds,
                    g_checkSeconds * 1000, g_readSeconds * 1000);
    }
    return 0;
}
