// ConvertStandard on a generated track of 1,000,000 notes and 1,260 distinct keysounds, beside
// LoadMidiFile of the same file in the same run; peak memory as a counter.

#include <benchmark/benchmark.h>

#include <cstdio>

#include "BenchSupport.h"
#include "chart/Conversion.h"
#include "midi/FileIo.h"
#include "midi/MidiFile.h"
#include "song/TrackTable.h"
#include "support/MidiBuilder.h"
#include "ui/headless/HeadlessWindowOps.h"

namespace {

using namespace sorivanta;

constexpr int kNoteCount = 1000000;
// Distinct keysounds: 60 pitches x 3 velocities x 7 lengths. With the first code 00 a chart
// holds at most 1295 (codes 01 to ZZ).
constexpr int kPitches = 60;
constexpr int kVelocities = 3;
constexpr int kLengths = 7;
constexpr int kDistinct = kPitches * kVelocities * kLengths;
constexpr int kChordSize = 4;
constexpr uint32_t kChordTicks = 240;  // an eighth note at 480 ticks a quarter: 8 chords a measure

struct Fixture {
    test::TempDir dir{"sorivanta-convert-bench"};
    std::filesystem::path midiPath;

    Fixture() {
        // Chords of four neighbouring pitches (four lanes) every eighth note; every note ends
        // before the next chord starts, note-offs shortest first.
        test::TrackBuilder track;
        uint32_t tick = 0;
        for (int first = 0; first < kNoteCount; first += kChordSize) {
            struct Note {
                uint8_t pitch;
                uint8_t velocity;
                uint32_t length;
            };
            Note chord[kChordSize];
            for (int k = 0; k < kChordSize; ++k) {
                const int combo = static_cast<int>((static_cast<int64_t>(first + k) * 7919) % kDistinct);
                chord[k] = {static_cast<uint8_t>(36 + combo % kPitches),
                            static_cast<uint8_t>(40 + 10 * ((combo / kPitches) % kVelocities)),
                            static_cast<uint32_t>(16 * (1 + combo / (kPitches * kVelocities)))};
            }
            const uint32_t chordStart = static_cast<uint32_t>(first / kChordSize) * kChordTicks;
            for (const Note& note : chord) {
                track.noteOn(chordStart - tick, note.pitch, note.velocity);
                tick = chordStart;
            }
            std::sort(std::begin(chord), std::end(chord),
                      [](const Note& a, const Note& b) { return a.length < b.length; });
            for (const Note& note : chord) {
                track.noteOff(chordStart + note.length - tick, note.pitch);
                tick = chordStart + note.length;
            }
        }
        midiPath = dir.path() / "bench.mid";
        test::TrackBuilder tempo;
        tempo.tempo(0, 500000).end();
        test::writeFile(midiPath, test::midiFile({tempo, track.end()}, 480));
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
    openForConversion(state, ops, fixture().midiPath, "bench.bms", fixture().dir.path() / "out");
}

void BM_LoadMidiFile(benchmark::State& bench) {
    MIDIREAD state;
    HeadlessWindowOps ops;
    setUp(state, ops);
    g_loadSeconds = timeLoadMidiFile(bench, state, ops, fixture().midiPath);
    bench.SetItemsProcessed(bench.iterations() * kNoteCount);
    bench.counters["peak_rss_MB"] = peakResidentMegabytes();
}
BENCHMARK(BM_LoadMidiFile)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_ConvertStandard(benchmark::State& bench) {
    MIDIREAD state;
    HeadlessWindowOps ops;
    g_convertSeconds = timeConvertStandard(bench, state, ops, 2, {}, setUp);
    bench.SetItemsProcessed(bench.iterations() * kNoteCount);
    bench.counters["keysounds"] = state.KeysoundCount();
    std::error_code error;
    const auto chartBytes = std::filesystem::file_size(state.OutputFolder / "bench.bms", error);
    bench.counters["chart_MB"] = error ? 0.0 : static_cast<double>(chartBytes) / (1024.0 * 1024.0);
    bench.counters["peak_rss_MB"] = peakResidentMegabytes();
    if (g_loadSeconds > 0) bench.counters["ratio_to_load"] = g_convertSeconds / g_loadSeconds;
}
BENCHMARK(BM_ConvertStandard)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_loadSeconds > 0 && g_convertSeconds > 0) {
        std::printf("ConvertStandard / LoadMidiFile of the same file: %.2f (%.1f ms / %.1f ms per run)\n",
                    g_convertSeconds / g_loadSeconds, g_convertSeconds * 1000, g_loadSeconds * 1000);
    }
    return 0;
}
