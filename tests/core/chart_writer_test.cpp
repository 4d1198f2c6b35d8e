// The chart file byte for byte: the worked example, tempo and length formats, the optional
// player headers and the warning about what players cannot read.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "chart/BmsChart.h"
#include "chart/ChartWriter.h"
#include "midi/MidiPrimitives.h"
#include "chart_test_fixture.h"

using namespace sorivanta;
using namespace sorivanta::test;

namespace {

Bytes exampleFile() {
    std::vector<TrackBuilder> tracks(2);
    tracks[0].tempo(0, 500000).end();
    tracks[1].noteOn(0, 60, 100).noteOff(480, 60).noteOn(0, 62, 100).noteOff(480, 62).end();
    return midiFile(tracks, 480);
}

}  // namespace

TEST(ChartWriter, WorkedExampleByteForByte) {
    ChartRun run(exampleFile());
    ASSERT_EQ(run.convert(2), ConversionOutcome::Converted);
    const std::string expected =
        "#LNTYPE 01\r\n\r\n\r\n#BPM01 120.00\r\n\r\n\r\n#WAV01 A60-48-100.OGG\r\n"
        "#WAV02 A62-48-100.OGG\r\n\r\n\r\n" +
        keyGroup("000", {{"14", {{0, "01"}}}, {"18", {{48, "02"}}}}) +
        channelLine("000", "08", {{0, "01"}}, true) + "\r\n";
    EXPECT_EQ(run.chart(), expected);
    EXPECT_TRUE(run.ops.messages().empty());
}

TEST(ChartWriter, TrackWithoutTempoOrNotes) {
    std::vector<TrackBuilder> tracks(1);
    tracks[0].program(0, 5).end(960);
    ChartRun run(midiFile(tracks, 480));
    ASSERT_EQ(run.convert(1), ConversionOutcome::Converted);
    EXPECT_EQ(run.chart(), "#LNTYPE 01\r\n\r\n\r\n\r\n\r\n\r\n\r\n" + keyGroup("000") + "\r\n");
}

TEST(ChartWriter, TempoDefinitionsAndLines) {
    // Tempos from two tracks, in the order the load read them; two mid-measure at one tick, of
    // which the slot keeps the last read, and two in one slot of measure 4 at ticks 5 apart, of
    // which it keeps the later one although the load read it first.
    std::vector<TrackBuilder> tracks(3);
    tracks[0].tempo(0, 500000).tempo(3 * 1920 + 960, 400000).tempo(0, 700000).tempo(1920 + 5, 300000).end();
    tracks[1].tempo(1920 * 2, 1000000).tempo(4800, 600000).end();
    tracks[2].end();
    ChartRun run(midiFile(tracks, 480));
    ASSERT_EQ(run.convert(3), ConversionOutcome::Converted);
    const std::string body = keyGroup("000") + channelLine("000", "08", {{0, "01"}}, true) +
                             channelLine("003", "08", {{96, "03"}}, true) +
                             channelLine("004", "08", {{96, "04"}}, true) +
                             channelLine("002", "08", {{0, "05"}}, true);
    EXPECT_EQ(run.chart(), chartText({"#BPM01 120.00", "#BPM02 150.00", "#BPM03 085.71", "#BPM04 200.00",
                                      "#BPM05 060.00", "#BPM06 100.00"},
                                     {}, body));
}

TEST(ChartWriter, BpmPatternRoundsTiesToEven) {
    MIDIREAD state;
    state.TicksPerMeasure = 1920;
    state.BmsName = "x.bms";
    // 1250 BPM is 48000 microseconds; 90 BPM 666667 rounds to 090.00.
    state.TempoList = {{48000, 0}, {666667, 0}, {400000, 0}};
    const std::string text = buildChartText(state, ChartBody{}, PlayerHeaders{});
    EXPECT_NE(text.find("#BPM01 1250.00\r\n#BPM02 090.00\r\n#BPM03 150.00\r\n"), std::string::npos) << text;
}

