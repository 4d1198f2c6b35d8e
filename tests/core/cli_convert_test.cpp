// sorivanta-cli convert: the JSON it prints, the options as dialog texts, refusals on stderr,
// and the cut of a rendered WAV.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <nlohmann/json.hpp>

#include "chart/StartSequence.h"
#include "cli_test_runner.h"
#include "midi/FolderLock.h"
#include "support/FileFingerprint.h"
#include "support/WavBuilder.h"

using namespace sorivanta::test;

namespace {

// The address sanitizer maps more address space than a memory limit leaves.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kIsAddressSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang answers through __has_feature, where GCC defines __SANITIZE_ADDRESS__. The inner #if
// stands on its own line because a preprocessor without __has_feature could not parse a call to
// it, even behind a defined() in the same condition.
constexpr bool kIsAddressSanitized = true;
#else
constexpr bool kIsAddressSanitized = false;
#endif
#else
constexpr bool kIsAddressSanitized = false;
#endif

// The song most tests here convert, in a folder of its own so that no test sees another's output.
// It has three notes but two keysounds, since the third note repeats the first in pitch, length
// and velocity.
struct Song {
    TempDir dir;
    std::filesystem::path midi;
    std::filesystem::path out;

    // At 480 ticks to the quarter the notes start at 0, 480 and 1440 and last one, two and one
    // quarters. The out folder has to exist before a run, as convert does not create it.
    Song() {
        std::vector<TrackBuilder> tracks(2);
        tracks[0].tempo(0, 500000).end();
        tracks[1]
            .noteOn(0, 60, 100)
            .noteOff(480, 60)
            .noteOn(0, 62, 90)
            .noteOff(960, 62)
            .noteOn(0, 60, 100)
            .noteOff(480, 60)
            .end();
        midi = dir.path() / "歌曲.mid";
        writeFile(midi, midiFile(tracks, 480));
        out = dir.path() / "out";
        std::filesystem::create_directories(out);
    }
    // Only builds the argument list, so a test can hand it to the plain runner or to the one with
    // a memory limit. The extra options come last, after the track number 2 and --out.
    std::vector<std::string> convert(std::vector<std::string> extra) const {
        std::vector<std::string> arguments = {"convert", midi.string(), "2", "--out", out.string()};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return arguments;
    }
};

}  // namespace

TEST(CliConvert, JsonDescribesTheChartKeysoundsAndCutTable) {
    Song song;
    const CliOutput run = runCliWithArguments(song.convert({"--json", "--prefix", "K", "--gap", "50"}));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto json = nlohmann::json::parse(run.out);
    EXPECT_EQ(json["chart"], (song.out / "歌曲.bms").string());
    EXPECT_EQ(json["kmidi"], (song.out / "K-Midi.mid").string());
    // Pitch, length and velocity tell keysounds apart, and start is the first note that uses one.
    // Lengths and starts are in ticks of the source file, so the repeat at tick 1440 adds no
    // entry.
    EXPECT_EQ(json["keysounds"], nlohmann::json::parse(R"([
        {"code": "01", "pitch": 60, "length": 480, "velocity": 100, "start": 0},
        {"code": "02", "pitch": 62, "length": 960, "velocity": 90, "start": 480}])"));
    // The cut table counts in ticks of K-Midi.mid, 96 to the quarter, and each length includes the
    // gap: 96 + 50 = 146 for the first, 192 + 50 = 242 for the second, which starts where the
    // first ends.
    EXPECT_EQ(json["cut_table"], nlohmann::json::parse(R"([
        {"pitch": 60, "start": 0, "length": 146}, {"pitch": 62, "start": 146, "length": 242}])"));
    EXPECT_TRUE(json["messages"].empty());
    // No recording was given, so the key is left out altogether rather than written as an empty
    // list.
    EXPECT_FALSE(json.contains("cuts"));
    const std::string chart = readText(song.out / "歌曲.bms");
    // A name is the prefix, pitch, length and velocity. Its length counts 48 to the quarter, so
    // 480 source ticks become 48 and 960 become 96.
    EXPECT_NE(chart.find("#WAV01 K60-48-100.OGG\r\n#WAV02 K62-96-90.OGG\r\n"), std::string::npos);
}

TEST(CliConvert, OptionsAreTheDialogsTexts) {
    struct Case {
        std::vector<std::string> options;
        std::string expectedInChart;
    };
    const std::vector<Case> cases = {
        {{"--first-code", "0Z"}, "#WAV10 A60-48-100.OGG"},
        {{"--long-notes"}, "#00058:"},
        {{"--long-notes", "--min-length", "200"}, "#00018:"},
        {{"--percussion"}, "#WAV01 A60-10-100.OGG\r\n#WAV02 A62-10-90.OGG\r\n\r\n"},
        {{"--headers", "--artist", "某人", "--encoding", "utf8"},
         "#LNTYPE 01\r\n#PLAYER 1\r\n#TITLE 歌曲\r\n#ARTIST 某人\r\n#BPM 120.00\r\n"},
        {{"--no-headers"}, "#LNTYPE 01\r\n\r\n\r\n#BPM01"},
        {{"--bpm", "90"}, "#BPM01 120.00"},
    };
    for (const auto& c : cases) {
        Song song;
        const CliOutput run = runCliWithArguments(song.convert(c.options));
        ASSERT_EQ(run.exitCode, 0) << c.options[0] << run.err;
        EXPECT_NE(readText(song.out / "歌曲.bms").find(c.expectedInChart), std::string::npos) << c.options[0];
        EXPECT_NE(run.out.find("2 个K音"), std::string::npos) << run.out;
    }
    // The custom BPM is the keysound MIDI's tempo: 90 BPM is 666667 microseconds, 0A 2C 2B.
    Song song;
    ASSERT_EQ(runCliWithArguments(song.convert({"--bpm", "90"})).exitCode, 0);
    EXPECT_NE(readText(song.out / "K-Midi.mid").find(std::string("\xFF\x51\x03\x0A\x2C\x2B", 6)),
              std::string::npos);
}

