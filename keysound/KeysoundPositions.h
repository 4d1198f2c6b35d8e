#pragma once
// Reads back where each keysound lies in K-Midi.mid (the CutTable) and puts the main window
// into the keysound state.

#include <cstdint>

#include "song/MIDIREAD.h"
#include "ops/WindowOps.h"

namespace sorivanta {

// Makes K-Midi.mid in the OutputFolder the current file, loads it, fills the CutTable and
// switches the main window's commands to cutting.
void SwitchToKeysoundMidi(MIDIREAD& state, WindowOps& ops);

// Fills the CutTable from the given track of the current file.
void ReadKeysoundPositions(MIDIREAD& state, WindowOps& ops, int32_t track);

}  // namespace sorivanta