TEST(ChartWriter, ExactBpmsKeepTenMinutesWithinAMillisecond) {
    // 119.0469 BPM is 504003 microseconds a beat; a note on every beat for ten minutes.
    constexpr uint32_t kMicros = 504003;
    constexpr int kBeats = 1190;
    std::vector<TrackBuilder> tracks(2);
    tracks[0].tempo(0, kMicros).end();
    for (int beat = 0; beat < kBeats; ++beat) tracks[1].noteOn(beat == 0 ? 0 : 240, 60, 100).noteOff(240, 60);
    tracks[1].end();
    const double lastNoteSeconds = (kBeats - 1) * kMicros / 1e6;  // as the MIDI plays it
    struct Case {
        bool isExact;
        std::string definition;
        std::string header;
        double largestDriftMs;  // of the last note against the MIDI
    };
    for (const Case& c : {Case{false, "#BPM01 119.05\r\n", "#BPM 119.05\r\n", 20},
                          Case{true, "#BPM01 119.04691\r\n", "#BPM 119.04691\r\n", 1}}) {
        ChartOptions options;
        options.hasExactBpm = c.isExact;
        options.headers.isEnabled = true;
        ChartRun run(midiFile(tracks, 480));
        ASSERT_EQ(run.convert(2, Variant::Standard, options), ConversionOutcome::Converted);
        const std::string chart = run.chart();
        EXPECT_NE(chart.find(c.definition), std::string::npos) << c.definition;
        EXPECT_NE(chart.find(c.header), std::string::npos) << c.header;
        const BmsChart read = readBmsChart(chart);
        double last = 0;
        for (const BmsObject& object : read.objects) last = std::max(last, object.seconds);
        const double driftMs = std::fabs(last - lastNoteSeconds) * 1000;
        EXPECT_LT(driftMs, c.largestDriftMs) << c.definition;
        if (!c.isExact) {
            EXPECT_GT(driftMs, 10);  // what two decimals cost over ten minutes
        }
    }
    EXPECT_EQ(formatExactBpm(500000), "120.00");
    EXPECT_EQ(formatExactBpm(700000), "085.714286");
    EXPECT_EQ(formatExactBpm(48000), "1250.00");
}

TEST(ChartWriter, ExistingChartIsReplacedNotAppended) {
    ChartRun run(exampleFile());
    writeFile(run.chartPath(), Bytes(100000, 'x'));
    ASSERT_EQ(run.convert(2), ConversionOutcome::Converted);
    EXPECT_EQ(run.chart().substr(0, 12), "#LNTYPE 01\r\n");
    EXPECT_EQ(run.chart().find('x'), std::string::npos);
}

