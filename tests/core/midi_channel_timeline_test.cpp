// The channels' timeline: the state a note hears, and the span of positions that state holds for.

#include "midi/ChannelTimeline.h"

#include <gtest/gtest.h>

#include <vector>

#include "midi/TrackWalker.h"

using namespace sorivanta;

namespace {

MidiEvent change(uint8_t status, uint8_t data1, uint8_t data2 = 0) {
    MidiEvent event;
    event.kind = (status & 0xF0) == 0xC0 ? EventKind::ProgramChange : EventKind::ControlChange;
    event.status = status;
    event.data1 = data1;
    event.data2 = data2;
    return event;
}

// A reader that keeps a state for the span it is told it holds for hears at every position what
// asking at that position gives: across ticks, tracks and places within a track, before the first
// change, at a change and after the last.
TEST(ChannelTimeline, AStateHoldsExactlyForItsSpan) {
    ChannelTimeline timeline;
    timeline.add({0, 1, 10}, change(0xC0, 5));
    timeline.add({480, 1, 20}, change(0xB0, 7, 90));
    timeline.add({480, 2, 15}, change(0xC0, 6));
    timeline.add({960, 1, 30}, change(0xB0, 0, 1));
    timeline.add({960, 2, 5}, change(0xC1, 9));  // another channel changes nothing here
    timeline.seal();
    std::vector<SongPosition> positions;
    for (int64_t tick : {0, 1, 479, 480, 481, 960, 2000})
        for (int32_t track : {1, 2})
            for (int32_t place : {0, 5, 10, 15, 20, 30, 40}) positions.push_back({tick, track, place});
    for (const SongPosition& asked : positions) {
        const ChannelTimeline::HeldState held = timeline.heldAt(0, asked);
        EXPECT_EQ(held.state, timeline.at(0, asked));
        EXPECT_TRUE(held.holdsAt(asked));
        for (const SongPosition& other : positions) {
            if (!held.holdsAt(other)) continue;
            EXPECT_EQ(timeline.at(0, other), held.state) << other.tick << " " << other.track << " " << other.position;
        }
    }
    // The span is as wide as the changes allow: between the program change of track 1 at tick 480
    // and the one of track 2 at that tick.
    const ChannelTimeline::HeldState between = timeline.heldAt(0, {480, 1, 25});
    EXPECT_EQ(between.state.volume, 90);
    EXPECT_TRUE(between.holdsAt({480, 2, 0}));
    EXPECT_TRUE(between.holdsAt({480, 2, 15}));
    EXPECT_FALSE(between.holdsAt({480, 2, 16}));
    EXPECT_FALSE(between.holdsAt({480, 1, 20}));
    // Before anything is asked, a kept state holds for no position.
    EXPECT_FALSE(ChannelTimeline::HeldState{}.holdsAt({0, 1, 0}));
}

}  // namespace
