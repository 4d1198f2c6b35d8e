// LoadMidiFile on a generated 50+ MB file beside a plain read of the same file, and the load from
// the bytes in memory beside a minimal walk over every event of the same bytes; the ratio of the
// last two is the figure. Also the command line's `tracks` on the file beside minimal_walk, a
// program that reads the file and walks it with the C library alone. Peak memory is reported as a
// counter.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "BenchSupport.h"
#include "song/MIDIREAD.h"
#include "midi/FileIo.h"
#include "midi/MidiFile.h"
#include "song/TrackTable.h"
#include "support/MidiBuilder.h"
#include "ui/headless/HeadlessWindowOps.h"

extern char** environ;

namespace {

using namespace sorivanta;
using namespace sorivanta::test;

// Written once per process, on the first call. The benchmarks make that call before their loops,
// so the generation stays out of the timing.
const std::filesystem::path& benchFile() {
    static const std::filesystem::path path = [] {
        auto p = std::filesystem::temp_directory_path() / "sorivanta-load-bench.mid";
        // One track for each of the 16 channels, each of at least 3.4 million bytes, so about 54
        // MB at the least.
        std::vector<TrackBuilder> tracks(16);
        for (int t = 0; t < 16; ++t) {
            auto& track = tracks[static_cast<size_t>(t)];
            track.name(0, "Track " + std::to_string(t))
                .program(0, static_cast<uint8_t>(t * 8), static_cast<uint8_t>(t % 16));
            // A fixed seed for each track makes the file the same on every run, while the tracks
            // differ from one another. The unsigned arithmetic below wraps by design.
            uint32_t seed = 12345u + static_cast<uint32_t>(t);
            while (track.bytes().size() < 3'400'000) {
                seed = seed * 1664525u + 1013904223u;
                const auto pitch = static_cast<uint8_t>(24 + (seed >> 24) % 80);
                // The range is 1 to 127: a note-on of velocity 0 would count as a note-off in
                // MIDI.
                const auto velocity = static_cast<uint8_t>(1 + (seed >> 16) % 127);
                // The low six bits of this generator run through all 64 values before repeating,
                // so track 0 gets one tempo event in every 64 passes.
                if (t == 0 && (seed & 0x3F) == 0) track.tempo(0, 400000 + (seed >> 20));
                track.raw({0x00, static_cast<uint8_t>(0xB0 | t), 0x07, static_cast<uint8_t>(seed & 0x7F)});
                track.noteOn(static_cast<uint32_t>((seed >> 8) % 240), pitch, velocity,
                             static_cast<uint8_t>(t));
                // The delta is at least 1, so no note has zero length, and each note ends before
                // the next of its track begins.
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

// The file read once and kept in memory, so that the walk and the load from memory work on the
// same bytes with no disk access in their loops. A failed read ends the program, as neither figure
// would mean anything.
const MidiFileData& benchBytes() {
    static const MidiFileData bytes = [] {
        auto data = std::make_shared<std::vector<uint8_t>>();
        std::error_code error;
        if (!readFileBytes(benchFile(), *data, error)) std::abort();
        return MidiFileData(std::move(data));
    }();
    return bytes;
}

// The least a reader of every event does: each chunk, each delta time, each status with its
// data bytes, meta and system-exclusive events skipped by their lengths. Returns the events seen.
int64_t minimalWalk(const std::vector<uint8_t>& file) {
    // The header chunk takes 14 bytes: a four-byte tag, a four-byte length and six bytes of data.
    const uint8_t* p = file.data() + 14;
    const uint8_t* const end = file.data() + file.size();
    // Reads a MIDI variable-length number: seven bits a byte, high bit set while more follow, four
    // bytes at most. 0x83 0x60 gives (3 << 7) | 0x60 = 480.
    auto varLen = [&p, end] {
        uint32_t value = 0;
        for (int i = 0; i < 4 && p < end; ++i) {
            const uint8_t b = *p++;
            value = (value << 7) | (b & 0x7Fu);
            if ((b & 0x80) == 0) break;
        }
        return value;
    };
    int64_t events = 0;
    while (end - p >= 8 && p[0] == 'M' && p[1] == 'T' && p[2] == 'r' && p[3] == 'k') {
        const uint32_t length =
            (uint32_t{p[4]} << 24) | (uint32_t{p[5]} << 16) | (uint32_t{p[6]} << 8) | p[7];
        p += 8;
        // A chunk that claims more bytes than remain is cut at the end of the file.
        const uint8_t* const trackEnd = end - p < length ? end : p + length;
        uint8_t status = 0;
        while (p < trackEnd) {
            varLen();
            // A byte without the high bit is already data: the event reuses the previous status
            // (running status), so p stays on it.
            if (p < end && (*p & 0x80)) status = *p++;
            const uint8_t kind = status & 0xF0;
            if (status == 0xFF) {
                // Meta events carry a type byte before their length; system-exclusive events do
                // not.
                ++p;
                p += std::min<size_t>(varLen(), static_cast<size_t>(end - p));
            } else if (status == 0xF0 || status == 0xF7) {
                p += std::min<size_t>(varLen(), static_cast<size_t>(end - p));
            } else if (kind == 0xC0 || kind == 0xD0) {
                // Program change and channel pressure have one data byte, the other channel
                // messages two.
                p += 1;
            } else if (kind >= 0x80 && kind < 0xF0) {
                p += 2;
            }
            ++events;
        }
    }
    return events;
}

double g_walkSeconds = 0;
double g_loadSeconds = 0;

// The figure is the process's peak so far, so it can only rise from one benchmark to the next.
void reportMemory(benchmark::State& state) {
    state.counters["peak_rss_MB"] = peakResidentMegabytes();
}

void BM_PlainReadAndPass(benchmark::State& state) {
    const auto size = std::filesystem::file_size(benchFile());
    for (auto _ : state) {
        std::vector<uint8_t> bytes;
        std::error_code error;
        readFileBytes(benchFile(), bytes, error);
        // The sum makes the pass touch every byte, and DoNotOptimize keeps the compiler from
        // dropping it.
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
        // State and window are new in each iteration, so their construction and destruction count
        // in the time reported here.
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

void BM_MinimalWalk(benchmark::State& state) {
    const auto& bytes = *benchBytes();
    double seconds = 0;
    int64_t events = 0;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        events = minimalWalk(bytes);
        benchmark::DoNotOptimize(events);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    }
    // Kept for BM_LoadMidiBytes, which divides by it, and for the line main prints.
    g_walkSeconds = seconds / static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations() * events);
}

void BM_LoadMidiBytes(benchmark::State& state) {
    const MidiFileData& bytes = benchBytes();
    double seconds = 0;
    for (auto _ : state) {
        MIDIREAD midi;
        HeadlessWindowOps ops;
        // The clock starts after the state and window are built and stops before they are
        // destroyed, so the ratio compares the load alone with the walk.
        const auto begin = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(loadMidiBytes(midi, ops, bytes));
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    }
    g_loadSeconds = seconds / static_cast<double>(state.iterations());
    // The events are counted by an untimed walk, so the rate has the same unit as BM_MinimalWalk's
    // even when a filter leaves that one out.
    state.SetItemsProcessed(state.iterations() * minimalWalk(*bytes));
    if (g_walkSeconds > 0) state.counters["ratio_to_walk"] = g_loadSeconds / g_walkSeconds;
}

double g_tracksSeconds = 0;
double g_walkProgramSeconds = 0;

// Runs a program on the bench file with its output thrown away; false when it fails.
bool runProgram(const char* program, const std::vector<std::string>& arguments) {
    std::vector<char*> argv = {const_cast<char*>(program)};
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int status = -1;
    const bool isSpawned = posix_spawn(&pid, program, &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    return isSpawned && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Wall seconds of one run of the program, the mean over the iterations.
double timeProgram(benchmark::State& state, const char* program, const std::vector<std::string>& arguments) {
    double seconds = 0;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        if (!runProgram(program, arguments)) {
            state.SkipWithError("the program failed");
            return 0;
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    }
    return seconds / static_cast<double>(state.iterations());
}

#if defined(SORIVANTA_CLI_PATH) && defined(SORIVANTA_MINIMAL_WALK_PATH)
void BM_TracksCommand(benchmark::State& state) {
    g_tracksSeconds = timeProgram(state, SORIVANTA_CLI_PATH, {"tracks", benchFile().string()});
}
void BM_MinimalWalkProgram(benchmark::State& state) {
    g_walkProgramSeconds = timeProgram(state, SORIVANTA_MINIMAL_WALK_PATH, {benchFile().string()});
}
BENCHMARK(BM_MinimalWalkProgram)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_TracksCommand)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
#endif

// The order matters: the walk must precede the load from memory for ratio_to_walk to appear, and
// BM_LoadMidiFile reports its peak before benchBytes adds a lasting copy of the file to the
// process.
BENCHMARK(BM_PlainReadAndPass)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_LoadMidiFile)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_MinimalWalk)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_LoadMidiBytes)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_walkProgramSeconds > 0 && g_tracksSeconds > 0) {
        std::printf("sorivanta-cli tracks / minimal_walk of the same file: %.2f (%.1f ms / %.1f ms per run)\n",
                    g_tracksSeconds / g_walkProgramSeconds, g_tracksSeconds * 1000, g_walkProgramSeconds * 1000);
    }
    if (g_walkSeconds > 0 && g_loadSeconds > 0) {
        std::printf("load from memory / minimal walk of the same bytes: %.2f (%.1f ms / %.1f ms per run)\n",
                    g_loadSeconds / g_walkSeconds, g_loadSeconds * 1000, g_walkSeconds * 1000);
    }
    return 0;
}
