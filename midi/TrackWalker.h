#pragma once
// The event walk over one track chunk, with running status, shared by every reader: the load,
// the listing, the three conversions and the keysound positions. Readers differ only in what
// they do with the events it yields.

#include <algorithm>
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
static_assert(static_cast<int>(EventKind::NoteOn) == 1 && static_cast<int>(EventKind::PitchBend) == 6,
              "the channel kinds follow their status bytes 80 to E0");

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
    bool next(MidiEvent& event) {
        // A channel event with all its bytes in the file is read here without a bounds check per
        // byte; everything else takes the checked path.
        if (m_pos - m_start < m_length && m_bytes.size() - m_pos + 1 >= kLongestChannelEvent) {
            const uint8_t* const first = m_bytes.pointerAt(m_pos);
            const uint8_t* p = first;
            if (readChannelEvent(p, m_runningStatus, event)) {
                event.sysexLength = 0;
                if (!event.text.empty()) event.text.clear();
                m_pos += static_cast<int32_t>(p - first);
                // CurrentTick matters only to a tempo event, which takes the checked path.
                m_absoluteTick = static_cast<int32_t>(static_cast<uint32_t>(m_absoluteTick) + event.delta);
                return true;
            }
        }
        return nextSlow(event);
    }
    // Hands every event left in the track to onEvent(event, position, tick), in order, as next()
    // would read them: position is the event's own file position and tick the track's tick after
    // its delta. The walk's place lives in locals between the calls, so an onEvent that calls out
    // of line (a progress pump) costs no reload of the walker.
    template <typename OnEvent>
    void forEach(MidiEvent& event, OnEvent&& onEvent) {
        const uint8_t* const base = m_bytes.pointerAt(1);
        // A channel event is read without checks where its longest form fits in the track's data
        // and in the file.
        const auto fastEnd = static_cast<int32_t>(std::min<int64_t>(
            int64_t{m_start} + m_length, int64_t{m_bytes.size()} + 2 - kLongestChannelEvent));
        int32_t pos = m_pos;
        uint32_t tick = static_cast<uint32_t>(m_absoluteTick);
        uint8_t running = m_runningStatus;
        bool isPlain = false;  // the event holds no text or length of an earlier one
        for (;;) {
            const int32_t position = pos;
            if (pos < fastEnd) {
                const uint8_t* p = base + (pos - 1);
                if (readChannelEvent(p, running, event)) {
                    if (!isPlain) {
                        event.sysexLength = 0;
                        event.text.clear();
                        isPlain = true;
                    }
                    pos = static_cast<int32_t>(p - base) + 1;
                    tick += event.delta;
                    onEvent(static_cast<const MidiEvent&>(event), position, static_cast<int32_t>(tick));
                    continue;
                }
            }
            m_pos = pos;
            m_absoluteTick = static_cast<int32_t>(tick);
            m_runningStatus = running;
            if (!nextSlow(event)) return;  // the walker's own place is where it stopped
            isPlain = false;
            pos = m_pos;
            tick = static_cast<uint32_t>(m_absoluteTick);
            running = m_runningStatus;
            onEvent(static_cast<const MidiEvent&>(event), position, m_absoluteTick);
        }
    }
    int32_t position() const { return m_pos; }
    int32_t absoluteTick() const { return m_absoluteTick; }
    bool isEndOfTrack() const { return m_isEndOfTrack; }

  private:
    // Bytes a delta time, a status byte and two data bytes can take.
    static constexpr int32_t kLongestChannelEvent = 7;

    // Reads a channel event at p, where its longest form lies in the file, into event (all but
    // its text and length), and moves p and the running status past it; false, p unmoved, for a
    // meta, system exclusive or other event, which takes the checked path.
    [[gnu::always_inline]] static bool readChannelEvent(const uint8_t*& p, uint8_t& running, MidiEvent& event) {
        const uint8_t* q = p;
        uint32_t delta = *q++;
        if (delta & 0x80) {
            delta &= 0x7F;
            for (int i = 1; i < 4; ++i) {
                const uint8_t b = *q++;
                delta = (delta << 7) | (b & 0x7Fu);
                if ((b & 0x80) == 0) break;
            }
        }
        const uint8_t status = (*q & 0x80) ? *q++ : running;
        const uint8_t kind = status & 0xF0;
        if (kind < 0x80 || kind == 0xF0) return false;
        running = status;
        event.status = status;
        event.delta = delta;
        event.data1 = *q++;
        event.data2 = (kind == 0xC0 || kind == 0xD0) ? 0 : *q++;
        event.kind = channelKind(kind);
        p = q;
        return true;
    }
    bool nextSlow(MidiEvent& event);
    bool readAfterStatus(MidiEvent& event);
    void addDelta(uint32_t delta) {
        // Ticks wrap like the 32-bit counter they are instead of overflowing.
        m_absoluteTick = static_cast<int32_t>(static_cast<uint32_t>(m_absoluteTick) + delta);
        if (m_state.CollectTempo) m_state.CurrentTick = m_absoluteTick;
    }
    // The kinds of 80 to E0 in their order, so the high nibble is the kind.
    static EventKind channelKind(uint8_t kind) { return static_cast<EventKind>((kind - 0x80) >> 4); }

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
