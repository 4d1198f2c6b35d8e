// The reading primitives: variable-length quantities, meta-event texts, hex and note names.

#include <gtest/gtest.h>

#include "midi/MidiPrimitives.h"
#include "support/MidiBuilder.h"

using namespace sorivanta;
using sorivanta::test::Bytes;

namespace {

// Checks the small readers that the track walk is built on, and the text helpers for hex bytes,
// note names and BPM. ReadVarLen and ReadMetaEvent take a position that counts from 1 and move it
// past what they read, so each table states the result together with the distance moved.
// ReadMetaEvent also reports through the end-of-track flag and the MidiState, where it keeps the
// track name and, while collection is on, the tempos.
struct VarLenCase {
    Bytes bytes;
    uint32_t value;
    int32_t endPos;
};

class ReadVarLenTest : public ::testing::TestWithParam<VarLenCase> {};

// The end position matters as much as the value, since the next read starts there. Each byte adds
// seven bits: 0x81 0x00 is 1 * 128 + 0 = 128 and moves the position from 1 to 3.
TEST_P(ReadVarLenTest, DecodesAndAdvances) {
    const auto& c = GetParam();
    MidiBytes bytes(c.bytes);
    int32_t pos = 1;
    EXPECT_EQ(ReadVarLen(bytes, pos), c.value);
    EXPECT_EQ(pos, c.endPos);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReadVarLenTest,
    ::testing::Values(VarLenCase{{0x00}, 0, 2}, VarLenCase{{0x7F}, 127, 2}, VarLenCase{{0x81, 0x00}, 128, 3},
                      VarLenCase{{0xFF, 0x7F}, 127 * 128 + 127, 3},
                      VarLenCase{{0xFF, 0xFF, 0xFF, 0x7F}, 268435455, 5},
                      // A fifth continuation byte is never read: the quantity stops after four.
                      VarLenCase{{0xFF, 0xFF, 0xFF, 0xFF, 0x01}, 268435455, 5},
                      // Past the end of the file the missing bytes read as 0.
                      VarLenCase{{0x81}, 128, 3}));

// The count in consumed includes the type and length bytes: "abc" takes 1 + 1 + 3 = 5. The FF
// before the type is not part of the data.
struct MetaCase {
    const char* name;
    Bytes bytes;  // starting at the type byte
    std::string text;
    int32_t consumed;
};

class ReadMetaEventTest : public ::testing::TestWithParam<MetaCase> {};

TEST_P(ReadMetaEventTest, TextAndLength) {
    const auto& c = GetParam();
    Bytes data = c.bytes;
    data.push_back(0x42);  // a following byte, which must not be consumed
    MidiBytes bytes(data);
    MidiState state;
    state.Division = 480;
    int32_t pos = 1;
    bool endOfTrack = false;
    EXPECT_EQ(ReadMetaEvent(bytes, pos, endOfTrack, state), c.text) << c.name;
    // The position started at 1, so the difference is the number of bytes read.
    EXPECT_EQ(pos - 1, c.consumed) << c.name;
}

// A wrong length is marked in the text, but its effect on the position depends on the type. A
// tempo that declares 4 bytes still takes three, 5 in all, while a key signature that declares 1
// takes just that one, 3 in all.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadMetaEventTest,
    ::testing::Values(
        MetaCase{"seqnr", {0x00, 0x02, 0x01, 0x02}, "    258", 4},
        MetaCase{"seqnr empty", {0x00, 0x00}, "Seqnr", 2},
        MetaCase{"text", {0x01, 0x03, 'a', 'b', 'c'}, "abc", 5},
        MetaCase{"high bytes", {0x05, 0x02, 0xC4, 0xE3}, "\xC4\xE3", 4},
        MetaCase{"channel prefix", {0x20, 0x01, 0x09}, "Midi Chan   09", 3},
        MetaCase{"channel prefix bad length", {0x20, 0x02, 0x09}, "Midi Chan   ???len09", 3},
        MetaCase{"port", {0x21, 0x01, 0x00}, "Midi Port    00", 3},
        MetaCase{"port bad length", {0x21, 0x00, 0x0A}, "Midi Port    ???len0A", 3},
        MetaCase{"end of track", {0x2F, 0x00}, "End of track ", 2},
        MetaCase{"tempo 120", {0x51, 0x03, 0x07, 0xA1, 0x20}, "Tempo  120.00 BPM  500000", 5},
        MetaCase{"tempo 60", {0x51, 0x03, 0x0F, 0x42, 0x40}, "Tempo  060.00 BPM  1000000", 5},
        // 78.125 rounds to even: 078.12.
        MetaCase{"tempo tie", {0x51, 0x03, 0x0B, 0xB8, 0x00}, "Tempo  078.12 BPM  768000", 5},
        MetaCase{"tempo bad length", {0x51, 0x04, 0x07, 0xA1, 0x20}, "Tempo   ???Len 120.00 BPM  500000", 5},
        MetaCase{"tempo zero", {0x51, 0x03, 0x00, 0x00, 0x00}, "Tempo  ???.?? BPM  0", 5},
        MetaCase{"smpte", {0x54, 0x05, 0x01, 0x02, 0x03, 0x04, 0x05}, "SMPTE Offs   0102030405", 7},
        MetaCase{"smpte short", {0x54, 0x01, 0xAB}, "SMPTE Offs    ???LenAB", 3},
        MetaCase{
            "time signature", {0x58, 0x04, 0x03, 0x02, 0x18, 0x08}, "Time Sign    3/4 - 24 clocks- 8 32 ", 6},
        MetaCase{"time signature bad length",
                 {0x58, 0x03, 0x06, 0x03, 0x18, 0x08},
                 "Time Sign     ???Len 6/8 - 24 clocks- 8 32 ",
                 6},
        MetaCase{"key signature", {0x59, 0x02, 0xFF, 0x00}, "Key Sign     FF 00 ", 4},
        MetaCase{"key signature bad length", {0x59, 0x01, 0x01}, "Key Sign      ???len01 ", 3},
        MetaCase{"sequencer specific", {0x7F, 0x03, 0xAA, 0xBB, 0xCC}, "propr.- len  3", 5},
        MetaCase{"unknown 09", {0x09, 0x02, 'x', 'y'}, "", 4},
        MetaCase{"unknown 4B", {0x4B, 0x01, 0x00}, "", 3}),
    [](const auto& p) {
        // GoogleTest accepts only letters, digits and underscores in these names and needs them
        // unique, so "tempo 120" becomes tempo_120. Two case names that differ only in punctuation
        // would clash.
        std::string name = p.param.name;
        for (char& ch : name) {
            // isalnum is undefined for negative values, which a plain char can hold, hence the
            // cast.
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        }
        return name;
    });

