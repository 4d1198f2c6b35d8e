#pragma once
// The load that builds the track table and the state the conversions need, and the chart's
// file name derived from the MIDI file's path.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "midi/MidiState.h"
#include "ops/WindowOps.h"

namespace sorivanta {

// Message of a file that is not format 1.
inline constexpr const char* kOnlyFormat1Message = "本程序只支持格式1文件";

// Loads the file at path: checks the header, walks every track once, fills the track table and
// the TrackDirectory, Division, tempo state and FirstNoteTick. Returns false when the file is
// refused; a refused file leaves every piece of state as it was.
bool LoadMidiFile(MidiState& state, WindowOps& ops, const std::filesystem::path& path);

// The same load on bytes already in memory.
bool loadMidiBytes(MidiState& state, WindowOps& ops, std::span<const uint8_t> bytes);

// Reads a MIDI file's bytes for any reader; files over kMaxMidiFileBytes are refused. Returns
// false with a message naming the file and the reason.
bool readMidiFileBytes(const std::filesystem::path& path, std::vector<uint8_t>& bytes, std::string& message);

// The chart's file name for a MIDI path: "D:\music\My Song.mid" gives "My Song.bms".
std::string BmsFileName(const std::string& path);

// Column 0 text of a track row: "音轨 01".
std::string trackLabel(int32_t track);

}  // namespace sorivanta
