// The command line's conventions across its commands: exit codes (0 done, 1 the work failed or
// found faults, 2 the command line or the chart cannot be used) and typed JSON beside the display
// texts (numbers as numbers, tracks numbered from 1 as in the track table, null for silence).

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <nlohmann/json.hpp>

#include "cli_test_runner.h"
#include "support/WavBuilder.h"

using namespace sorivanta::test;
using nlohmann::json;

namespace {

// A conductor, a melody (track 2) and a bass (track 3), with the charts and keysounds that check
// and mix read.
struct Song {
    TempDir dir{"sorivanta-cli-conventions"};
    std::filesystem::path midi = dir.path() / "song.mid";
    std::filesystem::path out = dir.path() / "out";
    std::filesystem::path clean = dir.path() / "clean.bms";
    std::filesystem::path silent = dir.path() / "silent.bms";
    std::filesystem::path faulty = dir.path() / "faulty.bms";

    Song() {
        std::vector<TrackBuilder> tracks(3);
        tracks[0].tempo(0, 500000).end();
        tracks[1].noteOn(0, 60, 100).noteOff(480, 60).noteOn(0, 62, 90).noteOff(960, 62).end();
        tracks[2].program(0, 33).noteOn(0, 36, 80).noteOff(1920, 36).end();
        writeFile(midi, midiFile(tracks, 480));
        const WavFixtureFormat cd;
        writeFile(dir.path() / "tone.wav", canonicalWav(cd, frames(cd, 4410, 0.5)));
        writeFile(dir.path() / "quiet.wav", canonicalWav(cd, frames(cd, 4410, 0.0)));
        const std::string head = "#PLAYER 1\r\n#TITLE Song\r\n#BPM 120\r\n";
        writeText(clean, head + "#WAV01 tone.wav\r\n#00111:01\r\n");
        writeText(silent, head + "#WAV01 quiet.wav\r\n#00111:01\r\n");
        writeText(faulty, head + "#WAV01 missing.wav\r\n#00111:01\r\n");
    }
    static void writeText(const std::filesystem::path& path, const std::string& text) {
        writeFile(path, Bytes(text.begin(), text.end()));
    }
};

struct ConventionCase {
    const char* name;
    std::function<std::vector<std::string>(const Song&)> arguments;
    int exitCode;
    // Checks the JSON on stdout; none for commands without --json.
    std::function<void(const json&)> checkJson;
};

void PrintTo(const ConventionCase& c, std::ostream* os) {
    *os << c.name;
}

std::string text(const std::filesystem::path& path) {
    return path.string();
}

std::vector<ConventionCase> conventionCases() {
    return {
        {"TracksNumberedFromOne",
         [](const Song& s) { return std::vector<std::string>{"tracks", text(s.midi), "--json"}; }, 0,
         [](const json& out) {
             ASSERT_EQ(out["tracks"].size(), 3u);
             const int notes[] = {0, 2, 1};  // the note-ons each track of the file holds
             for (size_t t = 0; t < 3; ++t) {
                 EXPECT_TRUE(out["tracks"][t]["track"].is_number_integer());
                 EXPECT_EQ(out["tracks"][t]["track"], t + 1);
                 EXPECT_EQ(out["tracks"][t]["notes"], notes[t]);
                 EXPECT_TRUE(out["rows"][t][1].is_string());  // the display text stays
             }
             EXPECT_EQ(out["tracks"][2]["instrument"].get<std::string>().rfind("Electric Bass", 0), 0u)
                 << out["tracks"][2];
         }},
        {"EventTicksAsNumbers",
         [](const Song& s) { return std::vector<std::string>{"events", text(s.midi), "2", "--json"}; }, 0,
         [](const json& out) {
             ASSERT_EQ(out["delta_ticks"].size(), out["rows"].size());
             ASSERT_EQ(out["ticks"].size(), out["rows"].size());
             for (size_t i = 0; i < out["rows"].size(); ++i) {
                 EXPECT_TRUE(out["delta_ticks"][i].is_number_integer()) << i;
                 EXPECT_EQ(std::to_string(out["delta_ticks"][i].get<int64_t>()), out["rows"][i][0]) << i;
             }
             // The melody's last note ends 480 + 960 ticks after the track's start.
             EXPECT_EQ(out["ticks"].back(), 1440);
         }},
        {"EventsOfATrackTheFileLacks",
         [](const Song& s) { return std::vector<std::string>{"events", text(s.midi), "9"}; }, 1, nullptr},
        {"TracksOfAMissingFile",
         [](const Song& s) { return std::vector<std::string>{"tracks", text(s.dir.path() / "none.mid")}; }, 1,
         nullptr},
        {"KeysoundTracksNumberedFromOne",
         [](const Song& s) {
             return std::vector<std::string>{"convert", text(s.midi), "2", "--out", text(s.out),
                                             "--background", "3", "--json"};
         },
         0,
         [](const json& out) {
             std::set<int> tracks;
             for (const auto& keysound : out["keysounds"]) {
                 ASSERT_TRUE(keysound["track"].is_number_integer()) << keysound;
                 tracks.insert(keysound["track"].get<int>());
             }
             EXPECT_EQ(tracks, (std::set<int>{2, 3}));  // the played melody and the bass behind it
         }},
        {"MixLevelsAsNumbers",
         [](const Song& s) {
             return std::vector<std::string>{"mix", text(s.clean), "--out", text(s.dir.path() / "mix.wav"),
                                             "--json"};
         },
         0,
         [](const json& out) {
             EXPECT_TRUE(out["peak_dbfs"].is_number()) << out;
             EXPECT_LT(out["peak_dbfs"].get<double>(), 0.0);
             EXPECT_TRUE(out["loudness_lufs"].is_number()) << out;
             EXPECT_TRUE(out["objects_played"].is_number_integer());
         }},
        {"SilentMixKeepsItsLevelsAsNull",
         [](const Song& s) {
             return std::vector<std::string>{"mix", text(s.silent), "--out", text(s.dir.path() / "quiet-mix.wav"),
                                             "--json"};
         },
         0,
         [](const json& out) {
             ASSERT_TRUE(out.contains("peak_dbfs")) << out;
             EXPECT_TRUE(out["peak_dbfs"].is_null()) << out;
             ASSERT_TRUE(out.contains("loudness_lufs")) << out;
             EXPECT_TRUE(out["loudness_lufs"].is_null()) << out;
             EXPECT_EQ(out["objects_played"], 1);
         }},
        {"CheckClean", [](const Song& s) { return std::vector<std::string>{"check", text(s.clean), "--json"}; },
         0, [](const json& out) { EXPECT_EQ(out["clean"], true) << out; }},
        {"CheckFindsFaults",
         [](const Song& s) { return std::vector<std::string>{"check", text(s.faulty), "--json"}; }, 1,
         [](const json& out) {
             EXPECT_EQ(out["clean"], false);
             ASSERT_FALSE(out["faults"].empty());
             EXPECT_TRUE(out["faults"][0]["line"].is_number_integer()) << out;
         }},
        {"CheckOfAMissingChart",
         [](const Song& s) { return std::vector<std::string>{"check", text(s.dir.path() / "none.bms")}; }, 2,
         nullptr},
        {"UnknownCommand", [](const Song&) { return std::vector<std::string>{"frobnicate"}; }, 2, nullptr},
        {"NoCommand", [](const Song&) { return std::vector<std::string>{}; }, 2, nullptr},
        {"Version", [](const Song&) { return std::vector<std::string>{"--version"}; }, 0, nullptr},
    };
}

class CliConventions : public testing::TestWithParam<ConventionCase> {};

TEST_P(CliConventions, ExitCodeAndJsonTypes) {
    const ConventionCase& c = GetParam();
    const Song song;
    const CliOutput run = runCliWithArguments(c.arguments(song));
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    if (c.checkJson) {
        const json out = json::parse(run.out, nullptr, false);
        ASSERT_FALSE(out.is_discarded()) << run.out << run.err;
        c.checkJson(out);
    }
}

INSTANTIATE_TEST_SUITE_P(Commands, CliConventions, testing::ValuesIn(conventionCases()),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

}  // namespace
