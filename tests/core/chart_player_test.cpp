// What a player reads beyond the notes: the song's headers and their encoding, a lead-in before
// the first note, and a ladder of charts from easy to the full track.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

#include "chart/BmsChart.h"
#include "chart/ChartWriter.h"
#include "chart/DifficultyLadder.h"
#include "midi/SongTexts.h"
#include "platform/TextCodec.h"
#include "chart_test_fixture.h"
#include "support/ChartRules.h"

namespace sorivanta::test {
namespace {

// Appends a meta event at the tick of the event before it. The length is a variable-length
// quantity, so texts over 127 bytes work too, and the bytes go in unconverted, which lets a test
// store a name in GB18030.
TrackBuilder& meta(TrackBuilder& track, uint8_t type, const std::string& text) {
    track.delta(0).raw({0xFF, type}).raw(varLen(static_cast<uint32_t>(text.size())));
    return track.raw(Bytes(text.begin(), text.end()));
}

// A conductor track with the given name and copyright events, and one short melody.
Bytes namedSong(const std::string& name, const std::string& copyright) {
    // An empty argument leaves its event out altogether instead of writing one with no text. The
    // conductor is track 1, so the melody has to be converted as track 2.
    TrackBuilder conductor;
    if (!name.empty()) meta(conductor, 0x03, name);
    if (!copyright.empty()) meta(conductor, 0x02, copyright);
    conductor.tempo(0, 500000).end();
    TrackBuilder melody;
    melody.name(0, "Melody");
    for (uint8_t p : std::initializer_list<uint8_t>{60, 62, 64}) melody.noteOn(0, p, 100).noteOff(480, p);
    melody.end();
    return midiFile({conductor, melody});
}

// Keeps a missing header apart from an empty one: "(none)" means no such line was found, while ""
// means the line is there without a value.
std::string headerValue(const std::string& chart, const std::string& name) {
    const BmsChart read = readBmsChart(chart);
    const BmsHeader* header = read.header(name);
    return header == nullptr ? "(none)" : header->value;
}

TEST(PlayerHeaders, TitleAndArtistComeFromTheSongUnlessGiven) {
    struct Case {
        const char* label;
        std::string name, copyright;  // as the file holds them
        PlayerHeaders given;
        std::string title, artist, genre, rank;
    };
    PlayerHeaders plain;
    plain.isEnabled = true;
    PlayerHeaders chosen = plain;
    chosen.title = "Chosen";
    chosen.artist = "Someone";
    chosen.genre = "Piano";
    chosen.rank = 3;
    const std::string gbkName = "\xB8\xE8\xC7\xFA";  // "歌曲" in GB18030, as the track table decodes it
    const std::vector<Case> cases = {
        {"FromTheSong", "Night Song", "(c) Band", plain, "Night Song", "(c) Band", "(none)", "(none)"},
        {"FileNameWithoutName", "", "", plain, "song", "(none)", "(none)", "(none)"},
        {"DecodedLikeTheTable", gbkName, "", plain, "歌曲", "(none)", "(none)", "(none)"},
        {"GivenTextsWin", "Night Song", "(c) Band", chosen, "Chosen", "Someone", "Piano", "3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ChartRun run(namedSong(c.name, c.copyright));
        ASSERT_EQ(run.convert(2, Variant::Standard, ChartOptions{c.given}), ConversionOutcome::Converted);
        const std::string chart = run.chart();
        EXPECT_EQ(headerValue(chart, "TITLE"), c.title);
        EXPECT_EQ(headerValue(chart, "ARTIST"), c.artist);
        EXPECT_EQ(headerValue(chart, "GENRE"), c.genre);
        EXPECT_EQ(headerValue(chart, "RANK"), c.rank);
    }
}

TEST(PlayerHeaders, ShiftJisWritesJapaneseAndRefusesWhatItCannotHold) {
    ChartOptions options;
    options.headers.isEnabled = true;
    options.encoding = ChartEncoding::ShiftJis;
    options.headers.title = "夜の歌";
    ChartRun japanese(namedSong("", ""));
    ASSERT_EQ(japanese.convert(2, Variant::Standard, options), ConversionOutcome::Converted);
    EXPECT_NE(japanese.chart().find("#TITLE \x96\xE9\x82\xCC\x89\xCC\r\n"), std::string::npos);

    options.headers.title = "谱面";  // simplified Chinese: not in Shift_JIS
    ChartRun chinese(namedSong("", ""));
    EXPECT_EQ(chinese.convert(2, Variant::Standard, options), ConversionOutcome::Refused);
    ASSERT_EQ(chinese.ops.messages().size(), 1u);
    EXPECT_NE(chinese.ops.messages()[0].find("“谱”"), std::string::npos) << chinese.ops.messages()[0];
    EXPECT_FALSE(std::filesystem::exists(chinese.chartPath()));
}

TEST(PlayerHeaders, AutomaticEncodingFollowsWhatTheSongsTextIs) {
    struct Case {
        const char* label;
        std::string name, copyright;  // the bytes the MIDI file holds
        std::string title, artist;    // UTF-8, as the song's texts decode
        std::string titleLine;        // the bytes of the chart's #TITLE line
        bool hasByteOrderMark;
        std::string note;  // what the summary says of the title; empty for nothing
    };
    const std::string bom = "\xEF\xBB\xBF";
    const std::vector<Case> cases = {
        {"Ascii", "Night Song", "(c) Band", "Night Song", "(c) Band", "#TITLE Night Song\r\n", false, ""},
        {"JapaneseInShiftJis", "\x96\xE9\x82\xCC\x89\xCC", "", "夜の歌", "",
         "#TITLE \x96\xE9\x82\xCC\x89\xCC\r\n", false, ""},
        {"JapaneseInUtf8", "夜の歌", "", "夜の歌", "", "#TITLE \x96\xE9\x82\xCC\x89\xCC\r\n", false, ""},
        // GB18030 text whose characters Shift_JIS holds goes out as Shift_JIS.
        {"ChineseThatShiftJisHolds", "\xB8\xE8\xC7\xFA", "", "歌曲", "", "#TITLE \x89\xCC\x8B\xC8\r\n",
         false, ""},
        // Its bytes also read as four half-width katakana in Shift_JIS: the hanzi are likelier.
        {"ChineseBeyondShiftJis", "\xB7\xDC\xB6\xB7", "", "奋斗", "", "#TITLE 奋斗\r\n", true,
         "含 Shift_JIS 没有的字"},
        {"Latin1", "Sp\xE5r 1", "\xA9 2020 Band", "Spår 1", "© 2020 Band", "#TITLE Spår 1\r\n", true,
         "含 Shift_JIS 没有的字"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ChartOptions options;
        options.headers.isEnabled = true;
        options.encoding = ChartEncoding::Auto;
        ChartRun run(namedSong(c.name, c.copyright));
        const SongTexts texts = readSongTexts(run.state);
        EXPECT_EQ(texts.sequenceName, c.title);
        EXPECT_EQ(texts.copyright, c.artist);
        ASSERT_EQ(run.convert(2, Variant::Standard, options), ConversionOutcome::Converted);
        const std::string chart = run.chart();
        EXPECT_EQ(chart.rfind(bom, 0) == 0, c.hasByteOrderMark);
        EXPECT_NE(chart.find(c.titleLine), std::string::npos) << chart.substr(0, 80);
        // A player that reads code page 932 shows the title of every chart without the mark; one
        // that takes the mark first reads the rest as UTF-8.
        const ConvertedText asCp932 =
            convertText(headerValue(chart, "TITLE"), TextEncoding::Cp932, TextEncoding::Utf8);
        if (c.hasByteOrderMark) {
            EXPECT_EQ(headerValue(chart.substr(3), "TITLE"), c.title);
            EXPECT_NE(asCp932.bytes, c.title);
        } else {
            EXPECT_EQ(asCp932.bytes, c.title);
        }
        if (!c.artist.empty()) {
            EXPECT_EQ(headerValue(c.hasByteOrderMark ? chart.substr(3) : chart, "ARTIST"), c.artist);
        }
        const std::string summary = convertedSummary(run.state);
        if (c.note.empty()) {
            EXPECT_EQ(summary.find("标题"), std::string::npos) << summary;
        } else {
            EXPECT_NE(summary.find("标题 “" + c.title + "” " + c.note), std::string::npos) << summary;
        }
    }
    // The dialog's UTF-8 names a title that Shift_JIS would have shown.
    ChartOptions utf8;
    utf8.headers.isEnabled = true;
    ChartRun japanese(namedSong("夜の歌", ""));
    ASSERT_EQ(japanese.convert(2, Variant::Standard, utf8), ConversionOutcome::Converted);
    EXPECT_NE(japanese.chart().find("#TITLE 夜の歌\r\n"), std::string::npos);
    EXPECT_NE(convertedSummary(japanese.state).find("以 UTF-8 写出，只读 Shift_JIS 的播放器显示不了它"),
              std::string::npos);
}

// A track that spans measures with long notes, chords, runs and a tempo change, for the lead-in
// and the ladder.
Bytes busySong() {
    TrackBuilder conductor;
    // The second delta counts from tick 0, so the tempo goes from 120 to 150 BPM at tick 5760, the
    // start of measure 3.
    conductor.tempo(0, 500000).tempo(1920 * 3, 400000).end();
    TrackBuilder notes;
    uint32_t wait = 0;
    // wait is the delta owed to the next note-on. The first note of a chord spends it and the
    // others start at delta 0; likewise only the first note-off carries the length. The rest is
    // then left in wait for the next chord.
    auto chord = [&](std::vector<uint8_t> pitches, uint32_t length, uint32_t rest = 0) {
        for (uint8_t p : pitches) {
            notes.noteOn(wait, p, 100);
            wait = 0;
        }
        for (size_t i = 0; i < pitches.size(); ++i) notes.noteOff(i == 0 ? length : 0, pitches[i]);
        wait = rest;
    };
    // Each pass has 3 + 8 + 4 + 4 = 19 notes, 114 in all, and lasts 960 + 8 x 120 + 120 + 4 x 30 =
    // 2160 ticks. That is 240 more than a measure, so the pattern slides against the bar lines:
    // the fifth opening chord ends exactly on one (tick 9600) and the sixth sounds across one
    // (10800 to 11760).
    for (int bar = 0; bar < 6; ++bar) {
        chord({48, 55, 64}, 960);
        for (uint8_t p : std::initializer_list<uint8_t>{60, 62, 64, 65, 67, 69, 71, 72}) chord({p}, 60, 60);
        chord({53, 57, 60, 65}, 120);
        for (uint8_t p : std::initializer_list<uint8_t>{72, 71, 69, 67}) chord({p}, 30);
    }
    notes.end();
    return midiFile({conductor, notes});
}

TEST(LeadIn, MovesEveryLineLaterAndNothingElse) {
    for (Variant variant : {Variant::Standard, Variant::LongNotes}) {
        ChartRun plain(busySong());
        ASSERT_EQ(plain.convert(2, variant), ConversionOutcome::Converted);
        ChartOptions options;
        options.leadInMeasures = 2;
        ChartRun later(busySong());
        ASSERT_EQ(later.convert(2, variant, options), ConversionOutcome::Converted);
        std::vector<ChartObject> expected = chartObjects(plain.chart());
        for (ChartObject& object : expected) object.measure = formatMeasure(std::stoi(object.measure) + 2);
        EXPECT_EQ(chartObjects(later.chart()), expected);
        EXPECT_NE(later.chart().find("#00208:01"), std::string::npos);  // the first tempo moved too
        // Only measure numbers changed: the texts have the same length.
        EXPECT_EQ(later.chart().size(), plain.chart().size());
    }
}

// A song whose first tempo event comes in its second measure (90 BPM), or at tick 0 when asked,
// and a melody of quarter notes from tick 0.
Bytes lateTempoSong(bool tempoAtStart) {
    TrackBuilder conductor;
    if (tempoAtStart) conductor.tempo(0, 500000).tempo(1920, 666667);
    else conductor.tempo(1920, 666667);
    conductor.end();
    TrackBuilder melody;
    for (uint8_t pitch = 60; pitch < 68; ++pitch) melody.noteOn(0, pitch, 100).noteOff(480, pitch);
    melody.end();
    return midiFile({conductor, melody});
}

// Before its first tempo event a MIDI file plays at 120 BPM, and a chart without #BPM at the
// players' 130: a chart for players names the 120 itself; the dialog's own lanes keep the chart as
// the dialog always wrote it and say what players will play.
TEST(StartTempo, ASongWithoutATempoAtItsStartPlaysAtTheMidiDefault) {
    struct Case {
        const char* label;
        bool tempoAtStart;
        KeyLayoutId layout;
        bool headers;
        bool hasBpmLine;
        bool warns;
    };
    const std::vector<Case> cases = {
        {"LayoutWithoutHeaders", false, KeyLayoutId::SevenKeys, false, true, false},
        {"LayoutWithHeaders", false, KeyLayoutId::SevenKeys, true, true, false},
        {"DialogLanesKeepTheirBytes", false, KeyLayoutId::Parts, false, false, true},
        {"TempoAtTheStartNeedsNoLine", true, KeyLayoutId::SevenKeys, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ChartRun run(lateTempoSong(c.tempoAtStart));
        ChartOptions options;
        options.layout = c.layout;
        options.headers.isEnabled = c.headers;
        ASSERT_EQ(run.convert(2, Variant::Standard, options), ConversionOutcome::Converted);
        const std::string chart = run.chart();
        EXPECT_EQ(chart.find("#BPM 120.00\r\n") != std::string::npos, c.hasBpmLine);
        const std::vector<std::string>& messages = run.ops.messages();
        const bool warned = std::any_of(messages.begin(), messages.end(), [](const std::string& m) {
            return m.find("播放器会按 130 BPM 播放这一段") != std::string::npos;
        });
        EXPECT_EQ(warned, c.warns);
        if (!c.hasBpmLine && !c.tempoAtStart) continue;
        // Every note plays when the MIDI plays it: 0.5 s a quarter, 2/3 s from tick 1920 on.
        const BmsChart read = readBmsChart(chart);
        std::vector<double> seconds;
        for (const BmsObject& object : read.objects) {
            if (object.channel[0] == '1') seconds.push_back(object.seconds);
        }
        std::sort(seconds.begin(), seconds.end());
        ASSERT_EQ(seconds.size(), 8u);
        for (size_t i = 0; i < seconds.size(); ++i) {
            const double tick = 480.0 * static_cast<double>(i);
            const double midi = tick < 1920 ? tick / 480 * 0.5 : 2.0 + (tick - 1920) / 480 * 0.666667;
            EXPECT_NEAR(seconds[i], midi, 1e-3) << "note " << i;
        }
    }
}

// Keys pressed or held at each slot where a note starts, over the key and long-note channels.
int32_t largestKeysAtOnce(const std::string& chart) {
    std::map<int64_t, int32_t> starts;
    std::vector<std::pair<int64_t, int64_t>> holds;
    std::map<std::string, std::vector<int64_t>> longs;
    for (const BmsObject& object : readBmsChart(chart).objects) {
        const int64_t at = int64_t{object.measure} * 192 + slotIn192nds(object);
        if (object.channel[0] == '1' || object.channel[0] == '2') ++starts[at];
        if (object.channel[0] == '5' || object.channel[0] == '6') longs[object.channel].push_back(at);
    }
    for (auto& [channel, objects] : longs) {
        std::sort(objects.begin(), objects.end());
        for (size_t i = 0; i + 1 < objects.size(); i += 2) {
            ++starts[objects[i]];
            holds.push_back({objects[i], objects[i + 1]});
        }
    }
    int32_t largest = 0;
    for (const auto& [at, count] : starts) {
        int32_t held = 0;
        for (const auto& [from, to] : holds) held += from < at && at <= to ? 1 : 0;
        largest = std::max(largest, count + held);
    }
    return largest;
}

// Most notes that start within one whole second of the chart (a long note counts at its start).
int32_t busiestSecond(const std::string& chart) {
    std::map<int64_t, int32_t> inSecond;
    std::map<std::string, std::vector<std::pair<int64_t, double>>> longObjects;  // by channel: slot, seconds
    for (const BmsObject& object : readBmsChart(chart).objects) {
        if (object.channel[0] == '1' || object.channel[0] == '2')
            ++inSecond[static_cast<int64_t>(std::floor(object.seconds + 1e-6))];
        if (object.channel[0] == '5' || object.channel[0] == '6')
            longObjects[object.channel].push_back(
                {int64_t{object.measure} * 192 + slotIn192nds(object), object.seconds});
    }
    for (auto& [channel, objects] : longObjects) {
        std::sort(objects.begin(), objects.end());
        for (size_t i = 0; i < objects.size(); i += 2)
            ++inSecond[static_cast<int64_t>(std::floor(objects[i].second + 1e-6))];
    }
    int32_t busiest = 0;
    for (const auto& [second, count] : inSecond) busiest = std::max(busiest, count);
    return busiest;
}

// Key and long-note objects of a chart, by channel, measure and slot.
std::set<std::tuple<std::string, int32_t, int32_t, std::string>> playedObjects(const std::string& chart) {
    std::set<std::tuple<std::string, int32_t, int32_t, std::string>> objects;
    for (const BmsObject& object : readBmsChart(chart).objects) {
        if (object.channel != "01" && object.channel != "08")
            objects.insert({object.channel, object.measure, slotIn192nds(object), object.code});
    }
    return objects;
}

class LadderTest : public ::testing::TestWithParam<int32_t> {};

TEST_P(LadderTest, EachChartIsASubsetOfTheNextAndTheTopIsTheWholeTrack) {
    const int32_t count = GetParam();
    ChartOptions options;
    options.layout = KeyLayoutId::SevenKeys;
    options.placement = PlacementId::Contour;
    options.difficulties = count;
    ChartRun run(busySong());
    ASSERT_EQ(run.convert(2, Variant::LongNotes, options), ConversionOutcome::Converted);
    ASSERT_EQ(run.state.chartNames.size(), static_cast<size_t>(count));
    EXPECT_EQ(run.state.chartNames.back(), "song.bms");

    ChartOptions single = options;
    single.difficulties = 0;
    ChartRun whole(busySong());
    ASSERT_EQ(whole.convert(2, Variant::LongNotes, single), ConversionOutcome::Converted);
    const std::string wholeChart = whole.chart();
    const int32_t trackNotes = checkChartRules(wholeChart).noteObjects;

    const int32_t topDifficulty = count == 5 ? 5 : 4;
    int32_t previousLevel = 0;
    std::set<std::tuple<std::string, int32_t, int32_t, std::string>> previous;
    for (int32_t k = 0; k < count; ++k) {
        const std::string name = run.state.chartNames[static_cast<size_t>(k)];
        SCOPED_TRACE(name);
        const std::string chart = readText(run.state.OutputFolder / name);
        const ChartRuleReport rules = checkChartRules(chart);
        EXPECT_TRUE(rules.problems.empty()) << rules.problems.front();
        EXPECT_EQ(rules.noteObjects, trackNotes);  // every note plays, on a key or from channel 01
        const auto played = playedObjects(chart);
        EXPECT_TRUE(std::includes(played.begin(), played.end(), previous.begin(), previous.end()));
        const int32_t notes = static_cast<int32_t>(rules.noteObjects - rules.backgroundObjects);
        EXPECT_EQ(headerValue(chart, "DIFFICULTY"), std::to_string(topDifficulty - (count - 1 - k)));
        const int32_t level = std::stoi(headerValue(chart, "PLAYLEVEL"));
        EXPECT_GE(level, previousLevel);
        previousLevel = level;
        char total[32];
        std::snprintf(total, sizeof total, "%.2f", gaugeTotal(notes));
        EXPECT_EQ(headerValue(chart, "TOTAL"), total);
        if (k == 0 && count > 1) {
            EXPECT_LE(largestKeysAtOnce(chart), 2);
            EXPECT_LE(busiestSecond(chart), 4);
            EXPECT_LT(notes, trackNotes);
        }
        if (k == count - 1) {
            EXPECT_EQ(played, playedObjects(wholeChart));
        }
        previous = played;
    }
}

// With size 1 the first chart is also the top one; 5 is the size whose top difficulty is 5 instead
// of 4.
INSTANTIATE_TEST_SUITE_P(Sizes, LadderTest, ::testing::Values(1, 2, 3, 5));

TEST(Ladder, TotalAndLevelFollowTheirFormulas) {
    EXPECT_DOUBLE_EQ(gaugeTotal(0), 260);
    EXPECT_DOUBLE_EQ(gaugeTotal(300), 260);  // 7.605 x 300 / 9.5 = 240.2, below the floor
    EXPECT_NEAR(gaugeTotal(1000), 460.909, 0.001);
    EXPECT_NEAR(gaugeTotal(2000), 573.962, 0.001);
}

TEST(Ladder, LevelRisesWithDensityChordsAndJacksWithoutACeiling) {
    // Notes spread evenly: the busiest stretch is as dense as the whole.
    auto even = [](int32_t notes, double seconds) {
        LevelFeatures features;
        features.noteCount = notes;
        features.spanSeconds = seconds;
        features.busiestNotesPerSecond = notes / std::max(seconds, 1.0);
        return features;
    };
    LevelFeatures chords = even(420, 60);
    chords.chordShare = 0.5;
    LevelFeatures jacks = even(420, 60);
    jacks.jackShare = 0.5;
    LevelFeatures burst = even(420, 60);
    burst.busiestNotesPerSecond = 14;
    const std::vector<std::pair<LevelFeatures, int32_t>> cases = {
        {even(0, 60), 1},
        {even(120, 60), 4},  // 2 notes a second
        {even(119, 60), 3},
        {even(5, 0.2), 8},  // a span under a second counts as one
        {even(420, 60), 11},
        {chords, 12},  // 13 before the half pace past 12
        {jacks, 13},
        {burst, 14},
        {even(840, 60), 17},  // 22 before it
        {even(6000, 60), 81},
        {even(9000, 60), 99},  // at most the two digits of the line
    };
    for (const auto& [features, level] : cases) {
        EXPECT_EQ(estimatePlayLevel(features), level)
            << features.noteCount << " " << features.chordShare << " " << features.jackShare;
    }
}

// A minute of sixteenths at 150 BPM: a three-note chord on every beat and a figure with repeated
// notes between, ten notes a second and more.
Bytes denseSong() {
    TrackBuilder conductor;
    conductor.tempo(0, 400000).end();
    TrackBuilder notes;
    constexpr uint8_t kFigure[] = {0, 2, 4, 4, 7, 4, 2, 2};
    for (int i = 0; i < 600; ++i) {
        std::vector<uint8_t> pitches;
        if (i % 4 == 0) {
            pitches = {48, 55, 64};
        } else {
            pitches = {static_cast<uint8_t>(60 + kFigure[i % 8])};
        }
        for (uint8_t p : pitches) notes.noteOn(0, p, 100);
        for (size_t k = 0; k < pitches.size(); ++k) notes.noteOff(k == 0 ? 120 : 0, pitches[k]);
    }
    notes.end();
    return midiFile({conductor, notes});
}

TEST(Ladder, ADenseSongGetsStepsApartAndLevelsPastTwelve) {
    ChartOptions options;
    options.layout = KeyLayoutId::SevenKeys;
    options.placement = PlacementId::Contour;
    options.difficulties = 5;
    ChartRun run(denseSong());
    ASSERT_EQ(run.convert(2, Variant::Standard, options), ConversionOutcome::Converted);
    ASSERT_EQ(run.state.chartNames.size(), 5u);
    std::vector<int32_t> notes;
    std::vector<int32_t> levels;
    for (const std::string& name : run.state.chartNames) {
        const std::string chart = readText(run.state.OutputFolder / name);
        const ChartRuleReport rules = checkChartRules(chart);
        notes.push_back(static_cast<int32_t>(rules.noteObjects - rules.backgroundObjects));
        levels.push_back(std::stoi(headerValue(chart, "PLAYLEVEL")));
    }
    EXPECT_EQ(notes.back(), 600 + 150 * 2);  // the full chart: every note of the track
    for (size_t k = 0; k + 1 < notes.size(); ++k) {
        SCOPED_TRACE(run.state.chartNames[k]);
        EXPECT_LE(notes[k], 0.85 * notes[k + 1]);
        EXPECT_LT(levels[k], levels[k + 1]);
    }
    EXPECT_GT(levels.back(), 12);
    EXPECT_GT(levels[3], 12);  // ANOTHER too: the scale goes on where the notes do
}

}  // namespace
}  // namespace sorivanta::test
