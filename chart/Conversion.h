#pragma once
// The three conversions of one track into a chart, and the event listing that shares their walk.
// Each returns what became of the run; messages have been shown through the window operations.

#include <cstdint>

#include "song/MIDIREAD.h"
#include "chart/StartSequence.h"
#include "ops/WindowOps.h"

namespace sorivanta {

// Mode Convert: every note becomes one object on a key lane, every distinct pitch, length and
// velocity one keysound; writes the chart and K-Midi.mid and switches to it. Mode List: adds one
// event-list row per listed event and changes nothing else (Converted when the walk completed).
ConversionOutcome ConvertStandard(MIDIREAD& state, WindowOps& ops, int32_t track, ConversionMode mode,
                                  const StartOptions& options = {});

// As ConvertStandard, but notes at least LongNoteThreshold slots long become long notes on the
// long-note channels, and a lane stays taken while its note sounds.
ConversionOutcome ConvertLongNotes(MIDIREAD& state, WindowOps& ops, int32_t track,
                                   ConversionMode mode = ConversionMode::Convert,
                                   const StartOptions& options = {});

// As ConvertStandard, but each note-on is one object at its own tick and keysounds are told apart
// by pitch and velocity only, each 100 ticks long.
ConversionOutcome ConvertPercussion(MIDIREAD& state, WindowOps& ops, int32_t track,
                                    ConversionMode mode = ConversionMode::Convert,
                                    const StartOptions& options = {});

// How the message of a setting that cannot be used begins; badInputMessage adds the field and
// what it takes: "输入有误：K音间空隙须为 0 到 9999999 之间的整数".
inline constexpr const char* kBadInputMessage = "输入有误";
inline std::string badInputMessage(const std::string& fieldRule) {
    return std::string(kBadInputMessage) + "：" + fieldRule;
}

// True when the prefix holds a character a file name cannot hold on Windows or Linux.
bool isUnsafeKeysoundPrefix(const std::string& prefix);

}  // namespace sorivanta
