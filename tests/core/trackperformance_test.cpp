// How a track plays: its events timed with every track's tempo changes, and the channel volume
// and expression in force where a note starts.

#include "keysound/TrackPerformance.h"

#include <gtest/gtest.h>

#include "support/MidiBuilder.h"

using namespace sorivanta;
using namespace sorivanta::test;

namespace {

TrackBuilder& controller(TrackBuilder& track, uint32_t dt, uint8_t number, uint8_t value,
                         uint8_t channel = 0) {
    return track.delta(dt).raw({static_cast<uint8_t>(0xB0 | channel), number, value});
}

TEST(TrackPerformance, EventsAreTimedWithTheTempoOfEveryTrack) {
    TrackBuilder conductor;
    conductor.tempo(0, 500000).tempo(960, 1000000).end();  // 120 BPM, then 60 BPM from tick 960
    TrackBuilder notes;
    notes.noteOn(480, 60, 100).noteOff(960, 60).noteOn(480, 62, 90).end(480);
    const Bytes file = midiFile({conductor, notes}, 480);
    const TrackPerformance performance = readTrackPerformance(file, 2);
    ASSERT_TRUE(performance.isReadable);
    ASSERT_EQ(performance.events.size(), 3u);
    EXPECT_DOUBLE_EQ(performance.events[0].seconds, 0.5);
    EXPECT_DOUBLE_EQ(performance.events[1].seconds, 2.0);  // 960 ticks at 120 BPM, then 480 at 60
    EXPECT_TRUE(performance.events[1].isNoteOff());
    EXPECT_DOUBLE_EQ(performance.events[2].seconds, 3.0);
    EXPECT_DOUBLE_EQ(performance.endSeconds, 4.0);
    EXPECT_FALSE(readTrackPerformance(file, 3).isReadable);
    EXPECT_FALSE(readTrackPerformance(Bytes{'M', 'T'}, 1).isReadable);
}

TEST(TrackPerformance, LevelsInForceWhereEachNoteStarts) {
    TrackBuilder track;
    track.noteOn(0, 60, 100).noteOff(240, 60);  // the defaults: 100 and 127
    controller(track, 0, 7, 80);                // before the next note at the same tick
    track.noteOn(0, 62, 100);
    controller(track, 0, 11, 64);  // after it at the same tick: not for it
    track.noteOff(240, 62);
    controller(track, 0, 7, 20, 1);                      // another channel's volume
    track.noteOn(0, 64, 100).noteOff(240, 64);           // channel 0: 80 and 64
    track.noteOn(0, 65, 100, 1).noteOff(240, 65, 0, 1);  // channel 1: 20 and 127
    track.end();
    const Bytes file = midiFile({track}, 480);
    // Notes the track does not hold (pitch 99) take its most used channel's levels at their tick.
    const std::vector<ChannelLevels> levels = levelsAtNoteStarts(
        readTrackPerformance(file, 1), {{0, 60}, {240, 62}, {480, 64}, {720, 65}, {240, 99}, {720, 99}});
    ASSERT_EQ(levels.size(), 6u);
    const std::pair<int, int> expected[] = {{100, 127}, {80, 127}, {80, 64}, {20, 127}, {80, 64}, {80, 64}};
    for (size_t i = 0; i < levels.size(); ++i) {
        EXPECT_EQ(levels[i].volume, expected[i].first) << i;
        EXPECT_EQ(levels[i].expression, expected[i].second) << i;
    }
}

// The reverb (91) and chorus (93) sends are the channel's as its note starts, 0 before any.
TEST(TrackPerformance, EffectSendsInForceWhereEachNoteStarts) {
    TrackBuilder track;
    track.noteOn(0, 60, 100).noteOff(240, 60);
    controller(track, 0, 91, 90);
    controller(track, 0, 93, 30, 1);
    track.noteOn(0, 62, 100).noteOff(240, 62);
    track.noteOn(0, 64, 100, 1).noteOff(240, 64, 0, 1);
    track.end();
    const std::vector<ChannelLevels> levels =
        levelsAtNoteStarts(readTrackPerformance(midiFile({track}, 480), 1), {{0, 60}, {240, 62}, {480, 64}});
    ASSERT_EQ(levels.size(), 3u);
    const std::pair<int, int> expected[] = {{0, 0}, {90, 0}, {0, 30}};
    for (size_t i = 0; i < levels.size(); ++i) {
        EXPECT_EQ(levels[i].reverbSend, expected[i].first) << i;
        EXPECT_EQ(levels[i].chorusSend, expected[i].second) << i;
    }
}

// A player merges the tracks: a controller another track sets on the note's channel reaches
// it, an earlier track's at the same tick before it, a later track's after it.
TEST(TrackPerformance, LevelsSetByOtherTracksOnTheNotesChannel) {
    TrackBuilder conductor;
    conductor.tempo(0, 500000);
    controller(conductor, 0, 7, 40);
    controller(conductor, 0, 11, 90, 1);  // another channel: not the notes'
    conductor.end();
    TrackBuilder notes;
    notes.noteOn(0, 60, 100).noteOff(480, 60).noteOn(0, 62, 100).noteOff(480, 62).end();
    TrackBuilder later;
    controller(later, 0, 7, 10);     // tick 0, after the first note
    controller(later, 480, 11, 64);  // tick 480, after the second note too
    later.end();
    const std::vector<ChannelLevels> levels = levelsAtNoteStarts(
        readTrackPerformance(midiFile({conductor, notes, later}, 480), 2), {{0, 60}, {480, 62}});
    ASSERT_EQ(levels.size(), 2u);
    EXPECT_EQ(levels[0].volume, 40);
    EXPECT_EQ(levels[0].expression, 127);
    EXPECT_EQ(levels[1].volume, 10);
    EXPECT_EQ(levels[1].expression, 127);
}

}  // namespace
