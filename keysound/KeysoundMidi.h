#pragma once
// K-Midi.mid: one track that plays every keysound of the last conversion once, each after the
// same gap, at 96 ticks per quarter note.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "song/MIDIREAD.h"
#include "midi/SmfWriter.h"
#include "ops/WindowOps.h"

namespace sorivanta {

inline constexpr const char* kKeysoundMidiName = "K-Midi.mid";

// Largest delta time K-Midi.mid holds: the largest the SMF writer writes.
inline constexpr int32_t kMaxKeysoundDelta = kMaxWrittenDelta;
// Largest tick K-Midi.mid reaches: its positions are read back as 32-bit signed ticks.
inline constexpr int64_t kMaxKeysoundMidiTicks = 2147483647;

// The problem (a Chinese message) that keeps K-Midi.mid from being written for this state, or
// an empty text when it can be written. A conversion asks before it writes anything.
std::string keysoundMidiProblem(const MIDIREAD& state);

// Scaled length of a keysound in ticks of K-Midi.mid: 96 / Division x length, ties to even.
int64_t scaledKeysoundLength(int32_t division, int32_t length);

// The bytes of K-Midi.mid for the state's KeysoundTable and settings; updates TempoBytes as the
// custom tempo asks. Call only when keysoundMidiProblem is empty.
std::string buildKeysoundMidi(MIDIREAD& state);

// Writes K-Midi.mid into the OutputFolder (complete or not at all). Returns false after showing
// a message when it cannot be written.
bool WriteKeysoundMidi(MIDIREAD& state, WindowOps& ops);

}  // namespace sorivanta