TEST(CliConvert, ChartsForPlayersTakeTheirOwnOptions) {
    struct Case {
        std::vector<std::string> options;
        std::string file;  // the chart file that holds the text
        std::string expectedInChart;
    };
    const std::vector<Case> cases = {
        {{"--layout", "9k"}, "歌曲.pms", "#00022:"},
        {{"--layout", "7k", "--placement", "pitch-mod"}, "歌曲.bms", "#00019:"},
        {{"--headers", "--genre", "Pop", "--rank", "1"}, "歌曲.bms", "#GENRE Pop\r\n#RANK 1\r\n"},
        {{"--lead-in", "2"}, "歌曲.bms", "#00208:01"},
        {{"--headers", "--encoding", "sjis"}, "歌曲.bms", "#TITLE \x89\xCC\x8B\xC8\r\n"},
        {{"--headers", "--encoding", "auto"}, "歌曲.bms", "#TITLE \x89\xCC\x8B\xC8\r\n"},
        {{"--headers", "--format", "both"}, "歌曲.bmson", "\"title\": \"歌曲\""},
        {{"--headers", "--format", "both"}, "歌曲.bms", "#TITLE \x89\xCC\x8B\xC8\r\n"},
        {{"--headers", "--title", "奋斗"}, "歌曲.bms", "\xEF\xBB\xBF#LNTYPE 01\r\n#PLAYER 1\r\n#TITLE 奋斗\r\n"},
        {{"--difficulties", "3"}, "歌曲 [NORMAL].bms", "#SUBTITLE NORMAL\r\n#DIFFICULTY 2\r\n"},
        {{"--difficulties", "3"}, "歌曲.bms", "#SUBTITLE ANOTHER\r\n#DIFFICULTY 4\r\n"},
    };
    for (const auto& c : cases) {
        Song song;
        std::vector<std::string> options = c.options;
        options.push_back("--json");
        const CliOutput run = runCliWithArguments(song.convert(options));
        ASSERT_EQ(run.exitCode, 0) << c.options[0] << run.err;
        EXPECT_NE(readText(song.out / c.file).find(c.expectedInChart), std::string::npos) << c.options[1];
        EXPECT_EQ(nlohmann::json::parse(run.out)["chart"],
                  (song.out / c.file.substr(0, 6)).string() +
                      (c.file.find(".pms") != std::string::npos ? ".pms" : ".bms"));
    }
    // The dialog's layout and placement, named, write the chart the dialog writes.
    Song named;
    Song plain;
    ASSERT_EQ(runCliWithArguments(named.convert({"--layout", "parts", "--placement", "pitch-mod"})).exitCode,
              0);
    ASSERT_EQ(runCliWithArguments(plain.convert({})).exitCode, 0);
    EXPECT_EQ(readText(named.out / "歌曲.bms"), readText(plain.out / "歌曲.bms"));
    Song song;
    const CliOutput wrong = runCliWithArguments(song.convert({"--layout", "8k"}));
    EXPECT_NE(wrong.exitCode, 0);
    EXPECT_FALSE(std::filesystem::exists(song.out / "歌曲.bms"));
}

