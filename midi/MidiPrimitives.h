#pragma once
// The reading primitives every MIDI reader shares: variable-length quantities, meta events with
// their display texts, and two small text functions.

#include <cstdint>
#include <string>

#include "midi/MidiBytes.h"
#include "midi/MidiState.h"

namespace sorivanta {

// Reads a variable-length quantity at pos (at most four bytes) and leaves pos behind it.
uint32_t ReadVarLen(const MidiBytes& bytes, int32_t& pos);

// Reads the meta event whose type byte is at pos (just past FF); returns its display text and
// leaves pos behind the event. Sets endOfTrack on FF 2F, never clears it. Track names and, while
// CollectTempo is on, tempo events go into state.
std::string ReadMetaEvent(const MidiBytes& bytes, int32_t& pos, bool& endOfTrack, MidiState& state);

// Two uppercase hexadecimal digits.
std::string ByteToHex(uint8_t value);

// Note name and octave: 60 gives C4, 0 gives C-1.
std::string NoteName(int32_t note);

// Beats per minute of a tempo in microseconds per quarter note, as "000.00" (ties to even).
std::string formatBpm(double micros);

// The same BPM with six decimals, the trailing zeros dropped down to two: 504003 microseconds give
// "119.046831", 500000 "120.00", 700000 "085.714286". Six decimals keep a ten-minute song within
// microseconds of its MIDI timing, where two drift by tens of milliseconds.
std::string formatExactBpm(double micros);

// A number rounded to two decimals, ties to even, with at least three integer digits.
std::string formatFixed000_00(double value);

}  // namespace sorivanta
