// Format-0 files: read as a conductor track and one track per channel with notes, in the table,
// the listing and the conversions, exactly as the same song written as a format-1 file.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cli_test_runner.h"
#include "support/MidiBuilder.h"

using namespace sorivanta::test;

namespace {

// One song, interleaved on one track: a melody on channel 1 (re-using its status byte), a violin
// on channel 2, drums on channel 10, a controller on channel 4 that plays no note, two tempos.
TrackBuilder format0Track() {
    TrackBuilder t;
    t.name(0, "Song").tempo(0, 500000).program(0, 40, 1).raw({0x00, 0xB3, 0x07, 0x64});
    t.noteOn(0, 60, 100).raw({0x00, 62, 90});  // running status: a second note-on on channel 1
    t.noteOn(0, 36, 120, 9).noteOn(0, 67, 80, 1);
    t.noteOff(240, 36, 64, 9).tempo(0, 400000);
    t.noteOff(240, 60).noteOff(0, 62).noteOff(0, 67, 64, 1);
    t.noteOn(480, 64, 100).noteOn(0, 38, 110, 9).noteOff(480, 64).noteOff(0, 38, 64, 9).end(96);
    return t;
}

// The same song as a format-1 file, split by hand.
Bytes format1Equivalent() {
    std::vector<TrackBuilder> tracks(4);
    tracks[0].name(0, "Song").tempo(0, 500000).raw({0x00, 0xB3, 0x07, 0x64}).tempo(240, 400000).end(1296);
    tracks[1].name(0, "通道 1").noteOn(0, 60, 100).noteOn(0, 62, 90).noteOff(480, 60).noteOff(0, 62);
    tracks[1].noteOn(480, 64, 100).noteOff(480, 64).end(96);
    tracks[2].name(0, "通道 2").program(0, 40, 1).noteOn(0, 67, 80, 1).noteOff(480, 67, 64, 1).end(1056);
    tracks[3].name(0, "通道 10").noteOn(0, 36, 120, 9).noteOff(240, 36, 64, 9).noteOn(720, 38, 110, 9);
    tracks[3].noteOff(480, 38, 64, 9).end(96);
    return midiFile(tracks, 480);
}

TEST(Format0, TableShowsTheConductorAndEachChannelWithNotes) {
    TempDir dir;
    const auto path = dir.path() / "zero.mid";
    writeFile(path, midiFile({format0Track()}, 480, 0));
    const CliOutput run = runCliWithArguments({"tracks", path.string(), "--json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto json = nlohmann::json::parse(run.out);
    ASSERT_EQ(json["rows"].size(), 4u);
    EXPECT_EQ(json["rows"][0][1], "0");
    EXPECT_EQ(json["rows"][0][2], "Song");
    EXPECT_EQ(json["rows"][1], nlohmann::json({"音轨 02", "3", "通道 1", "", ""}));
    EXPECT_EQ(json["rows"][2][2], "通道 2");
    EXPECT_EQ(json["rows"][2][4], "Violin 小提琴 ");
    EXPECT_EQ(json["rows"][3][1], "2");
    EXPECT_EQ(json["rows"][3][2], "通道 10");
    EXPECT_EQ(json["tempos"], nlohmann::json::parse("[[500000.0, 0], [400000.0, 240]]"));
}

// Every track converts and lists as the hand-split format-1 file does, byte for byte.
TEST(Format0, ConvertsAndListsAsTheSameSongInFormat1) {
    TempDir dir;
    const auto zeroDir = dir.path() / "zero";
    const auto oneDir = dir.path() / "one";
    std::filesystem::create_directories(zeroDir);
    std::filesystem::create_directories(oneDir);
    writeFile(zeroDir / "song.mid", midiFile({format0Track()}, 480, 0));
    writeFile(oneDir / "song.mid", format1Equivalent());
    for (const char* track : {"2", "3", "4"}) {
        SCOPED_TRACE(track);
        for (const auto& folder : {zeroDir, oneDir}) {
            const CliOutput run = runCliWithArguments(
                {"convert", (folder / "song.mid").string(), track, "--out", folder.string(), "--background", "all"});
            ASSERT_EQ(run.exitCode, 0) << run.err;
        }
        EXPECT_EQ(readText(zeroDir / "song.bms"), readText(oneDir / "song.bms"));
        EXPECT_EQ(readText(zeroDir / "K-Midi.mid"), readText(oneDir / "K-Midi.mid"));
        const CliOutput zeroEvents = runCliWithArguments({"events", (zeroDir / "song.mid").string(), track});
        const CliOutput oneEvents = runCliWithArguments({"events", (oneDir / "song.mid").string(), track});
        EXPECT_EQ(zeroEvents.out, oneEvents.out);
    }
    EXPECT_NE(readText(zeroDir / "song.bms").find("#WAV"), std::string::npos);
}

}  // namespace
