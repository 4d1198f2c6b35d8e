// Base36Code and its decoding, the lane table and the slot arithmetic of the chart.

#include <gtest/gtest.h>

#include <set>

#include "chart/Base36.h"
#include "chart/ChartWriter.h"
#include "chart/LaneBuffer.h"

using namespace sorivanta;

// Past ZZ the first character runs on through the character table: 1296 is 36 * 36 + 0, and digit
// 36 is the character after Z, "[". 7235 is 200 * 36 + 35, whose first digit lands on byte 0xFF,
// the last a single byte can hold.
TEST(ChartBase36, CodeTable) {
    const std::vector<std::pair<int16_t, std::string>> cases = {
        {0, "00"},    {1, "01"},     {35, "0Z"},
        {36, "10"},   {360, "A0"},   {1295, "ZZ"},
        {1296, "[0"}, {1332, "\\0"}, {7235, std::string("\xFFZ")},
    };
    for (const auto& [value, code] : cases) EXPECT_EQ(Base36Code(value), code) << value;
}

// Decoding gives the number as decimal text and takes both letter cases: "a0" is 10 * 36 + 0 =
// 360. The loop then takes each two-digit code from 00 to ZZ there and back.
TEST(ChartBase36, DecodeTable) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"00", "0"}, {"0A", "10"}, {"a0", "360"}, {"ZZ", "1295"}, {"zz", "1295"}, {"0Z", "35"}, {"10", "36"},
    };
    for (const auto& [code, value] : cases) EXPECT_EQ(Base36Decode(code), value) << code;
    for (int16_t value = 0; value <= 1295; ++value)
        ASSERT_EQ(Base36Decode(Base36Code(value)), std::to_string(value));
}

TEST(ChartBase36, Base62RanksGiveEveryCodeOnceUpperCaseFirst) {
    const std::vector<std::pair<int32_t, std::string>> cases = {
        {1, "01"}, {36, "10"}, {1295, "ZZ"}, {1296, "0a"}, {1321, "0z"}, {1322, "1a"}, {2231, "Zz"},
        {2232, "a0"}, {3843, "zz"},
    };
    for (const auto& [rank, code] : cases) {
        EXPECT_EQ(codeOfRank(rank, 62), code) << rank;
        EXPECT_EQ(rankOfCode(code, 62), rank) << code;
    }
    std::set<std::string> seen;
    for (int32_t rank = 0; rank <= kLargestBase62Code; ++rank) {
        const std::string code = codeOfRank(rank, 62);
        ASSERT_TRUE(seen.insert(code).second) << code;
        ASSERT_EQ(rankOfCode(code, 62), rank) << code;
        const bool hasLowerCase = code.find_first_of("abcdefghijklmnopqrstuvwxyz") != std::string::npos;
        ASSERT_EQ(hasLowerCase, rank > kLargestPlayableCode) << rank;
    }
    EXPECT_EQ(codeOfRank(100, 36), Base36Code(100));
    EXPECT_EQ(rankOfCode("zz", 36), 1295);
    EXPECT_EQ(rankOfCode("[0", 62), -1);
}

// The refused texts have the wrong length, counted in bytes (the Chinese character is three), or
// hold a sign, space or control byte.
TEST(ChartBase36, PairsAUserMayType) {
    for (const char* good : {"00", "0Z", "zz", "a0", "Z9"}) EXPECT_TRUE(isBase36Pair(good)) << good;
    for (const char* bad : {"", "0", "000", "0-", "!0", " 0", "\xE4\xB8\xAD", "0\x01"}) {
        EXPECT_FALSE(isBase36Pair(bad)) << bad;
    }
}

// Lanes count from 1, hence the - 1 into the channel tables. The expected channels follow the
// remainder of pitch by 7: 0, 7 and 63 leave 0 and share "16", 6 and 13 leave 6 and share "18".
TEST(ChartLanes, PitchToLaneAndChannel) {
    const std::vector<std::pair<int, std::string_view>> cases = {
        {0, "16"}, {7, "16"}, {63, "16"}, {13, "18"}, {6, "18"}, {60, "14"}, {64, "11"}, {65, "12"},
    };
    for (const auto& [pitch, channel] : cases) {
        EXPECT_EQ(kKeyChannels[static_cast<size_t>(laneOfPitch(pitch) - 1)], channel) << pitch;
    }
    EXPECT_EQ(kLongNoteChannels[static_cast<size_t>(laneOfPitch(60) - 1)], "54");
}

// 192 slots of two characters make the 384 zeros; slot 191 is the last, and "00" counts as empty.
TEST(ChartLanes, BufferSlots) {
    LaneBuffer buffer;
    EXPECT_EQ(buffer.chars(), std::string(384, '0'));
    buffer.setSlot(191, "ZZ");
    buffer.setSlot(0, "01");
    EXPECT_FALSE(buffer.isSlotEmpty(0));
    EXPECT_TRUE(buffer.isSlotEmpty(1));
    EXPECT_EQ(buffer.slot(191), "ZZ");
    EXPECT_EQ(buffer.chars().substr(0, 4), "0100");
    buffer.clear();
    EXPECT_TRUE(buffer.isSlotEmpty(191));
}

TEST(ChartArithmetic, SlotsAndLengthsInTheOrderWritten) {
    // Slot: rounded down within the measure.
    EXPECT_EQ(slotOfTick(0, 1920), 0);
    // 1919 * 192 / 1920 is 191.9; rounding up would give slot 192, outside the measure.
    EXPECT_EQ(slotOfTick(1919, 1920), 191);
    // Tick 2400 lies 480 ticks into measure 1, and the slot counts from that measure's start.
    EXPECT_EQ(slotOfTick(1920 + 480, 1920), 48);
    EXPECT_EQ(slotOfTick(9, 1920), 0);
    // Lengths in 192nds: halves to even.
    const std::vector<std::tuple<int32_t, int32_t, int64_t>> lengths = {
        {479, 1920, 48}, {5, 1920, 0},    {15, 1920, 2},  {480, 1920, 48}, {720, 1920, 72},
        {55, 2816, 4},   {100, 1920, 10}, {100, 768, 25}, {100, 384, 50},
    };
    // Ties show the rounding: 5 ticks of 1920 are 0.5 and give 0, 15 are 1.5 and give 2. Other
    // values go to the nearest, as 55 of 2816, which is 3.75, gives 4.
    for (const auto& [ticks, perMeasure, expected] : lengths) {
        EXPECT_EQ(lengthIn192nds(ticks, perMeasure), expected) << ticks << "/" << perMeasure;
    }
    // Three digits are a minimum width: 7 is padded, 1000 keeps its fourth digit.
    EXPECT_EQ(formatMeasure(0), "000");
    EXPECT_EQ(formatMeasure(7), "007");
    EXPECT_EQ(formatMeasure(1000), "1000");
}
