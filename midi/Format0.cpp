#include "midi/Format0.h"

#include <array>
#include <string>

#include "midi/SmfWriter.h"
#include "midi/TrackWalker.h"

namespace sorivanta {

namespace {

constexpr int32_t kChannels = 16;
constexpr int kConductor = -1;

// Where an event goes: its channel's track when that channel has notes, else the conductor.
int destinationOf(const MidiEvent& event, const std::array<bool, kChannels>& hasNotes) {
    if (event.status < 0x80 || event.status >= 0xF0) return kConductor;
    const int channel = event.channel();
    return hasNotes[static_cast<size_t>(channel)] ? channel : kConductor;
}

// Bytes of the delta-time quantity at pos (at most four, as the walker reads it).
int32_t deltaLength(const MidiBytes& bytes, int32_t pos) {
    int32_t length = 1;
    while (length < 4 && (bytes.at(pos + length - 1) & 0x80)) ++length;
    return length;
}

// One output track: the events of one destination, in the order and at the ticks of the file.
void writeTrack(SmfWriter& writer, const MidiBytes& bytes, const TrackEntry& entry,
                const std::array<bool, kChannels>& hasNotes, int destination) {
    writer.beginTrack();
    int32_t writtenTick = 0;
    auto advanceTo = [&](int32_t tick) {
        // Ticks wrap like the walker's 32-bit counter: the gap is the deltas that led there.
        uint32_t gap = static_cast<uint32_t>(tick) - static_cast<uint32_t>(writtenTick);
        // A gap longer than one delta can hold is bridged by empty text events.
        while (gap > static_cast<uint32_t>(kMaxWrittenDelta)) {
            writer.delta(kMaxWrittenDelta);
            writer.meta(0x01, {});
            gap -= static_cast<uint32_t>(kMaxWrittenDelta);
        }
        writer.delta(static_cast<int32_t>(gap));
        writtenTick = tick;
    };
    if (destination != kConductor) {
        const std::string name = "通道 " + std::to_string(destination + 1);
        writer.delta(0);
        writer.meta(0x03, std::span(reinterpret_cast<const uint8_t*>(name.data()), name.size()));
    }
    MidiState scratch;
    TrackWalker walker(bytes, scratch, entry);
    MidiEvent event;
    int32_t before = walker.position();
    int32_t endTick = 0;
    while (walker.next(event)) {
        const int32_t after = walker.position();
        endTick = walker.absoluteTick();
        const bool isEndOfTrack = event.kind == EventKind::Meta && event.metaType == 0x2F;
        if (!isEndOfTrack && event.kind != EventKind::NoStatus && destinationOf(event, hasNotes) == destination) {
            advanceTo(walker.absoluteTick());
            const int32_t body = before + deltaLength(bytes, before);
            // Under running status the event's own bytes start after the status it borrows.
            if (bytes.at(body) < 0x80) {
                const uint8_t status = event.status;
                writer.raw(std::span(&status, 1));
            }
            writer.raw(std::span(bytes.pointerAt(body), static_cast<size_t>(after - body)));
        }
        before = after;
    }
    advanceTo(endTick);
    writer.meta(0x2F, {});
    writer.endTrack();
}

}  // namespace

std::optional<std::vector<uint8_t>> splitFormat0(MidiBytes bytes) {
    if (bytes.at(1) != 'M' || bytes.at(2) != 'T' || bytes.at(3) != 'h' || bytes.at(4) != 'd') return std::nullopt;
    if (bytes.at(5) != 0 || bytes.at(6) != 0 || bytes.at(7) != 0 || bytes.at(8) != 6) return std::nullopt;
    if (bytes.at(9) != 0 || bytes.at(10) != 0) return std::nullopt;
    const uint16_t division = static_cast<uint16_t>(bytes.at(13) * 256 + bytes.at(14));
    int32_t pos = kFirstChunkPos;
    TrackEntry entry;
    if (!readTrackChunk(bytes, pos, entry)) return std::nullopt;

    std::array<bool, kChannels> hasNotes{};
    {
        MidiState scratch;
        TrackWalker walker(bytes, scratch, entry);
        MidiEvent event;
        while (walker.next(event)) {
            if (event.kind == EventKind::NoteOn && event.data2 != 0) hasNotes[event.channel()] = true;
        }
    }
    uint16_t trackCount = 1;
    for (const bool has : hasNotes) trackCount = static_cast<uint16_t>(trackCount + (has ? 1 : 0));

    SmfWriter writer(1, trackCount, division);
    writeTrack(writer, bytes, entry, hasNotes, kConductor);
    for (int channel = 0; channel < kChannels; ++channel) {
        if (hasNotes[static_cast<size_t>(channel)]) writeTrack(writer, bytes, entry, hasNotes, channel);
    }
    const std::string& written = writer.bytes();
    return std::vector<uint8_t>(written.begin(), written.end());
}

}  // namespace sorivanta
