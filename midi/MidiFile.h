#pragma once
// The load that builds the track table and the state the conversions need, and the chart's
// file name derived from the MIDI file's path.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "midi/MidiState.h"
#include "midi/TrackWalker.h"
#include "ops/WindowOps.h"

namespace sorivanta {

// Message of a file that is not format 1.
inline constexpr const char* kOnlyFormat1Message = "本程序只支持格式1文件";

// The one check of a MIDI file's header: accepted, or refused with what the user is told.
struct MidiHeader {
    bool isAccepted = false;
    std::string refusal;  // the message shown; empty when refused without one (not a MIDI file)
    int32_t trackCount = 0;
    int32_t division = 0;
};

MidiHeader checkMidiHeader(MidiBytes bytes);

// The chunk walk of an accepted file: for each announced track the "MTrk" chunk at the position,
// handed to readTrack(track, entry, walker), which walks its events; the next chunk is read where
// that walk stopped (the rest of the track is walked here when readTrack left it). A chunk that
// is not a track ends the walk, and so does readTrack returning false. Meta events go through
// walkState as every walk's do.
template <typename ReadTrack>
void walkMidiChunks(MidiBytes bytes, const MidiHeader& header, MidiState& walkState, ReadTrack&& readTrack) {
    int32_t pos = kFirstChunkPos;
    for (int32_t t = 1; t <= header.trackCount; ++t) {
        TrackEntry entry;
        if (!readTrackChunk(bytes, pos, entry)) break;
        TrackWalker walker(bytes, walkState, entry);
        if (!readTrack(t, entry, walker)) break;
        MidiEvent rest;
        while (walker.next(rest)) {
        }
        pos = walker.position();
    }
}

// The header check and the tracks' chunks as every reader finds them.
struct MidiChunkList {
    MidiHeader header;
    std::vector<TrackEntry> tracks;  // track t at index t - 1; only the chunks the walk reached
};

MidiChunkList listMidiChunks(MidiBytes bytes);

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

// Reads a MIDI file's bytes: regular files of at most kMaxMidiFileBytes only (a FIFO or a device
// is refused at once). Returns false with a message naming the file and the reason.
bool readMidiFileBytes(const std::filesystem::path& path, std::vector<uint8_t>& bytes, std::string& message);

// The chart's file name for a MIDI path: "D:\music\My Song.mid" gives "My Song.bms".
std::string BmsFileName(const std::string& path);

// Column 0 text of a track row: "音轨 01".
std::string trackLabel(int32_t track);

}  // namespace sorivanta
