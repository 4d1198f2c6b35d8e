// A keysound sounds the note's own instrument: the program and bank in force on the note's
// channel at its tick, set by whichever track set them, and the drum kit on channel 10; its name
// carries the instrument where its track plays several, and K-Midi.mid plays each on its own.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "chart_test_fixture.h"
#include "midi/TrackWalker.h"
#include "midi/ChannelTimeline.h"

using namespace sorivanta;
using namespace sorivanta::test;

namespace {

TrackBuilder& controller(TrackBuilder& track, uint32_t dt, uint8_t number, uint8_t value,
                         uint8_t channel = 0) {
    return track.delta(dt).raw({static_cast<uint8_t>(0xB0 | channel), number, value});
}

struct Heard {
    int program;
    int bank;
    int bankLsb;
    bool isDrumKit;
    std::string name;  // the #WAV file name without ".OGG"
};

struct InstrumentCase {
    const char* name;
    std::vector<TrackBuilder> tracks;  // track 2 is converted
    std::map<int, Heard> byPitch;      // each note has a pitch of its own
};

class NoteInstrument : public testing::TestWithParam<InstrumentCase> {};

TEST_P(NoteInstrument, EveryKeysoundOnItsNotesInstrument) {
    const InstrumentCase& c = GetParam();
    ChartRun run(midiFile(c.tracks, 480));
    ASSERT_TRUE(run.isLoaded);
    ASSERT_EQ(run.convert(2), ConversionOutcome::Converted);
    ASSERT_EQ(run.state.KeysoundCount(), static_cast<int>(c.byPitch.size()));
    const std::string chart = run.chart();
    for (const KeysoundEntry& entry : run.state.KeysoundTable) {
        const auto expected = c.byPitch.find(entry.pitch);
        ASSERT_NE(expected, c.byPitch.end()) << int{entry.pitch};
        const Heard& heard = expected->second;
        EXPECT_EQ(entry.instrument.program, heard.program) << int{entry.pitch};
        EXPECT_EQ(entry.instrument.bank, heard.bank) << int{entry.pitch};
        EXPECT_EQ(entry.instrument.bankLsb, heard.bankLsb) << int{entry.pitch};
        EXPECT_EQ(entry.instrument.isDrumKit, heard.isDrumKit) << int{entry.pitch};
        EXPECT_NE(chart.find("#WAV" + entry.code + " " + heard.name + ".OGG\r\n"), std::string::npos)
            << heard.name;
    }
}

std::vector<TrackBuilder> conductorAnd(TrackBuilder notes) {
    TrackBuilder conductor;
    conductor.tempo(0, 500000).end();
    return {conductor, notes};
}

INSTANTIATE_TEST_SUITE_P(
    Instruments, NoteInstrument,
    testing::Values(
        // One instrument: the names stay as they always were.
        InstrumentCase{"OneProgram",
                       conductorAnd(TrackBuilder()
                                        .program(0, 24)
                                        .noteOn(0, 60, 100)
                                        .noteOff(480, 60)
                                        .noteOn(0, 62, 100)
                                        .noteOff(480, 62)
                                        .end()),
                       {{60, {24, 0, 0, false, "A60-48-100"}}, {62, {24, 0, 0, false, "A62-48-100"}}}},
        InstrumentCase{
            "ProgramChangeMidTrack",
            conductorAnd(TrackBuilder()
                             .program(0, 24)
                             .noteOn(0, 60, 100)
                             .noteOff(480, 60)
                             .program(0, 40)
                             .noteOn(0, 62, 100)
                             .noteOff(480, 62)
                             .end()),
            {{60, {24, 0, 0, false, "A-p24-60-48-100"}}, {62, {40, 0, 0, false, "A-p40-62-48-100"}}}},
        InstrumentCase{
            "TwoChannels",
            conductorAnd(TrackBuilder()
                             .program(0, 24, 0)
                             .program(0, 52, 1)
                             .noteOn(0, 60, 100, 0)
                             .noteOn(0, 64, 100, 1)
                             .noteOff(480, 60, 64, 0)
                             .noteOff(0, 64, 64, 1)
                             .end()),
            {{60, {24, 0, 0, false, "A-p24-60-48-100"}}, {64, {52, 0, 0, false, "A-p52-64-48-100"}}}},
        // The conductor track sets the notes' channel: the program and the bank come from it.
        InstrumentCase{"ProgramAndBankFromAnotherTrack",
                       [] {
                           TrackBuilder conductor;
                           conductor.tempo(0, 500000);
                           controller(conductor, 0, 0, 8);
                           controller(conductor, 0, 32, 3);
                           conductor.program(0, 17).end();
                           TrackBuilder notes;
                           notes.noteOn(0, 60, 100).noteOff(480, 60).end();
                           return std::vector<TrackBuilder>{conductor, notes};
                       }(),
                       {{60, {17, 8, 3, false, "A60-48-100"}}}},
        // Channel 10 is the kit of its program; a track of drums and a melody has both.
        InstrumentCase{
            "DrumsAndMelody",
            conductorAnd(TrackBuilder()
                             .program(0, 25, 9)
                             .noteOn(0, 36, 100, 9)
                             .noteOff(120, 36, 64, 9)
                             .noteOn(0, 60, 100)
                             .noteOff(480, 60)
                             .end()),
            {{36, {25, 0, 0, true, "A-kit25-36-12-100"}}, {60, {0, 0, 0, false, "A-p0-60-48-100"}}}},
        // A program change after the note at its tick is not the note's.
        InstrumentCase{
            "ProgramAfterTheNoteAtItsTick",
            conductorAnd(
                TrackBuilder().program(0, 24).noteOn(0, 60, 100).program(0, 40).noteOff(480, 60).end()),
            {{60, {24, 0, 0, false, "A60-48-100"}}}}),
    [](const testing::TestParamInfo<InstrumentCase>& param) { return std::string(param.param.name); });

// K-Midi.mid plays a track of two instruments on two channels, each after its program change, so
// a recording made from it sounds every keysound on its own instrument.
TEST(NoteInstrument, KeysoundMidiPlaysEachInstrument) {
    ChartRun run(midiFile(conductorAnd(TrackBuilder()
                                           .program(0, 24)
                                           .noteOn(0, 60, 100)
                                           .noteOff(480, 60)
                                           .program(0, 40)
                                           .noteOn(0, 62, 100)
                                           .noteOff(480, 62)
                                           .end()),
                          480));
    ASSERT_EQ(run.convert(2), ConversionOutcome::Converted);
    const std::string kmidi = readText(run.state.OutputFolder / "K-Midi.mid");
    const Bytes bytes(kmidi.begin(), kmidi.end());
    MidiState scratch;
    TrackWalker walker(MidiBytes(bytes), scratch, 23, static_cast<int32_t>(bytes.size()) - 22);
    std::map<int, int> programOfChannel;
    std::vector<std::pair<int, int>> played;  // pitch, program
    MidiEvent event;
    while (walker.next(event)) {
        if (event.kind == EventKind::ProgramChange) programOfChannel[event.channel()] = event.data1;
        if (event.kind == EventKind::NoteOn && event.data2 != 0)
            played.push_back({event.data1, programOfChannel.at(event.channel())});
    }
    EXPECT_EQ(played, (std::vector<std::pair<int, int>>{{60, 24}, {62, 40}}));
}

// The levels, pan and effect sends of the note's channel come from every track, as a player
// merges them: at one tick an earlier track's change comes first, a later track's after.
TEST(NoteInstrument, ChannelStateWhereTheFirstNoteStarts) {
    TrackBuilder conductor;
    conductor.tempo(0, 500000);
    controller(conductor, 0, 7, 80);
    controller(conductor, 0, 10, 20);
    controller(conductor, 0, 91, 90);
    controller(conductor, 0, 93, 30);
    conductor.end();
    TrackBuilder notes;
    controller(notes, 0, 11, 100);
    notes.noteOn(0, 60, 100).noteOff(480, 60).end();
    TrackBuilder later;
    controller(later, 0, 7, 10);  // at tick 0, but in a later track: after the note
    controller(later, 960, 91, 5);
    later.end();
    ChartRun run(midiFile({conductor, notes, later}, 480));
    ASSERT_EQ(run.convert(2), ConversionOutcome::Converted);
    ASSERT_EQ(run.state.KeysoundCount(), 1);
    const ChannelState& state = run.state.KeysoundTable[0].channelState;
    EXPECT_EQ(state.volume, 80);
    EXPECT_EQ(state.expression, 100);
    EXPECT_EQ(state.pan, 20);
    EXPECT_EQ(state.reverb, 90);
    EXPECT_EQ(state.chorus, 30);
    EXPECT_EQ(state.program, kUnsetController);
}

}  // namespace
