// A keysound that repeats while it still rings gets a second code naming the same file; a chart
// whose repeats do not cut a sound comes back unchanged.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chart/Base36.h"
#include "chart/RepeatCodes.h"

namespace sorivanta {
namespace {

// At 120 BPM a measure lasts 2 s: the four objects of measure 1 play at 2.0, 2.5, 3.0 and 3.5 s.
std::string chart(const std::string& head, const std::string& wav, const std::string& objects) {
    return "#LNTYPE 01\r\n#BPM 120\r\n" + head + wav +
           "#WAV02 b.OGG\r\n\r\n#00111:02000000\r\n#00101:" + objects + "\r\n";
}

TEST(RepeatCodes, ARepeatWithinItsRingPlaysASecondCode) {
    struct Case {
        const char* name;
        std::string head;
        std::string wav;   // the definition of the repeated keysound
        std::string code;  // its code
        double ringSeconds;
        int32_t largestCode;
        std::string objects;  // measure 1, channel 01 after the change
        std::string added;    // the definition added after the last #WAV line
        int32_t leftOut;
    };
    const std::vector<Case> cases = {
        {"rings over the next two", "", "#WAV01 a.OGG\r\n", "01", 0.7, 1295, "01030103", "#WAV03 a.OGG\r\n",
         0},
        {"ends before it repeats", "", "#WAV01 a.OGG\r\n", "01", 0.4, 1295, "01010101", "", 0},
        {"no code left", "", "#WAV01 a.OGG\r\n", "01", 0.7, 2, "01010101", "", 1},
        {"base 62", "#BASE 62\r\n", "#WAV0z a.OGG\r\n", "0z", 0.7, 3843, "0z100z10", "#WAV10 a.OGG\r\n", 0},
        // Codes base-36 readers read alike get a second code they read alike: "10", not "0a".
        {"base 62 within ZZ", "#BASE 62\r\n", "#WAV0Z a.OGG\r\n", "0Z", 0.7, 3843, "0Z100Z10",
         "#WAV10 a.OGG\r\n", 0},
    };
    for (const Case& c : cases) {
        std::string objects;
        for (int i = 0; i < 4; ++i) objects += c.code;
        const std::string before = chart(c.head, c.wav, objects);
        const int32_t value = chartCodeValue(c.code, c.head.empty() ? 36 : 62);
        const RepeatCodesResult result =
            giveRepeatsSecondCodes(before, {{value, c.ringSeconds}, {2, 9.0}}, c.largestCode);
        const std::string after = "#LNTYPE 01\r\n#BPM 120\r\n" + c.head + c.wav + "#WAV02 b.OGG\r\n" +
                                  c.added + "\r\n#00111:02000000\r\n#00101:" + c.objects + "\r\n";
        EXPECT_EQ(result.text, after) << c.name;
        EXPECT_EQ(result.codesAdded, c.added.empty() ? 0 : 1) << c.name;
        EXPECT_EQ(result.objectsMoved, c.added.empty() ? 0 : 2) << c.name;
        EXPECT_EQ(result.keysoundsLeftOut, c.leftOut) << c.name;
    }
}

}  // namespace
}  // namespace sorivanta
