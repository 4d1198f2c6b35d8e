// The RIFF/WAVE layout reader, the seconds-to-bytes arithmetic of a cut and the peak meter
// that decides whether a recording opens with silence.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

#include "keysound/WavFormat.h"
#include "support/WavBuilder.h"

using namespace sorivanta;
using namespace sorivanta::test;
using namespace std::string_literals;

namespace {

// The initialisers run tag, channels, sample rate, bits, extensible flag, where tag 1 is integer
// PCM and 3 is float. The byte rates expected further down are sample rate times frame size: 44100
// x 4 = 176400 here, 48000 x 3 = 144000 for the mono 24-bit format.
const WavFixtureFormat kCd{};                                    // 44.1 kHz, 16-bit, stereo
const WavFixtureFormat kMono24At48k{1, 1, 48000, 24, false};     // 3-byte frames
const WavFixtureFormat kExtensible24{1, 2, 48000, 24, true};     // 6-byte frames, 40-byte fmt
const WavFixtureFormat kExtensibleFloat{3, 2, 44100, 32, true};  // 8-byte frames
const WavFixtureFormat kFloat32{3, 2, 44100, 32, false};
const WavFixtureFormat kMono8{1, 1, 22050, 8, false};

// Passes the real size of the bytes as the file length, so stream and length agree. A test that
// needs them to differ has to call readWavLayout itself.
WavReadResult readBytes(const WavBytes& bytes) {
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    return readWavLayout(in, static_cast<int64_t>(bytes.size()));
}

// Takes a std::string rather than a char pointer so that embedded zero bytes survive, provided the
// caller writes the literal with the s suffix. Without the suffix the text would end at its first
// zero.
WavBytes textBytes(const std::string& text) {
    return WavBytes(text.begin(), text.end());
}

// Overwrites one little-endian 16-bit field, with the offset counted from the start of the chunk's
// content, not from its tag: 2 is the channel count, 4 the sample rate, 12 the block align. At 4
// this reaches just the low half of the 32-bit rate, which is enough to zero 44100 because it fits
// in 16 bits. The offset is not checked against the content's length.
WavBytes fmtWith(const WavFixtureFormat& format, size_t offset, uint16_t value) {
    WavBytes content = formatChunkContent(format);
    content[offset] = static_cast<uint8_t>(value);
    content[offset + 1] = static_cast<uint8_t>(value >> 8);
    return content;
}

// dataTagOffset is where the "data" tag begins, not the first sample. The last three fields have
// defaults, so a plain PCM RIFF case can leave them out; a factCountOffset of -1 means that no
// fact count is expected.
struct LayoutCase {
    const char* name;
    WavBytes bytes;
    int64_t dataTagOffset;
    int64_t dataBytes;
    int64_t bytesPerSecond;
    int64_t frameBytes;
    SampleEncoding encoding = SampleEncoding::Pcm;
    int64_t factCountOffset = -1;
    WavContainer container = WavContainer::Riff;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in a
// failure instead of dumping the struct's raw bytes.
void PrintTo(const LayoutCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<LayoutCase> layoutCases() {
    const WavBytes sound = patternBytes(96);
    // A LIST chunk whose comment text looks like a data chunk of its own. A search for the letters
    // "data" would stop inside it; walking from chunk to chunk by size steps over all 24 bytes (8
    // of text, a 4-byte size, 12 of comment).
    WavBytes listWithDataInside = textBytes("INFOICMT");
    appendLe(listWithDataInside, 12, 4);
    const WavBytes comment = textBytes("data\x0C\0\0\0abcd"s);
    listWithDataInside.insert(listWithDataInside.end(), comment.begin(), comment.end());
    const WavBytes tail = WavBuilder().chunk("LIST", textBytes("INFOISFT")).bytes();
    WavBytes withTrailingChunk = canonicalWav(kCd, sound);
    // Skips the 12-byte RIFF header that the builder puts before its chunks, so that just the LIST
    // chunk lands after the sound.
    withTrailingChunk.insert(withTrailingChunk.end(), tail.begin() + 12, tail.end());
    // Sets the two sizes apart from each other. All ones in the data chunk sends the reader to the
    // ds64 size, while any other value there counts by itself, as the case with 64 against 96
    // shows. The ds64 chunk takes 36 bytes, which moves the tag from 36 to 72.
    const auto rf64 = [&sound](uint32_t dataChunkSize, uint64_t ds64DataBytes) {
        return rf64Bytes(WavBuilder().fmt(kCd).data(sound, dataChunkSize), ds64DataBytes);
    };
    WavBytes bw64 = rf64(0xFFFFFFFFu, 96);
    bw64[0] = 'B';
    bw64[1] = 'W';
    constexpr auto kPcm = SampleEncoding::Pcm;
    constexpr auto kRf64 = WavContainer::Rf64;
    constexpr auto kWave64 = WavContainer::Wave64;
    // Tag offsets add up from what comes before. In RIFF, 12 bytes of header and 8 + 16 of fmt
    // give 36; a 5-byte chunk then adds 8 + 5 and a pad byte, giving 50. In Wave64 the file header
    // is 40 bytes, a chunk header 24, and chunks are padded to 8 bytes: 40 + 32 for the 5-byte
    // levl + 24 + 40 for the extensible fmt gives 136.
    return {
        {"Canonical44ByteHeader", canonicalWav(kCd, sound), 36, 96, 176400, 4},
        {"ExtraChunkPutsDataAtPosition61",
         WavBuilder().fmt(kCd).chunk("fake", WavBytes(16, 7)).data(sound).bytes(), 60, 96, 176400, 4},
        {"JunkBeforeFormatPushesDataPast100",
         WavBuilder().chunk("JUNK", WavBytes(92)).fmt(kCd).data(sound).bytes(), 136, 96, 176400, 4},
        {"BextChunk", WavBuilder().fmt(kCd).chunk("bext", WavBytes(602, 0x20)).data(sound).bytes(), 646, 96,
         176400, 4},
        {"DataBytesInsideList", WavBuilder().fmt(kCd).chunk("LIST", listWithDataInside).data(sound).bytes(),
         36 + 8 + 24, 96, 176400, 4},
        {"OddChunkIsPadded", WavBuilder().fmt(kCd).chunk("note", WavBytes(5, 1)).data(sound).bytes(), 50, 96,
         176400, 4},
        {"Mono24BitAt48k", canonicalWav(kMono24At48k, sound), 36, 96, 144000, 3},
        {"ExtensiblePcm", canonicalWav(kExtensible24, sound), 60, 96, 288000, 6},
        {"ExtensibleFloat", canonicalWav(kExtensibleFloat, sound), 60, 96, 352800, 8, SampleEncoding::Float},
        {"Float32WithFact", WavBuilder().fmt(kFloat32).chunk("fact", {12, 0, 0, 0}).data(sound).bytes(), 48,
         96, 352800, 8, SampleEncoding::Float, 44},
        {"Mono8Bit", canonicalWav(kMono8, sound), 36, 96, 22050, 1},
        {"DataSizeZeroReachesTheEnd", WavBuilder().fmt(kCd).data(sound, 0u).bytes(), 36, 96, 176400, 4},
        {"DataSizeAllOnesReachesTheEnd", WavBuilder().fmt(kCd).data(sound, 0xFFFFFFFFu).bytes(), 36, 96,
         176400, 4},
        {"DataSizePastTheEndIsCapped", WavBuilder().fmt(kCd).data(sound, 5000u).bytes(), 36, 96, 176400, 4},
        {"ChunkAfterDataIsNotSound", withTrailingChunk, 36, 96, 176400, 4},
        {"Rf64SizeFromDs64", rf64(0xFFFFFFFFu, 96), 72, 96, 176400, 4, kPcm, -1, kRf64},
        {"Rf64Ds64SizeShorterThanTheFile", rf64(0xFFFFFFFFu, 40), 72, 40, 176400, 4, kPcm, -1, kRf64},
        {"Rf64Ds64SizePastTheEndIsCapped", rf64(0xFFFFFFFFu, 5000), 72, 96, 176400, 4, kPcm, -1, kRf64},
        {"Rf64DataChunkWithASizeOfItsOwn", rf64(64, 96), 72, 64, 176400, 4, kPcm, -1, kRf64},
        {"Bw64", bw64, 72, 96, 176400, 4, kPcm, -1, kRf64},
        {"Wave64", Wave64Builder().fmt(kCd).data(sound).bytes(), 80, 96, 176400, 4, kPcm, -1, kWave64},
        {"Wave64ExtensibleAfterAnOddChunk",
         Wave64Builder().chunk("levl", WavBytes(5, 1)).fmt(kExtensible24).data(sound).bytes(), 136, 96,
         288000, 6, kPcm, -1, kWave64},
        {"Wave64DataSizePastTheEndIsCapped", Wave64Builder().fmt(kCd).data(sound, 5000).bytes(), 80, 96,
         176400, 4, kPcm, -1, kWave64},
    };
}

class WavLayoutTest : public testing::TestWithParam<LayoutCase> {};

TEST_P(WavLayoutTest, FindsTheSoundAndTheFormat) {
    const LayoutCase& c = GetParam();
    const WavReadResult result = readBytes(c.bytes);
    // An assertion rather than an expectation, since the layout of a refused file has nothing
    // worth comparing. The reader's own description goes into the failure message.
    ASSERT_EQ(result.problem, WavProblem::None) << describeWavProblem(result);
    const WavLayout& layout = result.layout;
    EXPECT_EQ(layout.dataTagOffset, c.dataTagOffset);
    EXPECT_EQ(layout.container, c.container);
    // A Wave64 chunk header is a 16-byte GUID and a 64-bit size, 24 bytes in all; a RIFF or RF64
    // one is a 4-byte tag and a 32-bit size, 8 bytes.
    EXPECT_EQ(layout.dataStartOffset, c.dataTagOffset + (c.container == WavContainer::Wave64 ? 24 : 8));
    EXPECT_EQ(layout.dataBytes, c.dataBytes);
    EXPECT_EQ(layout.bytesPerSecond, c.bytesPerSecond);
    EXPECT_EQ(layout.frameBytes, c.frameBytes);
    EXPECT_EQ(layout.encoding, c.encoding);
    EXPECT_EQ(layout.factCountOffset, c.factCountOffset);
    // The sound data really starts where the layout says.
    EXPECT_EQ(std::string(c.bytes.begin() + c.dataTagOffset, c.bytes.begin() + c.dataTagOffset + 4), "data");
}

// The generator turns case names into test names, so each name has to be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Layouts, WavLayoutTest, testing::ValuesIn(layoutCases()),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

struct RefusalCase {
    const char* name;
    WavBytes bytes;
    WavProblem problem;
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<RefusalCase> refusalCases() {
    const WavBytes sound = patternBytes(16);
    WavBytes rifx = canonicalWav(kCd, sound);
    rifx[3] = 'X';
    WavBytes avi = canonicalWav(kCd, sound);
    avi[8] = 'A';
    WavBytes extensibleOther = formatChunkContent(kExtensible24);
    extensibleOther[30] = 0x11;  // not the standard sub-format GUID tail
    WavBytes shortExtensible = formatChunkContent(kExtensible24);
    shortExtensible.resize(24);
    WavBytes truncated = WavBuilder().fmt(kCd).chunk("LIST", WavBytes(200)).data(sound).bytes();
    truncated.resize(80);  // the LIST chunk runs past the end
    WavBytes rf64Avi = rf64Bytes(WavBuilder().fmt(kCd).data(sound, 0xFFFFFFFFu), 16);
    rf64Avi[8] = 'A';
    WavBytes wave64Other = Wave64Builder().fmt(kCd).data(sound).bytes();
    wave64Other[30] = 0;  // the "wave" GUID's tail
    return {
        {"Empty", {}, WavProblem::NotRiffWave},
        {"TooShort", textBytes("RIFF\4\0\0\0WAV"s), WavProblem::NotRiffWave},
        {"Rifx", rifx, WavProblem::NotRiffWave},
        {"NotWave", avi, WavProblem::NotRiffWave},
        {"MidiFile", textBytes("MThd\0\0\0\6\0\1\0\1\0\x60MTrk\0\0\0\0"s), WavProblem::NotRiffWave},
        {"NoFormat", WavBuilder().data(sound).bytes(), WavProblem::NoFormatChunk},
        {"FormatAfterData", WavBuilder().data(sound).fmt(kCd).bytes(), WavProblem::NoFormatChunk},
        {"NoData", WavBuilder().fmt(kCd).bytes(), WavProblem::NoDataChunk},
        {"ChunkRunsPastTheEnd", truncated, WavProblem::NoDataChunk},
        {"ImaAdpcm", WavBuilder().fmt({0x11, 2, 44100, 4, false}).data(sound).bytes(),
         WavProblem::UnsupportedFormat},
        {"Mp3", WavBuilder().fmt({0x55, 2, 44100, 16, false}).data(sound).bytes(),
         WavProblem::UnsupportedFormat},
        {"ALaw", WavBuilder().fmt({0x06, 1, 8000, 8, false}).data(sound).bytes(),
         WavProblem::UnsupportedFormat},
        {"ExtensibleOtherSubFormat", WavBuilder().chunk("fmt ", extensibleOther).data(sound).bytes(),
         WavProblem::UnsupportedFormat},
        {"ExtensibleTooShort", WavBuilder().chunk("fmt ", shortExtensible).data(sound).bytes(),
         WavProblem::BadFormatChunk},
        {"FormatEmpty", WavBuilder().chunk("fmt ", {}).data(sound).bytes(), WavProblem::BadFormatChunk},
        {"FormatTooShort", WavBuilder().chunk("fmt ", WavBytes(14, 1)).data(sound).bytes(),
         WavProblem::BadFormatChunk},
        {"NoChannels", WavBuilder().chunk("fmt ", fmtWith(kCd, 2, 0)).data(sound).bytes(),
         WavProblem::BadFormatChunk},
        {"NoSampleRate", WavBuilder().chunk("fmt ", fmtWith(kCd, 4, 0)).data(sound).bytes(),
         WavProblem::BadFormatChunk},
        {"ZeroBlockAlign", WavBuilder().chunk("fmt ", fmtWith(kCd, 12, 0)).data(sound).bytes(),
         WavProblem::BadFormatChunk},
        {"BlockAlignBelowOneFrame", WavBuilder().chunk("fmt ", fmtWith(kCd, 12, 3)).data(sound).bytes(),
         WavProblem::BadFormatChunk},
        {"Rf64WithoutWave", rf64Avi, WavProblem::NotRiffWave},
        {"Wave64WithoutWaveGuid", wave64Other, WavProblem::NotRiffWave},
        {"Wave64ChunkSizeBelowItsHeader", Wave64Builder().fmt(kCd).chunk("levl", {}, 8).data(sound).bytes(),
         WavProblem::NoDataChunk},
        {"Wave64WithoutFormat", Wave64Builder().data(sound).bytes(), WavProblem::NoFormatChunk},
    };
}

class WavRefusalTest : public testing::TestWithParam<RefusalCase> {};

TEST_P(WavRefusalTest, NamesTheProblem) {
    const RefusalCase& c = GetParam();
    const WavReadResult result = readBytes(c.bytes);
    EXPECT_EQ(result.problem, c.problem);
    EXPECT_FALSE(describeWavProblem(result).empty());
}

INSTANTIATE_TEST_SUITE_P(Refusals, WavRefusalTest, testing::ValuesIn(refusalCases()),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST(WavLayout, RefusesAHeaderLargerThanTheCap) {
    // The junk content alone is as long as the cap, so the data chunk begins beyond it although
    // the file is otherwise valid.
    const WavBytes bytes =
        WavBuilder().fmt(kCd).chunk("JUNK", WavBytes(kMaxWavHeaderBytes)).data({1, 2, 3, 4}).bytes();
    EXPECT_EQ(readBytes(bytes).problem, WavProblem::HeaderTooLarge);
    // Empty chunks past the cap and no sound: refused once the walk passes the cap, not at the end.
    WavBytes empty = WavBuilder().fmt(kCd).bytes();
    const WavBytes emptyChunk = textBytes("JUNK\0\0\0\0"s);
    while (empty.size() <= static_cast<size_t>(kMaxWavHeaderBytes) + 64)
        empty.insert(empty.end(), emptyChunk.begin(), emptyChunk.end());
    EXPECT_EQ(readBytes(empty).problem, WavProblem::HeaderTooLarge);
    // Cut back below the cap, the same run of empty chunks reaches the end of the file first, so
    // the answer changes to a missing data chunk.
    empty.resize(static_cast<size_t>(kMaxWavHeaderBytes) - 64);
    EXPECT_EQ(readBytes(empty).problem, WavProblem::NoDataChunk);
}

TEST(WavLayout, SoundPastFourGibibytes) {
    // Only the headers are read: the stream holds them, the length given says how far the file goes.
    constexpr int64_t k4G = int64_t{1} << 32;
    const WavBytes sound = patternBytes(96);
    struct LongCase {
        const char* name;
        WavBytes bytes;
        int64_t fileBytes;
        int64_t dataBytes;
    };
    // A wrap is accepted when the bytes beyond the declared end are a whole multiple of 4 GiB.
    // With 96 declared and 4 GiB + 96 present the sound is 4 GiB + 96; with 4 GiB + 100 present
    // the excess is no multiple, so 96 stands. An odd size of 95 gets its pad byte taken off
    // before the comparison. The Wave64 size is written with 24 added because it counts the chunk
    // header.
    const LongCase cases[] = {
        // A RIFF writer that let the 32-bit sizes wrap: whole wraps that reach the end are sound.
        {"RiffSizeWrappedOnce", canonicalWav(kCd, sound), 44 + k4G + 96, k4G + 96},
        {"RiffSizeWrappedTwice", canonicalWav(kCd, sound), 44 + 2 * k4G + 96, 2 * k4G + 96},
        {"RiffSizeWrappedThenAPadByte", canonicalWav(kMono8, patternBytes(95)), 44 + k4G + 96, k4G + 95},
        {"BytesAfterTheDataThatAreNoWrap", canonicalWav(kCd, sound), 44 + k4G + 100, 96},
        {"Rf64", rf64Bytes(WavBuilder().fmt(kCd).data(sound, 0xFFFFFFFFu), 5 * k4G / 4), 80 + 5 * k4G / 4,
         5 * k4G / 4},
        {"Wave64", Wave64Builder().fmt(kCd).data(sound, 24 + 5 * k4G / 4).bytes(), 104 + 5 * k4G / 4,
         5 * k4G / 4},
    };
    for (const LongCase& c : cases) {
        std::istringstream in(std::string(c.bytes.begin(), c.bytes.end()));
        const WavReadResult result = readWavLayout(in, c.fileBytes);
        ASSERT_EQ(result.problem, WavProblem::None) << c.name;
        EXPECT_EQ(result.layout.dataBytes, c.dataBytes) << c.name;
    }
}

TEST(WavLayout, UnsupportedMessageNamesTheFormatTag) {
    const WavReadResult result =
        readBytes(WavBuilder().fmt({0x55, 2, 44100, 16, false}).data({0, 0}).bytes());
    EXPECT_NE(describeWavProblem(result).find("0x0055"), std::string::npos);
}

TEST(WavLayout, SilenceOfEightBitPcmIsTheMidpoint) {
    WavLayout layout;
    layout.containerBits = 8;
    EXPECT_EQ(layout.silenceByte(), 0x80);
    layout.containerBits = 16;
    EXPECT_EQ(layout.silenceByte(), 0x00);
    // Back to 8 bits with float encoding: the midpoint depends on the encoding as well as the
    // width, since just integer 8-bit samples are unsigned.
    layout.containerBits = 8;
    layout.encoding = SampleEncoding::Float;
    EXPECT_EQ(layout.silenceByte(), 0x00);
}

struct RangeCase {
    double startSeconds;
    double endSeconds;
    int64_t bytesPerSecond;
    int64_t frameBytes;
    int64_t firstByte;
    int64_t byteCount;
};

TEST(CutRange, RoundsHalfToEvenThenDownToWholeFrames) {
    // Both ends are turned into bytes and aligned separately, and the count is their difference.
    // With 3-byte frames, bytes 10 and 20 become 9 and 18, so 9 bytes are cut; aligning the length
    // of 10 by itself would happen to agree here, but would not keep adjoining cuts together.
    const RangeCase cases[] = {
        {0.25, 0.5, 176400, 4, 44100, 44100},                 // a multiple of 4 stays
        {0.25 + 2.0 / 176400, 0.5, 176400, 4, 44100, 44100},  // two bytes later: back to the same A
        {0.25 + 3.0 / 176400, 0.5 + 3.0 / 176400, 176400, 4, 44100, 44100},
        {0.25, 0.75, 2, 1, 0, 2},                         // 0.5 goes to 0, 1.5 to 2
        {1.25, 1.75, 2, 1, 2, 2},                         // 2.5 goes to 2, 3.5 to 4
        {10.0 / 144000, 20.0 / 144000, 144000, 3, 9, 9},  // 3-byte frames
        {-5.0 / 176400, 0.0, 176400, 4, -4, 4},           // toward zero, as the remainder's sign gives
        {0.0, 0.0, 176400, 4, 0, 0},
        {1.0, 1.0 + 1.0 / 176400, 176400, 4, 176400, 0},    // within one frame: nothing
        {20000.0, 20001.0, 176400, 4, 3528000000, 176400},  // past 32 bits
    };
    for (const RangeCase& c : cases) {
        const CutRange range = cutRange(c.startSeconds, c.endSeconds, c.bytesPerSecond, c.frameBytes);
        // Empty ranges and ranges that start before byte 0 still count as valid, so a caller has
        // to look at firstByte and byteCount as well.
        EXPECT_TRUE(range.isValid);
        EXPECT_EQ(range.firstByte, c.firstByte) << c.startSeconds << " x " << c.bytesPerSecond;
        EXPECT_EQ(range.byteCount, c.byteCount) << c.startSeconds << " to " << c.endSeconds;
    }
}

TEST(CutRange, RefusesSecondsThatAreNotNumbers) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(cutRange(nan, 1.0, 176400, 4).isValid);
    EXPECT_FALSE(cutRange(0.0, inf, 176400, 4).isValid);
    // The number is finite, but its byte position is far beyond a 64-bit integer, so it must be
    // refused before the conversion.
    EXPECT_FALSE(cutRange(0.0, 1e300, 176400, 4).isValid);
    // A frame size of zero gives nothing to align to, and the remainder would divide by zero.
    EXPECT_FALSE(cutRange(0.0, 1.0, 176400, 0).isValid);
}

struct PeakCase {
    const char* name;
    WavFixtureFormat format;
    WavBytes bytes;
    double peak;
};

// Keeps the low bytes of each value, so negative samples are written in two's complement: 0xFFE0
// in two bytes is -32, and 0x1000000 - 8389 in three is -8389.
WavBytes le(std::initializer_list<uint64_t> values, int width) {
    WavBytes out;
    for (uint64_t v : values) appendLe(out, v, width);
    return out;
}

TEST(PeakLevel, MeasuresEveryIntegerAndFloatWidth) {
    const WavFixtureFormat mono8{1, 1, 8000, 8, false};
    const WavFixtureFormat stereo16{1, 2, 8000, 16, false};
    const WavFixtureFormat mono24{1, 1, 8000, 24, false};
    const WavFixtureFormat mono32{1, 1, 8000, 32, false};
    const WavFixtureFormat float32{3, 1, 8000, 32, false};
    // Levels are the absolute sample over half the integer range, so 0x7F in 8-bit, one step below
    // the midpoint 0x80, gives 1/128. The pairs named below and above lie on either side of 0.001:
    // 32/32768 is about 0.00098 and 33/32768 about 0.00101. The 33 sits in the last channel of the
    // last frame, so a meter that read one channel would miss it. NaN reads as 2.0, over full
    // scale, because a NaN result would fail any comparison with a threshold.
    const PeakCase cases[] = {
        {"8BitMidpointIsSilent", mono8, {0x80, 0x80}, 0.0},
        {"8BitOneStep", mono8, {0x80, 0x7F}, 1.0 / 128},
        {"8BitFullNegative", mono8, {0x00}, 1.0},
        {"16BitBelowThreshold", stereo16, le({0, 32, 0xFFE0, 0}, 2), 32.0 / 32768},
        {"16BitAboveThreshold", stereo16, le({0, 0, 0, 33}, 2), 33.0 / 32768},
        {"16BitMostNegative", stereo16, le({0x8000, 0}, 2), 1.0},
        {"24BitBelowThreshold", mono24, le({8388, 0xFFFFFF}, 3), 8388.0 / 8388608},
        {"24BitNegativeAboveThreshold", mono24, le({0x1000000 - 8389}, 3), 8389.0 / 8388608},
        {"32BitAboveThreshold", mono32, le({2147484}, 4), 2147484.0 / 2147483648.0},
        {"FloatBelowThreshold", float32, encodeSample(float32, -0.00099), static_cast<float>(0.00099)},
        {"FloatAboveThreshold", float32, encodeSample(float32, 0.00101), static_cast<float>(0.00101)},
        {"FloatNaNIsLoud", float32, le({0x7FC00000}, 4), 2.0},
    };
    for (const PeakCase& c : cases) {
        // Filled by hand, since the samples have no file around them; the offsets and the byte
        // rate keep their defaults.
        WavLayout layout;
        layout.encoding = c.format.tag == 3 ? SampleEncoding::Float : SampleEncoding::Pcm;
        layout.channels = c.format.channels;
        layout.frameBytes = c.format.frameBytes();
        layout.containerBits = c.format.bits;
        EXPECT_DOUBLE_EQ(peakLevel(layout, c.bytes.data(), c.bytes.size()), c.peak) << c.name;
    }
}

}  // namespace
