// sorivanta-cli tracks: the JSON object, the text decoding at the edge, refused files.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cli_test_runner.h"
#include "support/MidiBuilder.h"
#include "midi/DisplayText.h"

using namespace sorivanta::test;

namespace {

// Runs the program's track listing on generated MIDI files and checks the JSON object, the
// tab-separated text and the messages for files that are refused or only partly read. Errors go to
// stderr with exit code 1, while a partly read file still lists its tracks with exit code 0 and a
// warning. The last test skips the program and calls the text decoding behind the names directly.
TEST(CliTracks, JsonObject) {
    TempDir dir;
    std::vector<TrackBuilder> tracks(2);
    tracks[0].tempo(0, 500000).tempo(960, 400000).end();
    // "钢琴" in GB18030 as the track name: shown decoded as UTF-8.
    tracks[1].name(0, "\xB8\xD6\xC7\xD9").program(0, 40).noteOn(120, 60, 100).noteOff(480, 60).end();
    const auto path = dir.path() / "song.mid";
    writeFile(path, midiFile(tracks, 96));
    const CliOutput run = runCliWithArguments({"tracks", path.string(), "--json"});
    ASSERT_EQ(run.exitCode, 0) << run.out;
    const auto json = nlohmann::json::parse(run.out);
    EXPECT_EQ(json["division"], 96);
    // The file has no time signature, so a measure is four quarter notes: 4 x 96 = 384.
    EXPECT_EQ(json["ticks_per_measure"], 384);
    EXPECT_EQ(json["first_note_tick"], 120);
    EXPECT_EQ(json["tempos"], nlohmann::json::parse("[[500000.0, 0], [400000.0, 960]]"));
    ASSERT_EQ(json["rows"].size(), 2u);
    // Rows count from 0 while their labels count from 1, so rows[1] is track 02. The second column
    // is the number of notes; program 40 gives the last two columns.
    EXPECT_EQ(json["rows"][1], nlohmann::json({"音轨 02", "1", "钢琴", "弦乐 ", "Violin 小提琴 "}));
    EXPECT_TRUE(json["messages"].empty());
}

TEST(CliTracks, RefusedFilesExitWithOne) {
    TempDir dir;
    const auto format2 = dir.path() / "format2.mid";
    writeFile(format2, midiFile({TrackBuilder().end()}, 96, 2));
    const CliOutput refused = runCliWithArguments({"tracks", format2.string()});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("本程序只支持格式0和格式1文件"), std::string::npos);
    const auto missing = dir.path() / "missing.mid";
    const CliOutput absent = runCliWithArguments({"tracks", missing.string(), "--json"});
    EXPECT_EQ(absent.exitCode, 1);
    EXPECT_EQ(absent.err, "MIDI 文件不存在：" + missing.string() + "\n");
    EXPECT_EQ(runCliWithArguments({"tracks", "--help"}).exitCode, 0);
}

TEST(CliTracks, PartlyReadFileWarnsAndListsWhatItRead) {
    TempDir dir;
    std::vector<TrackBuilder> tracks(2);
    for (auto& track : tracks) track.noteOn(0, 60, 100).noteOff(96, 60).end();
    const auto path = dir.path() / "cut.mid";
    writeFile(path, midiFile(tracks, 96, 1, 3));  // three tracks announced, two there
    const std::string warning =
        "MIDI 文件不完整，只读取了一部分：" + path.string() + "（文件头说有 3 个音轨，只读到 2 个）";
    const CliOutput run = runCliWithArguments({"tracks", path.string(), "--json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto json = nlohmann::json::parse(run.out);
    EXPECT_EQ(json["rows"].size(), 2u);
    // With --json the warning travels inside the object; the text run below gets the same sentence
    // on stderr, followed by a newline.
    EXPECT_EQ(json["messages"], nlohmann::json::array({warning}));
    const CliOutput events = runCliWithArguments({"events", path.string(), "2"});
    EXPECT_EQ(events.exitCode, 0);
    EXPECT_EQ(events.err, warning + "\n");
}

TEST(CliTracks, TextOutputShowsControlCharactersEscaped) {
    TempDir dir;
    // A track name with an escape sequence, CR, LF, a tab and a C1 control (U+009B).
    TrackBuilder track;
    track.name(0, "a\x1B[2Jb\r\nc\td\xC2\x9B").end();
    const auto path = dir.path() / "song.mid";
    writeFile(path, midiFile({track}, 96));
    const CliOutput run = runCliWithArguments({"tracks", path.string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The outer tabs are column separators and the 0 is the note count. The tab inside the name is
    // escaped, otherwise it would start a new column.
    EXPECT_NE(run.out.find("\t0\ta\\x1B[2Jb\\r\\nc\\td\\u009B\t"), std::string::npos) << run.out;
    const CliOutput json = runCliWithArguments({"tracks", path.string(), "--json"});
    // JSON needs no such escaping: after parsing, the name has its original control characters
    // again.
    EXPECT_EQ(nlohmann::json::parse(json.out)["rows"][0][2], "a\x1B[2Jb\r\nc\td\xC2\x9B");
}

TEST(DisplayText, Utf8StaysAndGb18030IsDecoded) {
    EXPECT_EQ(sorivanta::displayText("Piano 钢琴"), "Piano 钢琴");
    // B8 cannot begin a UTF-8 character, so these bytes fail the UTF-8 check and are read as
    // GB18030.
    EXPECT_EQ(sorivanta::displayText("\xB8\xD6\xC7\xD9"), "钢琴");
    EXPECT_FALSE(sorivanta::isValidUtf8("\xC0\x80"));      // overlong
    EXPECT_FALSE(sorivanta::isValidUtf8("\xED\xA0\x80"));  // surrogate
    EXPECT_FALSE(sorivanta::isValidUtf8("\xE4\xB8"));      // cut short
    EXPECT_TRUE(sorivanta::isValidUtf8("\xF0\x9F\x8E\xB5"));
}

}  // namespace
