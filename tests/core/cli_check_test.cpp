// sorivanta-cli check on charts this program writes: clean once the keysounds are cut and the
// player headers written, and the exact list before; exit codes and the text form.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cli_test_runner.h"
#include "support/WavBuilder.h"

using namespace sorivanta::test;

namespace {

// A song in a temporary folder, with the paths its chart will have. Members are initialised in the
// order written, so dir must stay first and out before chart: each later path is built from an
// earlier one.
struct ConvertedSong {
    TempDir dir{"sorivanta-cli-check"};
    std::filesystem::path midi = dir.path() / "歌曲.mid";
    std::filesystem::path out = dir.path() / "out";
    std::filesystem::path chart = out / "歌曲.bms";

    // The two notes differ in pitch, length and velocity, so they become two keysounds. The out
    // folder is made here because convert refuses a folder that does not exist.
    ConvertedSong() {
        std::vector<TrackBuilder> tracks(2);
        tracks[0].tempo(0, 500000).end();
        tracks[1].noteOn(0, 60, 100).noteOff(480, 60).noteOn(0, 62, 90).noteOff(960, 62).end();
        writeFile(midi, midiFile(tracks, 480));
        std::filesystem::create_directories(out);
    }
    // Tracks are counted from 1 on the command line, so 2 is the track with the notes; the first
    // holds only the tempo.
    CliOutput convert(const std::vector<std::string>& extra) const {
        std::vector<std::string> arguments = {"convert", midi.string(), "2", "--out", out.string()};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return runCliWithArguments(arguments);
    }
};

}  // namespace

TEST(CliCheck, ChartWithHeadersAndCutKeysoundsIsClean) {
    ConvertedSong song;
    const WavFixtureFormat format;
    const auto wav = song.dir.path() / "render.wav";
    // Four seconds cover both keysounds: the second ends at 96 + 100 + 192 = 388 ticks of
    // K-Midi.mid, about 2 s at 120 BPM.
    const WavBytes file =
        canonicalWav(format, patternBytes(static_cast<size_t>(format.bytesPerSecond()) * 4));
    writeFile(wav, Bytes(file.begin(), file.end()));
    ASSERT_EQ(song.convert({"--headers", "--wav", wav.string()}).exitCode, 0);
    // The chart names .OGG files while the cut writes .wav; check accepts a file of the same name
    // with either extension.
    const CliOutput run = runCliWithArguments({"check", song.chart.string()});
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(run.out, "谱面 " + song.chart.string() + "：没有发现问题\n");
}

TEST(CliCheck, ChartOfTheDialogsWorkflowBeforeTheCut) {
    ConvertedSong song;
    ASSERT_EQ(song.convert({}).exitCode, 0);
    const CliOutput run = runCliWithArguments({"check", song.chart.string(), "--json"});
    // Exit code 1 means the chart was read and has faults; 2 is kept for a chart that could not be
    // read or a wrong command line.
    EXPECT_EQ(run.exitCode, 1);
    const auto json = nlohmann::json::parse(run.out);
    EXPECT_EQ(json["chart"], song.chart.string());
    EXPECT_EQ(json["clean"], false);
    std::vector<std::pair<std::string, nlohmann::json>> found;
    // Kept as a list, so the comparison below also fixes the number and order of the faults. A
    // header that is absent has no line, hence the JSON null.
    for (const auto& fault : json["faults"]) found.emplace_back(fault["rule"], fault["line"]);
    // No player headers without --headers; the #WAV lines are lines 7 and 8.
    const std::vector<std::pair<std::string, nlohmann::json>> expected = {{"missing-header", nullptr},
                                                                          {"missing-header", nullptr},
                                                                          {"missing-header", nullptr},
                                                                          {"missing-keysound", 7},
                                                                          {"missing-keysound", 8}};
    EXPECT_EQ(found, expected);
    // Index 3 is the first keysound fault, after the three header faults.
    EXPECT_EQ(json["faults"][3]["message"],
              "#WAV01 的K音文件 “A60-48-100.OGG” 不存在（也没有同名的 .wav 或 .ogg）");

    const CliOutput text = runCliWithArguments({"check", song.chart.string()});
    EXPECT_EQ(text.exitCode, 1);
    // Three headers and two keysounds make the 5.
    EXPECT_NE(text.out.find("：发现 5 个问题\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("\n  第8行 [missing-keysound] #WAV02 "), std::string::npos) << text.out;
}

TEST(CliCheck, UnreadableChartOrUsageExitsWithTwo) {
    TempDir dir;
    const CliOutput missing = runCliWithArguments({"check", (dir.path() / "无.bms").string()});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_TRUE(missing.out.empty());
    EXPECT_NE(missing.err.find("无法读取谱面文件 " + (dir.path() / "无.bms").string() + "："),
              std::string::npos);
    EXPECT_EQ(runCliWithArguments({"check", dir.path().string()}).exitCode, 2);  // a folder
    EXPECT_EQ(runCliWithArguments({"check"}).exitCode, 2);                       // no chart named
}
