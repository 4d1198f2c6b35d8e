// The chart reader: header commands and definitions, objects with their place and time, codes
// in base 36 and 62, and one warning with its line for each line it cannot use.

#include <gtest/gtest.h>

#include <map>
#include <tuple>

#include "chart/Base36.h"
#include "chart/BmsChart.h"
#include "chart/ConversionOutput.h"
#include "chart_test_fixture.h"

using namespace sorivanta;
using namespace sorivanta::test;

namespace {

const BmsObject* objectOn(const BmsChart& chart, std::string_view channel, int32_t index = 0) {
    for (const auto& object : chart.objects) {
        if (object.channel == channel && index-- == 0) return &object;
    }
    return nullptr;
}

}  // namespace

TEST(BmsChart, HeadersDefinitionsAndObjects) {
    const BmsChart chart = readBmsChart(
        "\xEF\xBB\xBF#player 1\r\n"
        "*comment #WAV09 ignored.wav\n"
        "  #TITLE  A title: with colon \r\n"
        "#Bpm 150\r"
        "#WAV0a kick.wav\r\n"
        "#WAV0A snare drum.OGG\r\n"
        "#BPM01 120.5\r\n"
        "#lnobj ZZ\r\n"
        "#00111:000a00ZZ\r\n"
        "#100016:01\r\n"
        "#00202:0.75");
    EXPECT_EQ(chart.lineCount, 11);
    // In base 36 "0a" and "0A" are one code: the later line replaces the earlier, with a warning.
    ASSERT_EQ(chart.warnings.size(), 1u);
    EXPECT_EQ(chart.warnings[0].kind, BmsWarningKind::DoubledDefinition);
    EXPECT_EQ(chart.warnings[0].line, 6);
    ASSERT_NE(chart.header("PLAYER"), nullptr);
    EXPECT_EQ(chart.header("PLAYER")->line, 1);
    EXPECT_EQ(chart.header("TITLE")->value, "A title: with colon");
    EXPECT_EQ(chart.header("WAV09"), nullptr);
    EXPECT_TRUE(chart.hasStartBpm);
    EXPECT_DOUBLE_EQ(chart.startBpm, 150.0);
    EXPECT_EQ(chart.lnObjValues, std::vector<int32_t>{1295});
    ASSERT_EQ(chart.keysounds.size(), 1u);
    EXPECT_EQ(chart.keysounds.at(10).text, "snare drum.OGG");
    EXPECT_EQ(chart.keysounds.at(10).line, 6);
    EXPECT_EQ(chart.tempos.at(1).text, "120.5");
    EXPECT_DOUBLE_EQ(chart.measureLengths.at(2), 0.75);

    ASSERT_EQ(chart.objects.size(), 3u);
    const BmsObject& first = chart.objects[0];
    EXPECT_EQ(first.measure, 1);
    EXPECT_EQ(first.channel, "11");
    EXPECT_EQ(first.slot, 1);
    EXPECT_EQ(first.slotCount, 4);
    EXPECT_EQ(first.code, "0a");
    EXPECT_EQ(first.value, 10);
    EXPECT_EQ(first.line, 9);
    EXPECT_EQ(chart.objects[1].value, 1295);
    EXPECT_EQ(chart.objects[2].measure, 1000);  // four digits, as the writer writes them
    EXPECT_EQ(chart.objects[2].channel, "16");
}

TEST(BmsChart, Base62ReadsCodesAsWritten) {
    const BmsChart chart = readBmsChart("#WAV0a low.wav\n#WAV0A up.wav\n#00111:0a0A\n#BASE 62\n");
    EXPECT_TRUE(chart.warnings.empty());
    EXPECT_EQ(chart.base, 62);
    EXPECT_EQ(chart.keysounds.at(36).text, "low.wav");
    EXPECT_EQ(chart.keysounds.at(10).text, "up.wav");
    EXPECT_EQ(chart.objects[0].value, 36);
    EXPECT_EQ(chart.objects[1].value, 10);
    EXPECT_EQ(chartCodeValue("zz", 62), 61 * 62 + 61);
    EXPECT_EQ(chartCodeValue("zz", 36), 1295);
    EXPECT_EQ(chartCodeValue("[0", 36), -1);
    EXPECT_EQ(chartCodeValue("1", 36), -1);
}

