#pragma once
// The one rule for a keysound's file name: prefix, the background track's number when the
// keysound is one of its own ("-t05-"), pitch, "-", length in 192nds of a measure, "-", velocity. The chart's
// #WAV lines add ".OGG", the cut ".wav"; the OGG step names its files from the cuts, so the three always
// agree.

#include <cstdint>
#include <string>
#include <string_view>

#include "song/MIDIREAD.h"

namespace sorivanta {

inline constexpr std::string_view kChartSoundExtension = ".OGG";
inline constexpr std::string_view kCutSoundExtension = ".wav";
// The clip players play while the chart is selected, written beside the keysounds.
inline constexpr const char* kPreviewFileName = "preview.ogg";

// "A60-48-100" for prefix "A", "A-t05-60-48-100" for a keysound of background track 5; the
// length field is 0 when the measure length is unknown.
std::string keysoundFileStem(std::string_view prefix, const KeysoundEntry& entry, int32_t ticksPerMeasure);

}  // namespace sorivanta