#ifdef SORIVANTA_TEST_DEMO_MIDI
// On the demo melody the five charts' levels never fall and the full chart's is above the
// easiest one's.
TEST(CliConvert, DemoLadderLevelsRiseWithTheNotes) {
    TempDir out;
    const CliOutput run =
        runCliWithArguments({"convert", SORIVANTA_TEST_DEMO_MIDI, "2", "--out", out.path().string(),
                             "--layout", "7k", "--difficulties", "5", "--json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<int> levels;
    const auto json = nlohmann::json::parse(run.out);
    for (const auto& chart : json["charts"]) {
        const std::string text = readText(chart.get<std::string>());
        levels.push_back(std::stoi(text.substr(text.find("#PLAYLEVEL ") + 11)));
    }
    ASSERT_EQ(levels.size(), 5u);
    EXPECT_TRUE(std::is_sorted(levels.begin(), levels.end()));
    EXPECT_LT(levels.front(), levels.back());
}
#endif

TEST(CliConvert, SummarySaysHowManyNotesWentToTheBackground) {
    TempDir dir;
    TrackBuilder chord;  // nine notes at one slot: two find no lane
    for (uint8_t pitch = 60; pitch <= 68; ++pitch) chord.noteOn(0, pitch, 100);
    // Only the first note-off carries a delta, 240 ticks; the other eight follow at the same tick,
    // so all nine notes sound together and have the same length.
    for (uint8_t pitch = 60; pitch <= 68; ++pitch) chord.noteOff(pitch == 60 ? 240 : 0, pitch);
    const auto midi = dir.path() / "chord.mid";
    writeFile(midi, midiFile({chord.end()}, 480));
    const std::vector<std::string> arguments = {"convert", midi.string(), "1", "--out", dir.path().string()};
    const CliOutput text = runCliWithArguments(arguments);
    ASSERT_EQ(text.exitCode, 0) << text.err;
    // The notes without a lane still have keysounds: nine pitches make nine, and the two left over
    // play from channel 01.
    EXPECT_NE(text.out.find("9 个K音，2 个音符没有空闲的按键轨道，放在了背景声道01"), std::string::npos)
        << text.out;
    std::vector<std::string> withJson = arguments;
    withJson.push_back("--json");
    const CliOutput json = runCliWithArguments(withJson);
    ASSERT_EQ(json.exitCode, 0) << json.err;
    EXPECT_EQ(nlohmann::json::parse(json.out)["background_notes"], 2);
    // Without such notes the summary is as before.
    Song song;
    const CliOutput plain = runCliWithArguments(song.convert({}));
    EXPECT_EQ(plain.out.find("背景声道"), std::string::npos) << plain.out;
}

TEST(CliConvert, TempoDefinitionsAreAsExactAsTheMidis) {
    TempDir dir;
    std::vector<TrackBuilder> tracks(2);
    tracks[0].tempo(0, 504003).end();
    tracks[1].noteOn(0, 60, 100).noteOff(480, 60).end();
    const auto midi = dir.path() / "song.mid";
    writeFile(midi, midiFile(tracks, 480));
    const CliOutput run = runCliWithArguments({"convert", midi.string(), "2", "--out", dir.path().string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(readText(dir.path() / "song.bms").find("\r\n#BPM01 119.04691\r\n"), std::string::npos);
}

TEST(CliConvert, OutMakesAMissingFolderAndTakesItBackWhenNothingIsWritten) {
    Song song;
    const auto made = song.dir.path() / "新" / "谱面";
    const CliOutput converted =
        runCliWithArguments({"convert", song.midi.string(), "2", "--out", made.string() + "/"});
    ASSERT_EQ(converted.exitCode, 0) << converted.err;
    EXPECT_TRUE(std::filesystem::is_regular_file(made / "歌曲.bms"));
    EXPECT_TRUE(std::filesystem::is_regular_file(made / "K-Midi.mid"));

    // A refused run leaves no folder of its own behind, and the folders that were there stay.
    const auto refused = song.dir.path() / "旧" / "a" / "b";
    std::filesystem::create_directories(song.dir.path() / "旧");
    const CliOutput noTrack =
        runCliWithArguments({"convert", song.midi.string(), "3", "--out", refused.string()});
    EXPECT_EQ(noTrack.exitCode, 1);
    EXPECT_FALSE(std::filesystem::exists(song.dir.path() / "旧" / "a"));
    EXPECT_TRUE(std::filesystem::is_directory(song.dir.path() / "旧"));

    // A file where a folder would go: the message names the folder and the reason.
    writeFile(song.dir.path() / "file", Bytes{'x'});
    for (const auto& folder : {song.dir.path() / "file", song.dir.path() / "file" / "below"}) {
        const CliOutput blocked =
            runCliWithArguments({"convert", song.midi.string(), "2", "--out", folder.string()});
        EXPECT_EQ(blocked.exitCode, 1);
        EXPECT_EQ(blocked.err.rfind("无法创建输出目录 " + folder.string() + "：", 0), 0u) << blocked.err;
        EXPECT_EQ(blocked.out, "");
    }
}

TEST(CliConvert, RefusalsSayTheMessageAndTheirExitCode) {
    struct Case {
        std::vector<std::string> options;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"--first-code", "0"}, "输入有误：K列表开始位置须为两个字符，每个为 0-9 或 A-Z（00 到 ZZ）"},
        {{"--prefix", "a/b"},
         "输入有误：K音名不能含有 / \\ : * ? \" < > | 或控制字符（它是K音文件名的开头）"},
        {{"--gap", "-1"}, "输入有误：K音间空隙须为 0 到 9999999 之间的整数"},
        {{"--bpm", "0"}, "输入有误：自定义BPM须不小于 3.58 且小于 120000000"},
        {{"--bpm", "3.57"}, "输入有误：自定义BPM须不小于 3.58 且小于 120000000"},
        {{"--long-notes", "--min-length", "x"}, "输入有误：面条最小长度须为 0 到 2147483647 之间的数"},
    };
    // A setting that cannot be used is a command line that cannot be used: the window's message,
    // then how to ask for help.
    for (const auto& c : cases) {
        Song song;
        const CliOutput run = runCliWithArguments(song.convert(c.options));
        EXPECT_EQ(run.exitCode, 2) << c.options[0];
        EXPECT_EQ(
            run.err,
            c.message + "\n用法：sorivanta-cli convert …；运行 “sorivanta-cli convert --help” 查看全部选项\n")
            << c.options[0];
        EXPECT_TRUE(std::filesystem::is_empty(song.out)) << c.options[0];
    }
    Song song;
    const CliOutput noTrack =
        runCliWithArguments({"convert", song.midi.string(), "3", "--out", song.out.string()});
    EXPECT_EQ(noTrack.exitCode, 1);
    EXPECT_NE(noTrack.err.find("没有第3音轨"), std::string::npos);
    // Seven tracks announced, the chunk walk ends at the third: track 7 is no row of the table.
    std::vector<TrackBuilder> seven(7);
    for (auto& track : seven) track.noteOn(0, 60, 100).noteOff(480, 60).end();
    Bytes cut = midiFile(seven, 480);
    cut[14 + 2 * (8 + seven[0].bytes().size())] = 'X';
    writeFile(song.midi, cut);
    const CliOutput unlisted =
        runCliWithArguments({"convert", song.midi.string(), "7", "--out", song.out.string()});
    EXPECT_EQ(unlisted.exitCode, 1);
    EXPECT_NE(unlisted.err.find("没有第7音轨"), std::string::npos) << unlisted.err;
    EXPECT_TRUE(std::filesystem::is_empty(song.out));
    EXPECT_NE(runCliWithArguments({"convert", song.midi.string(), "2"}).exitCode, 0);  // --out is required
    // The help names value kinds and ranges in Chinese, as the rest of it.
    const CliOutput help = runCliWithArguments({"convert", "--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("--rank 整数 0 到 3"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("--encoding 文字 {auto,utf8,sjis}"), std::string::npos) << help.out;
    for (const char* english : {"INT", "FLOAT", "TEXT", " in ["})
        EXPECT_EQ(help.out.find(english), std::string::npos) << english << '\n' << help.out;
}

TEST(CliConvert, FileNamesTooLongAreRefusedBeforeAnythingIsWritten) {
    // The longest keysound name is the prefix and "60-48-100.wav": 242 characters of prefix give
    // 255 bytes, the most a file name holds; one more is refused, as are 245 and 300.
    const WavFixtureFormat format;
    // The fixed part, "60-48-100.wav", has 13 characters, so the four prefixes give names of 255,
    // 256, 258 and 313 bytes.
    for (const size_t length : {242u, 243u, 245u, 300u}) {
        Song song;
        const auto wav = song.dir.path() / "render.wav";
        const WavBytes file =
            canonicalWav(format, patternBytes(static_cast<size_t>(format.bytesPerSecond()) * 4));
        writeFile(wav, Bytes(file.begin(), file.end()));
        const std::string prefix(length, 'p');
        const CliOutput run = runCliWithArguments(song.convert({"--prefix", prefix, "--wav", wav.string()}));
        if (length == 242) {
            ASSERT_EQ(run.exitCode, 0) << run.err;
            EXPECT_TRUE(std::filesystem::exists(song.out / (prefix + "60-48-100.wav")));
            const auto files = std::distance(std::filesystem::directory_iterator(song.out), {});
            // An exact count, so a temporary file or a lock file left in the folder would fail it
            // too.
            EXPECT_EQ(files, 4);  // chart, K-Midi.mid, two keysounds
            continue;
        }
        EXPECT_EQ(run.exitCode, 1) << length;
        EXPECT_NE(run.err.find("K音文件名 “" + prefix + "60-48-100.wav” 有 " + std::to_string(length + 13) +
                               " 个字节"),
                  std::string::npos)
            << run.err;
        // The name is measured before the conversion writes, so the refusal leaves no chart whose
        // keysounds could not be cut.
        EXPECT_TRUE(std::filesystem::is_empty(song.out)) << length;
    }
}

// One song, one folder: a second song whose files would replace the first song's (its
// keysounds of the same names, K-Midi.mid) is refused before anything is written, and named;
// the folder it names instead takes it, and the first song converts again where it is.
TEST(CliConvert, ASecondSongNeverReplacesTheFirstSongsFiles) {
    Song song;
    const auto wav = song.dir.path() / "render.wav";
    const WavFixtureFormat format;
    const WavBytes recording =
        canonicalWav(format, patternBytes(static_cast<size_t>(format.bytesPerSecond()) * 4));
    writeFile(wav, Bytes(recording.begin(), recording.end()));
    ASSERT_EQ(runCliWithArguments(song.convert({"--wav", wav.string()})).exitCode, 0);
    // Another song of the same notes, so its keysounds have the first song's names.
    const auto other = song.dir.path() / "另一首.mid";
    std::filesystem::copy_file(song.midi, other);
    const auto before = folderFingerprint(song.out);
    ASSERT_EQ(before.size(), 4u);  // chart, K-Midi.mid, two keysounds
    for (const std::vector<std::string>& extra : {std::vector<std::string>{}, {"--wav", wav.string()}}) {
        std::vector<std::string> arguments = {"convert", other.string(), "2", "--out", song.out.string()};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        const CliOutput run = runCliWithArguments(arguments);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find("输出目录 " + song.out.string() +
                               " 中已有另一首歌的谱面 歌曲.bms；这次转换会替换它的 "
                               "A60-48-100.wav、A62-96-90.wav、K-Midi.mid，没有写入任何文件。"),
                  std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find("例如 " + (song.out / "另一首").string()), std::string::npos) << run.err;
        EXPECT_EQ(folderFingerprint(song.out), before);
    }
    const auto ownFolder = song.out / "另一首";
    std::filesystem::create_directory(ownFolder);
    EXPECT_EQ(runCliWithArguments({"convert", other.string(), "2", "--out", ownFolder.string()}).exitCode, 0);
    EXPECT_TRUE(std::filesystem::exists(ownFolder / "另一首.bms"));
    // The first song again, and its ladder, in its own folder: its own files, replaced as always.
    const CliOutput again = runCliWithArguments(song.convert({"--difficulties", "2"}));
    EXPECT_EQ(again.exitCode, 0) << again.err;
}

TEST(CliConvert, AFolderHeldByAnotherConversionIsRefused) {
    Song song;
    {
        // This test process holds the folder, as a conversion that is still running would.
        sorivanta::FolderLock other;
        std::error_code error;
        ASSERT_TRUE(other.acquire(song.out, error)) << error.message();
        // The command runs as a process of its own, so this shows the lock working between
        // processes and not just between two objects in one.
        const CliOutput run = runCliWithArguments(song.convert({}));
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err, "输出目录 " + song.out.string() +
                               " 正被另一个转换使用（它在写谱面、K-Midi.mid "
                               "或K音）。请等它结束后再试，或选择别的输出目录。\n");
        // The lock has to be taken before the first output file is opened, or this run could
        // overwrite the files of the one that holds the folder.
        EXPECT_FALSE(std::filesystem::exists(song.out / "歌曲.bms"));
        EXPECT_FALSE(std::filesystem::exists(song.out / "K-Midi.mid"));
    }
    // Once it lets go, the folder converts, and the lock file goes with the run.
    const CliOutput run = runCliWithArguments(song.convert({}));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(std::filesystem::exists(song.out / "歌曲.bms"));
    EXPECT_FALSE(std::filesystem::exists(song.out / sorivanta::kFolderLockName));
}

TEST(CliConvert, SignalsStopTheRunAndKeepWhatWasFinished) {
    // 1260 keysounds (every pitch 1 to 126 at 10 velocities, within the codes 01 to ZZ) and a
    // recording long enough for them at 8 kHz mono: the cut writes one file after another while
    // the signal comes.
    std::vector<TrackBuilder> tracks(2);
    tracks[0].tempo(0, 500000).end();
    // Each note ends before the next begins and no pair of pitch and velocity occurs twice, so
    // every note becomes a keysound. At 196 ticks each, 1260 of them take about 1286 s, well
    // within the 2100 s recorded.
    for (uint8_t velocity = 1; velocity <= 10; ++velocity) {
        for (uint8_t pitch = 1; pitch <= 126; ++pitch)
            tracks[1].noteOn(0, pitch, velocity).noteOff(480, pitch);
    }
    tracks[1].end();
    WavFixtureFormat format;
    format.channels = 1;
    format.sampleRate = 8000;
    format.bits = 8;
    // At 8 bits and one channel a sample is one byte, so 8000 bytes are one second.
    const WavBytes recording = canonicalWav(format, patternBytes(size_t{8000} * 2100));
    // The exit codes follow the shell's habit of 128 plus the signal number: 2 for SIGINT gives
    // 130, 15 for SIGTERM gives 143.
    for (const auto& [signal, exitCode] : {std::pair{SIGINT, 130}, {SIGTERM, 143}}) {
        // Each signal gets a new folder; keysounds from the round before would end the wait below
        // at once.
        TempDir dir("sorivanta-cli-signal");
        const auto midi = dir.path() / "many.mid";
        writeFile(midi, midiFile(tracks, 480));
        const auto wav = dir.path() / "render.wav";
        writeFile(wav, Bytes(recording.begin(), recording.end()));
        const auto out = dir.path() / "out";
        std::filesystem::create_directories(out);
        // Started without waiting for its end, so that the signal can arrive mid-run. The loop
        // below looks for the keysound of pitch 1 at velocity 1, the first to be cut, and gives up
        // after 20000 pauses of 200 microseconds, 4 s or somewhat more.
        const pid_t pid = startCli({"convert", midi.string(), "2", "--out", out.string(), "--wav",
                                    wav.string(), "--align", "first-note"},
                                   dir.path() / "stdout", dir.path() / "stderr");
        // This must stop the test before kill(): a pid of 0 or -1 would send the signal to a whole
        // group of processes, the test itself included.
        ASSERT_GT(pid, 0);
        // Once the first keysound is cut the chart is finished; the signal comes before the last cut.
        for (int i = 0; i < 20000 && !std::filesystem::exists(out / "A1-48-1.wav"); ++i) ::usleep(200);
        ::kill(pid, signal);
        EXPECT_EQ(waitForCli(pid), exitCode) << readText(dir.path() / "stderr");
        EXPECT_NE(readText(dir.path() / "stderr").find("收到停止信号"), std::string::npos);
        EXPECT_TRUE(readText(out / "many.bms").ends_with("\r\n\r\n")) << "the finished chart stays whole";
        EXPECT_TRUE(std::filesystem::exists(out / "K-Midi.mid"));
        size_t cuts = 0;
        for (const auto& entry : std::filesystem::directory_iterator(out)) {
            const std::string name = entry.path().filename().string();
            // A keysound being written when the signal comes must not remain as a temporary file,
            // and the folder lock has to be released on this way out as well.
            EXPECT_EQ(name.find(".tmp"), std::string::npos) << "left behind: " << name;
            EXPECT_NE(name, sorivanta::kFolderLockName);
            if (name.ends_with(".wav")) ++cuts;
        }
        // The wait above ended on a finished keysound, and stopping must not remove it.
        EXPECT_GE(cuts, 1u);
        EXPECT_LT(cuts, 2016u);
    }
}

// The command line under a limit of address space, in KiB.
CliOutput runWithMemoryLimit(const std::vector<std::string>& arguments, int limitKib) {
    // ulimit -v counts in KiB and binds the shell that runs it. With exec the command takes that
    // shell's place, so it keeps the limit and its exit code comes back unchanged.
    return runCliWithArguments(arguments, "ulimit -v " + std::to_string(limitKib) + "; exec ");
}

TEST(CliConvert, ConvertsInTheMemoryItNeedsAndReportsMemoryRunningOut) {
    if (kIsAddressSanitized) GTEST_SKIP() << "memory limits do not apply under the address sanitizer";
    // What the program and its libraries take: the least limit in which a small song converts.
    const Song small;
    // -1 stands for no limit found yet and keeps the loop running. Limits rise from 16 MiB to 1
    // GiB in steps of 4 MiB, so the result may lie up to one step above the true need.
    int baselineKib = -1;
    for (int kib = 16 * 1024; kib <= 1024 * 1024 && baselineKib < 0; kib += 4 * 1024) {
        if (runWithMemoryLimit(small.convert({}), kib).exitCode == 0) baselineKib = kib;
    }
    // Without a baseline the limits computed below would mean nothing.
    ASSERT_GT(baselineKib, 0);

    // One track of 30 MB: ten million controller changes and no note, so the chart is small.
    Bytes events = {0x00, 0xB0, 0x07, 0x64};
    events.reserve(30000010);
    // Three bytes an event: a delta of 0, the controller and its value. The status byte B0 stands
    // only in the first event and carries over, as MIDI running status allows. The total of
    // 30000004 bytes stays within the reserve above.
    for (int i = 0; i < 10000000; ++i) events.insert(events.end(), {0x00, 0x07, 0x64});
    std::vector<TrackBuilder> tracks(2);
    tracks[0].tempo(0, 500000).end();
    tracks[1].raw(events).end();
    Song song;
    writeFile(song.midi, midiFile(tracks, 480));
    events = {};
    // 80 MB more hold the file and the conversion; a reserve of four times the track did not fit.
    const CliOutput fits = runWithMemoryLimit(song.convert({}), baselineKib + 80 * 1024);
    ASSERT_EQ(fits.exitCode, 0) << fits.err;
    EXPECT_TRUE(std::filesystem::exists(song.out / "歌曲.bms"));
    // 8 MB more do not hold the file: the run says so and leaves the folder as it was.
    std::filesystem::remove_all(song.out);
    // Made again because convert needs the folder, and emptied first so that files of the
    // successful run cannot be taken for leftovers of the next.
    std::filesystem::create_directories(song.out);
    // Even with the step of the baseline search added, this margin is at most 12 MiB, far less
    // than the 30 MB file.
    const CliOutput starved = runWithMemoryLimit(song.convert({}), baselineKib + 8 * 1024);
    EXPECT_EQ(starved.exitCode, 1);
    EXPECT_EQ(starved.err, std::string(sorivanta::kOutOfMemoryMessage) + "\n");
    EXPECT_TRUE(std::filesystem::is_empty(song.out));
}

TEST(CliConvert, CommandLineErrorsAreExplainedWithAUsageHint) {
    Song song;
    const std::string midi = song.midi.string();
    const std::string out = song.out.string();
    struct Case {
        std::vector<std::string> arguments;
        std::string reason;
        std::string command;
    };
    const std::vector<Case> cases = {
        {{}, "缺少命令：tracks、events、convert、check", ""},
        {{"bogus"}, "没有 “bogus” 这个命令：可用 tracks、events、convert、check", ""},
        {{"convert"}, "缺少参数 MIDI", " convert"},
        {{"convert", midi, "x", "--out", out}, "参数 TRACK 的取值 “x” 不是有效的数", " convert"},
        {{"convert", midi, "2", "--out"}, "选项 --out 缺少取值", " convert"},
        {{"convert", midi, "2", "--out", out, "--align", "tick0"},
         "选项 --align 须与 --wav 一起使用",
         " convert"},
        {{"convert", midi, "2", "--out", out, "--render", "--wav", midi}, "不能一起使用", " convert"},
        {{"convert", midi, "2", "--out", out, "--render", "--format", "bmson"}, "请用 --format both", " convert"},
        {{"convert", midi, "2", "--out", out, "--wav", midi, "--align", "late"},
         "选项 --align 不能取值 “late”，可取 first-note、tick0、auto",
         " convert"},
        {{"convert", midi, "2", "--out", ""}, "选项 --out 不能为空", " convert"},
        {{"convert", midi, "2", "--out", out, "--rank", "5"},
         "选项 --rank 的取值 “5” 不在 0 到 3 之间",
         " convert"},
        {{"convert", midi, "2", "--out", out, "--render", "--tail-cap", "0"},
         "选项 --tail-cap 的取值 “0” 不在 0.01 到 60 之间",
         " convert"},
        // A floating-point option takes no nan and no infinity, whatever its range.
        {{"convert", midi, "2", "--out", out, "--render", "--tail-cap", "nan"},
         "选项 --tail-cap 的取值 “nan” 不在 0.01 到 60 之间",
         " convert"},
        {{"convert", midi, "2", "--out", out, "--render", "--tail-cap", "inf"},
         "选项 --tail-cap 的取值 “inf” 不在 0.01 到 60 之间",
         " convert"},
        {{"convert", midi, "2", "--out", out, "--render", "--loudness", "nan"},
         "选项 --loudness 的取值 “nan” 不在 -70 到 0 之间",
         " convert"},
        {{"convert", midi, "2", "--out", out, "--render", "--loudness", "-inf"},
         "选项 --loudness 的取值 “-inf” 不在 -70 到 0 之间",
         " convert"},
        {{"convert", midi, "2", "--out", out, "--render", "--program", "200"},
         "选项 --program 须为 0 到 127 的音色号，或 drums、drums:N（鼓组）",
         " convert"},
        {{"convert", midi, "2", "--out", out, "--background", "9"},
         "选项 --background 须为 all、none 或音轨号列表（如 3,5-7），音轨号在 1 到 2 之间",
         " convert"},
        {{"convert", midi, "2", "--out", out, "--ogg"},
         "选项 --ogg 须与 --render 或 --wav 一起使用",
         " convert"},
        {{"convert", midi, "2", "--out", out, "--keep-wav"},
         "选项 --keep-wav 须与 --ogg 一起使用",
         " convert"},
        {{"tracks", midi, "extra"}, "无法识别的参数：extra", " tracks"},
    };
    for (const auto& c : cases) {
        const CliOutput run = runCliWithArguments(c.arguments);
        EXPECT_EQ(run.exitCode, 2) << c.reason;
        EXPECT_EQ(run.err.rfind("命令行有误：", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("查看全部选项"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("sorivanta-cli" + c.command + " --help"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("Run with"), std::string::npos) << run.err;
    }
    EXPECT_TRUE(std::filesystem::is_empty(song.out));
}

TEST(CliConvert, CutsARenderedWav) {
    Song song;
    // A recording that starts at the first note: at 120 BPM keysound 1 lasts 96 + 100 ticks of
    // K-Midi.mid (about 1 s) and keysound 2 192 + 100 (about 1.5 s), within the 4 s recorded.
    const WavFixtureFormat format;
    const auto wav = song.dir.path() / "render.wav";
    const WavBytes sound = patternBytes(static_cast<size_t>(format.bytesPerSecond()) * 4);
    const WavBytes file = canonicalWav(format, sound);
    writeFile(wav, Bytes(file.begin(), file.end()));
    const CliOutput run =
        runCliWithArguments(song.convert({"--wav", wav.string(), "--align", "first-note", "--json"}));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto json = nlohmann::json::parse(run.out);
    // The files are listed in keysound order and end in .wav, although the chart names them with
    // .OGG.
    EXPECT_EQ(json["cuts"], nlohmann::json::parse(R"(["A60-48-100.wav", "A62-96-90.wav"])"));
    for (const auto& name : json["cuts"])
        EXPECT_TRUE(std::filesystem::exists(song.out / name.get<std::string>()));

    // Runs again into the same folder, this time without --align and with the text summary; files
    // from the first run do not stand in its way.
    const CliOutput summary = runCliWithArguments(song.convert({"--wav", wav.string()}));
    ASSERT_EQ(summary.exitCode, 0) << summary.err;
    EXPECT_NE(summary.out.find("已切割 2 个K音文件"), std::string::npos) << summary.out;

    // A file that exists but is no WAV is refused for its content, with 1 and not the 2 of a
    // command line error.
    const CliOutput notWav = runCliWithArguments(song.convert({"--wav", song.midi.string()}));
    EXPECT_EQ(notWav.exitCode, 1);
    EXPECT_FALSE(notWav.err.empty());
    EXPECT_NE(runCliWithArguments(song.convert({"--align", "tick0"})).exitCode, 0);  // --align needs --wav
}

TEST(CliConvert, RecordingShorterThanTheKeysoundsExitsWithTheCount) {
    Song song;
    // One second of sound from the first note: keysound 1 (96 ticks, 0.5 s) fits; keysound 2
    // starts 196 ticks (about 1.02 s) in, past the end.
    const WavFixtureFormat format;
    const auto wav = song.dir.path() / "short.wav";
    // bytesPerSecond() bytes of sound are exactly one second, the 1.00 in the message below.
    const WavBytes file = canonicalWav(format, patternBytes(static_cast<size_t>(format.bytesPerSecond())));
    writeFile(wav, Bytes(file.begin(), file.end()));
    const CliOutput run = runCliWithArguments(song.convert({"--wav", wav.string(), "--align", "first-note"}));
    // A partial cut counts as a failure, yet what was cut stays: the first keysound is on disk and
    // only the second is absent.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("共 2 个K音，其中 1 个位于录音结束（1.00 秒）之后"), std::string::npos) << run.err;
    EXPECT_TRUE(std::filesystem::exists(song.out / "A60-48-100.wav"));
    EXPECT_FALSE(std::filesystem::exists(song.out / "A62-96-90.wav"));
}

TEST(CliConvert, MergeChordsMakesABackgroundChordOneKeysoundAndSaysSo) {
    // Track 3: a C major chord of one length, its fifth softer, then a note alone.
    TempDir dir;
    std::vector<TrackBuilder> tracks(3);
    tracks[0].tempo(0, 500000).end();
    tracks[1].noteOn(0, 72, 100).noteOff(96, 72).end();
    tracks[2]
        .program(0, 48, 1)
        .noteOn(0, 60, 100, 1)
        .noteOn(0, 64, 100, 1)
        .noteOn(0, 67, 80, 1)
        .noteOff(96, 60, 64, 1)
        .noteOff(0, 64, 64, 1)
        .noteOff(0, 67, 64, 1)
        .noteOn(0, 62, 90, 1)
        .noteOff(96, 62, 64, 1)
        .end();
    const auto midi = dir.path() / "song.mid";
    writeFile(midi, midiFile(tracks, 96));
    for (const bool mergesChords : {false, true}) {
        const auto out = dir.path() / (mergesChords ? "chords" : "notes");
        std::vector<std::string> arguments = {"convert",    midi.string(),  "2", "--out",
                                              out.string(), "--background", "3"};
        if (mergesChords) arguments.emplace_back("--merge-chords");
        const CliOutput text = runCliWithArguments(arguments);
        ASSERT_EQ(text.exitCode, 0) << text.err;
        EXPECT_EQ(text.out.find("3 个音符合成 1 个和弦") != std::string::npos, mergesChords) << text.out;
        arguments.emplace_back("--json");
        const CliOutput run = runCliWithArguments(arguments);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const auto json = nlohmann::json::parse(run.out);
        EXPECT_EQ(json["background_track_notes"], 4);
        const std::string chart = readText(out / "song.bms");
        if (!mergesChords) {
            EXPECT_EQ(json["keysounds"].size(), 5u);
            EXPECT_FALSE(json.contains("background_chords"));
            EXPECT_EQ(chart.find('+'), std::string::npos);
            continue;
        }
        ASSERT_EQ(json["keysounds"].size(), 3u);
        EXPECT_EQ(json["background_chords"], nlohmann::json({{"objects", 1}, {"notes", 3}}));
        EXPECT_EQ(json["keysounds"][1]["chord"],
                  nlohmann::json::parse(R"([{"pitch":60,"velocity":100},{"pitch":64,"velocity":100},)"
                                        R"({"pitch":67,"velocity":80}])"));
        EXPECT_NE(chart.find(" A-t03-60+64+67-48-100+100+80.OGG\r\n"), std::string::npos) << chart;
        EXPECT_EQ(json["cut_table"].size(), 3u);
    }
}

TEST(CliConvert, BackgroundTracksAndTheCodeBase) {
    TempDir dir;
    std::vector<TrackBuilder> tracks(5);
    tracks[0].tempo(0, 500000).end();
    // The three tracks play the same note and differ only in channel and program. They still get
    // separate keysounds, which the count below relies on.
    for (uint8_t t = 1; t < 4; ++t)
        tracks[t].program(0, t * 10, t).noteOn(0, 60, 100, t).noteOff(96, 60, 64, t).end();
    tracks[4].end();  // no notes: "all" leaves it out
    const auto midi = dir.path() / "song.mid";
    writeFile(midi, midiFile(tracks, 96));
    const auto out = dir.path() / "out";
    std::filesystem::create_directories(out);
    struct Case {
        std::vector<std::string> options;
        bool isRefused;
        std::vector<int> background;
    };
    // Tracks are counted from 1 and track 2 is the one converted, so "all" leaves it out, and
    // "3-4,2" drops it from the list without an error. Track 6 is past the five in the file, "3-"
    // has no end, and 48 is not accepted as a base.
    const std::vector<Case> cases = {
        {{}, false, {}},
        {{"--background", "none"}, false, {}},
        {{"--background", "all"}, false, {3, 4}},
        {{"--background", "3-4,2"}, false, {3, 4}},
        {{"--background", "4", "--base", "62"}, false, {4}},
        {{"--background", "6"}, true, {}},
        {{"--background", "3-"}, true, {}},
        {{"--base", "48"}, true, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"convert", midi.string(), "2", "--out", out.string(), "--json"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const CliOutput run = runCliWithArguments(arguments);
        const std::string label = c.options.empty() ? "" : c.options.back();
        if (c.isRefused) {
            EXPECT_NE(run.exitCode, 0) << label;
            continue;
        }
        ASSERT_EQ(run.exitCode, 0) << label << run.err;
        const auto json = nlohmann::json::parse(run.out);
        EXPECT_EQ(json["background_tracks"], nlohmann::json(c.background)) << label;
        // One keysound for the converted track and one for each background track.
        EXPECT_EQ(json["keysounds"].size(), 1 + c.background.size()) << label;
        const bool isBase62 = std::find(c.options.begin(), c.options.end(), "62") != c.options.end();
        // Compared as a yes or no, so the header must also be absent from the charts that did not
        // ask for base 62. The folder is shared, which means each run has to replace the chart
        // before it.
        EXPECT_EQ(readText(out / "song.bms").find("#BASE 62\r\n") != std::string::npos, isBase62) << label;
    }
}
