/*
 * Finds a track's data in the file's bytes and reads the events that next, in the header, does not
 * take itself. Positions are 1-based. next hands over with position and running status untouched,
 * so nextSlow starts again at the delta, takes a status byte if there is one, and leaves the rest
 * to readAfterStatus. Ticks and meta data go to the MidiState passed in, which is held by
 * reference and has to outlive the walker.
 */
#include "midi/TrackWalker.h"

#include "midi/MidiPrimitives.h"

namespace sorivanta {

bool readTrackChunk(const MidiBytes& bytes, int32_t& pos, TrackEntry& entry) {
    if (bytes.at(pos) != 'M' || bytes.at(pos + 1) != 'T' || bytes.at(pos + 2) != 'r' ||
        bytes.at(pos + 3) != 'k') {
        return false;
    }
    const uint32_t declared = (uint32_t{bytes.at(pos + 4)} << 24) | (uint32_t{bytes.at(pos + 5)} << 16) |
                              (uint32_t{bytes.at(pos + 6)} << 8) | bytes.at(pos + 7);
    // Both false returns come before pos is moved, so the caller still has the position it passed.
    if (!bytes.isWithin(int64_t{pos} + 8)) return false;
    pos = bytes.advance(pos, 8);
    // A length that runs past the end of the file ends there.
    const int64_t available = int64_t{bytes.size()} - pos + 1;
    entry.start = pos;
    // Compared in 64 bits, since a declared length of 80000000 hex or more is negative as int32_t.
    // In a 30-byte file with data from 23, 8 bytes are available, so a declared 20 becomes 8.
    entry.length = static_cast<int32_t>(int64_t{declared} < available ? int64_t{declared} : available);
    return true;
}

TrackWalker::TrackWalker(MidiBytes bytes, MidiState& state, int32_t start, int32_t length)
    : m_bytes(bytes), m_state(state), m_start(start), m_length(length), m_pos(start) {}

bool TrackWalker::nextSlow(MidiEvent& event) {
    if (m_pos - m_start >= m_length || m_pos > m_bytes.size()) return false;
    // Callers reuse one event, so old values are cleared; metaType is not, and counts only when
    // kind is Meta.
    event.data1 = event.data2 = 0;
    event.sysexLength = 0;
    if (!event.text.empty()) event.text.clear();
    // Every event starts with its delta time, whatever its first byte (FF included).
    event.delta = ReadVarLen(m_bytes, m_pos);
    // Must come before the event is read, so that with CollectTempo set CurrentTick is already
    // this event's tick.
    addDelta(event.delta);
    if (m_bytes.at(m_pos) & 0x80) {
        m_runningStatus = m_bytes.at(m_pos);
        m_pos = m_bytes.advance(m_pos, 1);
    }
    return readAfterStatus(event);
}

bool TrackWalker::readAfterStatus(MidiEvent& event) {
    auto readByte = [this] {
        const uint8_t b = m_bytes.at(m_pos);
        m_pos = m_bytes.advance(m_pos, 1);
        return b;
    };
    const uint8_t status = m_runningStatus;
    event.status = status;
    switch (status & 0xF0) {
        case 0x80:
        case 0x90:
        case 0xA0:
        case 0xB0:
        case 0xE0:
            event.data1 = readByte();
            event.data2 = readByte();
            event.kind = channelKind(status & 0xF0);
            break;
        case 0xC0:
        case 0xD0:
            event.data1 = readByte();
            event.kind = channelKind(status & 0xF0);
            break;
        case 0xF0:
            if (status == 0xFF) {
                event.kind = EventKind::Meta;
                // Only looked at: ReadMetaEvent starts from the type byte too.
                event.metaType = m_bytes.at(m_pos);
                event.text = ReadMetaEvent(m_bytes, m_pos, m_isEndOfTrack, m_state);
            } else if (status == 0xF0 || status == 0xF7) {
                event.kind = status == 0xF0 ? EventKind::SysEx : EventKind::SysExContinuation;
                event.sysexLength = ReadVarLen(m_bytes, m_pos);
                m_pos = m_bytes.advance(m_pos, event.sysexLength);
            } else {
                event.kind = EventKind::SystemSingle;
            }
            break;
        default:
            event.kind = EventKind::NoStatus;  // data byte stays; the next step reads it as a delta
            break;
    }
    return m_bytes.isWithin(m_pos);
}

}  // namespace sorivanta
