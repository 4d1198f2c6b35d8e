#pragma once
// The load that builds the track table and the state the conversions need, and the chart's
// file name derived from the MIDI file's path.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "midi/MidiState.h"
#include "midi/TrackWalker.h"

namespace sorivanta {

// Message of a file of another format than 0 or 1 (format 0 is read through its channels).
inline constexpr const char* kUnsupportedFormatMessage = "本程序只支持格式0和格式1文件";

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

// One row of the track table as the load reads a track: its note-ons, its name and the
// instrument of its last program change (nullptr when it has none).
struct TrackRow {
    int32_t track = 0;
    int32_t noteCount = 0;
    std::string name;
    const std::string* family = nullptr;
    const std::string* instrument = nullptr;
    // Which channels the notes sound on: note-ons with a velocity per channel, where each
    // channel's first lies, and the channels whose program the track sets itself.
    std::array<int32_t, 16> channelNoteCounts{};
    std::array<SongPosition, 16> firstNotes{};
    std::array<bool, 16> setsProgram{};
};

// What the load tells its caller while it reads: once the file is accepted (started), and at the
// end of each track (row; returning false stops the load).
struct MidiLoadHooks {
    std::function<void()> started;
    std::function<bool(const TrackRow&)> row;
};

// The first step of a load: a format-0 file becomes the format-1 file of its channels and the
// header is checked. An accepted file resets the state it replaces and keeps the bytes in
// state.fileBytes; a refused one leaves the state as it was and gives the header's refusal
// (empty when the bytes are no MIDI file at all).
bool beginMidiLoad(MidiState& state, MidiFileData data, MidiHeader& header, std::string& refusal);

// What a program change tells a track's row: the instrument and its family, or the drums.
void applyProgramChange(TrackRow& row, const MidiEvent& event);

// The last step of a track's walk: its note count and name go into the state and the row.
void finishTrackRow(MidiState& state, TrackRow& row);

// Reads an accepted file's tracks once: fills the TrackDirectory, Division, tempo state, channel
// timeline and FirstNoteTick, keeps the bytes in state.fileBytes, and hands each track's row to the hooks;
// pump() runs after every event. A refused file leaves the state as it was and gives the
// header's refusal. The pump is a template argument: it runs millions of times in a large file.
template <typename Pump>
bool readMidiTracks(MidiState& state, MidiFileData data, const MidiLoadHooks& hooks, std::string& refusal,
                    Pump&& pump) {
    MidiHeader header;
    if (!beginMidiLoad(state, std::move(data), header, refusal)) return false;
    if (hooks.started) hooks.started();
    walkMidiChunks(
        state.bytes(), header, state, [&](int32_t t, const TrackEntry& entry, TrackWalker& walker) {
            state.TrackDirectory[static_cast<size_t>(t - 1)] = entry;
            TrackRow row;
            row.track = t;
            bool hasSeenNoteOn = false;
            state.TrackName.clear();
            MidiEvent scratch;
            walker.forEach(scratch, [&](const MidiEvent& event, int32_t position, int32_t tick) {
                if (ChannelTimeline::setsInstrument(event.status, event.data1))
                    state.channels.add({static_cast<uint32_t>(tick), t, position}, event);
                if (event.kind == EventKind::NoteOn) {
                    if (event.data2 != 0) {
                        ++row.noteCount;
                        if (row.channelNoteCounts[event.channel()]++ == 0)
                            row.firstNotes[event.channel()] = {static_cast<uint32_t>(tick), t, position};
                    }
                    if (!hasSeenNoteOn) {
                        hasSeenNoteOn = true;
                        if (tick < state.FirstNoteTick) state.FirstNoteTick = tick;
                    }
                } else if (event.kind == EventKind::ProgramChange) {
                    row.setsProgram[event.channel()] = true;
                    applyProgramChange(row, event);
                }
                pump();
            });
            finishTrackRow(state, row);
            return hooks.row ? hooks.row(row) : true;
        });
    state.CollectTempo = false;
    state.channels.seal();
    return true;
}

// What a user is told about a file the load read only in part; empty when it read all of it.
std::string partialReadMessage(const MidiState& state, const std::filesystem::path& path);

// Reads a MIDI file's bytes: regular files of at most kMaxMidiFileBytes only (a FIFO or a device
// is refused at once). Returns false with a message naming the file and the reason.
bool readMidiFileBytes(const std::filesystem::path& path, std::vector<uint8_t>& bytes, std::string& message);

// The chart's file name for a MIDI path: "D:\music\My Song.mid" gives "My Song.bms".
std::string BmsFileName(const std::string& path);

// Column 0 text of a track row: "音轨 01".
std::string trackLabel(int32_t track);

}  // namespace sorivanta
