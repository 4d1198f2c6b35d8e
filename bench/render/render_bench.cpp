// Keysounds in one step (render, cut, encode to OGG) on a 40-keysound and a 1000-keysound
// K-Midi.mid, as seconds of audio produced per second, beside rendering the same files with the
// fluidsynth command-line program in the same run; and the same 1000 keysounds rendered each
// alone and written, on 1, 2, 4 and 8 workers and on every CPU the process may run on. Ratios
// and the process's peak memory are printed at the end.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "keysound/KeysoundMidi.h"
#include "keysound/KeysoundPositions.h"
#include "render/IsolatedPipeline.h"
#include "render/KeysoundPipeline.h"
#include "support/MidiBuilder.h"
#include "ui/headless/HeadlessWindowOps.h"

// Times several ways of producing keysound audio and compares them after the run. A benchmark
// takes its input from a shared workload, built on first use, and hands the wall-clock time of a
// completed run to one map, under a key made of a measurement name and a keysound count. Once the
// benchmarks have finished, main has the ratios printed from that map. The two sides meet through
// these string keys alone: a key that was never stored reads as 0, and the ratios that need it are
// left out or shown as 0.
extern char** environ;

namespace {

using namespace sorivanta;
using Clock = std::chrono::steady_clock;

// Best seconds per run of each measurement, for the ratios.
std::map<std::string, double>& bestSeconds() {
    // Being static, the map outlives the benchmark calls that fill it, so it can still be read
    // after the library has shut down.
    static std::map<std::string, double> best;
    return best;
}

void keepBest(const std::string& name, double seconds) {
    // try_emplace leaves an existing entry alone, so the first time is stored and later ones must
    // beat it: 1.2, 1.0, 1.1 ends as 1.0. The library may call a benchmark function several times,
    // and those calls share the entry.
    auto [it, isNew] = bestSeconds().try_emplace(name, seconds);
    if (!isNew && seconds < it->second) it->second = seconds;
}

// A converted state with count keysounds, K-Midi.mid written and switched to, in its own folder.
struct Workload {
    // Declared before the other members so that it is constructed first and destroyed last; the
    // constructor body takes the output folder from it.
    test::TempDir dir;
    MIDIREAD state;
    HeadlessWindowOps ops;

