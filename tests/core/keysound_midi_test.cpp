// K-Midi.mid bytes, its encoders, and the CutTable read back from it.

#include <gtest/gtest.h>

#include <random>

#include "keysound/KeysoundMidi.h"
#include "keysound/KeysoundPositions.h"
#include "midi/FileIo.h"
#include "midi/MidiFile.h"
#include "song/TrackTable.h"
#include "support/MidiBuilder.h"
#include "ui/headless/HeadlessWindowOps.h"

using namespace sorivanta;
using namespace sorivanta::test;

namespace {

// Fills a KeysoundTable by hand, encodes it as a MIDI file and compares the bytes, or reads the
// file back into the CutTable and compares positions. The MIDIREAD state carries the tables, the
// settings and the output folder between the calls, and HeadlessWindowOps records messages and
// control states in place of a window. For a round trip WriteKeysoundMidi has to run before
// SwitchToKeysoundMidi, which reads the file from the same folder. Other tests load hand-built
// tracks and call ReadKeysoundPositions directly.
KeysoundEntry entry(uint8_t pitch, int32_t length, uint8_t velocity) {
    KeysoundEntry e;
    e.pitch = pitch;
    e.length = length;
    e.velocity = velocity;
    return e;
}

// Converts char to uint8_t, so that bytes above 7F compare equal whether or not char is signed.
Bytes toBytes(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// Seven bits per byte, high group first, with the top bit set on all but the last byte: 128 = 1 x
// 128 + 0 gives 81 00. The values sit on the borders where the length changes, up to the four-byte
// maximum.
TEST(EncodeVarLen, Table) {
    EXPECT_EQ(EncodeVarLen(0), (std::vector<uint8_t>{0x00}));
    EXPECT_EQ(EncodeVarLen(127), (std::vector<uint8_t>{0x7F}));
    EXPECT_EQ(EncodeVarLen(128), (std::vector<uint8_t>{0x81, 0x00}));
    EXPECT_EQ(EncodeVarLen(16383), (std::vector<uint8_t>{0xFF, 0x7F}));
    EXPECT_EQ(EncodeVarLen(16384), (std::vector<uint8_t>{0x81, 0x80, 0x00}));
    EXPECT_EQ(EncodeVarLen(268435455), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0x7F}));
}

TEST(ToBytes4, Table) {
    EXPECT_EQ(ToBytes4(0), (std::array<uint8_t, 4>{0, 0, 0, 0}));
    EXPECT_EQ(ToBytes4(27), (std::array<uint8_t, 4>{0, 0, 0, 0x1B}));
    EXPECT_EQ(ToBytes4(500000), (std::array<uint8_t, 4>{0, 0x07, 0xA1, 0x20}));
    EXPECT_EQ(ToBytes4(0x12345678), (std::array<uint8_t, 4>{0x12, 0x34, 0x56, 0x78}));
}

TEST(BuildKeysoundMidi, WorkedExample) {
    MIDIREAD state;
    state.Division = 480;
    state.settings.KeysoundGap = 100;
    state.TempoBytes = {0x07, 0xA1, 0x20};
    state.KeysoundTable = {entry(60, 480, 100), entry(62, 240, 90)};
    // Lengths are scaled from division 480 to 96, so 480 becomes 60 hex and 240 becomes 30 hex,
    // but the gap of 100 (64 hex) is written unscaled before each note and before the end of
    // track. The status byte 91 appears once and the later notes rely on running status, with
    // velocity 0 as note off. The track body is 27 bytes, hence 1B.
    const Bytes expected = {'M',  'T',  'h',  'd',  0,    0,    0,    6,    0,    1,    0,    1,    0,
                            0x60, 'M',  'T',  'r',  'k',  0,    0,    0,    0x1B, 0x00, 0xFF, 0x51, 0x03,
                            0x07, 0xA1, 0x20, 0x00, 0xC7, 0x00, 0x64, 0x91, 0x3C, 0x64, 0x60, 0x3C, 0x00,
                            0x64, 0x3E, 0x5A, 0x30, 0x3E, 0x00, 0x64, 0xFF, 0x2F, 0x00};
    EXPECT_EQ(toBytes(buildKeysoundMidi(state)), expected);
}

