#pragma once
// The event walk over one track chunk, with running status, shared by every reader: the load,
// the listing, the three conversions and the keysound positions. Readers differ only in what
// they do with the events it yields.

#include <cstdint>
#include <string>

#include "midi/MidiBytes.h"
#include "midi/MidiState.h"

namespace sorivanta {

enum class EventKind {
    NoteOff,
    NoteOn,
    PolyPressure,
    ControlChange,
    ProgramChange,
    ChannelPressure,
    PitchBend,
    Meta,
    SysEx,              // F0
    SysExContinuation,  // F7
    SystemSingle,       // F1 to FE but FF and F7
    NoStatus,           // a data byte before any status: nothing read
};

struct MidiEvent {
    EventKind kind = EventKind::NoStatus;
    uint32_t delta = 0;
    uint8_t status = 0;
    uint8_t data1 = 0;  // note, controller, program, pressure, or pitch bend's low 7 bits
    uint8_t data2 = 0;  // velocity, value, or pitch bend's high 7 bits
    uint8_t metaType = 0;
    std::string text;          // meta events: ReadMetaEvent's display text
    uint32_t sysexLength = 0;  // F0 and F7: the declared length

    uint8_t channel() const { return status & 0x0F; }
};

// Position of the first chunk after the header.
inline constexpr int32_t kFirstChunkPos = 15;

// Reads a chunk header at pos. Returns false unless its tag is "MTrk"; otherwise sets the data
// start and the length, capped at the bytes that exist, and leaves pos at the data start.
bool readTrackChunk(const MidiBytes& bytes, int32_t& pos, TrackEntry& entry);

class TrackWalker {
  public:
    // Walks the data of one track; length counts bytes from start.
    TrackWalker(MidiBytes bytes, MidiState& state, int32_t start, int32_t length);
    TrackWalker(MidiBytes bytes, MidiState& state, const TrackEntry& entry)
        : TrackWalker(bytes, state, entry.start, entry.length) {}

    // Reads the next event. Returns false when the track's data is used up or a read ran past
    // the end of the file (that partial event is not reported).
    bool next(MidiEvent& event);

    int32_t position() const { return m_pos; }
    int32_t absoluteTick() const { return m_absoluteTick; }
    bool isEndOfTrack() const { return m_isEndOfTrack; }

  private:
    void addDelta(uint32_t delta);
    bool readAfterStatus(MidiEvent& event);
    static EventKind channelKind(uint8_t kind);

    MidiBytes m_bytes;
    MidiState& m_state;
    int32_t m_start;
    int32_t m_length;
    int32_t m_pos;
    int32_t m_absoluteTick = 0;
    uint8_t m_runningStatus = 0;
    bool m_isEndOfTrack = false;
};

}  // namespace sorivanta