TEST(ChartWriter, PlayerHeadersOnlyWhenAsked) {
    struct Case {
        std::vector<uint32_t> tempoTicks;
        PlayerHeaders headers;
        std::string expectedHeader;
    };
    const std::vector<Case> cases = {
        {{0}, {true, "", "", ""}, "#PLAYER 1\r\n#TITLE song\r\n#BPM 120.00\r\n"},
        {{}, {true, "My Title", "Me", ""}, "#PLAYER 1\r\n#TITLE My Title\r\n#ARTIST Me\r\n#BPM 120.00\r\n"},
        // The tempo in force at tick 0 is the last one read there; a later one does not count.
        {{0, 0, 480}, {true, "", "a\r\nb", ""}, "#PLAYER 1\r\n#TITLE song\r\n#ARTIST a  b\r\n#BPM 85.71\r\n"},
        {{480}, {true, "", "", ""}, "#PLAYER 1\r\n#TITLE song\r\n#BPM 120.00\r\n"},
        // A tempo a tick or two after 0 still lies in the first slot, where the chart places it.
        {{0, 2}, {true, "", "", ""}, "#PLAYER 1\r\n#TITLE song\r\n#BPM 85.71\r\n"},
        {{1, 9}, {true, "", "", ""}, "#PLAYER 1\r\n#TITLE song\r\n#BPM 85.71\r\n"},
        {{0, 10}, {true, "", "", ""}, "#PLAYER 1\r\n#TITLE song\r\n#BPM 120.00\r\n"},
        {{0}, {false, "ignored", "ignored", "ignored.ogg"}, ""},
        // A text that is empty once on one line gives no line at all.
        {{0}, {true, "\t", " \r\n", ""}, "#PLAYER 1\r\n#TITLE song\r\n#BPM 120.00\r\n"},
        // The preview clip players show comes last, after the tempo.
        {{0},
         {true, "", "", "preview.ogg"},
         "#PLAYER 1\r\n#TITLE song\r\n#BPM 120.00\r\n#PREVIEW preview.ogg\r\n"},
    };
    for (const auto& c : cases) {
        std::vector<TrackBuilder> tracks(2);
        const uint32_t micros[] = {500000, 700000, 400000};
        uint32_t previous = 0;
        for (size_t i = 0; i < c.tempoTicks.size(); ++i) {
            tracks[0].tempo(c.tempoTicks[i] - previous, micros[i]);
            previous = c.tempoTicks[i];
        }
        tracks[0].end();
        tracks[1].noteOn(0, 60, 100).noteOff(480, 60).end();
        ChartRun run(midiFile(tracks, 480));
        ASSERT_EQ(run.convert(2, Variant::Standard, ChartOptions{c.headers}), ConversionOutcome::Converted);
        const std::string chart = run.chart();
        EXPECT_EQ(chart.substr(0, 12 + c.expectedHeader.size() + 4),
                  "#LNTYPE 01\r\n" + c.expectedHeader + "\r\n\r\n")
            << c.expectedHeader;
        // Everything after the header lines is what the chart holds without them.
        ChartRun plain(midiFile(tracks, 480));
        ASSERT_EQ(plain.convert(2), ConversionOutcome::Converted);
        EXPECT_EQ(chart.substr(12 + c.expectedHeader.size()), plain.chart().substr(12));
    }
}

TEST(ChartWriter, BothSidesSayPlayerThreeWithOrWithoutHeaders) {
    struct Case {
        KeyLayoutId layout;
        bool hasHeaders;
        std::string playerLines;  // every #PLAYER line of the chart
    };
    const std::vector<Case> cases = {
        {KeyLayoutId::FourteenKeys, false, "#PLAYER 3\r\n"},
        {KeyLayoutId::FourteenKeys, true, "#PLAYER 3\r\n"},
        {KeyLayoutId::SevenKeys, false, ""},
        {KeyLayoutId::SevenKeys, true, "#PLAYER 1\r\n"},
    };
    for (const Case& c : cases) {
        ChartOptions options;
        options.layout = c.layout;
        options.headers.isEnabled = c.hasHeaders;
        ChartRun run(exampleFile());
        ASSERT_EQ(run.convert(2, Variant::Standard, options), ConversionOutcome::Converted);
        const std::string chart = run.chart();
        std::string playerLines;
        for (size_t at = chart.find("#PLAYER"); at != std::string::npos; at = chart.find("#PLAYER", at + 1))
            playerLines += chart.substr(at, chart.find("\r\n", at) + 2 - at);
        EXPECT_EQ(playerLines, c.playerLines) << static_cast<int>(c.layout) << c.hasHeaders;
        // The line comes right after the chart's first line, before any definition.
        if (!c.playerLines.empty()) {
            EXPECT_EQ(chart.find("#PLAYER"), chart.find("\r\n") + 2);
        }
    }
}

TEST(ChartWriter, MeasureOneThousandHasFourDigitsAndAWarning) {
    std::vector<TrackBuilder> tracks(1);
    tracks[0].noteOn(1000 * 1920, 60, 100).noteOff(480, 60).end();
    ChartRun run(midiFile(tracks, 480));
    ASSERT_EQ(run.convert(1), ConversionOutcome::Converted);
    // The flush of the empty measure 0 writes nothing; the final group is measure 1000.
    EXPECT_EQ(run.chart(), chartText({}, {"#WAV01 A60-48-100.OGG"}, keyGroup("1000", {{"14", {{0, "01"}}}})));
    ASSERT_EQ(run.ops.messages().size(), 1u);
    EXPECT_NE(run.ops.messages()[0].find("第1000小节"), std::string::npos) << run.ops.messages()[0];
    EXPECT_TRUE(std::filesystem::exists(run.state.OutputFolder / "K-Midi.mid"));
}

