#include "midi/ChannelTimeline.h"

#include <algorithm>

#include "midi/MidiState.h"
#include "midi/TrackWalker.h"

namespace sorivanta {

ChannelTimeline ChannelTimeline::ofTracks(MidiBytes bytes, const std::vector<TrackEntry>& tracks) {
    ChannelTimeline timeline;
    MidiState scratch;  // the walk's own state: tempo collection stays off
    for (size_t t = 0; t < tracks.size(); ++t) {
        TrackWalker walker(bytes, scratch, tracks[t]);
        MidiEvent event;
        for (int32_t position = walker.position(); walker.next(event); position = walker.position()) {
            if (event.kind == EventKind::ControlChange || event.kind == EventKind::ProgramChange)
                timeline.add(
                    {static_cast<uint32_t>(walker.absoluteTick()), static_cast<int32_t>(t + 1), position},
                    event);
        }
    }
    timeline.seal();
    return timeline;
}

void ChannelTimeline::add(const SongPosition& at, const MidiEvent& event) {
    Kept kept = kKeptCount;
    uint8_t value = event.data2 & 0x7F;
    if (event.kind == EventKind::ProgramChange) {
        kept = kProgram;
        value = event.data1 & 0x7F;
    } else if (event.kind == EventKind::ControlChange) {
        switch (event.data1) {
            case 0:
                kept = kBankMsb;
                break;
            case 32:
                kept = kBankLsb;
                break;
            case 7:
                kept = kVolume;
                break;
            case 11:
                kept = kExpression;
                break;
            case 10:
                kept = kPan;
                break;
            case 91:
                kept = kReverb;
                break;
            case 93:
                kept = kChorus;
                break;
            default:
                break;
        }
    }
    if (kept == kKeptCount) return;
    if (m_keeps == Keeps::Instruments && kept != kProgram && kept != kBankMsb && kept != kBankLsb) return;
    std::vector<Change>& changes = m_changes[event.channel()][kept];
    const Change change{static_cast<uint32_t>(at.tick), static_cast<uint16_t>(at.track), value, at.position};
    // The same value again at the same tick of the same track changes nothing anyone hears.
    if (!changes.empty() && changes.back().track == change.track && changes.back().tick == change.tick &&
        changes.back().value == value)
        return;
    changes.push_back(change);
}

void ChannelTimeline::seal() {
    const auto byPosition = [](const Change& a, const Change& b) { return a.at() < b.at(); };
    for (auto& channel : m_changes) {
        for (std::vector<Change>& changes : channel) {
            // A track's changes come in its order: only a value that several tracks change (or a
            // track whose ticks wrapped) needs sorting.
            if (!std::is_sorted(changes.begin(), changes.end(), byPosition))
                std::stable_sort(changes.begin(), changes.end(), byPosition);
            changes.shrink_to_fit();
        }
    }
}

ChannelTimeline::HeldState ChannelTimeline::heldAt(int32_t channel, const SongPosition& before) const {
    const auto& changes = m_changes[static_cast<size_t>(channel & 0x0F)];
    HeldState held;
    held.until = {INT64_MAX, INT32_MAX, INT32_MAX};
    // The last change of a value before the position, or none; the next one narrows the span.
    auto last = [&](Kept kept) -> const Change* {
        const std::vector<Change>& list = changes[kept];
        const auto after =
            std::lower_bound(list.begin(), list.end(), before,
                             [](const Change& change, const SongPosition& at) { return change.at() < at; });
        if (after != list.end()) held.until = std::min(held.until, after->at());
        if (after == list.begin()) return nullptr;
        held.since = std::max(held.since, std::prev(after)->at());
        return &*std::prev(after);
    };
    ChannelState& state = held.state;
    if (const Change* change = last(kProgram)) {
        state.program = change->value;
        state.programTrack = change->track;
    }
    if (const Change* change = last(kBankMsb)) state.bankMsb = change->value;
    if (const Change* change = last(kBankLsb)) state.bankLsb = change->value;
    if (const Change* change = last(kVolume)) state.volume = change->value;
    if (const Change* change = last(kExpression)) state.expression = change->value;
    if (const Change* change = last(kPan)) state.pan = change->value;
    if (const Change* change = last(kReverb)) state.reverb = change->value;
    if (const Change* change = last(kChorus)) state.chorus = change->value;
    return held;
}

}  // namespace sorivanta
