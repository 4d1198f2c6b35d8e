// ConvertStandard with a ladder of five charts over the same 40,000 notes, once under 10 tempo
// changes and once under 4,000: the ladder times every note with the file's clock, so the second
// should cost little more than the first. Prints the ratio.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>

#include "BenchSupport.h"
#include "chart/Conversion.h"
#include "support/MidiBuilder.h"
#include "ui/headless/HeadlessWindowOps.h"

namespace {

using namespace sorivanta;

constexpr int kNoteCount = 40000;
constexpr uint32_t kStepTicks = 120;  // a sixteenth note at 480 ticks a quarter
constexpr uint32_t kSongTicks = kNoteCount * kStepTicks;
constexpr int32_t kFewTempos = 10;
constexpr int32_t kManyTempos = 4000;

struct Fixture {
    test::TempDir dir;
    std::filesystem::path midiPath;

    explicit Fixture(int32_t tempoCount) : dir("sorivanta-ladder-bench") {
        // The tempos spread evenly over the song, 100 different BPMs in turn.
        test::TrackBuilder conductor;
        uint32_t at = 0;
        for (int32_t i = 0; i < tempoCount; ++i) {
            const auto tick = static_cast<uint32_t>(int64_t{kSongTicks} * i / tempoCount);
            conductor.tempo(tick - at, static_cast<uint32_t>(60000000 / (100 + i % 100)));
            at = tick;
        }
        conductor.end();
        test::TrackBuilder notes;
        for (int i = 0; i < kNoteCount; ++i) {
            const auto pitch = static_cast<uint8_t>(36 + (i * 7) % 48);
            notes.noteOn(i == 0 ? 0 : kStepTicks / 2, pitch, 100).noteOff(kStepTicks / 2, pitch);
        }
        notes.end();
        midiPath = dir.path() / "ladder.mid";
        test::writeFile(midiPath, test::midiFile({conductor, notes}, 480));
        std::filesystem::create_directories(dir.path() / "out");
    }
};

Fixture& fixture(int32_t tempoCount) {
    static std::map<int32_t, std::unique_ptr<Fixture>> fixtures;
    auto& found = fixtures[tempoCount];
    if (!found) found = std::make_unique<Fixture>(tempoCount);
    return *found;
}

std::map<int32_t, double> g_seconds;

void BM_LadderUnderTempos(benchmark::State& bench) {
    const auto tempoCount = static_cast<int32_t>(bench.range(0));
    Fixture& files = fixture(tempoCount);
    MIDIREAD state;
    HeadlessWindowOps ops;
    ConversionRequest request;
    request.chart.difficulties = 5;
    size_t loadedTempos = 0;
    g_seconds[tempoCount] =
        timeConvertStandard(bench, state, ops, 2, request, [&](MIDIREAD& s, WindowOps& o) {
            openForConversion(s, o, files.midiPath, "ladder.bms", files.dir.path() / "out");
            loadedTempos = s.TempoList.size();
        });
    bench.SetItemsProcessed(bench.iterations() * kNoteCount);
    bench.counters["tempos"] = static_cast<double>(loadedTempos);
}
BENCHMARK(BM_LadderUnderTempos)
    ->Arg(kFewTempos)
    ->Arg(kManyTempos)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const double few = g_seconds[kFewTempos];
    const double many = g_seconds[kManyTempos];
    if (few > 0 && many > 0) {
        std::printf(
            "ladder of 5 charts under %d / under %d tempo changes: %.2f (%.1f ms / %.1f ms per run)\n",
            kManyTempos, kFewTempos, many / few, many * 1000, few * 1000);
    }
    return 0;
}
