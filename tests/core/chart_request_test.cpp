// Reading the settings dialog's texts into a conversion request: the defaults agree, the rules
// that only the request knows (the budget box, the layout's own placement), and every refusal
// carries the exit code of a command line that cannot be used.

#include <gtest/gtest.h>

#include "chart/ConversionRequest.h"

using namespace sorivanta;

TEST(ConversionRequest, TheDialogsDefaultTextsReadAsTheDefaultRequest) {
    const Outcome<ConversionRequest> read = readConversionRequest(DialogTexts{});
    ASSERT_TRUE(read) << read.message();
    EXPECT_EQ(*read, ConversionRequest{});
    // The minimum length stored at Start is the one the state starts with.
    EXPECT_EQ(*read->minLength - 1, ConversionSettings{}.LongNoteThreshold);
    EXPECT_EQ(read->keysoundGap, 100);
    EXPECT_EQ(read->keysoundPrefix, "A");
    EXPECT_EQ(read->firstCode, "00");
}

TEST(ConversionRequest, TheBudgetBoxTakesPlainDigitsUpToTheLastBase62Code) {
    struct Case {
        std::string text;
        int32_t budget;  // -1: refused
    };
    const std::vector<Case> cases = {
        {"0", 0},   {"1", 1},    {"3843", 3843}, {"0007", 7},   {"3844", -1}, {"-1", -1},
        {" 5", -1}, {"5.0", -1}, {"", -1},       {"99999", -1}, {"nan", -1},
    };
    for (const Case& c : cases) {
        DialogTexts texts;
        texts.maxKeysounds = c.text;
        const Outcome<ConversionRequest> read = readConversionRequest(texts);
        if (c.budget < 0) {
            ASSERT_FALSE(read) << c.text;
            EXPECT_EQ(read.message(),
                      "输入有误：K音上限须为 0 到 3843 之间的整数（0：编号能容纳多少就多少）");
            EXPECT_EQ(read.exitCode(), kUnusableInputExitCode);
            continue;
        }
        ASSERT_TRUE(read) << c.text;
        EXPECT_EQ(read->chart.maxKeysounds, c.budget) << c.text;
    }
}

TEST(ConversionRequest, ALayoutOtherThanTheDialogsFollowsTheMelodyUnlessTold) {
    struct Case {
        std::string layout;
        std::string placement;
        KeyLayoutId id;
        PlacementId placed;
    };
    const std::vector<Case> cases = {
        {"parts", "", KeyLayoutId::Parts, PlacementId::PitchMod},
        {"parts", "contour", KeyLayoutId::Parts, PlacementId::Contour},
        {"7k", "", KeyLayoutId::SevenKeys, PlacementId::Contour},
        {"14k", "", KeyLayoutId::FourteenKeys, PlacementId::Contour},
        {"7k", "pitch-mod", KeyLayoutId::SevenKeys, PlacementId::PitchMod},
    };
    for (const Case& c : cases) {
        DialogTexts texts;
        texts.layout = c.layout;
        texts.placement = c.placement;
        const Outcome<ConversionRequest> read = readConversionRequest(texts);
        ASSERT_TRUE(read) << c.layout << " " << c.placement;
        EXPECT_EQ(read->chart.layout, c.id) << c.layout;
        EXPECT_EQ(read->chart.placement, c.placed) << c.layout << " " << c.placement;
    }
}

TEST(ConversionRequest, ThePrefixAndTheFirstCodeAreKeptAsTyped) {
    DialogTexts texts;
    texts.prefix = "鼓-";
    texts.firstCode = "0z";
    texts.isBase62 = true;
    const Outcome<ConversionRequest> read = readConversionRequest(texts);
    ASSERT_TRUE(read) << read.message();
    EXPECT_EQ(read->keysoundPrefix, "鼓-");
    EXPECT_EQ(read->firstCode, "0z");
    EXPECT_EQ(read->chart.codeBase, 62);
    // Case counts in base 62 only, where lower-case codes lie past ZZ; in base 36 0z is 0Z.
    EXPECT_EQ(*readFirstCode("0z", 36), 35);
    EXPECT_GT(*readFirstCode("0z", 62), 1295);
}
