// The one-step keysounds of a generated song (conversion, each keysound rendered alone, the
// chart's gain, the comparison with the straight render, the files written) on 1, 4 and every
// worker, for 1000 and for 3000 keysounds in a song of the same length, and on every worker
// also dry: each run in a process of its own, whose peak resident memory (getrusage of the
// finished child) and seconds are printed, with the seconds of the default render over the dry
// one.

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "chart/ConversionRequest.h"
#include "chart/StartSequence.h"
#include "midi/FileIo.h"
#include "midi/MidiFile.h"
#include "render/IsolatedRenderer.h"
#include "render/KeysoundPipeline.h"
#include "song/TrackTable.h"
#include "support/MidiBuilder.h"
#include "ui/headless/HeadlessWindowOps.h"

extern char** environ;

namespace {

using namespace sorivanta;
using namespace sorivanta::test;

// 200 s at 120 BPM, whatever the number of keysounds: 400 quarter notes of 480 ticks.
constexpr uint32_t kSongTicks = 400 * 480;

// count notes spread evenly over the song, each a keysound of its own: 60 pitches, and a
// velocity for every 60 notes; each an eighth note long.
Bytes generatedSong(int32_t count) {
    TrackBuilder conductor;
    conductor.tempo(0, 500000).end(0);
    TrackBuilder notes;
    notes.program(0, 0);
    const uint32_t spacing = kSongTicks / static_cast<uint32_t>(count);
    struct Event {
        uint32_t tick;
        bool isOn;
        uint8_t pitch;
        uint8_t velocity;
    };
    std::vector<Event> events;
    for (int32_t i = 0; i < count; ++i) {
        const auto pitch = static_cast<uint8_t>(36 + i % 60);
        const auto velocity = static_cast<uint8_t>(20 + (i / 60) % 100);
        const uint32_t start = static_cast<uint32_t>(i) * spacing;
        events.push_back({start, true, pitch, velocity});
        events.push_back({start + 240, false, pitch, 0});
    }
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
        return a.tick != b.tick ? a.tick < b.tick : (!a.isOn && b.isOn);
    });
    uint32_t at = 0;
    for (const Event& event : events) {
        if (event.isOn)
            notes.noteOn(event.tick - at, event.pitch, event.velocity);
        else
            notes.noteOff(event.tick - at, event.pitch, 0);
        at = event.tick;
    }
    notes.end(0);
    return midiFile({conductor, notes}, 480);
}

// One run in this process: converts the song and renders its keysounds the one-step way.
int runOne(int32_t count, int32_t workers, bool isDry) {
    TempDir dir("render-memory-" + std::to_string(count) + "-" + std::to_string(workers));
    const auto midi = dir.path() / "song.mid";
    writeFile(midi, generatedSong(count));
    MIDIREAD state;
    HeadlessWindowOps ops;
    state.UserMidiPath = state.MidiPath = midi;
    state.OutputFolder = dir.path() / "out";
    std::filesystem::create_directories(state.OutputFolder);
    state.BmsName = BmsFileName(pathToUtf8(midi));
    if (!LoadMidiFile(state, ops, midi)) return 2;
    // Base 62: two-character codes for up to 3843 keysounds.
    DialogTexts texts;
    texts.isBase62 = true;
    const Outcome<ConversionRequest> request = readConversionRequest(texts);
    if (!request) return 2;
    ops.setSelectionMark(ListId::TrackTable, 1);
    if (runStart(state, ops, *request) != ConversionOutcome::Converted) return 2;
    if (state.KeysoundCount() != count) {
        std::fprintf(stderr, "%d keysounds, not %d\n", state.KeysoundCount(), count);
        return 2;
    }
    PipelineOptions options;
    options.soundFontPath = SORIVANTA_BENCH_SOUNDFONT;
    options.renderWorkers = workers;
    options.isDry = isDry;
    const PipelineReport report = renderCutEncode(state, ops, options);
    if (!report.isComplete) {
        std::fprintf(stderr, "%s\n", report.message.c_str());
        return 3;
    }
    return 0;
}

struct ChildRun {
    bool isDone = false;
    double seconds = 0;
    double peakMegabytes = 0;
};

ChildRun runChild(const char* self, int32_t count, int32_t workers, bool isDry) {
    const std::string countText = std::to_string(count), workersText = std::to_string(workers);
    std::vector<char*> argv = {const_cast<char*>(self),
                               const_cast<char*>("--one"),
                               const_cast<char*>(countText.c_str()),
                               const_cast<char*>(workersText.c_str()),
                               const_cast<char*>(isDry ? "dry" : "effects"),
                               nullptr};
    ChildRun run;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, self, nullptr, nullptr, argv.data(), environ) != 0) return run;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.isDone = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    run.peakMegabytes = static_cast<double>(usage.ru_maxrss) / 1024.0;
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--one")
        return runOne(std::atoi(argv[2]), std::atoi(argv[3]), std::string(argv[4]) == "dry");
    const int32_t all = renderWorkerCount(0, 1000);
    std::printf("One-step keysounds of a 200 s song, each run in a process of its own (all: %d workers)\n",
                all);
    std::printf("%-11s %-8s %-8s %10s %10s\n", "keysounds", "workers", "effects", "seconds", "peak MB");
    for (const int32_t count : {1000, 3000}) {
        double effectsAll = 0, dryAll = 0;
        for (const auto& [workers, isDry] : {std::pair{1, false}, {4, false}, {0, false}, {0, true}}) {
            const ChildRun run = runChild(argv[0], count, workers, isDry);
            if (!run.isDone) {
                std::printf("%-11d %-8s run failed\n", count,
                            workers == 0 ? "all" : std::to_string(workers).c_str());
                continue;
            }
            std::printf("%-11d %-8s %-8s %10.2f %10.0f\n", count,
                        workers == 0 ? "all" : std::to_string(workers).c_str(), isDry ? "dry" : "on",
                        run.seconds, run.peakMegabytes);
            if (workers == 0) (isDry ? dryAll : effectsAll) = run.seconds;
        }
        if (effectsAll > 0 && dryAll > 0)
            std::printf("  %d keysounds on every worker: default (effects) / dry = %.2f\n", count,
                        effectsAll / dryAll);
    }
    return 0;
}
