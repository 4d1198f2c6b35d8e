#include "keysound/TrackPerformance.h"

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <utility>

#include "midi/MidiBytes.h"
#include "midi/MidiFile.h"
#include "midi/MidiState.h"
#include "midi/TempoMap.h"
#include "midi/TrackWalker.h"

namespace sorivanta {

TrackPerformance readTrackPerformance(std::span<const uint8_t> data, int32_t track) {
    TrackPerformance performance;
    const MidiBytes bytes(data);
    // The header and the chunks as the track table reads them, so track N is the table's track N.
    const MidiHeader header = checkMidiHeader(bytes);
    if (track < 1 || !header.isAccepted || track > header.trackCount) return performance;
    const int32_t division = header.division;

    // One walk over every track: the tempo changes of all of them, the events of the one asked for.
    MidiState scratch;
    scratch.CollectTempo = true;
    std::vector<TrackSoundEvent> events;
    std::vector<TrackSoundEvent> changes;  // of every track, one track after another
    int64_t endTick = 0;
    bool hasTrack = false;
    walkMidiChunks(bytes, header, scratch, [&](int32_t t, const TrackEntry&, TrackWalker& walker) {
        scratch.CurrentTick = 0;
        MidiEvent event;
        for (int32_t position = walker.position(); walker.next(event); position = walker.position()) {
            const int64_t tick = static_cast<uint32_t>(walker.absoluteTick());
            if (event.kind == EventKind::ControlChange || event.kind == EventKind::ProgramChange)
                performance.channels.add({tick, t, position}, event);
            if (event.kind == EventKind::ControlChange)
                changes.push_back({tick, 0, event.status, static_cast<uint8_t>(event.data1 & 0x7F),
                                   static_cast<uint8_t>(event.data2 & 0x7F), position, t});
            if (t != track) continue;
            endTick = tick;
            if (event.kind == EventKind::NoteOn || event.kind == EventKind::NoteOff ||
                event.kind == EventKind::ControlChange) {
                events.push_back({tick, 0, event.status, static_cast<uint8_t>(event.data1 & 0x7F),
                                  static_cast<uint8_t>(event.data2 & 0x7F), position, t});
            }
        }
        if (t == track) hasTrack = true;
        return true;
    });
    if (!hasTrack) return {};
    performance.channels.seal();
    performance.track = track;

    const TempoMap clock(scratch.TempoList, division);
    for (auto& event : events) event.seconds = clock.secondsAtTick(static_cast<double>(event.tick));
    // Tracks come one after another, each in its order: sorted by tick alone, they merge.
    std::stable_sort(changes.begin(), changes.end(),
                     [](const TrackSoundEvent& a, const TrackSoundEvent& b) { return a.tick < b.tick; });
    for (auto& change : changes) change.seconds = clock.secondsAtTick(static_cast<double>(change.tick));
    performance.channelChanges = std::move(changes);
    performance.isReadable = true;
    performance.division = division;
    performance.events = std::move(events);
    performance.endSeconds = clock.secondsAtTick(static_cast<double>(endTick));
    return performance;
}

std::vector<ChannelLevels> levelsAtNoteStarts(const TrackPerformance& performance,
                                              const std::vector<NoteStart>& notes) {
    std::vector<ChannelLevels> levels(notes.size());
    std::map<std::pair<int64_t, uint8_t>, std::vector<size_t>> waiting;
    for (size_t i = 0; i < notes.size(); ++i) waiting[{notes[i].tick, notes[i].pitch}].push_back(i);
    auto levelsAt = [&](uint8_t channel, const SongPosition& at) {
        const ChannelState state = performance.channels.at(channel, at);
        auto send = [](int16_t value) {
            return value < 0 ? kDefaultEffectSend : static_cast<uint8_t>(value);
        };
        return ChannelLevels{state.volume, state.expression, send(state.reverb), send(state.chorus)};
    };

    std::array<int64_t, 16> noteCounts{};
    for (const auto& event : performance.events) {
        if (!event.isNoteOn()) continue;
        ++noteCounts[event.channel()];
        const auto found = waiting.find({event.tick, event.data1});
        if (found == waiting.end()) continue;
        const ChannelLevels channel =
            levelsAt(event.channel(), {event.tick, performance.track, event.position});
        for (const size_t i : found->second) levels[i] = channel;
        waiting.erase(found);
    }
    if (waiting.empty()) return levels;

    // Notes the track does not hold: the levels of its most used channel after the track's
    // events at their tick.
    const auto mostUsed = static_cast<uint8_t>(
        std::distance(noteCounts.begin(), std::max_element(noteCounts.begin(), noteCounts.end())));
    for (const auto& [key, indices] : waiting) {
        const ChannelLevels channel =
            levelsAt(mostUsed, {key.first, performance.track, std::numeric_limits<int32_t>::max()});
        for (const size_t i : indices) levels[i] = channel;
    }
    return levels;
}

}  // namespace sorivanta
