#pragma once
// How one track of a MIDI file plays: its notes and level controllers with their ticks and
// their seconds (timed with the tempo changes of every track), and the channel volume,
// expression and effect sends in force where a note starts. The keysound renders take their levels from it,
// and the straight render of a track plays it.

#include <cstdint>
#include <span>
#include <vector>

#include "midi/ChannelTimeline.h"

namespace sorivanta {

inline constexpr uint8_t kDefaultEffectSend = 0;  // controllers 91 and 93 before any change

// A note-on, note-off or controller change of the track.
struct TrackSoundEvent {
    int64_t tick = 0;
    double seconds = 0;
    uint8_t status = 0;  // 0x80, 0x90 or 0xB0 with the channel
    uint8_t data1 = 0;
    uint8_t data2 = 0;
    int32_t position = 0;  // file position of the event in its track
    int32_t track = 0;     // 1-based

    uint8_t channel() const { return status & 0x0F; }
    bool isNoteOn() const { return (status & 0xF0) == 0x90 && data2 != 0; }
    bool isNoteOff() const { return (status & 0xF0) == 0x80 || ((status & 0xF0) == 0x90 && data2 == 0); }
};

struct TrackPerformance {
    bool isReadable = false;  // a Standard MIDI File with a tick division and the track
    int32_t division = 0;
    std::vector<TrackSoundEvent> events;  // in the track's order
    double endSeconds = 0;                // the track's last event
    int32_t track = 0;                    // 1-based
    // Every channel's program and controllers over all tracks, as a player merges them.
    ChannelTimeline channels;
    // The controller changes of every track in the merged order (tick, then track, then place in
    // the track), timed as the events are: what a player sends to each channel.
    std::vector<TrackSoundEvent> channelChanges;
};

// A channel's level controllers and effect sends.
struct ChannelLevels {
    uint8_t volume = kDefaultChannelVolume;
    uint8_t expression = kDefaultChannelExpression;
    uint8_t reverbSend = kDefaultEffectSend;  // controller 91
    uint8_t chorusSend = kDefaultEffectSend;  // controller 93
};

// The performance of track (1-based) of the file held in bytes.
TrackPerformance readTrackPerformance(std::span<const uint8_t> bytes, int32_t track);

// Where a note starts: its tick in the track and its pitch.
struct NoteStart {
    int64_t tick = 0;
    uint8_t pitch = 0;
};

// The volume, expression and effect sends on the channel of each note's note-on, as they stand after every
// earlier event of the song on that channel, from any track (a controller at the same tick comes
// before when an earlier track or the note's own track before the note holds it, after otherwise).
// A note the track does not hold gets the levels of the track's most used channel at its tick.
std::vector<ChannelLevels> levelsAtNoteStarts(const TrackPerformance& performance,
                                              const std::vector<NoteStart>& notes);

}  // namespace sorivanta