    // Builds the keysound table by hand instead of converting a song, so the number of entries is
    // exactly count.
    explicit Workload(int32_t count) : dir("render-bench-" + std::to_string(count)) {
        state.OutputFolder = dir.path();
        state.Division = 480;
        state.TicksPerMeasure = 1920;
        state.TempoBytes = {0x07, 0xA1, 0x20};  // 120 BPM
        state.settings.KeysoundGap = 100;
        state.keysoundPrefix = "A";
        // A fixed seed gives the same keysounds in each run, which keeps timings comparable. The
        // unsigned arithmetic below wraps modulo 2^32 by definition.
        uint32_t seed = 2024;
        for (int32_t i = 0; i < count; ++i) {
            seed = seed * 1664525u + 1013904223u;
            KeysoundEntry entry;
            // The fields use the upper bits, since the low bits of such a generator repeat
            // quickly. Pitches fall in 36 to 83, velocities in 40 to 127, lengths in 120 to 960
            // ticks. The first step gives seed 87935527: 5 % 48 makes pitch 41, 1341 % 88 = 21
            // makes velocity 61, and 343498 % 8 = 2 makes length 360.
            entry.pitch = static_cast<uint8_t>(36 + (seed >> 24) % 48);
            entry.velocity = static_cast<uint8_t>(40 + (seed >> 16) % 88);
            entry.length = 120 * static_cast<int32_t>(1 + (seed >> 8) % 8);  // a sixteenth to a half note
            entry.code = "01";
            state.KeysoundTable.push_back(entry);
        }
        // There is no benchmark state here to report an error to, and the benchmarks have nothing
        // to render without this file, so the process ends. The switch must come after the write.
        if (!WriteKeysoundMidi(state, ops)) std::abort();
        SwitchToKeysoundMidi(state, ops);
    }
    std::filesystem::path midi() const { return state.OutputFolder / kKeysoundMidiName; }
};

// Returns the same workload for the same count, so its files and state are shared between
// benchmarks. Callers fetch it before their timed loop, which keeps the building out of the
// measurements. The reference stays valid when other counts are added, as the object is held by
// pointer.
Workload& workload(int32_t count) {
    static std::map<int32_t, std::unique_ptr<Workload>> loads;
    auto& slot = loads[count];
    if (!slot) slot = std::make_unique<Workload>(count);
    return *slot;
}

// Forms the second half of the keys in bestSeconds. Storing and looking up both go through it, so
// the two cannot drift apart.
std::string label(int32_t count) {
    return std::to_string(count) + " keysounds";
}

void BM_RenderCutEncode(benchmark::State& bench) {
    Workload& load = workload(static_cast<int32_t>(bench.range(0)));
    PipelineOptions options;
    options.soundFontPath = SORIVANTA_BENCH_SOUNDFONT;
    options.method = RenderMethod::KeysoundMidiCut;
    // Without an OGG encoder the run still goes ahead, and the "pipeline" time then holds no
    // encoding.
    options.shouldEncodeOgg = isOggAvailable();
    std::map<PipelineStage, Clock::time_point> stageStarts;
    // Progress can be reported many times for a stage; try_emplace keeps the first report, which
    // marks the start of the stage.
    options.onProgress = [&](PipelineStage stage, double) { stageStarts.try_emplace(stage, Clock::now()); };
    double audioSeconds = 0;
    for (auto _ : bench) {
        // Stamps left from the previous iteration would block the new ones and lie before this
        // iteration's start.
        stageStarts.clear();
        const auto start = Clock::now();
        const PipelineReport report = renderCutEncode(load.state, load.ops, options);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        // SkipWithError doesn't leave the function by itself, hence the return. A failed run
        // therefore never reaches keepBest.
        if (!report.isComplete) {
            bench.SkipWithError(report.message.c_str());
            return;
        }
        audioSeconds = report.audioSeconds;
        keepBest("pipeline " + label(static_cast<int32_t>(bench.range(0))), seconds);
        const auto end = Clock::now();
        // A stage that was never reported counts as starting at the end, so its own time is 0.
        // With cutting at 2.0 s, encoding at 2.5 s and the end at 3.2 s, the counters read 2.0,
        // 0.5 and 0.7; with no encoding stage they read 2.0, 1.2 and 0. They are overwritten in
        // each iteration, so the last one is shown.
        auto at = [&](PipelineStage stage) { return stageStarts.count(stage) ? stageStarts[stage] : end; };
        bench.counters["render_s"] =
            std::chrono::duration<double>(at(PipelineStage::Cutting) - start).count();
        bench.counters["cut_s"] =
            std::chrono::duration<double>(at(PipelineStage::Encoding) - at(PipelineStage::Cutting)).count();
        bench.counters["encode_s"] = std::chrono::duration<double>(end - at(PipelineStage::Encoding)).count();
    }
    bench.counters["audio_s"] = audioSeconds;
    // This kind of counter is multiplied by the iteration count and divided by the elapsed time,
    // so it must be given the audio of a single run: 300 s of audio at 2 s a run shows as 150.
    bench.counters["audio_s_per_s"] =
        benchmark::Counter(audioSeconds, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_RenderOnly(benchmark::State& bench) {
    Workload& load = workload(static_cast<int32_t>(bench.range(0)));
    RenderOptions options;
    options.soundFontPath = SORIVANTA_BENCH_SOUNDFONT;
    const auto wav = load.dir.path() / "render-only.wav";
    double audioSeconds = 0;
    for (auto _ : bench) {
        const auto start = Clock::now();
        // Calls the renderer directly, without the pipeline, on the same file the command-line
        // program reads. That makes this time the fair divisor for the program's time.
        const RenderResult result = renderKeysoundMidi(load.midi(), wav, options);
        if (!result.isComplete) {
            bench.SkipWithError(result.message.c_str());
            return;
        }
        keepBest("render " + label(static_cast<int32_t>(bench.range(0))),
                 std::chrono::duration<double>(Clock::now() - start).count());
        audioSeconds = result.audioSeconds;
    }
    bench.counters["audio_s_per_s"] =
        benchmark::Counter(audioSeconds, benchmark::Counter::kIsIterationInvariantRate);
}

// The K-Midi.mid render and its cut into keysound files, without encoding.
void BM_RenderAndCut(benchmark::State& bench) {
    Workload& load = workload(static_cast<int32_t>(bench.range(0)));
    // Set up as in BM_RenderCutEncode except that shouldEncodeOgg keeps its default.
    PipelineOptions options;
    options.soundFontPath = SORIVANTA_BENCH_SOUNDFONT;
    options.method = RenderMethod::KeysoundMidiCut;
    double audioSeconds = 0;
    for (auto _ : bench) {
        const auto start = Clock::now();
        const PipelineReport report = renderCutEncode(load.state, load.ops, options);
        if (!report.isComplete) {
            bench.SkipWithError(report.message.c_str());
            return;
        }
        keepBest("render+cut " + label(static_cast<int32_t>(bench.range(0))),
                 std::chrono::duration<double>(Clock::now() - start).count());
        audioSeconds = report.audioSeconds;
    }
    bench.counters["audio_s_per_s"] =
        benchmark::Counter(audioSeconds, benchmark::Counter::kIsIterationInvariantRate);
}

// The same keysounds each rendered alone, finished and written as WAV files as the one-step
// render writes them, on the given number of workers (0: every CPU the process may run on).
// Audio seconds are those of the written keysounds.
void BM_IsolatedRenderAndWrite(benchmark::State& bench) {
    Workload& load = workload(static_cast<int32_t>(bench.range(0)));
    const auto workers = static_cast<int32_t>(bench.range(1));
    const bool hasEffects = bench.range(2) != 0;
    const std::string variant = hasEffects ? "isolated-effects-" : "isolated-";
    std::vector<KeysoundJob> jobs;
    std::string message;
    if (!keysoundJobs(load.state, RenderInstrument{}, jobs, message)) {
        bench.SkipWithError(message.c_str());
        return;
    }
    IsolatedRenderOptions options;
    options.soundFontPath = SORIVANTA_BENCH_SOUNDFONT;
    options.workerCount = workers;
    options.hasEffects = hasEffects;
    const auto folder = load.dir.path() / "isolated";
    std::filesystem::create_directories(folder);
    double audioSeconds = 0;
    for (auto _ : bench) {
        // Each run writes into an empty folder, as a first conversion does: a file renamed over an
        // old one makes the file system write it out at once.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        const auto start = Clock::now();
        const IsolatedRenderResult result = renderKeysoundsIsolated(jobs, options);
        if (!result.isComplete) {
            bench.SkipWithError(result.message.c_str());
            return;
        }
        const double renderSeconds = std::chrono::duration<double>(Clock::now() - start).count();
        bench.counters["render_s"] = renderSeconds;
        keepBest(
            variant + "render-" + std::to_string(workers) + " " + label(static_cast<int32_t>(bench.range(0))),
            renderSeconds);
        std::vector<std::filesystem::path> paths;
        for (size_t i = 0; i < result.keysounds.size(); ++i)
            paths.push_back(folder / (std::to_string(i) + ".wav"));
        const KeysoundWriteResult written = writeFinishedKeysounds(result.keysounds, paths, 1.0, workers);
        if (!written.isComplete) {
            bench.SkipWithError(written.message.c_str());
            return;
        }
        audioSeconds = 0;
        for (const int64_t frames : written.finishedFrames)
            audioSeconds += static_cast<double>(frames) / kRenderSampleRate;
        keepBest(variant + std::to_string(workers) + " " + label(static_cast<int32_t>(bench.range(0))),
                 std::chrono::duration<double>(Clock::now() - start).count());
    }
    bench.counters["audio_s"] = audioSeconds;
    bench.counters["audio_s_per_s"] =
        benchmark::Counter(audioSeconds, benchmark::Counter::kIsIterationInvariantRate);
}

// Runs the fluidsynth program with fixed arguments and waits for it; false when it fails.
bool runFluidsynth(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    // The pointers borrow the text of the strings, which must stay unchanged until the spawn call
    // returns. The cast is there because posix_spawnp takes pointers to non-const characters.
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Sends the child's standard output and error to /dev/null, so they don't mix with the
    // benchmark table. This process keeps its own streams.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // Looks the program up in PATH. Failure comes back as a non-zero error number, not as -1, and
    // there is then no child to wait for.
    const int spawned = posix_spawnp(&pid, "fluidsynth", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    int status = 0;
    // Waiting also reaps the child. The exit code has meaning only after a normal exit, so a child
    // ended by a signal counts as failed.
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The command-line render of the same file: same rate, gain, no reverb or chorus. The second
// variant also loads samples on demand, as the built-in render does.
void BM_FluidsynthProgram(benchmark::State& bench) {
    Workload& load = workload(static_cast<int32_t>(bench.range(0)));
    const bool isDynamic = bench.range(1) != 0;
    const auto wav = load.dir.path() / "cli.wav";
    char gain[16];
    std::snprintf(gain, sizeof gain, "%.2f", kDefaultRenderGain);
    // The first entry is the program's own name, as argv expects. -ni turns off MIDI input and the
    // interactive shell, so the program doesn't wait for commands.
    std::vector<std::string> arguments = {"fluidsynth", "-ni", "-q",    "-R", "0", "-C",
                                          "0",          "-r",  "44100", "-g", gain};
    if (isDynamic) arguments.insert(arguments.end(), {"-o", "synth.dynamic-sample-loading=1"});
    // -F takes the WAV path that follows it; the SoundFont and the MIDI file are plain arguments
    // and come last.
    arguments.insert(arguments.end(), {"-F", wav.string(), SORIVANTA_BENCH_SOUNDFONT, load.midi().string()});
    for (auto _ : bench) {
        // The time runs from spawning to exit, so it includes starting the process and loading the
        // SoundFont.
        const auto start = Clock::now();
        if (!runFluidsynth(arguments)) {
            bench.SkipWithError("the fluidsynth program is not installed or failed");
            return;
        }
        keepBest(
            std::string(isDynamic ? "cli-dynamic " : "cli ") + label(static_cast<int32_t>(bench.range(0))),
            std::chrono::duration<double>(Clock::now() - start).count());
    }
    std::error_code error;
    const auto bytes = std::filesystem::file_size(wav, error);
    // Takes off a 44-byte WAV header and counts 4 bytes a frame, two channels of 16 bits: 1764044
    // bytes are 10 s.
    const double audioSeconds = error ? 0 : static_cast<double>(bytes - 44) / (44100.0 * 4);
    bench.counters["audio_s_per_s"] =
        benchmark::Counter(audioSeconds, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_RenderCutEncode)->Arg(40)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_RenderOnly)->Arg(40)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_RenderAndCut)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_IsolatedRenderAndWrite)
    ->Args({1000, 1, 0})
    ->Args({1000, 2, 0})
    ->Args({1000, 4, 0})
    ->Args({1000, 8, 0})
    ->Args({1000, 0, 0})
    ->Args({1000, 1, 1})
    ->Args({1000, 0, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);
BENCHMARK(BM_FluidsynthProgram)
    ->Args({40, 0})
    ->Args({40, 1})
    ->Args({1000, 0})
    ->Args({1000, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

void printRatios() {
    const auto& best = bestSeconds();
    std::printf(
        "\nBest seconds per run, and fluidsynth program time / built-in time (above 1: built-in faster)\n");
    for (const int32_t count : {40, 1000}) {
        const std::string n = label(count);
        auto find = [&](const std::string& name) {
            return best.count(name + " " + n) ? best.at(name + " " + n) : 0.0;
        };
        const double pipeline = find("pipeline"), render = find("render"), cli = find("cli"),
                     dynamic = find("cli-dynamic");
        std::printf(
            "%s: render+cut+encode %.3f s, render %.3f s, fluidsynth program %.3f s (on-demand samples %.3f "
            "s)\n",
            n.c_str(), pipeline, render, cli, dynamic);
        if (render > 0 && cli > 0)
            std::printf("  program / built-in render:             %.2f\n", cli / render);
        if (render > 0 && dynamic > 0)
            std::printf("  program (on-demand) / built-in render: %.2f\n", dynamic / render);
        if (pipeline > 0 && cli > 0)
            std::printf("  program render / built-in render+cut+encode: %.2f\n", cli / pipeline);
    }
    const std::string n = label(1000);
    auto find = [&](const std::string& name) {
        return best.count(name + " " + n) ? best.at(name + " " + n) : 0.0;
    };
    const double renderCut = find("render+cut"), cli = find("cli");
    std::printf(
        "\n%s rendered each alone and written (best seconds of render and writing, of the render "
        "alone; K-Midi render+cut / isolated; fluidsynth program / isolated; speed-up over one "
        "worker):\n",
        n.c_str());
    for (const char* variant : {"isolated-", "isolated-effects-"}) {
        const double oneIsolated = find(std::string(variant) + "1");
        const double oneVariantRender = find(std::string(variant) + "render-1");
        std::printf("%s\n", std::string(variant) == "isolated-" ? " dry:" : " with reverb and chorus:");
        for (const int32_t workers : {1, 2, 4, 8, 0}) {
            const double isolated = find(variant + std::to_string(workers));
            if (isolated <= 0) continue;
            const double render = find(std::string(variant) + "render-" + std::to_string(workers));
            const std::string count = workers == 0
                                          ? "all (" + std::to_string(renderWorkerCount(0, 1000)) + ")"
                                          : std::to_string(workers);
            std::printf(
                "  %s workers: %.3f s, render %.3f s; %.2f; %.2f; render %.2f, render and writing %.2f\n",
                count.c_str(), isolated, render, renderCut / isolated, cli / isolated,
                render > 0 ? oneVariantRender / render : 0.0, oneIsolated > 0 ? oneIsolated / isolated : 0.0);
        }
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("\nPeak resident memory of this run: %.0f MB\n",
                static_cast<double>(usage.ru_maxrss) / 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Initialize has taken out the options it knows, so a mistyped one is still there and ends the
    // program before any long run.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printRatios();
    return 0;
}
