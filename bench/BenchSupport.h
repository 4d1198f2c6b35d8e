#pragma once
// What the benchmark programs share: the process's peak memory, and the timed load and conversion
// of a generated MIDI file.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "chart/Conversion.h"
#include "midi/FileIo.h"
#include "midi/MidiFile.h"
#include "song/TrackTable.h"
#include "ui/headless/HeadlessWindowOps.h"

namespace sorivanta {

// Peak resident memory of this process so far, in megabytes.
inline double peakResidentMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

// Opens midiPath as the user's file, to be charted as bmsName in outputFolder. A file that does
// not load ends the program: no figure would mean anything.
inline void openForConversion(MIDIREAD& state, WindowOps& ops, const std::filesystem::path& midiPath,
                              const std::string& bmsName, const std::filesystem::path& outputFolder) {
    state.UserMidiPath = state.MidiPath = midiPath;
    state.BmsName = bmsName;
    state.OutputFolder = outputFolder;
    state.settings.KeysoundGap = 100;
    if (!LoadMidiFile(state, ops, state.MidiPath)) std::abort();
}

// LoadMidiFile of midiPath once an iteration; returns the seconds of one run.
inline double timeLoadMidiFile(benchmark::State& bench, MIDIREAD& state, WindowOps& ops,
                               const std::filesystem::path& midiPath) {
    double seconds = 0;
    for (auto _ : bench) {
        const auto begin = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(LoadMidiFile(state, ops, midiPath));
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    }
    return seconds / static_cast<double>(bench.iterations());
}

// ConvertStandard of track once an iteration, each after reopen(state, ops) untimed (the
// conversion switches to K-Midi.mid, so every run starts again from the user's file); returns
// the seconds of one run.
template <typename Reopen>
double timeConvertStandard(benchmark::State& bench, MIDIREAD& state, HeadlessWindowOps& ops, int32_t track,
                           const ConversionRequest& request, Reopen reopen) {
    double seconds = 0;
    for (auto _ : bench) {
        bench.PauseTiming();
        reopen(state, ops);
        ops.clearMessages();
        bench.ResumeTiming();
        const auto begin = std::chrono::steady_clock::now();
        if (ConvertStandard(state, ops, track, ConversionMode::Convert, request) !=
            ConversionOutcome::Converted) {
            bench.SkipWithError("conversion refused");
            break;
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    }
    return seconds / static_cast<double>(bench.iterations());
}

}  // namespace sorivanta
