#pragma once
// The load of a MIDI file as the window and the command line use it: the reader's tracks go
// into the track table, and every refusal reaches the user as a message.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "midi/MidiFile.h"
#include "ops/WindowOps.h"

namespace sorivanta {

// Loads the file at path: reads its bytes once, checks the header, walks every track once, fills
// the track table and the TrackDirectory, Division, tempo state and FirstNoteTick, and keeps the
// bytes in state.fileBytes for every later reader. Returns false when the file is refused; a
// refused file leaves every piece of state as it was.
bool LoadMidiFile(MidiState& state, WindowOps& ops, const std::filesystem::path& path);

// The user's own file, as File > Open and the command line open it: the same load, but every
// refused file gets a message (also one that is missing, empty or not a MIDI file at all), and so
// does a file read only in part (track chunks missing, or a track cut off by the end of the file).
bool loadUserMidiFile(MidiState& state, WindowOps& ops, const std::filesystem::path& path);

// Opens the user's file as File > Open, the command line and the tests do: loadUserMidiFile, and
// once the file is accepted it is the one the table shows, the user's own, and names the chart.
// A refused file leaves the three as they were.
bool openUserMidiFile(MidiState& state, WindowOps& ops, const std::filesystem::path& path);

// The same load on bytes already in memory.
bool loadMidiBytes(MidiState& state, WindowOps& ops, MidiFileData bytes);
bool loadMidiBytes(MidiState& state, WindowOps& ops, std::vector<uint8_t> bytes);

}  // namespace sorivanta
