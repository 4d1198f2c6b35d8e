// Charts whose measures follow the song's time signatures: measure lengths from the MIDI, every
// object at the time the MIDI plays it, and charts of four-quarter measures as before.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "chart/BmsChart.h"
#include "chart/MeterBars.h"
#include "cli_test_runner.h"
#include "support/MidiBuilder.h"

using namespace sorivanta;
using namespace sorivanta::test;

namespace {

constexpr int32_t kDivision = 480;

// Three bars of 3/4, then 4/4 (at 120 BPM until a tempo change inside the first 4/4 bar), with a
// melody that holds notes across the bar lines and a second track in the background.
Bytes waltzThenFourFour() {
    std::vector<TrackBuilder> tracks(3);
    tracks[0].raw({0x00, 0xFF, 0x58, 0x04, 3, 2, 24, 8}).tempo(0, 500000);
    tracks[0].delta(3 * 3 * kDivision).raw({0xFF, 0x58, 0x04, 4, 2, 24, 8});
    tracks[0].tempo(2 * kDivision, 400000).end(8 * kDivision);
    // Melody: a note on every other beat, held one and a half beats, so some cross the bar lines.
    for (int beat = 0; beat < 14; beat += 2) {
        const auto pitch = static_cast<uint8_t>(60 + beat % 5);
        tracks[1].noteOn(beat == 0 ? 0 : kDivision / 2, pitch, 100).noteOff(3 * kDivision / 2, pitch);
    }
    tracks[1].end();
    tracks[2].noteOn(kDivision * 3, 40, 90).noteOff(kDivision * 3, 40).end();
    return midiFile(tracks, kDivision);
}

// Seconds of every object by channel, in time order.
std::map<std::string, std::vector<double>> objectSeconds(const BmsChart& chart) {
    std::map<std::string, std::vector<double>> seconds;
    for (const BmsObject& object : chart.objects) seconds[object.channel].push_back(object.seconds);
    for (auto& [channel, times] : seconds) std::sort(times.begin(), times.end());
    return seconds;
}

struct MeterCase {
    const char* name;
    std::vector<std::string> options;
};

class MeterCharts : public ::testing::TestWithParam<MeterCase> {};

TEST_P(MeterCharts, MeasuresFollowTheSignaturesAndObjectsKeepTheirTimes) {
    TempDir dir;
    const auto song = dir.path() / "waltz.mid";
    writeFile(song, waltzThenFourFour());
    auto convert = [&](const std::string& folder, const char* meter) {
        std::filesystem::create_directories(dir.path() / folder);
        std::vector<std::string> arguments = {"convert", song.string(), "2", "--out", (dir.path() / folder).string(),
                                              "--background", "3", "--meter", meter};
        arguments.insert(arguments.end(), GetParam().options.begin(), GetParam().options.end());
        const CliOutput run = runCliWithArguments(arguments);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return readBmsChart(readText(dir.path() / folder / "waltz.bms"));
    };
    const BmsChart fourFour = convert("four", "4/4");
    const BmsChart meters = convert("meters", "midi");
    EXPECT_TRUE(fourFour.measureLengths.empty());

    const int32_t leadIn = GetParam().options.size() > 1 && GetParam().options[0] == "--lead-in" ? 1 : 0;
    const std::map<int32_t, double> expectedLengths = {{leadIn + 0, 0.75}, {leadIn + 1, 0.75}, {leadIn + 2, 0.75}};
    EXPECT_EQ(meters.measureLengths, expectedLengths);
    EXPECT_TRUE(meters.warnings.empty());

    // The same objects at the same times as in four-quarter measures, which play the MIDI's times.
    const auto expected = objectSeconds(fourFour);
    const auto actual = objectSeconds(meters);
    ASSERT_EQ(actual.size(), expected.size());
    for (const auto& [channel, times] : expected) {
        ASSERT_EQ(actual.at(channel).size(), times.size()) << channel;
        for (size_t i = 0; i < times.size(); ++i) EXPECT_NEAR(actual.at(channel)[i], times[i], 0.001) << channel;
    }
    // Every melody note starts where the MIDI plays it: 120 BPM, then 150 from beat 11.
    for (int beat = 0; beat < 14; beat += 2) {
        const double seconds = (beat < 11 ? beat * 0.5 : 5.5 + (beat - 11) * 0.4) + leadIn * 2.0;
        const bool isPlayed = std::any_of(meters.objects.begin(), meters.objects.end(), [&](const BmsObject& o) {
            return (o.channel[0] == '1' || o.channel[0] == '5') && std::abs(o.seconds - seconds) < 0.001;
        });
        EXPECT_TRUE(isPlayed) << "beat " << beat;
    }
    // The note on beat 10 is the second beat of the first 4/4 bar, measure 3 after the lead-in.
    const double beatTen = 10 * 0.5 + leadIn * 4 * 60.0 / 120.0;
    int32_t found = 0;
    for (const BmsObject& object : meters.objects) {
        if (std::abs(object.seconds - beatTen) < 0.001 && object.channel != "01" && object.channel != "08") {
            ++found;
            EXPECT_EQ(object.measure, leadIn + 3);
            EXPECT_DOUBLE_EQ(object.measureFraction(), 0.25);
        }
    }
    EXPECT_GE(found, 1);
}

INSTANTIATE_TEST_SUITE_P(Conversions, MeterCharts,
                         ::testing::Values(MeterCase{"Standard", {}}, MeterCase{"LongNotes", {"--long-notes"}},
                                           MeterCase{"LeadIn", {"--lead-in", "1", "--headers"}},
                                           MeterCase{"Ladder", {"--difficulties", "3"}}),
                         [](const auto& param) { return std::string(param.param.name); });

// A signature inside a measure cuts it short; each signature takes over from its own tick.
TEST(MeterPlan, SignaturesCutMeasuresWhereTheyStand) {
    // 6/8 from 0, 7/8 from tick 2160 (slot 216, inside the second 6/8 bar), 4/4 from slot 240.
    const std::vector<MeterEntry> meters = {{0, 6, 3}, {2160, 7, 3}, {2400, 4, 2}};
    const MeterPlan plan = meterPlanOf(meters, 4 * kDivision, 600);
    EXPECT_EQ(plan.startSlots, (std::vector<int64_t>{0, 144, 216, 240, 432}));
    EXPECT_EQ(plan.lengthSlots, (std::vector<int32_t>{144, 72, 24, 192, 192}));
    EXPECT_EQ(plan.measureOfSlot(143), 0);
    EXPECT_EQ(plan.measureOfSlot(239), 2);
    EXPECT_EQ(plan.measureOfSlot(624), 5);  // past the plan: four-quarter measures
    EXPECT_EQ(plan.startOfMeasure(5), 624);
    EXPECT_EQ(measureLengthText(144), "0.75");
    EXPECT_EQ(measureLengthText(72), "0.375");
    EXPECT_EQ(measureLengthText(288), "1.5");
}

}  // namespace
