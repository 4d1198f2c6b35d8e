#pragma once
// Note pairing, the one rule every conversion pairs a track's notes by.
//
// Policy "re-strike ends the sounding note", as MIDI synthesisers play a track:
// - notes pair per (channel, pitch) within the track;
// - a note-on for a (channel, pitch) that still sounds ends the sounding note at that tick and
//   starts a new one, so both are notes;
// - a note still sounding when the track ends ends at the track's last tick;
// - a note-off with nothing sounding on its (channel, pitch) ends nothing.
// A zero-length note (its end at its own start tick) is one sound written twice when another note
// of its pitch starts at that tick: it is dropped then, and only then. That is decided once the
// tick's events have all been read: a note of the pitch that starts there and sounds on past it
// stands for the zero-length ones; among zero-length ones alone, the last to start stands for
// the others. So every note-on of a velocity above 0 becomes exactly one note, less those twins.

#include <array>
#include <cstdint>
#include <vector>

namespace sorivanta {

struct PairedNote {
    int32_t startTick = 0;
    int32_t endTick = 0;
    uint8_t channel = 0;
    uint8_t pitch = 0;
    uint8_t velocity = 0;       // of the note-on
    int32_t startPosition = 0;  // file position of the note-on, its place in the track
};

class NotePairing {
  public:
    // Events in the track's order, pitch and velocity 0 to 127; a note-on of velocity 0 is a
    // note-off.
    void noteOn(int32_t tick, uint8_t channel, uint8_t pitch, uint8_t velocity, int32_t position = 0);
    void noteOff(int32_t tick, uint8_t channel, uint8_t pitch);
    // The end of the track at its last tick: every note still sounding ends there, and all are
    // decided.
    void endTrack(int32_t tick);
    // Starts again for another track.
    void clear();

    // The notes decided since the last clearDecided, in the order they ended (of those ended
    // together at the end of the track, in the order they started).
    const std::vector<PairedNote>& decided() const { return m_decided; }
    void clearDecided() { m_decided.clear(); }
    // True when a note of this pitch sounds on some channel.
    bool isSounding(uint8_t pitch) const;

  private:
    struct Sounding {
        int32_t startTick = 0;
        int32_t startPosition = 0;
        uint64_t order = 0;  // of its note-on in the track
        uint8_t velocity = 0;
        bool isSounding = false;
    };
    struct Ended {
        PairedNote note;
        uint64_t order;
    };
    // Decides the notes ended at an earlier tick than this one.
    void reach(int32_t tick);
    void end(int32_t tick, uint8_t channel, uint8_t pitch);
    void decideTick();

    std::array<std::array<Sounding, 128>, 16> m_sounding{};
    int32_t m_tick = 0;
    uint64_t m_noteOns = 0;
    std::vector<Ended> m_endedAtTick;  // ended at m_tick, not yet decided
    std::vector<PairedNote> m_decided;
    std::array<uint64_t, 128> m_lastZeroLength{};  // while a tick is decided: order + 1, 0 for none
};

}  // namespace sorivanta