// Each case: chart text, then the note on channel 11 at its expected beat and second.
struct TimingCase {
    const char* name;
    const char* text;
    double beat;
    double seconds;
};

class BmsChartTiming : public testing::TestWithParam<TimingCase> {};

TEST_P(BmsChartTiming, NoteTime) {
    const BmsChart chart = readBmsChart(GetParam().text);
    EXPECT_TRUE(chart.warnings.empty()) << chart.warnings.front().message;
    const BmsObject* note = objectOn(chart, "11");
    ASSERT_NE(note, nullptr);
    EXPECT_DOUBLE_EQ(note->beat, GetParam().beat);
    EXPECT_NEAR(note->seconds, GetParam().seconds, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BmsChartTiming,
    testing::Values(
        // No #BPM: the format's default of 130.
        TimingCase{"DefaultBpm", "#00011:0001", 2, 2 * 60.0 / 130},
        TimingCase{"StartBpm", "#BPM 120\n#00111:01", 4, 2},
        // Channel 03 holds the tempo in hex: 3C is 60 from the middle of measure 0.
        TimingCase{"HexTempo", "#BPM 120\n#00003:003C\n#00111:01", 4, 1 + 2},
        // Channel 08 names a #BPMxx; a tempo on the note's own beat applies from that beat on.
        TimingCase{"DefinedTempo", "#BPM 120\n#BPM0Z 240\n#00108:0Z\n#00111:0001", 6, 2 + 0.5},
        TimingCase{"ExtendedTempoName", "#BPM 120\n#EXBPM01 60\n#00008:01\n#00011:0001", 2, 2},
        // Measure 0 of 3/4 moves measure 1 to beat 3; measure 1 at 1/2 is 2 beats further.
        TimingCase{"MeasureLength", "#BPM 60\n#00002:0.75\n#00102:0.5\n#00111:0001", 3 + 1, 4},
        // A stop of 96/192 holds 2 beats after its beat; the note on the stop's beat sounds before it.
        TimingCase{"StopAfterItsBeat", "#BPM 120\n#STOP01 96\n#00009:01\n#00111:01", 4, 2 + 1},
        TimingCase{"NoteOnStopBeat", "#BPM 120\n#STOP01 96\n#00109:01\n#00111:01", 4, 2}),
    [](const testing::TestParamInfo<TimingCase>& param) { return param.param.name; });

// The lines of a chart may come in any order: each object's time is that of the chart written
// measure by measure, with tempo changes, stops and a short measure among the notes.
TEST(BmsChart, LinesInAnyOrderGiveTheSameTimes) {
    const std::vector<std::string> lines = {
        "#00002:0.75",   "#00011:01000100", "#00103:0078",     "#00111:0101", "#00109:0001",
        "#00201:010101", "#00208:0Z",       "#00211:00010001", "#00301:01",   "#00316:0100"};
    const std::string head = "#BPM 120\n#BPM0Z 240\n#STOP01 48\n";
    auto timesOf = [](const BmsChart& chart) {
        std::map<std::tuple<int32_t, std::string, int32_t>, std::pair<double, double>> times;
        for (const auto& object : chart.objects)
            times[{object.measure, object.channel, object.slot}] = {object.beat, object.seconds};
        return times;
    };
    std::string inOrder = head;
    for (const auto& line : lines) inOrder += line + "\n";
    const auto expected = timesOf(readBmsChart(inOrder));
    ASSERT_EQ(expected.size(), 14u);
    std::vector<std::string> reversed(lines.rbegin(), lines.rend());
    // Measures out of order, and the lines of one measure split around another's.
    const std::vector<std::string> shuffled = {lines[5], lines[0], lines[9], lines[2], lines[7],
                                               lines[1], lines[4], lines[8], lines[3], lines[6]};
    for (const auto& order : {reversed, shuffled}) {
        std::string text = head;
        for (const auto& line : order) text += line + "\n";
        const auto times = timesOf(readBmsChart(text));
        ASSERT_EQ(times.size(), expected.size());
        for (const auto& [key, time] : expected) {
            EXPECT_DOUBLE_EQ(times.at(key).first, time.first) << std::get<0>(key) << " " << std::get<1>(key);
            EXPECT_NEAR(times.at(key).second, time.second, 1e-12)
                << std::get<0>(key) << " " << std::get<1>(key);
        }
    }
}

// Each case: a chart whose given line is the only one the reader warns about.
struct WarningCase {
    const char* name;
    const char* text;
    int32_t line;
    BmsWarningKind kind;
};

class BmsChartWarnings : public testing::TestWithParam<WarningCase> {};

TEST_P(BmsChartWarnings, OneWarningOnTheLine) {
    const BmsChart chart = readBmsChart(GetParam().text);
    ASSERT_EQ(chart.warnings.size(), 1u);
    EXPECT_EQ(chart.warnings[0].line, GetParam().line);
    EXPECT_EQ(chart.warnings[0].kind, GetParam().kind);
    EXPECT_FALSE(chart.warnings[0].message.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BmsChartWarnings,
    testing::Values(
        WarningCase{"NoCommandName", "#BPM 120\n# \n", 2, BmsWarningKind::BadLine},
        WarningCase{"MeasureNotANumber", "#BPM 120\n#0x111:01\n", 2, BmsWarningKind::BadLine},
        WarningCase{"ShortKey", "#0011:01\n", 1, BmsWarningKind::BadLine},
        WarningCase{"OddData", "#00111:010\n", 1, BmsWarningKind::BadLine},
        WarningCase{"BadMeasureLength", "#00102:0\n", 1, BmsWarningKind::BadLine},
        WarningCase{"BadBpm", "#BPM fast\n", 1, BmsWarningKind::BadLine},
        WarningCase{"ZeroTempoDefinition", "#BPM01 0\n", 1, BmsWarningKind::BadLine},
        WarningCase{"EmptyKeysound", "\n#WAV01\n", 2, BmsWarningKind::BadLine},
        WarningCase{"UndefinedTempo", "#BPM 120\n#00008:01\n", 2, BmsWarningKind::BadLine},
        WarningCase{"BadBase", "#BASE 16\n", 1, BmsWarningKind::BadLine},
        WarningCase{"BadPlayer", "#PLAYER 5\n", 1, BmsWarningKind::BadLine},
        WarningCase{"ObjectOutsideBase", "#00111:01[0!!\n", 1, BmsWarningKind::CodeOutsideBase},
        WarningCase{"DefinitionOutsideBase", "#WAV[0 a.wav\n", 1, BmsWarningKind::CodeOutsideBase},
        WarningCase{"HexTempoOutsideHex", "#00103:G0\n", 1, BmsWarningKind::CodeOutsideBase},
        WarningCase{"RandomNotedOnce", "#RANDOM 2\n#IF 1\n#ENDIF\n#RANDOM 2\n", 1, BmsWarningKind::Random}),
    [](const testing::TestParamInfo<WarningCase>& param) { return param.param.name; });

TEST(BmsChart, WrittenChartReadsBackAtTheMidiTimes) {
    // 480 ticks a quarter: notes at ticks 0, 960 and 2400; 120 BPM, then 60 BPM from tick 1920.
    std::vector<TrackBuilder> tracks(2);
    tracks[0].tempo(0, 500000).tempo(1920, 1000000).end();
    tracks[1].noteOn(0, 60, 100).noteOff(480, 60).noteOn(480, 62, 90).noteOff(480, 62);
    tracks[1].noteOn(960, 64, 80).noteOff(480, 64).end();
    ChartRun run(midiFile(tracks, 480));
    ASSERT_EQ(run.convert(2), ConversionOutcome::Converted);
    const BmsChart chart = readBmsChart(run.chart());
    EXPECT_TRUE(chart.warnings.empty());
    EXPECT_EQ(chart.keysounds.at(2).text, "A62-48-90.OGG");
    std::vector<std::pair<double, double>> notes;  // beat, seconds of the key objects
    for (const auto& object : chart.objects) {
        if (object.channel != "08") notes.emplace_back(object.beat, object.seconds);
    }
    std::sort(notes.begin(), notes.end());
    // The chart has no #BPM header; its first tempo line, on beat 0, sets 120 before any note.
    const std::vector<std::pair<double, double>> expected = {{0, 0}, {2, 1}, {5, 2 + 1}};
    EXPECT_EQ(notes, expected);
}

// Each case: a chart with branches, and the channels whose objects the chosen play holds.
struct BranchCase {
    const char* name;
    const char* text;
    std::vector<std::string> channels;
};

class BmsChartBranches : public testing::TestWithParam<BranchCase> {};

TEST_P(BmsChartBranches, OnlyTheChosenPlayIsRead) {
    const BmsChart chart = readBmsChart(GetParam().text);
    std::vector<std::string> channels;
    for (const auto& object : chart.objects) channels.push_back(object.channel);
    EXPECT_EQ(channels, GetParam().channels);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BmsChartBranches,
    testing::Values(
        BranchCase{"EveryDrawGivesOne",
                   "#RANDOM 2\n#IF 1\n#00111:01\n#ELSE\n#00112:01\n#ENDIF\n#IF 2\n#00113:01\n#ENDIF\n"
                   "#ENDRANDOM\n#00114:01\n",
                   {"11", "14"}},
        BranchCase{"SetRandomChoosesItsValue",
                   "#SETRANDOM 3\n#IF 1\n#00111:01\n#ELSEIF 3\n#00112:01\n#ELSE\n#00113:01\n#ENDIF\n",
                   {"12"}},
        BranchCase{"NestedInAnUnchosenBranch",
                   "#RANDOM 2\n#IF 2\n#RANDOM 2\n#IF 1\n#00111:01\n#ENDIF\n#ENDRANDOM\n#ENDIF\n#00112:01\n",
                   {"12"}},
        BranchCase{"ARandomWithoutEndReplacesTheLast",
                   "#SETRANDOM 2\n#RANDOM 5\n#IF 1\n#00111:01\n#ENDIF\n#IF 2\n#00112:01\n#ENDIF\n",
                   {"11"}},
        BranchCase{"SwitchFallsThroughToSkip",
                   "#SWITCH 3\n#CASE 2\n#00111:01\n#CASE 1\n#00112:01\n#CASE 3\n#00113:01\n#SKIP\n"
                   "#DEF\n#00114:01\n#ENDSW\n#00115:01\n",
                   {"12", "13", "15"}},
        BranchCase{"SwitchDefaultWhenNoCaseMatches",
                   "#SETSWITCH 9\n#CASE 1\n#00111:01\n#SKIP\n#DEF\n#00112:01\n#ENDSW\n",
                   {"12"}}),
    [](const testing::TestParamInfo<BranchCase>& param) { return param.param.name; });

namespace {

// One size bounds the chart on both sides: the largest chart a conversion writes is one check,
// mix and preview read, and one byte more is refused by both, before anything is written.
TEST(ChartSize, WhatTheConversionWritesTheReadersRead) {
    EXPECT_EQ(conversion::chartSizeProblem("song.bms", kLargestChartBytes), "");
    const std::string refused = conversion::chartSizeProblem("song.bms", kLargestChartBytes + 1);
    EXPECT_EQ(refused.rfind("谱面 song.bms 有 128.0 MB，超过谱面文件最大的 128 MB", 0), 0u) << refused;
    TempDir dir("chart-size");
    const auto path = dir.path() / "large.bms";
    writeFile(path, Bytes{'#', 'T', 'I', 'T', 'L', 'E', ' ', 'x', '\n'});
    std::filesystem::resize_file(path,
                                 static_cast<uintmax_t>(kLargestChartBytes));  // sparse: zeros after the line
    std::string message;
    const auto chart = readBmsChartFile(path, message);
    ASSERT_TRUE(chart.has_value()) << message;
    EXPECT_EQ(chart->header("TITLE")->value, "x");
    std::filesystem::resize_file(path, static_cast<uintmax_t>(kLargestChartBytes) + 1);
    EXPECT_FALSE(readBmsChartFile(path, message).has_value());
    EXPECT_NE(message.find("太大（超过 128 MB）"), std::string::npos) << message;
}

}  // namespace
