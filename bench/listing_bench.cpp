// sorivanta-cli events FILE 2 (text and --json) on a generated file of about 50 MB, written to
// /dev/null, beside sorivanta-cli tracks of the same file (the load alone) in the same run; and
// the peak memory of each command, for that file and one of half its events: the listing's peak
// must follow the file's bytes, not its number of events. And the start-up of the command alone.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/MidiBuilder.h"

extern char** environ;

namespace {

using namespace sorivanta::test;

// A tempo track and one track of note pairs and controller events, of about targetBytes. Written
// as it is made, so this process stays small: a child's peak memory starts from its parent's.
std::filesystem::path makeFile(const char* name, size_t targetBytes) {
    const auto path = std::filesystem::temp_directory_path() / name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    TrackBuilder tempo;
    tempo.tempo(0, 500000).end();
    Bytes head = midiFile({tempo}, 480, 1, 2);
    head.insert(head.end(), {'M', 'T', 'r', 'k', 0, 0, 0, 0});
    out.write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size()));
    size_t written = 0;
    uint32_t seed = 777;
    while (written < targetBytes) {
        TrackBuilder piece;
        for (int i = 0; i < 4096; ++i) {
            seed = seed * 1664525u + 1013904223u;
            const auto pitch = static_cast<uint8_t>(24 + (seed >> 24) % 80);
            piece.raw({0x00, 0xB0, 0x07, static_cast<uint8_t>(seed & 0x7F)});
            piece.noteOn((seed >> 8) % 240, pitch, static_cast<uint8_t>(1 + (seed >> 16) % 127));
            piece.noteOff(1 + (seed >> 4) % 480, pitch);
        }
        if (written + piece.bytes().size() >= targetBytes) piece.end();
        out.write(reinterpret_cast<const char*>(piece.bytes().data()),
                  static_cast<std::streamsize>(piece.bytes().size()));
        written += piece.bytes().size();
    }
    Bytes length;
    appendBig(length, static_cast<uint32_t>(written), 4);
    out.seekp(static_cast<std::streamoff>(head.size() - 4));
    out.write(reinterpret_cast<const char*>(length.data()), 4);
    return path;
}

const std::filesystem::path& fullFile() {
    static const auto path = makeFile("sorivanta-listing-bench.mid", 50'000'000);
    return path;
}
const std::filesystem::path& halfFile() {
    static const auto path = makeFile("sorivanta-listing-bench-half.mid", 25'000'000);
    return path;
}

struct ChildRun {
    double seconds = 0;
    double peakMegabytes = 0;
    int status = -1;
};

// Runs the command line with stdout on /dev/null; its time and its own peak memory.
ChildRun runCli(const std::vector<std::string>& arguments) {
    std::vector<std::string> all = {SORIVANTA_CLI_PATH};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& argument : all) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    ChildRun run;
    const auto begin = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        rusage usage{};
        wait4(pid, &run.status, 0, &usage);
        run.peakMegabytes = static_cast<double>(usage.ru_maxrss) / 1024.0;
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    posix_spawn_file_actions_destroy(&actions);
    return run;
}

double g_loadSeconds = 0;

void measure(benchmark::State& state, const std::filesystem::path& file, std::vector<std::string> arguments,
             bool isLoad) {
    double seconds = 0;
    double peak = 0;
    for (auto _ : state) {
        const ChildRun run = runCli(arguments);
        if (run.status != 0) {
            state.SkipWithError("sorivanta-cli failed");
            return;
        }
        seconds += run.seconds;
        peak = std::max(peak, run.peakMegabytes);
    }
    const double perRun = seconds / static_cast<double>(state.iterations());
    if (isLoad) g_loadSeconds = perRun;
    state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(file)) / 1e6;
    state.counters["peak_rss_MB"] = peak;
    if (!isLoad && g_loadSeconds > 0) state.counters["ratio_to_load"] = perRun / g_loadSeconds;
}

const std::filesystem::path& tinyFile() {
    static const auto path = makeFile("sorivanta-listing-bench-tiny.mid", 1000);
    return path;
}

// The command's start-up on a small file: mostly what loading the program and its libraries
// costs (FluidSynth is loaded only by a render).
void BM_TracksStartUp(benchmark::State& state) {
    measure(state, tinyFile(), {"tracks", tinyFile().string()}, false);
}

void BM_TracksLoad(benchmark::State& state) {
    measure(state, fullFile(), {"tracks", fullFile().string()}, true);
}
void BM_EventsText(benchmark::State& state) {
    measure(state, fullFile(), {"events", fullFile().string(), "2"}, false);
}
void BM_EventsJson(benchmark::State& state) {
    measure(state, fullFile(), {"events", fullFile().string(), "2", "--json"}, false);
}
void BM_EventsTextHalfTheEvents(benchmark::State& state) {
    measure(state, halfFile(), {"events", halfFile().string(), "2"}, false);
}

BENCHMARK(BM_TracksStartUp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(50);
BENCHMARK(BM_TracksLoad)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_EventsText)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_EventsJson)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_EventsTextHalfTheEvents)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
