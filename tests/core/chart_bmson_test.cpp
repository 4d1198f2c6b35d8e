// The bmson chart of a run, field by field against the BMS chart of the same run: the same
// keysounds at the same times, on the same lanes, with the same headers.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <tuple>

#include "chart/BmsChart.h"
#include "chart/BmsonWriter.h"
#include "chart_test_fixture.h"

namespace sorivanta::test {
namespace {

// A melody with long notes and a tempo change, and a chord track for the background.
Bytes bmsonSong() {
    TrackBuilder conductor;
    conductor.tempo(0, 500000).tempo(1920 * 2, 454545).end();
    TrackBuilder melody;
    melody.name(0, "Melody");
    const uint8_t pitches[] = {60, 62, 64, 65, 67, 69, 71, 72, 71, 69, 67, 65};
    for (size_t i = 0; i < 24; ++i) {
        const uint8_t p = pitches[i % 12];
        melody.noteOn(0, p, 100).noteOff(i % 4 == 0 ? 960 : 240, p);
    }
    melody.end();
    TrackBuilder chords;
    for (int bar = 0; bar < 6; ++bar) {
        for (uint8_t p : std::initializer_list<uint8_t>{48, 52, 55}) chords.noteOn(0, p, 80);
        chords.noteOff(1920, 48).noteOff(0, 52).noteOff(0, 55);
    }
    chords.end();
    return midiFile({conductor, melody, chords});
}

// Seconds at a pulse, at the bmson chart's own tempos.
double bmsonSeconds(const nlohmann::json& bmson, int64_t pulse) {
    const double resolution = bmson["info"]["resolution"].get<double>();
    double bpm = bmson["info"]["init_bpm"].get<double>();
    double seconds = 0;
    int64_t from = 0;
    for (const auto& event : bmson["bpm_events"]) {
        const auto y = event["y"].get<int64_t>();
        if (y >= pulse) break;
        seconds += static_cast<double>(y - from) / resolution * 60 / bpm;
        from = y;
        bpm = event["bpm"].get<double>();
    }
    return seconds + static_cast<double>(pulse - from) / resolution * 60 / bpm;
}

TEST(Bmson, HoldsTheBmsChartsKeysoundsTimesAndHeaders) {
    ChartOptions options;
    options.layout = KeyLayoutId::SevenKeysScratch;
    options.placement = PlacementId::Contour;
    options.headers.isEnabled = true;
    options.headers.artist = "某人 \"引号\"";
    options.headers.genre = "Piano";
    options.headers.rank = 3;
    options.backgroundTracks = {3};
    options.difficulties = 2;
    options.format = ChartFormat::Both;
    options.hasExactBpm = true;
    ChartRun run(bmsonSong());
    ASSERT_EQ(run.convert(2, Variant::LongNotes, options), ConversionOutcome::Converted)
        << run.ops.messages().front();
    ASSERT_EQ(run.state.bmsonNames, (std::vector<std::string>{"song [HYPER].bmson", "song.bmson"}));
    ASSERT_EQ(run.state.chartNames, (std::vector<std::string>{"song [HYPER].bms", "song.bms"}));
    for (size_t k = 0; k < 2; ++k) {
        SCOPED_TRACE(run.state.chartNames[k]);
        const BmsChart chart = readBmsChart(readText(run.state.OutputFolder / run.state.chartNames[k]));
        const auto bmson = nlohmann::json::parse(readText(run.state.OutputFolder / run.state.bmsonNames[k]));
        EXPECT_EQ(bmson["version"], "1.0.0");
        const auto& info = bmson["info"];
        EXPECT_EQ(info["title"], chart.header("TITLE")->value);
        EXPECT_EQ(info["artist"], "某人 \"引号\"");
        EXPECT_EQ(info["genre"], "Piano");
        EXPECT_EQ(info["mode_hint"], "beat-7k");
        EXPECT_EQ(info["chart_name"], chart.header("SUBTITLE")->value);
        EXPECT_EQ(info["level"], std::stoi(chart.header("PLAYLEVEL")->value));
        EXPECT_DOUBLE_EQ(info["init_bpm"].get<double>(), chart.startBpm);
        EXPECT_EQ(info["judge_rank"], 125);
        EXPECT_EQ(info["resolution"], kBmsonResolution);

        // Every sounding object of the BMS chart is one note of its file's channel, at its beat.
        using Note = std::tuple<std::string, int64_t, int64_t, int64_t>;  // file, x, y, l
        std::multiset<Note> fromBms;
        std::map<std::string, std::vector<const BmsObject*>> longNotes;
        std::map<int64_t, double> secondsOfPulse;
        int32_t lastMeasure = 0;
        for (const BmsObject& object : chart.objects) {
            lastMeasure = std::max(lastMeasure, object.measure);
            const auto y = std::llround(object.beat * kBmsonResolution);
            if (object.channel[0] == '5') {
                longNotes[object.channel].push_back(&object);
            } else if (object.channel == "01" || object.channel[0] == '1') {
                const int64_t x = object.channel == "01" ? 0 : bmsonLane(object.channel, "beat-7k");
                ASSERT_TRUE(object.channel == "01" || x > 0) << object.channel;
                fromBms.insert({chart.keysounds.at(object.value).text, x, y, 0});
                secondsOfPulse[y] = object.seconds;
            }
        }
        for (auto& [channel, objects] : longNotes) {
            // A start and an end in time order: an end in a later measure has a line of its own.
            std::stable_sort(objects.begin(), objects.end(),
                             [](const BmsObject* a, const BmsObject* b) { return a->beat < b->beat; });
            for (size_t i = 0; i + 1 < objects.size(); i += 2) {
                const auto y = std::llround(objects[i]->beat * kBmsonResolution);
                fromBms.insert({chart.keysounds.at(objects[i]->value).text, bmsonLane(channel, "beat-7k"), y,
                                std::llround(objects[i + 1]->beat * kBmsonResolution) - y});
                secondsOfPulse[y] = objects[i]->seconds;
            }
        }
        std::multiset<Note> fromBmson;
        std::set<std::string> names;
        for (const auto& channel : bmson["sound_channels"]) {
            const std::string name = channel["name"];
            EXPECT_TRUE(names.insert(name).second) << "one channel per file: " << name;
            for (const auto& note : channel["notes"]) {
                fromBmson.insert({name, note["x"].get<int64_t>(), note["y"].get<int64_t>(), note["l"].get<int64_t>()});
                EXPECT_EQ(note["c"], false);
            }
        }
        EXPECT_EQ(fromBmson, fromBms);
        std::set<std::string> files;
        for (const auto& [value, definition] : chart.keysounds) files.insert(definition.text);
        EXPECT_EQ(names, files);
        // The same seconds at the bmson chart's own tempos.
        for (const auto& [pulse, seconds] : secondsOfPulse) EXPECT_NEAR(bmsonSeconds(bmson, pulse), seconds, 1e-6);
        // Scratch, keys and background all present, long notes with their length.
        std::set<int64_t> lanes;
        for (const Note& note : fromBmson) lanes.insert(std::get<1>(note));
        EXPECT_TRUE(lanes.count(0));
        EXPECT_TRUE(std::any_of(fromBmson.begin(), fromBmson.end(), [](const Note& n) { return std::get<3>(n) > 0; }));
        // A bar line at every measure, the one after the last included; the tempo change as an event.
        ASSERT_EQ(bmson["lines"].size(), static_cast<size_t>(lastMeasure) + 2);
        EXPECT_EQ(bmson["lines"][1]["y"], 4 * kBmsonResolution);
        EXPECT_TRUE(std::any_of(bmson["bpm_events"].begin(), bmson["bpm_events"].end(), [](const nlohmann::json& e) {
            return e["y"] == 8 * kBmsonResolution && std::fabs(e["bpm"].get<double>() - 60000000.0 / 454545) < 1e-9;
        }));
        EXPECT_TRUE(bmson["stop_events"].empty());
    }
}

TEST(Bmson, ModesAndLanesOfEveryLayout) {
    const std::vector<std::tuple<KeyLayoutId, std::string, std::vector<int32_t>>> cases = {
        {KeyLayoutId::Parts, "beat-7k", {8, 1, 2, 3, 4, 5, 6}},
        {KeyLayoutId::SevenKeysScratch, "beat-7k", {8, 1, 2, 3, 4, 5, 6, 7}},
        {KeyLayoutId::FiveKeys, "beat-5k", {1, 2, 3, 4, 5}},
        {KeyLayoutId::NineKeys, "popn-9k", {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {KeyLayoutId::FourteenKeys, "beat-14k", {8, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15, 16}},
    };
    for (const auto& [id, mode, lanes] : cases) {
        const KeyLayout& layout = keyLayout(id);
        EXPECT_EQ(bmsonModeHint(layout), mode);
        for (int32_t lane = 0; lane < layout.laneCount; ++lane) {
            const KeyLane& keyLane = layout.lanes[static_cast<size_t>(lane)];
            EXPECT_EQ(bmsonLane(keyLane.keyChannel, mode), lanes[static_cast<size_t>(lane)]) << keyLane.keyChannel;
            EXPECT_EQ(bmsonLane(keyLane.longNoteChannel, mode), lanes[static_cast<size_t>(lane)]);
        }
    }
    EXPECT_EQ(bmsonLane("01", "beat-7k"), 0);
    EXPECT_EQ(bmsonNameFor("Song [HYPER].bms"), "Song [HYPER].bmson");
    EXPECT_EQ(bmsonNameFor("Song.pms"), "Song.bmson");
}

TEST(Bmson, AloneItIsTheChartTheRunNames) {
    ChartOptions options;
    options.format = ChartFormat::Bmson;
    ChartRun run(bmsonSong());
    ASSERT_EQ(run.convert(2, Variant::Standard, options), ConversionOutcome::Converted);
    EXPECT_EQ(run.state.BmsName, "song.bmson");
    EXPECT_FALSE(std::filesystem::exists(run.chartPath()));
    const auto bmson = nlohmann::json::parse(readText(run.state.OutputFolder / "song.bmson"));
    EXPECT_EQ(bmson["info"]["title"], "song");  // the header lines are off: the file's name
    EXPECT_EQ(bmson["sound_channels"].size(), run.state.KeysoundTable.size());
}

TEST(Bmson, ReadsBackAsTheBmsChartItWasMadeFrom) {
    ChartOptions options;
    options.layout = KeyLayoutId::FourteenKeys;
    options.placement = PlacementId::Contour;
    options.headers.isEnabled = true;
    options.backgroundTracks = {3};
    options.format = ChartFormat::Both;
    options.hasExactBpm = true;
    ChartRun run(bmsonSong());
    ASSERT_EQ(run.convert(2, Variant::LongNotes, options), ConversionOutcome::Converted);
    std::string message;
    const auto bms = readBmsChartFile(run.state.OutputFolder / "song.bms", message);
    const auto bmson = readBmsChartFile(run.state.OutputFolder / "song.bmson", message);
    ASSERT_TRUE(bms && bmson) << message;
    // What a player plays: each object's file, channel and second, the tempo at each second.
    auto played = [](const BmsChart& chart) {
        std::multiset<std::tuple<std::string, std::string, int64_t>> objects;
        for (const BmsObject& object : chart.objects) {
            const bool isSound = chart.keysounds.count(object.value) && object.channel != "08";
            const bool isTempo = object.channel == "08" && chart.tempos.count(object.value);
            const std::string what =
                isSound   ? chart.keysounds.at(object.value).text
                : isTempo ? std::to_string(std::llround(std::stod(chart.tempos.at(object.value).text) * 1e6))
                          : object.code;
            objects.insert({what, object.channel, std::llround(object.seconds * 1e6)});
        }
        return objects;
    };
    EXPECT_EQ(played(*bmson), played(*bms));
    EXPECT_EQ(bmson->header("PLAYER")->value, "3");
    EXPECT_EQ(bmson->header("TITLE")->value, bms->header("TITLE")->value);
    EXPECT_DOUBLE_EQ(bmson->startBpm, bms->startBpm);
    EXPECT_TRUE(bmson->warnings.empty()) << bmson->warnings.front().message;

    // A file named .bmson that holds no bmson chart says so.
    writeFile(run.state.OutputFolder / "bad.BMSON", Bytes{'{', '"', 'x'});
    EXPECT_FALSE(readBmsChartFile(run.state.OutputFolder / "bad.BMSON", message));
    EXPECT_NE(message.find("不是有效的 bmson 谱面"), std::string::npos) << message;
}

}  // namespace
}  // namespace sorivanta::test
