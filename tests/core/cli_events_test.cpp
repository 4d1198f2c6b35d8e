// sorivanta-cli events: the rows as JSON and as text, decoded texts, refused tracks.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cli_test_runner.h"

using namespace sorivanta::test;

// Builds small MIDI files with TrackBuilder and midiFile, writes them to a temporary folder and
// runs the real command-line program on them through the shell. Each run is judged by its exit
// code and by what it left on stdout or stderr. The track argument counts from 1, so "2" lists
// tracks[1]. The exit code is asserted before stdout is compared, so a failed run shows its own
// error first.
TEST(CliEvents, JsonRowsAndText) {
    TempDir dir;
    std::vector<TrackBuilder> tracks(2);
    tracks[0].tempo(0, 500000).end();
    // "钢琴" in GB18030 as a text event: shown decoded as UTF-8.
    tracks[1].raw({0x00, 0xFF, 0x01, 0x04, 0xB8, 0xD6, 0xC7, 0xD9}).noteOn(96, 60, 100).noteOff(48, 60);
    tracks[1].raw({0x00, 0xFF, 0x01, 0x04, 'a', '"', '\\', 'b'}).end();  // quote and backslash in JSON
    const auto path = dir.path() / "song.mid";
    writeFile(path, midiFile(tracks, 96));

    const CliOutput json = runCliWithArguments({"events", path.string(), "2", "--json"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    const auto parsed = nlohmann::json::parse(json.out);
    // The raw string leaves the backslashes to the JSON parser, so a\"\\b stands for the four
    // characters a"\b. The channel counts from 0, and the trailing space in "End of track " is
    // part of the expected text.
    EXPECT_EQ(parsed["rows"], nlohmann::json::parse(R"([["0", "FF", "钢琴"],
        ["96", "Note on", "Cannel=0 Num=60 C4 Vol=100"], ["48", "Note off", "Cannel=0 Num=60 C4 Vol=64"],
        ["0", "FF", "a\"\\b"], ["0", "FF", "End of track "]])"));
    EXPECT_TRUE(parsed["messages"].empty());

    const CliOutput text = runCliWithArguments({"events", path.string(), "1"});
    ASSERT_EQ(text.exitCode, 0);
    EXPECT_EQ(text.out,
              "Delta-Time\tEvent\tDescription\n0\tFF\tTempo  120.00 BPM  500000\n0\tFF\tEnd of track \n");
}

TEST(CliEvents, TextOutputShowsControlCharactersEscaped) {
    TempDir dir;
    TrackBuilder track;
    // A text event "x<ESC>]0;t<BEL>\n<TAB>" that would retitle the terminal and break the row.
    track.raw({0x00, 0xFF, 0x01, 0x08, 'x', 0x1B, ']', '0', ';', 't', 0x07, '\n'}).end();
    const auto path = dir.path() / "song.mid";
    writeFile(path, midiFile({track}, 96));
    const CliOutput text = runCliWithArguments({"events", path.string(), "1"});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    // ESC turns into the four visible characters \x1B, and the newline inside the text into a
    // backslash and an n, so only the real newline ends the row.
    EXPECT_EQ(text.out, "Delta-Time\tEvent\tDescription\n0\tFF\tx\\x1B]0;t\\x07\\n\n0\tFF\tEnd of track \n");
}

TEST(CliEvents, RefusedListingsExitWithOne) {
    TempDir dir;
    const auto path = dir.path() / "song.mid";
    // With a single track, 0 and 2 are the nearest numbers outside the valid range.
    writeFile(path, midiFile({TrackBuilder().end()}, 96));
    for (const std::string track : {"0", "2"}) {
        const CliOutput run = runCliWithArguments({"events", path.string(), track});
        EXPECT_EQ(run.exitCode, 1) << track;
        EXPECT_NE(run.err.find("没有第" + track + "音轨"), std::string::npos) << run.err;
    }
    EXPECT_EQ(runCliWithArguments({"events", (dir.path() / "missing.mid").string(), "1"}).exitCode, 1);
    EXPECT_EQ(runCliWithArguments({"events", "--help"}).exitCode, 0);
}
