#pragma once
// K-Midi.mid: one track that plays every keysound of the last conversion once, each after the
// same gap, at 96 ticks per quarter note.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "chart/MIDIREAD.h"
#include "ui/WindowOps.h"

namespace sorivanta {

inline constexpr const char* kKeysoundMidiName = "K-Midi.mid";

// MIDI variable-length quantity of n (0 to 268435455), most significant group first.
std::vector<uint8_t> EncodeVarLen(int32_t n);

// n (0 or more) as four big-endian bytes.
std::array<uint8_t, 4> ToBytes4(int32_t n);

// The bytes of K-Midi.mid for the state's KeysoundTable and settings; updates TempoBytes as the
// custom tempo asks.
std::string buildKeysoundMidi(MIDIREAD& state);

// Writes K-Midi.mid into the OutputFolder (complete or not at all). Returns false after showing
// a message when it cannot be written.
bool WriteKeysoundMidi(MIDIREAD& state, WindowOps& ops);

}  // namespace sorivanta