TEST(BuildKeysoundMidi, EdgeCases) {
    MIDIREAD state;
    state.Division = 192;
    state.settings.KeysoundGap = 0;
    state.TempoBytes = {0x07, 0xA1, 0x20};
    // Lengths 1 and 3 at division 192 scale to 0.5 and 1.5: written 0 and 2 (ties to even).
    state.KeysoundTable = {entry(60, 1, 100), entry(61, 3, 100)};
    const Bytes bytes = toBytes(buildKeysoundMidi(state));
    // The first 22 bytes are the 14-byte file header and the 8-byte track header.
    const Bytes events(bytes.begin() + 22, bytes.end());
    EXPECT_EQ(events, (Bytes{0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xC7, 0x00, 0x00, 0x91, 60,  100,
                             0x00, 60,   0x00, 0x00, 61,   100,  0x02, 61,   0x00, 0x00, 0xFF, 0x2F, 0x00}));

    // No keysound: the empty entry 1 is written.
    MIDIREAD empty;
    empty.Division = 480;
    empty.settings.KeysoundGap = 100;
    empty.TempoBytes = {0x07, 0xA1, 0x20};
    const Bytes none = toBytes(buildKeysoundMidi(empty));
    // Offset 32 also skips the 7-byte tempo event and the 3-byte program change. What remains is
    // pitch 0 with length 0 and velocity 0, with the gap on both sides.
    EXPECT_EQ(Bytes(none.begin() + 32, none.end()),
              (Bytes{0x64, 0x91, 0, 0, 0x00, 0, 0, 0x64, 0xFF, 0x2F, 0x00}));
}

TEST(BuildKeysoundMidi, TempoBytes) {
    MIDIREAD state;
    state.Division = 480;
    state.KeysoundTable = {entry(60, 480, 100)};
    // No tempo ever read: the MIDI default 120 BPM instead of a tempo of 0.
    Bytes bytes = toBytes(buildKeysoundMidi(state));
    // The tempo value starts at 26: 22 header bytes, then the delta 00 and FF 51 03.
    EXPECT_EQ(Bytes(bytes.begin() + 26, bytes.begin() + 29), (Bytes{0x07, 0xA1, 0x20}));
    // A file without tempo events after one with a tempo: the default, not the other file's tempo.
    state.TempoBytes = {0x0F, 0x42, 0x40};
    bytes = toBytes(buildKeysoundMidi(state));
    EXPECT_EQ(Bytes(bytes.begin() + 26, bytes.begin() + 29), (Bytes{0x07, 0xA1, 0x20}));
    // The file's own last tempo otherwise.
    state.TempoList.push_back({1000000.0, 0});
    // Building can store the tempo it used in TempoBytes, as the last check of this test shows, so
    // the file's tempo is set again before the next call.
    state.TempoBytes = {0x0F, 0x42, 0x40};
    bytes = toBytes(buildKeysoundMidi(state));
    EXPECT_EQ(Bytes(bytes.begin() + 26, bytes.begin() + 29), (Bytes{0x0F, 0x42, 0x40}));
    // A custom tempo above 16777215 keeps its three low-order bytes.
    state.settings.CustomBpm = -1;
    // The custom tempo wins although TempoList still holds the file's own tempo.
    state.settings.CustomTempo = 0x01234567;
    bytes = toBytes(buildKeysoundMidi(state));
    EXPECT_EQ(Bytes(bytes.begin() + 26, bytes.begin() + 29), (Bytes{0x23, 0x45, 0x67}));
    EXPECT_EQ(state.TempoBytes, (std::array<uint8_t, 3>{0x23, 0x45, 0x67}));
}

