// LoadMidiFile on a generated 50+ MB file beside a plain read of the same file plus one pass over
// its bytes; the ratio of the two is the figure. Peak memory is reported as a counter.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "BenchSupport.h"
#include "chart/MIDIREAD.h"
#include "midi/FileIo.h"
#include "midi/MidiFile.h"
#include "support/MidiBuilder.h"
#include "ui/headless/HeadlessWindowOps.h"

namespace {

using namespace sorivanta;
using namespace sorivanta::test;

const std::filesystem::path& benchFile() {
    static const std::filesystem::path path = [] {
        auto p = std::filesystem::temp_directory_path() / "sorivanta-load-bench.mid";
        std::vector<TrackBuilder> tracks(16);
        for (int t = 0; t < 16; ++t) {
            auto& track = tracks[static_cast<size_t>(t)];
            track.name(0, "Track " + std::to_string(t))
                .program(0, static_cast<uint8_t>(t * 8), static_cast<uint8_t>(t % 16));
            uint32_t seed = 12345u + static_cast<uint32_t>(t);
            while (track.bytes().size() < 3'400'000) {
                seed = seed * 1664525u + 1013904223u;
                const auto pitch = static_cast<uint8_t>(24 + (seed >> 24) % 80);
                const auto velocity = static_cast<uint8_t>(1 + (seed >> 16) % 127);
                if (t == 0 && (seed & 0x3F) == 0) track.tempo(0, 400000 + (seed >> 20));
                track.raw({0x00, static_cast<uint8_t>(0xB0 | t), 0x07, static_cast<uint8_t>(seed & 0x7F)});
                track.noteOn(static_cast<uint32_t>((seed >> 8) % 240), pitch, velocity,
                             static_cast<uint8_t>(t));
                track.noteOff(static_cast<uint32_t>(1 + (seed >> 4) % 480), pitch, 64,
                              static_cast<uint8_t>(t));
            }
            track.end();
        }
        writeFile(p, midiFile(tracks, 480));
        return p;
    }();
    return path;
}

void reportMemory(benchmark::State& state) {
    state.counters["peak_rss_MB"] = peakResidentMegabytes();
}

void BM_PlainReadAndPass(benchmark::State& state) {
    const auto size = std::filesystem::file_size(benchFile());
    for (auto _ : state) {
        std::vector<uint8_t> bytes;
        std::error_code error;
        readFileBytes(benchFile(), bytes, error);
        uint64_t sum = 0;
        for (uint8_t b : bytes) sum += b;
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
    reportMemory(state);
}

void BM_LoadMidiFile(benchmark::State& state) {
    const auto size = std::filesystem::file_size(benchFile());
    int32_t tracks = 0;
    for (auto _ : state) {
        MIDIREAD midi;
        HeadlessWindowOps ops;
        benchmark::DoNotOptimize(LoadMidiFile(midi, ops, benchFile()));
        tracks = ops.GetItemCount(ListId::TrackTable);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
    state.counters["file_MB"] = static_cast<double>(size) / 1e6;
    state.counters["tracks"] = tracks;
    reportMemory(state);
}

BENCHMARK(BM_PlainReadAndPass)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_LoadMidiFile)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
