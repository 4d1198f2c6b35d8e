#pragma once
// The one rule for a keysound's file name: prefix, the background track's number when the
// keysound is one of its own ("-t05-"), the instrument when its track plays several ("-p24-"), pitch, "-", length in 192nds of a measure, "-", velocity. The chart's
// #WAV lines add ".OGG", the cut ".wav"; the OGG step names its files from the cuts, so the three always
// agree.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "song/MIDIREAD.h"

namespace sorivanta {

inline constexpr std::string_view kChartSoundExtension = ".OGG";
inline constexpr std::string_view kCutSoundExtension = ".wav";
// The clip players play while the chart is selected, written beside the keysounds.
inline constexpr const char* kPreviewFileName = "preview.ogg";

// "A60-48-100" for prefix "A", "A-t05-60-48-100" for a keysound of background track 5, and with
// the instrument where its track plays several: "A-p24-60-48-100", "A-t05-kit0-36-10-100". The
// length field is 0 when the measure length is unknown. A chord keysound joins its pitches, lowest
// first, with "+": "A-t05-48+52+55-48-100", and its velocities the same way when they differ:
// "A-t05-48+52+55-48-100+90+80"; a name of one note never holds a "+".
// The instrument as a name carries it: "p24" (program 24), "p24b8" (bank 8), "p24b0l3" (bank LSB 3),
// "kit0" (the drum kit of program 0).
std::string instrumentNameField(const KeysoundInstrument& instrument);

// Marks the keysounds of every named track (the played one, each background track) whose
// keysounds sound on more than one instrument, so their names carry it and never collide.
void nameKeysoundsByInstrument(std::vector<KeysoundEntry>& table);

std::string keysoundFileStem(std::string_view prefix, const KeysoundEntry& entry, int32_t ticksPerMeasure);

}  // namespace sorivanta