// Deltas whose quantity would begin with FF get a leading 80, so they read back as deltas.
TEST(KeysoundMidi, DeltasStartingWithFFReadBack) {
    TempDir dir;
    MIDIREAD state;
    HeadlessWindowOps ops;
    state.OutputFolder = dir.path();
    // Division 96 is the one written, so the lengths keep their values and the deltas below really
    // begin with FF.
    state.Division = 96;
    state.settings.KeysoundGap = 16300;  // FF 2C
    state.TempoBytes = {0x07, 0xA1, 0x20};
    state.KeysoundTable = {entry(60, 16256, 100), entry(62, 10, 100)};  // 16256: FF 00
    ASSERT_TRUE(WriteKeysoundMidi(state, ops));
    const std::string file = readText(dir.path() / kKeysoundMidiName);
    // The extra 80 adds only zero bits, so the delta is still 16300.
    EXPECT_NE(file.find(std::string("\x80\xFF\x2C\x91", 4)), std::string::npos);
    SwitchToKeysoundMidi(state, ops);
    ASSERT_EQ(state.CutCount(), 2);
    // Positions count from the first note, so the gap before it is left out. A cut runs to the
    // next note on, or to the end of track for the last one, which is why each length includes one
    // gap.
    EXPECT_EQ(state.CutTable[0].startTick, 0);
    EXPECT_EQ(state.CutTable[0].length, 16256 + 16300);
    EXPECT_EQ(state.CutTable[1].startTick, 16256 + 16300);
    EXPECT_EQ(state.CutTable[1].length, 10 + 16300);
}

TEST(KeysoundMidi, RefusesValuesItCannotEncode) {
    TempDir dir;
    MIDIREAD state;
    HeadlessWindowOps ops;
    state.OutputFolder = dir.path();
    state.Division = 1;
    state.settings.KeysoundGap = 100;
    // Scaled to 96 this is 2000000000 x 96 ticks, far above the 268435455 that a four-byte
    // quantity holds.
    state.KeysoundTable = {entry(60, 2000000000, 100)};
    EXPECT_FALSE(keysoundMidiProblem(state).empty());
    EXPECT_FALSE(WriteKeysoundMidi(state, ops));
    EXPECT_EQ(ops.messages().size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / kKeysoundMidiName));
}

// For generated tables the CutTable read back equals the positions the writer laid out.
TEST(KeysoundPositions, RoundTripOfGeneratedTables) {
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        TempDir dir;
        MIDIREAD state;
        HeadlessWindowOps ops;
        state.OutputFolder = dir.path();
        state.Division = std::uniform_int_distribution<int32_t>(24, 960)(random);
        state.TicksPerMeasure = state.Division * 4;
        // The range includes gaps from 16256 to 16383, whose encoding would begin with FF.
        state.settings.KeysoundGap = std::uniform_int_distribution<int32_t>(0, 20000)(random);
        state.TempoBytes = {0x07, 0xA1, 0x20};
        const int count = std::uniform_int_distribution<int>(1, 300)(random);
        for (int i = 0; i < count; ++i) {
            // Pitches 0 and 127 and velocity 0 are left out because the reader skips them, and the
            // cut count would no longer match the table.
            state.KeysoundTable.push_back(
                entry(static_cast<uint8_t>(std::uniform_int_distribution<int>(1, 126)(random)),
                      std::uniform_int_distribution<int32_t>(0, 50000)(random),
                      static_cast<uint8_t>(std::uniform_int_distribution<int>(1, 127)(random))));
        }
        ASSERT_TRUE(WriteKeysoundMidi(state, ops));
        // Switching sets Division to 96, so the source values are saved first; the expected
        // lengths below need the old division.
        const int32_t sourceTicksPerMeasure = state.TicksPerMeasure;
        const int32_t division = state.Division;
        SwitchToKeysoundMidi(state, ops);
        EXPECT_EQ(state.SourceTicksPerMeasure, sourceTicksPerMeasure);
        EXPECT_EQ(state.Division, 96);
        ASSERT_EQ(state.CutCount(), count);
        int32_t start = 0;
        for (int i = 0; i < count; ++i) {
            const auto scaled =
                static_cast<int32_t>(scaledKeysoundLength(division, state.KeysoundTable[i].length));
            EXPECT_EQ(state.CutTable[i].pitch, state.KeysoundTable[i].pitch);
            EXPECT_EQ(state.CutTable[i].startTick, start) << i;
            EXPECT_EQ(state.CutTable[i].length, scaled + state.settings.KeysoundGap) << i;
            start += scaled + state.settings.KeysoundGap;
        }
        EXPECT_FALSE(ops.isCommandEnabled(MainCommand::ToBMS));
        EXPECT_TRUE(ops.isCommandEnabled(MainCommand::WavCut));
        EXPECT_TRUE(ops.isCommandEnabled(MainCommand::Command1));
        EXPECT_FALSE(ops.list(ListId::TrackTable).isEnabled);
    }
}

