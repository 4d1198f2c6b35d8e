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
    if (!bytes.isWithin(int64_t{pos} + 8)) return false;
    pos = bytes.advance(pos, 8);
    // A length that runs past the end of the file ends there.
    const int64_t available = int64_t{bytes.size()} - pos + 1;
    entry.start = pos;
    entry.length = static_cast<int32_t>(int64_t{declared} < available ? int64_t{declared} : available);
    return true;
}

TrackWalker::TrackWalker(MidiBytes bytes, MidiState& state, int32_t start, int32_t length)
    : m_bytes(bytes), m_state(state), m_start(start), m_length(length), m_pos(start) {}

namespace {

// Bytes a delta time, a status byte and two data bytes can take: with this many bytes left the
// step reads without a bounds check per byte.
constexpr int32_t kLongestChannelEvent = 7;

}  // namespace

bool TrackWalker::next(MidiEvent& event) {
    if (m_pos - m_start >= m_length || m_pos > m_bytes.size()) return false;
    event.data1 = event.data2 = 0;
    event.sysexLength = 0;
    if (!event.text.empty()) event.text.clear();

    // Every event starts with its delta time, whatever its first byte (FF included).
    const uint8_t* direct =
        m_bytes.size() - m_pos + 1 >= kLongestChannelEvent ? m_bytes.pointerAt(m_pos) : nullptr;
    if (direct != nullptr) {
        const uint8_t* p = direct;
        uint32_t delta = *p++;
        if (delta & 0x80) {
            delta &= 0x7F;
            for (int i = 1; i < 4; ++i) {
                const uint8_t b = *p++;
                delta = (delta << 7) | (b & 0x7Fu);
                if ((b & 0x80) == 0) break;
            }
        }
        event.delta = delta;
        if (*p & 0x80) m_runningStatus = *p++;
        const uint8_t kind = m_runningStatus & 0xF0;
        if (kind >= 0x80 && kind != 0xF0) {
            event.status = m_runningStatus;
            event.data1 = *p++;
            if (kind != 0xC0 && kind != 0xD0) event.data2 = *p++;
            event.kind = channelKind(kind);
            m_pos += static_cast<int32_t>(p - direct);
            addDelta(delta);
            return true;
        }
        m_pos += static_cast<int32_t>(p - direct);
        addDelta(delta);
    } else {
        event.delta = ReadVarLen(m_bytes, m_pos);
        addDelta(event.delta);
        if (m_bytes.at(m_pos) & 0x80) {
            m_runningStatus = m_bytes.at(m_pos);
            m_pos = m_bytes.advance(m_pos, 1);
        }
    }
    return readAfterStatus(event);
}

void TrackWalker::addDelta(uint32_t delta) {
    // Ticks wrap like the 32-bit counter they are instead of overflowing.
    m_absoluteTick = static_cast<int32_t>(static_cast<uint32_t>(m_absoluteTick) + delta);
    if (m_state.CollectTempo) m_state.CurrentTick = m_absoluteTick;
}

EventKind TrackWalker::channelKind(uint8_t kind) {
    static constexpr EventKind kKinds[] = {EventKind::NoteOff,       EventKind::NoteOn,
                                           EventKind::PolyPressure,  EventKind::ControlChange,
                                           EventKind::ProgramChange, EventKind::ChannelPressure,
                                           EventKind::PitchBend};
    return kKinds[(kind - 0x80) >> 4];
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
