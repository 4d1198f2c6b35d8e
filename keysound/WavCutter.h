#pragma once
// Cuts the WAV rendered from K-Midi.mid into one file per keysound, named as the chart's #WAV
// lines name them (".wav" for ".OGG").

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "song/MIDIREAD.h"
#include "keysound/WavFormat.h"
#include "ops/WindowOps.h"

namespace sorivanta {

// Where the recording starts: at K-Midi.mid's first note-on, or at its tick 0 (one lead-in
// earlier, as most synthesisers render). Auto decides from the recording's opening silence.
enum class CutAlignment { Auto, FirstNote, Tick0 };

struct CutOptions {
    CutAlignment alignment = CutAlignment::Auto;
    // For a step that takes the cuts further (the OGG encoder): why it cannot take a recording of
    // this layout, as a text that follows the file's name, or empty. Asked before the first cut.
    std::function<std::string(const WavLayout&)> formatProblem = nullptr;
    // Threads that write the keysounds: 0 for as many as help (one per CPU the process may run
    // on, at most a few); 1 writes each on the calling thread.
    int32_t workers = 0;
};

struct CutReport {
    bool isComplete = false;         // every keysound was written
    std::vector<std::string> files;  // names written, in keysound order
    int32_t pastEndCount = 0;        // keysounds not cut: the recording ends before their note does
    CutAlignment alignmentUsed = CutAlignment::FirstNote;  // FirstNote or Tick0
    std::string alignmentText;  // the alignment in words, as the progress window shows it
};

// Seconds of ticks of the loaded file: ticks x CurrentTempo / 1000000 / Division, in that order.
double TicksToSeconds(const MIDIREAD& state, int32_t ticks);

// File name of keysound i (1-based) as the chart names it, with ".wav".
std::string cutFileName(const MIDIREAD& state, int32_t keysound);

// Cuts the rendered WAV at wavPath into the OutputFolder with Progressfrm showing progress.
CutReport cutRenderedWav(MIDIREAD& state, WindowOps& ops, const std::filesystem::path& wavPath,
                         const CutOptions& options = {});

// The WavCut command's question: once there are keysounds to cut, the WAV from the open-file
// dialog; none when there are none (said in a message box) or the dialog was cancelled.
std::optional<std::filesystem::path> askRecording(const MIDIREAD& state, WindowOps& ops);

// The WavCut command: asks for the WAV with the open-file dialog, then cuts it.
CutReport WavCut(MIDIREAD& state, WindowOps& ops, const CutOptions& options = {});

}  // namespace sorivanta