TEST(ChartWriter, ZeroTempoGetsNoBpmAndIsNamedInTheWarning) {
    std::vector<TrackBuilder> tracks(2);
    tracks[0].tempo(0, 0).tempo(480, 500000).end();
    tracks[1].end();
    ChartRun run(midiFile(tracks, 480));
    ASSERT_EQ(run.convert(2), ConversionOutcome::Converted);
    EXPECT_EQ(run.chart(), chartText({"#BPM02 120.00"}, {},
                                     keyGroup("000") + channelLine("000", "08", {{48, "02"}}, true)));
    ASSERT_EQ(run.ops.messages().size(), 1u);
    EXPECT_NE(run.ops.messages()[0].find("速度为0"), std::string::npos);
}

TEST(ChartWriter, EveryTempoChangeIsKeptAndCodesAreSharedPastZZ) {
    // micros(i) gives the tempo of change i; every change is 10 ticks after the one before.
    auto tempoFile = [](int count, const std::function<uint32_t(int)>& micros) {
        std::vector<TrackBuilder> tracks(2);
        for (int i = 0; i < count; ++i) tracks[0].tempo(i == 0 ? 0 : 10, micros(i));
        tracks[0].end();
        tracks[1].end();
        return midiFile(tracks, 480);
    };
    auto lines = [](const std::string& chart, const std::string& start) {
        size_t count = 0;
        for (size_t at = 0; (at = chart.find("\r\n" + start, at)) != std::string::npos; ++at) ++count;
        return count;
    };
    // Up to ZZ each change keeps its own code, past the 1000 the list once held.
    ChartRun ownCodes(tempoFile(1200, [](int i) { return static_cast<uint32_t>(400000 + i % 2); }));
    ASSERT_EQ(ownCodes.convert(2), ConversionOutcome::Converted);
    EXPECT_EQ(lines(ownCodes.chart(), "#BPM"), 1200u);
    EXPECT_EQ(lines(ownCodes.chart(), "#"), 1200u + 1200u + 7u);
    EXPECT_NE(ownCodes.chart().find("#BPMXC 150.00\r\n"), std::string::npos);  // 1200

    // 1500 changes of three BPM texts: three codes, every change still on channel 08.
    const uint32_t three[] = {500000, 400000, 400001};  // the last two are both 150.00
    ChartRun shared(tempoFile(1500, [&](int i) { return i % 4 == 3 ? 600000 : three[i % 3]; }));
    ASSERT_EQ(shared.convert(2), ConversionOutcome::Converted);
    EXPECT_EQ(lines(shared.chart(), "#BPM"), 3u);
    EXPECT_NE(shared.chart().find("#BPM01 120.00\r\n#BPM02 150.00\r\n#BPM03 100.00\r\n"), std::string::npos);
    const auto objects = chartObjects(shared.chart());
    EXPECT_EQ(
        std::count_if(objects.begin(), objects.end(), [](const ChartObject& o) { return o.channel == "08"; }),
        1500);
    EXPECT_EQ(objects.back(), (ChartObject{"007", "08", 155, "03"}));  // change 1500, at tick 14990

    // More distinct BPM texts than codes: nothing is written.
    ChartRun tooMany(tempoFile(1296, [](int i) { return static_cast<uint32_t>(300000 + 100 * i); }));
    writeFile(tooMany.chartPath(), Bytes{'o', 'l', 'd'});
    EXPECT_EQ(tooMany.convert(2), ConversionOutcome::Refused);
    EXPECT_EQ(tooMany.chart(), "old");
    EXPECT_EQ(tooMany.outputFiles(), std::vector<std::string>{"song.bms"});
    ASSERT_EQ(tooMany.ops.messages().size(), 1u);
    EXPECT_NE(tooMany.ops.messages()[0].find("1296种不同的BPM"), std::string::npos)
        << tooMany.ops.messages()[0];
}

