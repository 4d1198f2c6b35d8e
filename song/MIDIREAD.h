#pragma once
// MIDIREAD: the one object that owns all state crossing subsystems for a whole run: the MIDI
// state, the conversion settings, the keysound table of the last conversion, the pending
// note-ons and the cut positions. Passed by reference to every procedure that uses it.

#include <array>
#include <compare>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "midi/ChannelTimeline.h"
#include "midi/MidiState.h"

namespace sorivanta {

inline constexpr int32_t kKeysoundCapacity = 10000;

// The dialog's minimum long-note length until the user changes it, in slots.
inline constexpr int32_t kDefaultMinLength = 24;

// Values taken from Configfrm at each Start (-1 ticked, 0 not, as the dialog stores them).
struct ConversionSettings {
    int32_t LongNoteThreshold = kDefaultMinLength - 1;  // slots; the minimum length minus 1
    int16_t PercussionMode = 0;
    int16_t LongNoteMode = 0;
    int16_t CustomBpm = 0;
    int32_t CustomTempo = 0;  // microseconds per quarter note
    int32_t KeysoundGap = 0;  // ticks of K-Midi.mid between keysounds
};

// The sound a keysound is played with: a melodic program of a bank, or the drum kit on channel 10.
struct KeysoundInstrument {
    int32_t program = 0;  // 0 to 127
    int32_t bank = 0;     // bank select (controller 0) on the note's channel
    bool isDrumKit = false;
    int32_t bankLsb = 0;  // bank select LSB (controller 32) on the note's channel

    bool operator==(const KeysoundInstrument&) const = default;
};

// What a note on the channel sounds with while the channel stands so: on channel 10 the drum kit
// of its program, elsewhere its program in the bank it selects; program 0 where none is set.
inline KeysoundInstrument instrumentOnChannel(const ChannelState& state, int32_t channel) {
    const int32_t program = state.program < 0 ? 0 : state.program;
    if (channel == kPercussionChannel) return {program, 0, true, 0};
    return {program, state.bankMsb, false, state.bankLsb};
}

// A further note of a chord keysound: it sounds with the keysound's own pitch, at once.
struct ChordTone {
    uint8_t pitch = 0;
    uint8_t velocity = 0;

    bool operator==(const ChordTone&) const = default;
    auto operator<=>(const ChordTone&) const = default;
};

struct KeysoundEntry {
    uint8_t pitch = 0;      // of a chord keysound: its lowest
    int32_t length = 0;     // ticks of the source file (CutTable: ticks of K-Midi.mid)
    std::string code;       // two characters, Base36Code(KeysoundBase + index)
    int32_t startTick = 0;  // note-on tick of the first note that made it
    uint8_t velocity = 0;
    KeysoundInstrument instrument{};
    // 0: named as the played track's keysounds are; else the background track whose number the
    // file name carries ("A-t05-60-48-100").
    int32_t nameTrack = 0;
    // The note channel as the song plays it where that first note starts: its controllers (the
    // level, pan and effect sends a render of the keysound takes) and where its program came from.
    ChannelState channelState{};
    int32_t noteChannel = 0;  // 0 to 15
    // The file name carries the instrument ("A-t05-p24-60-48-100"): the notes of its track sound
    // on more than one instrument.
    bool isNamedByInstrument = false;
    // A chord keysound's notes above pitch, lowest first, each with its own velocity (velocity
    // is the lowest note's); empty for the keysound of one note.
    std::vector<ChordTone> chordTones{};

    bool isChord() const { return !chordTones.empty(); }
};

struct OpenNote {
    int32_t tick = 0;
    uint8_t velocity = 0;
    bool isPending = false;  // a note-on of this pitch waits for its end in the current walk
};

// The charts the last conversion wrote, as it held them (chart/WrittenCharts.h).
struct WrittenCharts;

struct MIDIREAD : MidiState {
    ConversionSettings settings;

    // Keysounds of the last conversion, entry k (1-based) at index k - 1.
    std::vector<KeysoundEntry> KeysoundTable;
    std::vector<std::string> chartNames;  // the charts the last conversion wrote, the full one last
    std::vector<std::string> bmsonNames;  // their bmson forms, in the same order, when it wrote them
    double leadInSeconds = 0;             // how long they play before the track's first tick
    std::string keysoundPrefix;           // the KeysoundPrefix the last conversion named its files with
    int32_t convertedTrack = 0;           // 1-based track of the user's file that the last conversion read
    MidiFileData convertedFileBytes;  // the bytes that conversion read, kept after the switch to K-Midi.mid
    TrackEntry convertedTrackEntry;   // where that track lies in them
    int32_t backgroundNoteCount = 0;  // notes of the last conversion that found no lane: channel 01
    // Background tracks of the last conversion, and their notes on channel 01.
    std::vector<int32_t> backgroundTracks;
    int32_t backgroundTrackNoteCount = 0;
    // Of those, the chords that sound as one object each, and the notes they hold.
    int32_t backgroundChordCount = 0;
    int32_t backgroundChordNoteCount = 0;
    int32_t codeBase = 36;            // digits of the chart's codes: 36, or 62 with #BASE 62
    bool hasExactBpm = false;         // BPMs with the decimals the tempo needs; else two decimals
    // What the summary says when players that read only Shift_JIS cannot show the chart's title.
    std::string titleEncodingNote;
    int32_t largestCodeValue = 1295;  // the last keysound code the chart's budget allows
    // What fitting the keysounds into the codes merged: keysounds joined, and the largest change.
    int32_t mergedKeysoundCount = 0;
    int32_t largestVelocityChange = 0;
    int32_t largestLength192Change = 0;

    // The charts as the last conversion held them, for the window's preview; shared, since the
    // preview keeps them while the state moves on.
    std::shared_ptr<const WrittenCharts> writtenCharts;

    std::array<OpenNote, 129> OpenNoteTable{};

    // Where each keysound lies in K-Midi.mid, entry i at index i - 1; start and length in its ticks.
    std::vector<KeysoundEntry> CutTable;
    int32_t SourceTicksPerMeasure = 0;

    int32_t KeysoundCount() const { return static_cast<int32_t>(KeysoundTable.size()); }
    int32_t CutCount() const { return static_cast<int32_t>(CutTable.size()); }
};

}  // namespace sorivanta