TEST(KeysoundPositions, SkipsPitchesZeroAnd127AndVelocityZero) {
    TempDir dir;
    MIDIREAD state;
    HeadlessWindowOps ops;
    TrackBuilder track;
    track.tempo(0, 500000)
        .noteOn(100, 60, 100)
        .noteOn(10, 60, 0)
        .noteOn(90, 0, 100)
        .noteOn(0, 127, 100)
        .noteOn(0, 61, 0)
        .noteOn(50, 62, 100)
        .noteOn(20, 62, 0)
        .end(100);
    state.MidiPath = dir.path() / "k.mid";
    writeFile(state.MidiPath, midiFile({track}, 96));
    ASSERT_TRUE(LoadMidiFile(state, ops, state.MidiPath));
    ReadKeysoundPositions(state, ops, 1);
    ASSERT_EQ(state.CutCount(), 2);
    EXPECT_EQ(state.CutTable[0].startTick, 0);
    // The notes that count start at ticks 100 and 250, and the track ends at 370, giving 150 and
    // 120. Had pitch 0 at tick 200 counted, the first length would be 100.
    EXPECT_EQ(state.CutTable[0].length, 150);
    EXPECT_EQ(state.CutTable[1].length, 120);
}

// A keysound MIDI whose ticks run past 2^31 (not one this program writes) is read without an
// overflow: the distances stay within 32 bits.
TEST(KeysoundPositions, TicksPastTwoToThe31DoNotOverflow) {
    TempDir dir;
    MIDIREAD state;
    HeadlessWindowOps ops;
    TrackBuilder track;
    track.tempo(0, 500000).noteOn(0, 60, 100);
    // This is the largest delta whose encoding starts with FE rather than FF.
    for (int i = 0; i < 9; ++i) track.program(0x0FDFFFFF, 0);  // 9 x 266338303 ticks
    track.noteOn(0, 62, 100).end(0x0FDFFFFF);
    state.MidiPath = dir.path() / "k.mid";
    writeFile(state.MidiPath, midiFile({track}, 96));
    ASSERT_TRUE(LoadMidiFile(state, ops, state.MidiPath));
    ReadKeysoundPositions(state, ops, 1);
    ASSERT_EQ(state.CutCount(), 2);
    EXPECT_EQ(state.CutTable[0].startTick, 0);
    // The true distance is 2397044727 ticks, so it is capped at INT32_MAX, and the second start is
    // capped with it.
    EXPECT_EQ(state.CutTable[0].length, INT32_MAX);
    EXPECT_EQ(state.CutTable[1].startTick, INT32_MAX);
    // The last length is still exact, so it comes from the real tick distance and not from the
    // capped start.
    EXPECT_EQ(state.CutTable[1].length, 0x0FDFFFFF);
}

}  // namespace
