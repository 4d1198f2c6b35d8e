#pragma once
// The texts a file gives its song: the sequence name (the first track's name event) and the
// copyright notice, decoded by what their bytes are (songText).

#include <string>

#include "midi/MidiState.h"

namespace sorivanta {

struct SongTexts {
    std::string sequenceName;  // UTF-8; empty when the first track has no name event
    std::string copyright;     // UTF-8; the first copyright event of any track, empty when none
};

SongTexts readSongTexts(const MidiState& state);

}  // namespace sorivanta
