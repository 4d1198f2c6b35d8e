// The file's clock: seconds of a tick under tempo changes given in any order, with a tempo of 0
// passed over, as every reader of time sees it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keysound/TrackPerformance.h"
#include "midi/TempoMap.h"
#include "support/MidiBuilder.h"

using namespace sorivanta;

namespace {

struct ClockCase {
    std::string name;
    std::vector<TempoEntry> changes;  // in the load's order
    double tick;
    double seconds;  // at 480 ticks a quarter
    bool hasZeroTempo;
};

class TempoMapCase : public testing::TestWithParam<ClockCase> {};

TEST_P(TempoMapCase, SecondsOfATick) {
    const ClockCase& c = GetParam();
    const TempoMap map(c.changes, 480);
    EXPECT_DOUBLE_EQ(map.secondsAtTick(c.tick), c.seconds);
    EXPECT_EQ(map.hasZeroTempo(), c.hasZeroTempo);
}

INSTANTIATE_TEST_SUITE_P(
    TempoMap, TempoMapCase,
    testing::Values(ClockCase{"NoChangeIs120Bpm", {}, 960, 1.0, false},
                    ClockCase{"BeforeTheFirstChange", {{1000000, 960}}, 480, 0.5, false},
                    ClockCase{"AtAChange", {{1000000, 960}}, 960, 1.0, false},
                    ClockCase{"AfterAChange", {{1000000, 960}}, 1440, 2.0, false},
                    // A later track's change at an earlier tick counts from its own tick.
                    ClockCase{
                        "ChangesOutOfTickOrder", {{250000, 1920}, {1000000, 960}}, 2400, 1 + 2 + 0.25, false},
                    // Of two changes at one tick the one read last is in force.
                    ClockCase{"LastReadAtOneTickWins", {{1000000, 0}, {250000, 0}}, 480, 0.25, false},
                    ClockCase{"FractionOfATick", {{1000000, 0}}, 0.5, 0.5 / 480, false},
                    // A tempo of 0 stops no clock: the tempo before it goes on.
                    ClockCase{"ZeroTempoPassedOver", {{1000000, 0}, {0, 480}}, 960, 2.0, true},
                    ClockCase{"ZeroTempoFirst", {{0, 0}, {1000000, 480}}, 960, 1.5, true},
                    // A tick wrapped below 0 in a malformed track counts from the start.
                    ClockCase{"NegativeTickCountsAsZero", {{1000000, -5}}, 480, 1.0, false}),
    [](const testing::TestParamInfo<ClockCase>& param) { return param.param.name; });

TEST(TempoMap, TempoInForce) {
    const TempoMap map({{600000, 960}, {0, 1440}, {400000, 1920}}, 480);
    EXPECT_DOUBLE_EQ(map.microsAtTick(0), kDefaultTempoMicros);
    EXPECT_DOUBLE_EQ(map.microsAtTick(959), kDefaultTempoMicros);
    EXPECT_DOUBLE_EQ(map.microsAtTick(960), 600000);
    EXPECT_DOUBLE_EQ(map.microsAtTick(1500), 600000);
    EXPECT_DOUBLE_EQ(map.microsAtTick(5000), 400000);
}

// The performance reader times a track with the same clock: a tempo of 0 in the conductor track
// leaves the earlier tempo in force.
TEST(TempoMap, ThePerformanceReaderPassesOverAZeroTempo) {
    test::TrackBuilder conductor;
    conductor.tempo(0, 1000000).tempo(480, 0).end();
    test::TrackBuilder notes;
    notes.noteOn(960, 60, 100).noteOff(480, 60).end();
    const TrackPerformance performance = readTrackPerformance(test::midiFile({conductor, notes}, 480), 2);
    ASSERT_EQ(performance.events.size(), 2u);
    EXPECT_DOUBLE_EQ(performance.events[0].seconds, 2.0);
    EXPECT_DOUBLE_EQ(performance.events[1].seconds, 3.0);
}

}  // namespace
