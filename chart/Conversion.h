#pragma once
// The three conversions of one track into a chart, and the event listing that shares their walk.
// Each returns what became of the run; messages have been shown through the window operations.

#include <cstdint>

#include "chart/ConversionRequest.h"
#include "song/MIDIREAD.h"
#include "chart/StartSequence.h"
#include "ops/WindowOps.h"

namespace sorivanta {

// Mode Convert: every note becomes one object on a key lane, every distinct pitch, length and
// velocity one keysound; writes the chart and K-Midi.mid and switches to it. Mode List: adds one
// event-list row per listed event and changes nothing else (Converted when the walk completed).
ConversionOutcome ConvertStandard(MIDIREAD& state, WindowOps& ops, int32_t track, ConversionMode mode,
                                  const ConversionRequest& request = {});

// As ConvertStandard, but notes at least LongNoteThreshold slots long become long notes on the
// long-note channels, and a lane stays taken while its note sounds.
ConversionOutcome ConvertLongNotes(MIDIREAD& state, WindowOps& ops, int32_t track,
                                   ConversionMode mode = ConversionMode::Convert,
                                   const ConversionRequest& request = {});

// As ConvertStandard, but each note-on is one object at its own tick and keysounds are told apart
// by pitch and velocity only, each 100 ticks long.
ConversionOutcome ConvertPercussion(MIDIREAD& state, WindowOps& ops, int32_t track,
                                    ConversionMode mode = ConversionMode::Convert,
                                    const ConversionRequest& request = {});

}  // namespace sorivanta
