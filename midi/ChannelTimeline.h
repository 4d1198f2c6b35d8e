#pragma once
// What each of the 16 MIDI channels sounds like at any point of a song: the program, the bank
// select (controllers 0 and 32), volume (7), expression (11), pan (10), reverb send (91) and
// chorus send (93), from every track's events merged into one timeline per channel, as a player
// that plays the tracks together merges them: in tick order, and at one tick in track order,
// each track's events in its own order.

#include <array>
#include <compare>
#include <cstdint>
#include <vector>

#include "midi/MidiBytes.h"

namespace sorivanta {

struct MidiEvent;
struct TrackEntry;

inline constexpr int32_t kPercussionChannel = 9;           // channel 10 counted from 0
inline constexpr uint8_t kDefaultChannelVolume = 100;      // controller 7 before any change
inline constexpr uint8_t kDefaultChannelExpression = 127;  // controller 11 before any change
// A controller value the file has not set: the synthesiser's own default applies.
inline constexpr int16_t kUnsetController = -1;

struct ChannelState {
    int16_t program = kUnsetController;              // 0 to 127
    int32_t programTrack = 0;                        // 1-based track of that program change; 0: none
    uint8_t bankMsb = 0;                             // controller 0
    uint8_t bankLsb = 0;                             // controller 32
    uint8_t volume = kDefaultChannelVolume;          // controller 7
    uint8_t expression = kDefaultChannelExpression;  // controller 11
    int16_t pan = kUnsetController;                  // controller 10
    int16_t reverb = kUnsetController;               // controller 91
    int16_t chorus = kUnsetController;               // controller 93

    bool operator==(const ChannelState&) const = default;
};

// Where an event lies in the merged order: its tick, its track, its place in the track.
struct SongPosition {
    int64_t tick = 0;
    int32_t track = 0;     // 1-based
    int32_t position = 0;  // file position of the event in its track

    auto operator<=>(const SongPosition&) const = default;
};

class ChannelTimeline {
  public:
    // What a timeline keeps: everything above, or only the program and the bank select, which
    // are few in any file (controllers like volume can come with every note).
    enum class Keeps { Everything, Instruments };

    // True for an event a timeline of instruments keeps: a program change or a bank select.
    static constexpr bool setsInstrument(uint8_t status, uint8_t data1) {
        return (status & 0xF0) == 0xC0 || ((status & 0xF0) == 0xB0 && (data1 == 0 || data1 == 32));
    }

    ChannelTimeline() = default;
    explicit ChannelTimeline(Keeps keeps) : m_keeps(keeps) {}
    // Every change of the tracks (1-based in the order given) of the bytes they lie in.
    static ChannelTimeline ofTracks(MidiBytes bytes, const std::vector<TrackEntry>& tracks);

    // The events of one track after another, each track's in its order (any other than program
    // and controller changes are passed over); then seal() once.
    void add(const SongPosition& at, const MidiEvent& event);
    void seal();

    // The channel's state after every event before this position (a change at the same tick in
    // an earlier track, or earlier in the same track, is in force; one after it is not).
    ChannelState at(int32_t channel, const SongPosition& before) const {
        return heldAt(channel, before).state;
    }

    // That state with the positions it holds for: every position after `since` up to `until`,
    // between the channel's last change before the position and its next one at or after it. A
    // reader that asks of many notes keeps it and asks again only outside it.
    struct HeldState {
        ChannelState state;
        SongPosition since{INT64_MIN, 0, 0};
        SongPosition until{INT64_MIN, 0, 0};  // holds for no position until asked

        bool holdsAt(const SongPosition& at) const { return since < at && at <= until; }
    };
    HeldState heldAt(int32_t channel, const SongPosition& before) const;

  private:
    // One change of one value, in 12 bytes: a track of dense controller changes stays small.
    struct Change {
        uint32_t tick;
        uint16_t track;
        uint8_t value;
        int32_t position;

        SongPosition at() const { return {tick, track, position}; }
    };
    enum Kept : uint8_t {
        kProgram,
        kBankMsb,
        kBankLsb,
        kVolume,
        kExpression,
        kPan,
        kReverb,
        kChorus,
        kKeptCount
    };
    Keeps m_keeps = Keeps::Everything;
    std::array<std::array<std::vector<Change>, kKeptCount>, 16> m_changes;
};

}  // namespace sorivanta
