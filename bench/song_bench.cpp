// The whole song: ConvertStandard of one track of a 16-track file of 1,000,000 notes with every
// other track in the background, beside LoadMidiFile of the same file in the same run; and the
// keysound budget fitting 100,000 distinct keysounds into 1295 codes.

#include <benchmark/benchmark.h>

#include <cstdio>

#include "BenchSupport.h"
#include "chart/Conversion.h"
#include "chart/KeysoundBudget.h"
#include "midi/FileIo.h"
#include "midi/MidiFile.h"
#include "song/TrackTable.h"
#include "support/MidiBuilder.h"
#include "ui/headless/HeadlessWindowOps.h"

namespace {

using namespace sorivanta;

constexpr int kTrackCount = 16;  // the tempo track and 15 note tracks
constexpr int kNoteCount = 1000000;
constexpr int kNotesPerTrack = kNoteCount / (kTrackCount - 1) + 1;
// Per track 12 pitches x 3 velocities x 3 lengths: 1620 keysounds in all, more than 01 to ZZ
// hold, so the budget merges and the conversion runs twice.
constexpr int kPitches = 12;
constexpr uint32_t kStepTicks = 120;  // a sixteenth note at 480 ticks a quarter

struct Fixture {
    test::TempDir dir{"sorivanta-song-bench"};
    std::filesystem::path midiPath;

    Fixture() {
        std::vector<test::TrackBuilder> tracks(kTrackCount);
        tracks[0].tempo(0, 500000).tempo(480 * 64, 400000).end();
        for (int t = 1; t < kTrackCount; ++t) {
            const bool isDrums = t == kTrackCount - 1;
            const auto channel = static_cast<uint8_t>(isDrums ? 9 : (t - 1) % 9);
            test::TrackBuilder& track = tracks[static_cast<size_t>(t)];
            track.program(0, static_cast<uint8_t>(t * 8), channel);
            uint32_t previousLength = kStepTicks;  // the first note starts at tick 0
            for (int i = 0; i < kNotesPerTrack; ++i) {
                const int combo = (i * 7919 + t * 31) % (kPitches * 9);
                const auto pitch = static_cast<uint8_t>(36 + (t % 4) * 12 + combo % kPitches);
                const auto velocity = static_cast<uint8_t>(60 + 20 * ((combo / kPitches) % 3));
                const auto length = static_cast<uint32_t>(30 * (1 + combo / (kPitches * 3)));
                track.noteOn(kStepTicks - previousLength, pitch, velocity, channel);
                track.noteOff(length, pitch, 64, channel);
                previousLength = length;
            }
            track.end();
        }
        midiPath = dir.path() / "song.mid";
        test::writeFile(midiPath, test::midiFile(tracks, 480));
        std::filesystem::create_directories(dir.path() / "out");
    }
};

Fixture& fixture() {
    static Fixture instance;
    return instance;
}

double g_loadSeconds = 0;
double g_convertSeconds = 0;

void setUp(MIDIREAD& state, WindowOps& ops) {
    openForConversion(state, ops, fixture().midiPath, "song.bms", fixture().dir.path() / "out");
}

void BM_LoadMidiFile(benchmark::State& bench) {
    MIDIREAD state;
    HeadlessWindowOps ops;
    setUp(state, ops);
    g_loadSeconds = timeLoadMidiFile(bench, state, ops, fixture().midiPath);
    bench.SetItemsProcessed(bench.iterations() * kNoteCount);
}
BENCHMARK(BM_LoadMidiFile)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_ConvertWholeSong(benchmark::State& bench) {
    MIDIREAD state;
    HeadlessWindowOps ops;
    ConversionRequest request;
    for (int32_t t = 3; t <= kTrackCount; ++t) request.chart.backgroundTracks.push_back(t);
    g_convertSeconds = timeConvertStandard(bench, state, ops, 2, request, setUp);
    bench.SetItemsProcessed(bench.iterations() * kNoteCount);
    bench.counters["keysounds"] = state.KeysoundCount();
    bench.counters["merged"] = state.mergedKeysoundCount;
    bench.counters["background_notes"] = state.backgroundTrackNoteCount;
    bench.counters["peak_rss_MB"] = peakResidentMegabytes();
    if (g_loadSeconds > 0) bench.counters["ratio_to_load"] = g_convertSeconds / g_loadSeconds;
}
BENCHMARK(BM_ConvertWholeSong)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// 10 instruments x 100 pitches x 10 velocities x 10 lengths: 1000 sounds of one instrument and
// pitch, so 1295 codes can hold them.
void BM_BudgetOf100kKeysounds(benchmark::State& bench) {
    std::vector<BudgetItem> items;
    for (uint32_t instrument = 0; instrument < 10; ++instrument)
        for (int pitch = 10; pitch < 110; ++pitch)
            for (int velocity = 0; velocity < 10; ++velocity)
                for (int length = 1; length <= 10; ++length)
                    items.push_back({instrument, static_cast<uint8_t>(pitch), length * 12,
                                     static_cast<uint8_t>(20 + velocity * 10), 1 + (pitch + length) % 5});
    BudgetPlan plan;
    for (auto _ : bench) {
        plan = planKeysoundBudget(items, 1295);
        benchmark::DoNotOptimize(plan.kept.data());
    }
    bench.counters["kept"] = static_cast<double>(plan.kept.size());
    bench.counters["fits"] = plan.fits ? 1 : 0;
    bench.SetItemsProcessed(bench.iterations() * static_cast<int64_t>(items.size()));
}
BENCHMARK(BM_BudgetOf100kKeysounds)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_loadSeconds > 0 && g_convertSeconds > 0) {
        std::printf(
            "whole-song ConvertStandard / LoadMidiFile of the same file: %.2f (%.1f ms / %.1f ms per run)\n",
            g_convertSeconds / g_loadSeconds, g_convertSeconds * 1000, g_loadSeconds * 1000);
    }
    return 0;
}
