#pragma once
// The MIDI part of the program-wide state: what the loaded file's header, tracks and tempo
// events left, as every later reader needs it. MIDIREAD (song/MIDIREAD.h) extends it.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "midi/ChannelTimeline.h"
#include "midi/MidiBytes.h"

namespace sorivanta {

inline constexpr int32_t kNoNoteTick = 9999999;  // FirstNoteTick when no track has a note-on

struct TempoEntry {
    double tempo = 0;  // microseconds per quarter note
    int32_t tick = 0;  // CurrentTick when the event was read
};

// A time signature: numerator over 2 to the power of denominatorPower, from tick on.
struct MeterEntry {
    int32_t tick = 0;  // CurrentTick when the event was read
    int32_t numerator = 4;
    int32_t denominatorPower = 2;
};

// Where one track's data lies: 1-based position of its first data byte, declared length.
struct TrackEntry {
    int32_t start = 0;
    int32_t length = 0;
};

struct MidiState {
    std::filesystem::path MidiPath;      // the file the track table shows
    std::filesystem::path UserMidiPath;  // the user's own file
    std::string BmsName;                 // chart file name, no folder
    std::filesystem::path OutputFolder;

    // The bytes of MidiPath as the last accepted load read them: every reader walks these and
    // never the file on disk, so what it reads is what the track table shows.
    MidiFileData fileBytes;
    std::vector<TrackEntry> TrackDirectory;  // track t (1-based) at index t - 1
    int32_t listedTrackCount = 0;            // rows of the track table: the tracks the load walked
    std::vector<int32_t> trackNoteCounts;    // note-ons with a velocity per track, as the table shows
    int32_t Division = 0;
    int32_t TicksPerMeasure = 0;

    std::vector<TempoEntry> TempoList;  // every tempo event of the last load, in the order read
    std::vector<MeterEntry> MeterList;  // every time signature of the last load, in the order read
    // Every channel's program and bank select over all tracks of the last load, as a player
    // merges them.
    ChannelTimeline channels{ChannelTimeline::Keeps::Instruments};
    int32_t CurrentTempo = 0;
    std::array<uint8_t, 3> TempoBytes{};
    int32_t FirstNoteTick = kNoNoteTick;

    std::string TrackName;  // raw bytes of the last track-name event read
    bool CollectTempo = false;
    int32_t CurrentTick = 0;

    // Number of stored tempo entries plus one.
    int32_t TempoCount() const { return static_cast<int32_t>(TempoList.size()) + 1; }
    int32_t trackCount() const { return static_cast<int32_t>(TrackDirectory.size()); }
    // A track is one the table lists; an announced track whose chunk was never reached is not.
    bool hasTrack(int32_t track) const {
        return track >= 1 && track <= trackCount() && track <= listedTrackCount;
    }
    bool trackHasNotes(int32_t track) const {
        return hasTrack(track) && static_cast<size_t>(track) <= trackNoteCounts.size() &&
               trackNoteCounts[static_cast<size_t>(track - 1)] > 0;
    }
    const TrackEntry& track(int32_t track) const { return TrackDirectory[static_cast<size_t>(track - 1)]; }
    MidiBytes bytes() const { return fileBytes ? MidiBytes(*fileBytes) : MidiBytes(); }
};

}  // namespace sorivanta
