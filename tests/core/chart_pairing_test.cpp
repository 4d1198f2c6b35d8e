// Note pairing in every conversion: a pitch struck again while it sounds, on one channel or on
// two, gives one object per note-on, counted against the note-ons the file holds; a zero-length
// note is dropped only when another note of its pitch starts at its tick.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <tuple>

#include "chart_test_fixture.h"

using namespace sorivanta;
using namespace sorivanta::test;

namespace {

// Notes a chart plays: every key and channel 01 object, a long note once for its two objects.
int notesInChart(const std::string& chart) {
    int objects = 0;
    int longNoteEnds = 0;
    for (const ChartObject& object : chartObjects(chart)) {
        if (object.channel == "08") continue;
        if (object.channel[0] == '5') {
            ++longNoteEnds;
        } else {
            ++objects;
        }
    }
    return objects + longNoteEnds / 2;
}

// Re-strikes at 480 ticks a quarter: on one channel, across two channels, of long notes, and a
// note the track never ends.
TrackBuilder restrikes() {
    TrackBuilder track;
    track.noteOn(0, 60, 100).noteOn(120, 60, 90).noteOff(120, 60);
    track.noteOn(240, 62, 100, 0).noteOn(120, 62, 90, 1).noteOff(120, 62, 64, 0).noteOff(120, 62, 64, 1);
    track.noteOn(1080, 64, 100).noteOn(960, 64, 90).noteOff(960, 64);
    track.noteOn(0, 67, 80);
    return track.end(480);
}

struct PairingCase {
    const char* name;
    Variant variant;
    PlacementId placement;
};

class EveryConversion : public testing::TestWithParam<PairingCase> {};

TEST_P(EveryConversion, OneNotePerNoteOn) {
    const PairingCase& c = GetParam();
    // Track 2 is converted, track 3, the same notes, sounds in the background.
    ChartRun run(midiFile({TrackBuilder().tempo(0, 500000).end(), restrikes(), restrikes()}, 480));
    ASSERT_TRUE(run.isLoaded);
    const int noteOns = run.state.trackNoteCounts[1] + run.state.trackNoteCounts[2];
    ASSERT_EQ(noteOns, 14);
    ChartOptions options;
    options.placement = c.placement;
    options.backgroundTracks = {3};
    ASSERT_EQ(run.convert(2, c.variant, options), ConversionOutcome::Converted);
    EXPECT_EQ(notesInChart(run.chart()), noteOns);
    if (c.variant == Variant::Percussion) return;
    // The keysounds are the notes as a synthesiser plays them: pitch, length, velocity.
    std::multiset<std::tuple<int, int, int>> played;
    for (const KeysoundEntry& entry : run.state.KeysoundTable) {
        if (entry.nameTrack == 0) played.insert({entry.pitch, entry.length, entry.velocity});
    }
    const std::multiset<std::tuple<int, int, int>> expected = {{60, 120, 100}, {60, 120, 90},  {62, 240, 100},
                                                               {62, 240, 90},  {64, 960, 100}, {64, 960, 90},
                                                               {67, 480, 80}};
    EXPECT_EQ(played, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Pairing, EveryConversion,
    testing::Values(PairingCase{"Standard", Variant::Standard, PlacementId::PitchMod},
                    PairingCase{"LongNotes", Variant::LongNotes, PlacementId::PitchMod},
                    PairingCase{"Percussion", Variant::Percussion, PlacementId::PitchMod},
                    PairingCase{"Contour", Variant::Standard, PlacementId::Contour},
                    PairingCase{"ContourLongNotes", Variant::LongNotes, PlacementId::Contour}),
    [](const testing::TestParamInfo<PairingCase>& param) { return std::string(param.param.name); });

struct ZeroLengthCase {
    const char* name;
    TrackBuilder track;
    int notes;
};

class ZeroLengthNote : public testing::TestWithParam<ZeroLengthCase> {};

TEST_P(ZeroLengthNote, DroppedOnlyForATwinThatStartsAtItsTick) {
    const ZeroLengthCase& c = GetParam();
    ChartRun run(midiFile({c.track}, 480));
    ASSERT_EQ(run.convert(1), ConversionOutcome::Converted);
    EXPECT_EQ(notesInChart(run.chart()), c.notes);
    EXPECT_EQ(run.state.KeysoundCount(), c.notes);
}

INSTANTIATE_TEST_SUITE_P(
    Pairing, ZeroLengthNote,
    testing::Values(
        // Dropped: a note of its pitch starts at its tick, after it or before it, on its channel or
        // another; or a later zero-length twin stands for it.
        ZeroLengthCase{
            "TwinAfterOnItsChannel",
            TrackBuilder().noteOn(0, 60, 100).noteOff(0, 60).noteOn(0, 60, 90).noteOff(480, 60).end(), 1},
        ZeroLengthCase{"TwinBeforeOnAnotherChannel",
                       TrackBuilder()
                           .noteOn(0, 60, 100, 1)
                           .noteOn(0, 60, 90)
                           .noteOff(0, 60)
                           .noteOff(480, 60, 64, 1)
                           .end(),
                       1},
        ZeroLengthCase{
            "ZeroLengthTwins",
            TrackBuilder().noteOn(0, 60, 100).noteOff(0, 60).noteOn(0, 60, 90).noteOff(0, 60).end(480), 1},
        // Kept: no other note of its pitch starts at its tick.
        ZeroLengthCase{"Alone", TrackBuilder().noteOn(0, 60, 100).noteOff(0, 60).end(480), 1},
        ZeroLengthCase{
            "OtherPitchAtItsTick",
            TrackBuilder().noteOn(0, 60, 100).noteOff(0, 60).noteOn(0, 61, 100).noteOff(480, 61).end(), 2},
        ZeroLengthCase{"SamePitchSoundingSinceEarlier",
                       TrackBuilder()
                           .noteOn(0, 60, 100, 1)
                           .noteOn(240, 60, 90)
                           .noteOff(0, 60)
                           .noteOff(240, 60, 64, 1)
                           .end(),
                       2},
        ZeroLengthCase{
            "TwinStartsAtTheNextTick",
            TrackBuilder().noteOn(0, 60, 100).noteOff(0, 60).noteOn(1, 60, 90).noteOff(480, 60).end(), 2}),
    [](const testing::TestParamInfo<ZeroLengthCase>& param) { return std::string(param.param.name); });

}  // namespace
