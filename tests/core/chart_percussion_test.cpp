// The percussion conversion: one object per note-on at its own tick, keysounds by pitch and
// velocity with the fixed length of 100 ticks.

#include <gtest/gtest.h>

#include "chart_test_fixture.h"

using namespace sorivanta;
using namespace sorivanta::test;

TEST(ChartPercussion, HitsByteForByte) {
    // 36 and 43 share lane 2 at tick 0: the second goes to lane 7. Note-offs change nothing.
    TrackBuilder track;
    // At division 480 a slot is 1920 / 192 = 10 ticks, so the third note-on, at tick 30 + 450 =
    // 480, lands on slot 48. The 10 in both file names is the fixed 100 ticks in slots, although
    // pitch 36 was ended after 30 ticks.
    track.noteOn(0, 36, 100, 9)
        .noteOn(0, 43, 100, 9)
        .noteOff(30, 36, 64, 9)
        .noteOn(450, 36, 100, 9)
        .end(1000);
    ChartRun run(midiFile({track}, 480));
    ASSERT_EQ(run.convert(1, Variant::Percussion), ConversionOutcome::Converted);
    EXPECT_EQ(run.chart(),
              chartText({}, {"#WAV01 A36-10-100.OGG", "#WAV02 A43-10-100.OGG"},
                        keyGroup("000", {{"11", {{0, "01"}, {48, "01"}}}, {"18", {{0, "02"}}}})));
}

TEST(ChartPercussion, KeysoundsSharedByPitchAndVelocity) {
    TrackBuilder track;
    track.noteOn(0, 38, 100)
        .noteOff(10, 38)  // 01
        .noteOn(500, 38, 100)
        .noteOff(90, 38)          // other length: 01
        .noteOn(500, 38, 101)     // velocity + 1, never ended: 02
        .noteOn(500, 38, 0)       // velocity 0: nothing
        .noteOn(500, 40, 100, 3)  // another channel counts: 03
        .noteOn(500, 0, 100)
        .noteOn(0, 127, 100)  // never keysounds
        .end();
    ChartRun run(midiFile({track}, 480));
    ASSERT_EQ(run.convert(1, Variant::Percussion), ConversionOutcome::Converted);
    const auto& table = run.state.KeysoundTable;
    ASSERT_EQ(table.size(), 3u);
    for (const auto& entry : table) EXPECT_EQ(entry.length, 100);
    // An entry keeps the tick of its first hit: the repeat at tick 510 leaves table[0] at 0, and
    // velocity 101 first appears at 10 + 500 + 90 + 500 = 1100.
    EXPECT_EQ(table[0].startTick, 0);
    EXPECT_EQ(table[1].startTick, 1100);
    EXPECT_EQ((std::vector<int>{table[0].pitch, table[1].pitch, table[2].pitch}),
              (std::vector<int>{38, 38, 40}));
    // Four objects share three keysounds because 01 plays at ticks 0 and 510; the velocity-0 event
    // and pitches 0 and 127 add none.
    EXPECT_EQ(chartObjects(run.chart()).size(), 4u);
}

TEST(ChartPercussion, LengthFieldFollowsTheDivision) {
    // The field is 100 ticks divided by the ticks of a slot, division x 4 / 192: 10 ticks at 480,
    // 4 at 192 and 2 at 96.
    const std::vector<std::pair<uint16_t, std::string>> cases = {{480, "10"}, {192, "25"}, {96, "50"}};
    for (const auto& [division, length] : cases) {
        ChartRun run(midiFile({TrackBuilder().noteOn(0, 36, 100).end(10)}, division));
        ASSERT_EQ(run.convert(1, Variant::Percussion), ConversionOutcome::Converted);
        EXPECT_NE(run.chart().find("#WAV01 A36-" + length + "-100.OGG\r\n"), std::string::npos) << division;
    }
}

TEST(ChartPercussion, KeysoundMidiHoldsEachHitFor20TicksAtDivision480) {
    TrackBuilder track;
    track.noteOn(0, 36, 100).noteOn(100, 38, 90).noteOn(100, 42, 80).end();
    ChartRun run(midiFile({track}, 480));
    run.texts.isPercussion = true;
    ASSERT_EQ(run.start(1), ConversionOutcome::Converted);
    ASSERT_EQ(run.state.CutCount(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(run.state.CutTable[static_cast<size_t>(i)].startTick, i * 120);
        EXPECT_EQ(run.state.CutTable[static_cast<size_t>(i)].length, 120);  // 20 ticks of sound, a gap of 100
    }
}

TEST(ChartPercussion, TrackWithoutNoteOn) {
    // A lone note-off gives no keysound, yet the conversion succeeds and still writes the group of
    // measure 000.
    ChartRun run(midiFile({TrackBuilder().noteOff(0, 36).end()}, 480));
    ASSERT_EQ(run.convert(1, Variant::Percussion), ConversionOutcome::Converted);
    EXPECT_EQ(run.state.KeysoundCount(), 0);
    EXPECT_EQ(run.chart(), chartText({}, {}, keyGroup("000")));
}
