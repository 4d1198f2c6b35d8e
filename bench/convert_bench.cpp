// ConvertStandard on a generated track of 1,000,000 notes and 1,260 distinct keysounds, beside
// LoadMidiFile of the same file in the same run, and beside a plain write of the chart it wrote
// (the dialog's 192 slots a line: the floor under a conversion that keeps those bytes); peak
// memory as a counter.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "BenchSupport.h"
#include "chart/Conversion.h"
#include "midi/FileIo.h"
#include "midi/MidiFile.h"
#include "song/TrackTable.h"
#include "support/MidiBuilder.h"
#include "ui/headless/HeadlessWindowOps.h"

namespace {

using namespace sorivanta;

// The generator writes whole chords, so this must stay a multiple of kChordSize for the item
// counts to match the file: 1,000,000 / 4 gives 250,000 chords.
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
        // Tick of the last event written. The builder takes delta times, so each event passes its
        // own tick minus this one.
        uint32_t tick = 0;
        for (int first = 0; first < kNoteCount; first += kChordSize) {
            struct Note {
                uint8_t pitch;
                uint8_t velocity;
                uint32_t length;
            };
            Note chord[kChordSize];
            for (int k = 0; k < kChordSize; ++k) {
                // 7919 shares no factor with 1260, so 1260 notes in a row use every combination
                // once. Notes 0 to 3 give 0, 359, 718 and 1077, hence pitches 36, 95, 94 and 93:
                // no chord holds a pitch twice. The product outgrows 32 bits (999,999 x 7919),
                // hence the 64-bit cast.
                const int combo = static_cast<int>((static_cast<int64_t>(first + k) * 7919) % kDistinct);
                // combo is taken apart into pitch, velocity and length: 359 gives pitch 36 + 59,
                // velocity 40 + 10 * 2 and length 16 * 2. The longest length, 112, must stay below
                // kChordTicks, or the next chord's delta would wrap.
                chord[k] = {static_cast<uint8_t>(36 + combo % kPitches),
                            static_cast<uint8_t>(40 + 10 * ((combo / kPitches) % kVelocities)),
                            static_cast<uint32_t>(16 * (1 + combo / (kPitches * kVelocities)))};
            }
            const uint32_t chordStart = static_cast<uint32_t>(first / kChordSize) * kChordTicks;
            for (const Note& note : chord) {
                track.noteOn(chordStart - tick, note.pitch, note.velocity);
                tick = chordStart;
            }
            // The deltas are unsigned: a shorter note released after a longer one would wrap to a
            // huge delay.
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

// Built on first use, which setUp reaches before the load loop or while the conversion's timing is
// paused, so generating the file is not measured.
Fixture& fixture() {
    static Fixture instance;
    return instance;
}

double g_loadSeconds = 0;
double g_convertSeconds = 0;
double g_plainWriteSeconds = 0;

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
    // With an error_code, a missing chart reports 0 MB instead of throwing.
    std::error_code error;
    const auto chartBytes = std::filesystem::file_size(state.OutputFolder / "bench.bms", error);
    bench.counters["chart_MB"] = error ? 0.0 : static_cast<double>(chartBytes) / (1024.0 * 1024.0);
    // The peak belongs to the whole process and never falls, so it includes the load benchmark
    // when that ran first.
    bench.counters["peak_rss_MB"] = peakResidentMegabytes();
    if (g_loadSeconds > 0) bench.counters["ratio_to_load"] = g_convertSeconds / g_loadSeconds;
}
// Registered after the load, whose time ratio_to_load divides by.
BENCHMARK(BM_ConvertStandard)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The floor under any conversion that keeps the chart's bytes: the chart the conversion wrote,
// written again with a plain fwrite to a new file renamed over the last, as the conversion lands
// its own.
void BM_PlainWriteOfTheChart(benchmark::State& bench) {
    const auto chartPath = fixture().dir.path() / "out" / "bench.bms";
    std::string bytes;
    {
        std::FILE* in = std::fopen(chartPath.c_str(), "rb");
        if (in == nullptr) {
            bench.SkipWithError("no chart: run BM_ConvertStandard first");
            return;
        }
        char buffer[1 << 16];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) bytes.append(buffer, n);
        std::fclose(in);
    }
    const auto temp = fixture().dir.path() / "out" / "plain.bms.tmp";
    const auto target = fixture().dir.path() / "out" / "plain.bms";
    double seconds = 0;
    for (auto _ : bench) {
        const auto begin = std::chrono::steady_clock::now();
        std::FILE* out = std::fopen(temp.c_str(), "wb");
        if (out == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() ||
            std::fclose(out) != 0 || std::rename(temp.c_str(), target.c_str()) != 0) {
            bench.SkipWithError("plain write failed");
            break;
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    }
    g_plainWriteSeconds = seconds / static_cast<double>(bench.iterations());
    bench.counters["chart_MB"] = static_cast<double>(bytes.size()) / (1024.0 * 1024.0);
    if (g_loadSeconds > 0) bench.counters["ratio_to_load"] = g_plainWriteSeconds / g_loadSeconds;
}
BENCHMARK(BM_PlainWriteOfTheChart)->Unit(benchmark::kMillisecond)->MinTime(3.0);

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
    if (g_loadSeconds > 0 && g_plainWriteSeconds > 0) {
        std::printf(
            "plain fwrite of the chart's bytes / LoadMidiFile: %.2f (%.1f ms per run); the conversion "
            "less that write / LoadMidiFile: %.2f\n",
            g_plainWriteSeconds / g_loadSeconds, g_plainWriteSeconds * 1000,
            (g_convertSeconds - g_plainWriteSeconds) / g_loadSeconds);
    }
    return 0;
}
