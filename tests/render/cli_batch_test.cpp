// sorivanta-cli batch: a folder of MIDI files becomes a folder per song, one-step, resumable.

#include <gtest/gtest.h>

#include <csignal>
#include <nlohmann/json.hpp>
#include <thread>

#include "cli_test_runner.h"
#include "render/KeysoundRenderer.h"
#include "support/FileFingerprint.h"
#include "support/MidiBuilder.h"

using namespace sorivanta;
using namespace sorivanta::test;
namespace fs = std::filesystem;

namespace {

bool canRender() {
    return isRenderAvailable() && fs::exists(defaultSoundFontPath());
}

// A short song: a conductor track, then each track's notes (pitch, channel), an eighth apart.
Bytes shortSong(const std::vector<std::vector<std::pair<uint8_t, uint8_t>>>& tracks) {
    std::vector<TrackBuilder> built(1);
    built[0].tempo(0, 500000).end();
    for (const auto& notes : tracks) {
        TrackBuilder track;
        for (const auto& [pitch, channel] : notes)
            track.noteOn(0, pitch, 100, channel).noteOff(48, pitch, 0, channel);
        built.push_back(track.end());
    }
    return midiFile(built, 96);
}

// The rows of the summary table by song: its result column.
std::map<std::string, std::string> resultsOf(const std::string& table) {
    std::map<std::string, std::string> results;
    std::istringstream lines(table);
    for (std::string line; std::getline(lines, line);) {
        const size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        results[line.substr(0, tab)] = line.substr(tab + 1, line.find('\t', tab + 1) - tab - 1);
    }
    return results;
}

// Every song of a folder with its own folder, a broken file reported, a second run that skips
// what is finished, a song whose MIDI changed and settings that changed converted again.
TEST(CliBatch, EverySongGetsItsFolderAndAFinishedSongIsSkipped) {
    if (!canRender()) GTEST_SKIP() << "FluidSynth or the default SoundFont is missing";
    TempDir scratch("sorivanta-cli-batch");
    const fs::path library = scratch.path() / "曲库";
    const fs::path out = scratch.path() / "out";
    fs::create_directories(library / "sub");
    writeFile(library / "one.mid", shortSong({{{60, 0}, {62, 0}, {64, 0}, {65, 0}}}));
    // The drums have the most notes; the melody of three notes is the track that is played.
    writeFile(library / "sub" / "Two.MIDI", shortSong({{{36, 9}, {38, 9}, {36, 9}, {38, 9}, {42, 9}, {42, 9}},
                                                       {{67, 1}, {69, 1}, {71, 1}}}));
    writeFile(library / "broken.mid", Bytes{'M', 'T', 'h', 'd', 0, 0});
    writeFile(library / "notes.txt", Bytes{'h', 'i'});
    const std::vector<std::string> command = {"batch",      library.string(), "--out",
                                              out.string(), "--jobs",         "4"};

    std::vector<std::string> withJson = command;
    withJson.push_back("--json");
    const CliOutput first = runCliWithArguments(withJson);
    EXPECT_EQ(first.exitCode, 1) << first.err;
    EXPECT_NE(first.err.find("broken.mid"), std::string::npos) << first.err;
    const auto report = nlohmann::json::parse(first.out);
    ASSERT_EQ(report["songs"].size(), 3u) << first.out;
    EXPECT_EQ(report["converted"], 2);
    EXPECT_EQ(report["failed"], 1);
    // The three files side by side (the broken one too), the four threads shared among their
    // renders and no more.
    EXPECT_EQ(report["songs_at_once"], 3);
    EXPECT_EQ(report["songs_at_once"].get<int>() * report["workers_per_song"].get<int>() +
                  report["songs_with_one_more_worker"].get<int>(),
              4);
    struct Expected {
        const char* midi;
        const char* result;
        int track;
        int notes;
        fs::path chart;
    };
    const std::vector<Expected> expected = {
        {"broken.mid", "failed", 0, 0, {}},
        {"one.mid", "converted", 2, 4, out / "one" / "one.bms"},
        {"sub/Two.MIDI", "converted", 3, 3, out / "sub" / "Two" / "Two.bms"}};
    for (size_t i = 0; i < expected.size(); ++i) {
        const auto& song = report["songs"][i];
        const Expected& e = expected[i];
        SCOPED_TRACE(e.midi);
        EXPECT_EQ(song["midi"], e.midi);
        EXPECT_EQ(song["result"], e.result);
        if (e.chart.empty()) {
            EXPECT_TRUE(song["reason"].is_string());
            EXPECT_FALSE(fs::exists(out / "broken"));
            continue;
        }
        EXPECT_TRUE(song["track"].is_number_integer());
        EXPECT_EQ(song["track"], e.track);
        EXPECT_EQ(song["notes"], e.notes);
        EXPECT_TRUE(song["audio_seconds"].is_number());
        const CliOutput check = runCliWithArguments({"check", e.chart.string()});
        EXPECT_EQ(check.exitCode, 0) << check.out;
    }
    const auto oneFiles = folderFingerprint(out / "one");
    const auto oneChartTime = fs::last_write_time(out / "one" / "one.bms");

    // Nothing changed: both songs are skipped and keep their files; the broken one fails again.
    const CliOutput second = runCliWithArguments(command);
    EXPECT_EQ(second.exitCode, 1) << second.err;
    auto results = resultsOf(second.out);
    EXPECT_EQ(results["one.mid"], "已跳过") << second.out;
    EXPECT_EQ(results["sub/Two.MIDI"], "已跳过") << second.out;
    EXPECT_EQ(results["broken.mid"], "失败") << second.out;
    EXPECT_EQ(folderFingerprint(out / "one"), oneFiles);
    EXPECT_EQ(fs::last_write_time(out / "one" / "one.bms"), oneChartTime);

    // A MIDI file written after its song: that song alone is converted again; without the broken
    // file every song is done and the run exits 0.
    fs::remove(library / "broken.mid");
    fs::last_write_time(library / "one.mid",
                        fs::last_write_time(library / "one.mid") + std::chrono::seconds(5));
    const CliOutput third = runCliWithArguments(command);
    EXPECT_EQ(third.exitCode, 0) << third.err;
    results = resultsOf(third.out);
    EXPECT_EQ(results["one.mid"], "已转换") << third.out;
    EXPECT_EQ(results["sub/Two.MIDI"], "已跳过") << third.out;

    // Other settings make other charts: nothing is skipped.
    std::vector<std::string> otherLayout = command;
    otherLayout.insert(otherLayout.end(), {"--layout", "7k"});
    const CliOutput fourth = runCliWithArguments(otherLayout);
    EXPECT_EQ(fourth.exitCode, 0) << fourth.err;
    results = resultsOf(fourth.out);
    EXPECT_EQ(results["one.mid"], "已转换") << fourth.out;
    EXPECT_EQ(results["sub/Two.MIDI"], "已转换") << fourth.out;
}

// A command line that cannot be used is refused with exit 2 and a usage hint before anything is
// written.
TEST(CliBatch, AnUnusableCommandLineWritesNothing) {
    if (!canRender()) GTEST_SKIP() << "FluidSynth or the default SoundFont is missing";
    TempDir scratch("sorivanta-cli-batch-refused");
    const fs::path library = scratch.path() / "lib";
    fs::create_directories(library);
    writeFile(library / "one.mid", shortSong({{{60, 0}}}));
    const std::string out = (scratch.path() / "out").string();
    const std::string midiFile = (library / "one.mid").string();
    const std::vector<std::vector<std::string>> cases = {
        {"batch", library.string()},                                   // no --out
        {"batch", midiFile, "--out", out},                             // a file, no folder
        {"batch", library.string(), "--out", out, "--jobs", "0"},      // no thread at all
        {"batch", library.string(), "--out", out, "--gap", "-5"},      // a setting the dialog refuses
        {"batch", library.string(), "--out", out, "--track", "0"},     // tracks count from 1
        {"batch", library.string(), "--out", out, "--wav", midiFile},  // convert's own, not batch's
        {"batch", library.string(), "--out", out, "--keep-wav"},       // needs --ogg
    };
    for (const auto& arguments : cases) {
        SCOPED_TRACE(arguments.back());
        const CliOutput run = runCliWithArguments(arguments);
        EXPECT_EQ(run.exitCode, 2) << run.err;
        EXPECT_NE(run.err.find("sorivanta-cli batch --help"), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(out));
    }
}

// Ctrl+C in the middle: the songs finished stay finished, the others leave no file behind, and the
// run exits 130.
TEST(CliBatch, StoppedBySigintLeavesFinishedSongsAndNothingHalfWritten) {
    if (!canRender()) GTEST_SKIP() << "FluidSynth or the default SoundFont is missing";
    TempDir scratch("sorivanta-cli-batch-stop");
    const fs::path library = scratch.path() / "lib";
    const fs::path out = scratch.path() / "out";
    fs::create_directories(library);
    std::vector<std::pair<uint8_t, uint8_t>> notes;
    for (uint8_t pitch = 48; pitch < 84; ++pitch) notes.emplace_back(pitch, 0);
    const std::vector<std::string> names = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"};
    for (const std::string& name : names) writeFile(library / (name + ".mid"), shortSong({notes}));
    const pid_t pid = startCli({"batch", library.string(), "--out", out.string(), "--jobs", "1"},
                               scratch.path() / "stdout", scratch.path() / "stderr");
    ASSERT_GT(pid, 0);
    const fs::path firstMark = out / "a" / ".sorivanta-batch.json";
    for (int i = 0; i < 1200 && !fs::exists(firstMark); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(fs::exists(firstMark));
    kill(pid, SIGINT);
    EXPECT_EQ(waitForCli(pid), 130) << readText(scratch.path() / "stderr");
    const auto finished = nlohmann::json::parse(readText(firstMark));
    for (const auto& file : finished["files"])
        EXPECT_TRUE(fs::is_regular_file(out / "a" / file.get<std::string>()));
    int unfinished = 0;
    for (const std::string& name : names) {
        const fs::path folder = out / name;
        if (fs::exists(folder / ".sorivanta-batch.json")) continue;
        ++unfinished;
        // No file of an unfinished song, and no hidden folder of its run either.
        EXPECT_TRUE(!fs::exists(folder) || fs::is_empty(folder)) << name;
    }
    EXPECT_GT(unfinished, 0);
    EXPECT_NE(readText(scratch.path() / "stdout").find("停止时未完成"), std::string::npos);
}

}  // namespace
