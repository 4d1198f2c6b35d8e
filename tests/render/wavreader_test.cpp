// The WAV reader the encoder and the render checks use: sample values of every PCM layout,
// the chunk walk, and files it refuses.

#include "render/WavReader.h"

#include <gtest/gtest.h>

#include "RenderTestSupport.h"

using namespace sorivanta;
using namespace sorivanta::test;

namespace {

// Writes small WAV files byte by byte into a temporary folder, reads them back through WavReader
// and compares the samples, the format fields or the error message. The parameterised test
// round-trips one set of samples through each layout in its table. The later tests reuse a good
// file and patch it at fixed offsets, which relies on the 44-byte layout with the format chunk
// ending at byte 36 and the data size at byte 40. A change to the fixture's header would therefore
// move what those patches hit.
struct SampleCase {
    const char* label;
    WavSampleFormat layout;
    float tolerance;  // one step of the sample size
};

class WavReaderSamples : public ::testing::TestWithParam<SampleCase> {};

TEST_P(WavReaderSamples, ReadsTheValuesWritten) {
    const SampleCase& c = GetParam();
    TempDir dir("wavreader");
    // Eight values divide evenly into 1, 2 or 4 channels, giving 8, 4 or 2 frames. -1.0 is the
    // lowest value PCM can hold, while the top stays at 0.999 because signed integers end one step
    // short of 1.0.
    const std::vector<float> samples = {0.0f, 0.5f, -0.5f, 0.25f, -1.0f, 0.999f, 0.125f, -0.75f};
    writeFile(dir.path() / "in.wav", wavFile(c.layout, samples));
    WavInfo info;
    std::vector<float> read;
    std::string message;
    ASSERT_TRUE(readWavSamples(dir.path() / "in.wav", info, read, message)) << message;
    EXPECT_EQ(info.channels, c.layout.channels);
    EXPECT_EQ(info.sampleRate, static_cast<int32_t>(c.layout.sampleRate));
    EXPECT_EQ(info.bitsPerSample, c.layout.bits);
    EXPECT_EQ(info.frames(), static_cast<int64_t>(samples.size() / c.layout.channels));
    // Has to stop the test on a mismatch, since the loop below indexes both vectors by the same
    // count.
    ASSERT_EQ(read.size(), samples.size());
    for (size_t i = 0; i < samples.size(); ++i) EXPECT_NEAR(read[i], samples[i], c.tolerance) << i;
}

// The tolerances for 8, 16 and 24 bits are 1 / 2^(bits - 2), for example 1/64 for 8 bits. 32-bit
// integers get 1e-6 because a float carries only 24 significant bits, and float samples must come
// back exactly.
INSTANTIATE_TEST_SUITE_P(Layouts, WavReaderSamples,
                         ::testing::Values(SampleCase{"Pcm8", {1, 8000, 8, false, false}, 1.0f / 64},
                                           SampleCase{"Pcm16", {2, 44100, 16, false, false}, 1.0f / 16384},
                                           SampleCase{"Pcm24", {2, 48000, 24, false, false}, 1.0f / 4194304},
                                           SampleCase{"Pcm32", {4, 44100, 32, false, false}, 1e-6f},
                                           SampleCase{"Float32", {2, 96000, 32, true, false}, 0.0f},
                                           SampleCase{
                                               "Extensible24", {2, 44100, 24, false, true}, 1.0f / 4194304}),
                         [](const auto& param) { return std::string(param.param.label); });

TEST(WavReader, WalksPastOddChunksAndCapsTheDataAtTheFileEnd) {
    TempDir dir("wavreader-chunks");
    Bytes plain = wavFile({}, {0.5f, -0.5f, 0.25f, -0.25f});
    // A LIST chunk of odd length (padded to even) between "fmt " and "data", holding "data".
    Bytes withList(plain.begin(), plain.begin() + 36);
    // The size says 5 but the chunk takes 14 bytes: 8 of header, 5 of content and 1 of padding. A
    // reader that skips the padding wrongly misses the next chunk id, and one that searches for
    // the text "data" stops inside this chunk.
    const Bytes list = {'L', 'I', 'S', 'T', 5, 0, 0, 0, 'd', 'a', 't', 'a', '!', 0};
    withList.insert(withList.end(), list.begin(), list.end());
    withList.insert(withList.end(), plain.begin() + 36, plain.end());
    // A data size that claims more than the file holds.
    Bytes overlong = plain;
    // The size field is little-endian, so these are its two low bytes and the claim becomes at
    // least 65535 bytes. The reader must cut that down to the four samples present.
    overlong[40] = 0xFF;
    overlong[41] = 0xFF;

    for (const auto& [label, bytes, frames] : std::vector<std::tuple<const char*, Bytes, int64_t>>{
             {"list", withList, 2}, {"overlong", overlong, 2}}) {
        writeFile(dir.path() / "in.wav", bytes);
        WavInfo info;
        std::vector<float> read;
        std::string message;
        ASSERT_TRUE(readWavSamples(dir.path() / "in.wav", info, read, message)) << label << ": " << message;
        EXPECT_EQ(info.frames(), frames) << label;
        ASSERT_EQ(read.size(), 4u) << label;
        EXPECT_NEAR(read[0], 0.5f, 1e-4f) << label;
        EXPECT_NEAR(read[3], -0.25f, 1e-4f) << label;
    }
}

TEST(WavReader, ReadsRf64AndWave64AsThePlainFile) {
    TempDir dir("wavreader-containers");
    const WavFixtureFormat format;
    const WavBytes sound = patternBytes(400);
    // All three containers hold the same 400 bytes, which make 100 frames of 4 bytes. The RF64
    // entry writes all ones as its data size and passes the true length separately.
    const std::pair<const char*, WavBytes> files[] = {
        {"plain", canonicalWav(format, sound)},
        {"rf64", rf64Bytes(WavBuilder().fmt(format).data(sound, 0xFFFFFFFFu), sound.size())},
        {"wave64", Wave64Builder().fmt(format).data(sound).bytes()},
    };
    std::vector<float> plain;
    for (const auto& [label, bytes] : files) {
        writeFile(dir.path() / "in.wav", Bytes(bytes.begin(), bytes.end()));
        WavInfo info;
        std::vector<float> read;
        std::string message;
        ASSERT_TRUE(readWavSamples(dir.path() / "in.wav", info, read, message)) << label << ": " << message;
        EXPECT_EQ(info.frames(), 100) << label;
        // The first file read becomes the reference, so the plain WAV must stay first in the list.
        if (plain.empty()) plain = read;
        EXPECT_EQ(read, plain) << label;
    }
}

TEST(WavReader, RefusesWhatItCannotRead) {
    TempDir dir("wavreader-refuse");
    const Bytes plain = wavFile({}, {0.5f, -0.5f});
    Bytes notRiff = plain;
    notRiff[0] = 'X';
    Bytes adpcm = plain;
    adpcm[20] = 2;  // format tag 2
    // Ends right after the format chunk, so the walk reaches the end of the file without meeting
    // any data.
    const Bytes noData(plain.begin(), plain.begin() + 36);
    // The mirror case: an empty data chunk directly after WAVE and no format chunk. The size of 12
    // is the 4 bytes of WAVE plus the 8-byte chunk header.
    Bytes noFormat = {'R', 'I', 'F', 'F', 12, 0, 0, 0, 'W', 'A', 'V', 'E', 'd', 'a', 't', 'a', 0, 0, 0, 0};
    const std::vector<std::pair<Bytes, const char*>> cases = {{notRiff, "不是 WAV 文件"},
                                                              {adpcm, "不是 PCM 或浮点"},
                                                              {noData, "没有音频数据块"},
                                                              {noFormat, "没有格式块"},
                                                              {{}, "不是 WAV 文件"}};
    for (const auto& [bytes, part] : cases) {
        writeFile(dir.path() / "in.wav", bytes);
        // A fresh reader for each case keeps one refusal from affecting the next.
        WavFrameReader reader;
        std::string message;
        EXPECT_FALSE(reader.open(dir.path() / "in.wav", message)) << part;
        EXPECT_NE(message.find(part), std::string::npos) << message;
    }
    WavFrameReader reader;
    std::string message;
    EXPECT_FALSE(reader.open(dir.path() / "missing.wav", message));
    // For a file that cannot be opened the message has to name it, so the user can tell which one
    // is meant.
    EXPECT_NE(message.find("missing.wav"), std::string::npos) << message;
}

}  // namespace
