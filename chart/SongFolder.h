#pragma once
// One song, one folder: a conversion never writes into a folder where it would replace the
// files of another song's chart (its keysounds, preview.ogg, K-Midi.mid). The window and the
// command line ask the same question before anything is written.

#include <string>

#include "song/MIDIREAD.h"

namespace sorivanta {

// The chart's name without its extension and without a ladder step's " [HYPER]": the song.
std::string songOfChartName(const std::string& chartName);

// Why the conversion in state (its chart named, its keysounds known) must not write into its
// OutputFolder: the other song's charts there and the files of theirs it would replace, with
// the folder to use instead. Empty when the folder holds no other song, or nothing of one
// would be replaced.
std::string otherSongProblem(const MIDIREAD& state);
// The same for the folder the files land in when the run writes elsewhere first.
std::string otherSongProblem(const MIDIREAD& state, const std::filesystem::path& landingFolder);

}  // namespace sorivanta
