#pragma once
// Format-0 files as the readers see them: the one track split into a conductor track (tempo,
// meta and system events, and channels without notes) and one track per channel with notes.

#include <cstdint>
#include <optional>
#include <vector>

#include "midi/MidiBytes.h"

namespace sorivanta {

// The same song as a format-1 file: track 1 the conductor, then one track per channel that has
// a note-on, lowest channel first, each named "通道 N" (N from 1 to 16) and holding that
// channel's events at their original ticks. Empty when the bytes are no format-0 file.
std::optional<std::vector<uint8_t>> splitFormat0(MidiBytes bytes);

}  // namespace sorivanta