// A line takes the fewest slots that hold its objects where they lie; players read the object at
// slot / slot count of the measure, the same place in either line.
TEST(ChartWriter, SmallestGridKeepsEveryObjectWhereItLies) {
    struct GridCase {
        std::vector<std::pair<int, std::string>> objects;  // slot of 192, code
        std::string slots;                                 // as written
    };
    const std::vector<GridCase> cases = {
        {{}, "00"},
        {{{0, "01"}}, "01"},
        {{{0, "01"}, {96, "02"}}, "0102"},
        {{{48, "0Z"}}, "000Z0000"},
        {{{64, "01"}, {128, "02"}}, "000102"},
        {{{3, "01"}}, "00" + std::string("01") + std::string(124, '0')},
        {{{1, "01"}, {191, "02"}}, "0001" + std::string(376, '0') + "0002"},
    };
    for (const GridCase& c : cases) {
        const std::string full = channelLine("003", "11", c.objects);
        const std::string slots192 = full.substr(7, 384);
        std::string written;
        appendAtSmallestGrid(written, slots192);
        EXPECT_EQ(written, c.slots);
        const BmsChart read = readBmsChart("#00311:" + written + "\r\n");
        std::vector<std::pair<double, std::string>> places;
        for (const BmsObject& object : read.objects)
            places.emplace_back(object.measureFraction(), object.code);
        std::vector<std::pair<double, std::string>> expected;
        for (const auto& [slot, code] : c.objects) expected.emplace_back(slot / 192.0, code);
        EXPECT_EQ(places, expected) << c.slots;
    }
}

TEST(ChartWriter, BodyAtSmallestGridChangesOnlyLinesOf192Slots) {
    const std::string body = channelLine("001", "01", {{96, "01"}}) + "#00201:0001\r\n" +
                             channelLine("002", "11", {{1, "02"}}, true);
    const std::string expected =
        "#00101:0001\r\n#00201:0001\r\n" + channelLine("002", "11", {{1, "02"}}, true);
    EXPECT_EQ(atSmallestGrid(body), expected);
    EXPECT_EQ(shiftMeasures(atSmallestGrid(body), 1),
              "#00201:0001\r\n#00301:0001\r\n" + channelLine("003", "11", {{1, "02"}}, true));
}

namespace {

// The lines are kept as objects and their text made as it is written: the text is what the lines
// said, its length is known without making it, and moved lines read as the moved text.
TEST(ChartWriter, BodyLinesWriteTheTextTheySay) {
    ChartBody body;
    LaneBuffer keys;
    keys.setSlot(1, "0A");
    keys.setSlot(191, "ZZ");
    body.appendLine(3, "11", keys, false);
    body.appendLine(3, "11", keys, true, true);
    body.appendLine(999, "01", LaneBuffer{}, true);
    body.appendObjects(1000, "01", {{96, {'0', '1'}}, {0, {'0', '2'}}}, false);
    const std::string expected = channelLine("003", "11", {{1, "0A"}, {191, "ZZ"}}) +
                                 channelLine("003", "11", {{1, "0A"}, {191, "ZZ"}}, true) +
                                 channelLine("999", "01", {}, true) + "#100001:0201\r\n";
    EXPECT_EQ(body.text(), expected);
    EXPECT_EQ(body.bytes(), static_cast<int64_t>(expected.size()));
    EXPECT_EQ(body.largestMeasure, 1000);
    // Pieces of a long body each fit the one buffer and join to the same text.
    ChartBody longBody;
    for (int32_t measure = 0; measure < 2000; ++measure) longBody.appendLine(measure, "11", keys, true);
    std::string joined;
    size_t pieces = 0;
    longBody.write([&](std::string_view piece) {
        joined += piece;
        ++pieces;
    });
    EXPECT_GT(pieces, 1u);
    EXPECT_EQ(joined, longBody.text());
    EXPECT_EQ(longBody.bytes(), static_cast<int64_t>(joined.size()));
    body.moveMeasures(2);
    EXPECT_EQ(body.text(), shiftMeasures(expected, 2));
    EXPECT_EQ(body.bytes(), static_cast<int64_t>(shiftMeasures(expected, 2).size()));
    EXPECT_EQ(body.largestMeasure, 1002);
}

}  // namespace
