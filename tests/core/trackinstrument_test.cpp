// The instrument of a track: last program change of its notes' channel, the percussion channel,
// tracks found chunk by chunk, running status, and files that cannot be read.

#include "keysound/TrackInstrument.h"

#include <gtest/gtest.h>

#include "song/MIDIREAD.h"
#include "midi/MidiFile.h"
#include "song/TrackTable.h"
#include "support/MidiBuilder.h"
#include "ui/headless/HeadlessWindowOps.h"

using namespace sorivanta;
using namespace sorivanta::test;

namespace {

struct InstrumentCase {
    const char* label;
    TrackBuilder track;
    TrackInstrument expected;
};

std::vector<InstrumentCase> instrumentCases() {
    std::vector<InstrumentCase> cases;
    cases.push_back(
        {"NoProgramIsPiano", TrackBuilder().noteOn(0, 60, 100).noteOff(96, 60).end(), {0, false, false, 0}});
    cases.push_back({"LastProgramWins",
                     TrackBuilder().program(0, 40).noteOn(0, 60, 100).program(96, 73).noteOff(0, 60).end(),
                     {73, true, false, 0}});
    cases.push_back({"ChannelTenIsDrumKit",
                     TrackBuilder().program(0, 25, 9).noteOn(0, 36, 100, 9).noteOff(10, 36, 0, 9).end(),
                     {25, true, true, 9}});
    cases.push_back({"DrumsWithoutProgramUseKitZero",
                     TrackBuilder().noteOn(0, 38, 90, 9).noteOff(10, 38, 0, 9).end(),
                     {0, false, true, 9}});
    // The notes' own channel decides, not a program change meant for another channel.
    cases.push_back({"ProgramOfTheNotesChannel",
                     TrackBuilder()
                         .program(0, 33, 2)
                         .program(0, 81, 3)
                         .noteOn(0, 40, 100, 2)
                         .noteOff(48, 40, 0, 2)
                         .noteOn(0, 41, 100, 2)
                         .noteOff(48, 41, 0, 2)
                         .noteOn(0, 70, 100, 3)
                         .noteOff(48, 70, 0, 3)
                         .end(),
                     {33, true, false, 2}});
    cases.push_back({"MostNotesDecideTheChannel",
                     TrackBuilder()
                         .noteOn(0, 36, 100, 9)
                         .noteOn(0, 60, 100, 0)
                         .noteOn(0, 38, 100, 9)
                         .noteOff(10, 36, 0, 9)
                         .end(),
                     {0, false, true, 9}});
    // A program on another channel is all the track has: the track table shows that one too.
    cases.push_back({"OtherChannelProgramAsFallback",
                     TrackBuilder().program(0, 19, 5).noteOn(0, 60, 100, 1).noteOff(96, 60, 0, 1).end(),
                     {19, true, false, 1}});
    // Velocity-0 note-ons end notes; they do not make a channel the notes' channel.
    cases.push_back(
        {"VelocityZeroDoesNotCount",
         TrackBuilder().noteOn(0, 36, 0, 9).noteOn(0, 36, 0, 9).noteOn(0, 60, 100, 4).program(0, 56, 4).end(),
         {56, true, false, 4}});
    cases.push_back({"RunningStatusProgramChanges",
                     TrackBuilder().raw({0x00, 0xC0, 0x0A, 0x00, 0x0B}).noteOn(0, 60, 100).end(),
                     {11, true, false, 0}});
    cases.push_back({"NoNotesKeepsTheProgram", TrackBuilder().program(0, 48).end(), {48, true, false, -1}});
    return cases;
}

class TrackInstrumentCases : public ::testing::TestWithParam<InstrumentCase> {};

TEST_P(TrackInstrumentCases, FindsTheInstrument) {
    const InstrumentCase& c = GetParam();
    // The track under test is track 2, behind a conductor track with a program change of its own.
    std::vector<TrackBuilder> tracks(2);
    tracks[0].tempo(0, 500000).program(0, 99).end();
    tracks[1] = c.track;
    const TrackInstrument found = findTrackInstrument(midiFile(tracks, 480), 2);
    EXPECT_EQ(found.program, c.expected.program);
    EXPECT_EQ(found.hasProgramChange, c.expected.hasProgramChange);
    EXPECT_EQ(found.isDrumKit, c.expected.isDrumKit);
    EXPECT_EQ(found.noteChannel, c.expected.noteChannel);
}

INSTANTIATE_TEST_SUITE_P(Tracks, TrackInstrumentCases, ::testing::ValuesIn(instrumentCases()),
                         [](const auto& param) { return std::string(param.param.label); });

TEST(TrackInstrument, MissingTracksAndBadFilesGiveTheDefault) {
    std::vector<TrackBuilder> tracks(1);
    tracks[0].program(0, 40).noteOn(0, 60, 100).end();
    const Bytes file = midiFile(tracks, 480);
    EXPECT_EQ(findTrackInstrument(file, 1).program, 40);

    Bytes notMidi = file;
    notMidi[0] = 'X';
    Bytes brokenChunk = file;
    brokenChunk[14] = 'X';                                   // "MTrk" becomes "XTrk"
    const Bytes truncated(file.begin(), file.begin() + 26);  // header, chunk header, the program change
    struct Case {
        const char* label;
        Bytes bytes;
        int32_t track;
    };
    const std::vector<Case> cases = {{"track 0", file, 0},
                                     {"past the last track", file, 2},
                                     {"not a MIDI file", notMidi, 1},
                                     {"not a track chunk", brokenChunk, 1},
                                     {"empty", Bytes{}, 1}};
    for (const auto& c : cases) {
        const TrackInstrument found = findTrackInstrument(c.bytes, c.track);
        EXPECT_EQ(found.program, 0) << c.label;
        EXPECT_FALSE(found.hasProgramChange) << c.label;
        EXPECT_FALSE(found.isDrumKit) << c.label;
        EXPECT_EQ(found.noteChannel, -1) << c.label;
    }
    // A file cut inside its first track still yields what was read before the cut.
    EXPECT_EQ(findTrackInstrument(truncated, 1).program, 40);
}

TEST(TrackInstrument, ReadsTheLoadedBytesOfAChineseNamedFileNotTheFileOnDisk) {
    TempDir dir("trackinstrument");
    std::vector<TrackBuilder> tracks(2);
    tracks[0].tempo(0, 500000).end();
    tracks[1].program(0, 5, 9).noteOn(0, 42, 80, 9).end();
    const auto path = dir.path() / "鼓组.mid";
    writeFile(path, midiFile(tracks, 96));
    MIDIREAD state;
    HeadlessWindowOps ops;
    ASSERT_TRUE(LoadMidiFile(state, ops, path));

    // The file is replaced after the load: the instrument is still that of the table's bytes.
    tracks[1] = TrackBuilder().program(0, 40).noteOn(0, 60, 100).end();
    writeFile(path, midiFile(tracks, 96));
    const TrackInstrument found = findTrackInstrument(state.bytes(), state.track(2));
    EXPECT_TRUE(found.isDrumKit);
    EXPECT_EQ(found.program, 5);
}

// A track of count notes on channel, one after the other.
TrackBuilder notesOn(int count, uint8_t channel) {
    TrackBuilder track;
    for (int i = 0; i < count; ++i) track.noteOn(0, 60, 100, channel).noteOff(48, 60, 0, channel);
    return track.end();
}

TEST(LeadTrack, MostNotesNotOnTheDrumChannelLowestOnATie) {
    struct Case {
        const char* label;
        std::vector<TrackBuilder> tracks;  // after the conductor track, which is track 1
        int32_t lead;
    };
    const std::vector<Case> cases = {
        {"the drums have the most notes", {notesOn(3, 0), notesOn(9, 9), notesOn(5, 1)}, 4},
        {"a tie goes to the lower track", {notesOn(4, 2), notesOn(4, 3)}, 2},
        {"all drums: the one with the most", {notesOn(2, 9), notesOn(6, 9)}, 3},
        {"no notes at all", {TrackBuilder().program(0, 40).end()}, 0},
    };
    for (const Case& c : cases) {
        std::vector<TrackBuilder> tracks(1);
        tracks[0].tempo(0, 500000).end();
        tracks.insert(tracks.end(), c.tracks.begin(), c.tracks.end());
        MIDIREAD state;
        HeadlessWindowOps ops;
        ASSERT_TRUE(loadMidiBytes(state, ops, midiFile(tracks, 96))) << c.label;
        EXPECT_EQ(leadTrackOf(state), c.lead) << c.label;
    }
}

}  // namespace