// The same event is read twice, first with collection off as in a new state, then with it on. The
// bytes 07 A1 20 give 7 * 65536 + 161 * 256 + 32 = 500000 microseconds per quarter note.
TEST(ReadMetaEvent, TempoChangesStateOnlyWhileCollecting) {
    const Bytes data{0x51, 0x03, 0x07, 0xA1, 0x20};
    MidiBytes bytes(data);
    MidiState state;
    bool endOfTrack = false;
    int32_t pos = 1;
    ReadMetaEvent(bytes, pos, endOfTrack, state);
    EXPECT_TRUE(state.TempoList.empty());
    EXPECT_EQ(state.CurrentTempo, 0);

    state.CollectTempo = true;
    state.CurrentTick = 960;
    // The first read moved the position past the event, so it has to go back to the type byte.
    pos = 1;
    ReadMetaEvent(bytes, pos, endOfTrack, state);
    ASSERT_EQ(state.TempoList.size(), 1u);
    EXPECT_EQ(state.TempoList[0].tempo, 500000.0);
    // The tick is taken from CurrentTick, which the caller must set before the read.
    EXPECT_EQ(state.TempoList[0].tick, 960);
    // TempoCount() is one more than the number of entries in the list.
    EXPECT_EQ(state.TempoCount(), 2);
    EXPECT_EQ(state.CurrentTempo, 500000);
    EXPECT_EQ(state.TempoBytes, (std::array<uint8_t, 3>{0x07, 0xA1, 0x20}));
}

// Two events are read in a row from the same position variable, with no delta time between them.
// The flag must stay false after the name and turn true only at 2F.
TEST(ReadMetaEvent, EndOfTrackSetsFlagAndTrackNameIsKept) {
    const Bytes data{0x03, 0x02, 'h', 'i', 0x2F, 0x00};
    MidiBytes bytes(data);
    MidiState state;
    bool endOfTrack = false;
    int32_t pos = 1;
    ReadMetaEvent(bytes, pos, endOfTrack, state);
    EXPECT_EQ(state.TrackName, "hi");
    EXPECT_FALSE(endOfTrack);
    ReadMetaEvent(bytes, pos, endOfTrack, state);
    EXPECT_TRUE(endOfTrack);
}

// The four length bytes declare 33554431 bytes of text, but just one is there. The text stops at
// the end of the file, and the position ends outside it, which tells the caller that nothing is
// left.
TEST(ReadMetaEvent, HugeTextLengthIsCappedByTheFile) {
    const Bytes data{0x01, 0x8F, 0xFF, 0xFF, 0x7F, 'a'};
    MidiBytes bytes(data);
    MidiState state;
    bool endOfTrack = false;
    int32_t pos = 1;
    EXPECT_EQ(ReadMetaEvent(bytes, pos, endOfTrack, state), "a");
    EXPECT_FALSE(bytes.isWithin(pos));
}

TEST(ByteToHex, Table) {
    EXPECT_EQ(ByteToHex(0), "00");
    EXPECT_EQ(ByteToHex(9), "09");
    EXPECT_EQ(ByteToHex(171), "AB");
    EXPECT_EQ(ByteToHex(255), "FF");
}

// The octave is the note number divided by 12, minus 1, so 60 is C4 and the lowest octave is -1.
// For 127 the division gives 10 and a remainder of 7, hence G9.
TEST(NoteName, Table) {
    EXPECT_EQ(NoteName(60), "C4");
    EXPECT_EQ(NoteName(61), "C#4");
    EXPECT_EQ(NoteName(69), "A4");
    EXPECT_EQ(NoteName(0), "C-1");
    EXPECT_EQ(NoteName(127), "G9");
    EXPECT_EQ(NoteName(11), "B-1");
}

// BPM is 60000000 divided by the tempo. Three integer digits are a minimum, so 1250.00 keeps all
// four. The values 0.125 and 0.375 are exact in binary and therefore true ties: the first goes
// down to 12 hundredths, the second up to 38.
TEST(FormatFixed, PatternAndTiesToEven) {
    EXPECT_EQ(formatBpm(400000), "150.00");
    EXPECT_EQ(formatBpm(700000), "085.71");
    EXPECT_EQ(formatBpm(48000), "1250.00");
    EXPECT_EQ(formatBpm(768000), "078.12");
    EXPECT_EQ(formatFixed000_00(0.125), "000.12");
    EXPECT_EQ(formatFixed000_00(0.375), "000.38");
    EXPECT_EQ(formatFixed000_00(90), "090.00");
}

}  // namespace
