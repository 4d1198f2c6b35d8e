#pragma once
// The steps of the one-step keysounds beside the K-Midi render and cut: every keysound of the
// last conversion rendered alone, one gain for the whole chart from the chart's own mix, the
// check of that mix against the track played straight through, and the preview clip.

#include <string>
#include <vector>

#include "ops/WindowOps.h"
#include "render/KeysoundPipeline.h"
#include "song/KeysoundName.h"
#include "song/MIDIREAD.h"

namespace sorivanta {

inline constexpr double kPreviewSeconds = 15.0;
inline constexpr double kChartPeakDbfs = -1.0;
inline constexpr double kMaxChartGain = 100.0;  // +40 dB

// The keysounds of the state, in KeysoundTable order, each with the instrument, its length in
// seconds as K-Midi.mid plays it, and the volume and expression where its first note starts.
// Returns false with a message when the converted file cannot be read.
// With usesOwnInstruments each keysound plays its own instrument instead: the program and bank, or
// the kit, in force on its note's channel where its note starts.
bool keysoundJobs(const MIDIREAD& state, const RenderInstrument& instrument, std::vector<KeysoundJob>& jobs,
                  std::string& message, bool usesOwnInstruments = false);

// The gain that brings a mix to its target: its peak to -1 dBFS, or its loudness to the target
// when that keeps the peak at or below -1 dBFS. Sets isLimited when the peak held the target back.
double chartGainFor(float peak, double loudnessLufs, const std::optional<double>& targetLufs,
                    bool& isLimited);

// Brings the keysounds cut from the K-Midi.mid recording to one gain for the chart, as the keysounds
// rendered alone are: the chart mixed from the cut files, the gain from that mix, every cut file
// rewritten at it; fills the report's gain, peak and loudness and gives the chart mix after the
// gain. Returns false when it stopped (the report says why; the message was shown).
bool bringCutsToChartGain(const MIDIREAD& state, WindowOps& ops, const PipelineOptions& options,
                          PipelineReport& report, std::vector<float>& chartMix);

// About 15 s of the mix around its loudest stretch, faded in over 1 s and out over 2 s; the
// whole mix, faded alike, when it is shorter.
std::vector<float> previewClip(const std::vector<float>& mix);

// Renders each keysound alone and writes it as the chart names it, at one gain for the chart;
// fills the report. Returns false when it stopped (the report says why; a failure was shown).
bool renderIsolatedKeysounds(MIDIREAD& state, WindowOps& ops, const PipelineOptions& options,
                             PipelineReport& report, std::vector<float>& chartMix);

// Writes preview.ogg from the chart mix into the OutputFolder. Returns false with a message.
bool writePreview(const MIDIREAD& state, const std::vector<float>& chartMix, std::string& message);

// True when the chart the last conversion wrote names preview.ogg in a #PREVIEW line.
bool chartNamesPreview(const MIDIREAD& state);

// The chart the last conversion wrote, mixed from the keysound files in its folder.
std::vector<float> mixChartFromFolder(const MIDIREAD& state);

}  // namespace sorivanta
