#pragma once
// Keysounds in one step: renders K-Midi.mid of the last conversion with the converted track's
// instrument, cuts the recording into one WAV per keysound and optionally encodes each to OGG.
// The command line and the desktop application call it once the conversion has written
// K-Midi.mid and switched to it.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "chart/MIDIREAD.h"
#include "keysound/TrackInstrument.h"
#include "keysound/WavCutter.h"
#include "ops/WindowOps.h"
#include "render/KeysoundRenderer.h"
#include "render/OggEncoder.h"

namespace sorivanta {

enum class PipelineStage { Rendering, Cutting, Encoding };

struct PipelineOptions {
    std::filesystem::path soundFontPath;         // empty: defaultSoundFontPath()
    std::optional<RenderInstrument> instrument;  // empty: the converted track's own
    double gain = kDefaultRenderGain;
    // The render starts at tick 0, one lead-in before the first keysound, so the cuts are placed
    // from there; Auto would detect the same from the silent lead-in.
    CutAlignment alignment = CutAlignment::Tick0;
    bool shouldEncodeOgg = false;
    float oggQuality = kDefaultOggQuality;
    int32_t oggThreads = 0;  // 0: one per core
    // Progress of each stage, fraction 0 to 1; cutting also shows in Progressfrm as the cutter does.
    std::function<void(PipelineStage, double)> onProgress;
    std::function<bool()> isCancelled;  // besides the window operations' stop request
};

struct PipelineReport {
    bool isComplete = false;
    bool isCancelled = false;
    std::filesystem::path wavPath;      // the rendered recording, beside K-Midi.mid
    std::vector<std::string> cutFiles;  // keysound WAV names in the OutputFolder
    std::vector<std::string> oggFiles;  // keysound OGG names in the OutputFolder
    double audioSeconds = 0;            // length of the recording
    RenderInstrument instrument;        // what the keysounds were played with
    CutAlignment alignmentUsed = CutAlignment::FirstNote;
    std::string alignmentText;
    std::string message;  // why it stopped, Simplified Chinese; shown through messageBox too
};

// The converted track's instrument, from the bytes that conversion read.
bool findConvertedInstrument(const MIDIREAD& state, RenderInstrument& instrument, std::string& message);

// "Violin 小提琴" for program 40, "鼓组 0" for drum kit 0: the instrument in words.
std::string instrumentDescription(const RenderInstrument& instrument);

// Encodes the named cut keysounds of the OutputFolder to OGG beside them, with progress in
// Progressfrm ("正在生成 OGG  done/total"); the window's stop request cancels it. Failures are
// returned in the report, not shown.
OggReport encodeCutKeysounds(const MIDIREAD& state, WindowOps& ops, const std::vector<std::string>& wavNames,
                             OggOptions options = {});

PipelineReport renderCutEncode(MIDIREAD& state, WindowOps& ops, const PipelineOptions& options = {});

}  // namespace sorivanta
