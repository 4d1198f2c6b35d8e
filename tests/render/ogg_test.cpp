// Ogg Vorbis encoding of the cut keysounds: names as the chart writes them, every PCM layout,
// the same bytes whatever the number of threads, and failures that leave no partial file.

#include <gtest/gtest.h>

#include <sstream>

#include "RenderTestSupport.h"
#include "midi/FileIo.h"
#include "render/OggEncoder.h"

#ifdef SORIVANTA_TEST_HAVE_VORBISFILE
#include <vorbis/vorbisfile.h>
#endif

using namespace sorivanta;
using namespace sorivanta::test;

namespace {

// A macro rather than a helper function, because GTEST_SKIP returns from the function it stands
// in: inside a helper it would leave the helper and the test would run on. The do/while wrapper
// makes it one statement that takes a semicolon.
#define SORIVANTA_REQUIRE_OGG()                                        \
    do {                                                               \
        if (!isOggAvailable()) GTEST_SKIP() << oggUnavailableReason(); \
    } while (false)

TEST(OggEncoder, NamesEachFileAsTheChartDoes) {
    // The extension is replaced whatever its case, the folder stays, and a dot inside the name is
    // kept: "C.1-2-3.WAV" loses just its last four characters. The result is compared exactly, so
    // the upper-case .OGG matters.
    const std::vector<std::pair<std::filesystem::path, std::filesystem::path>> cases = {
        {"A60-48-100.wav", "A60-48-100.OGG"},
        {"out/B61-0-1.wav", "out/B61-0-1.OGG"},
        {"out/键音72-192-127.wav", "out/键音72-192-127.OGG"},
        {"C.1-2-3.WAV", "C.1-2-3.OGG"},
    };
    for (const auto& [wav, ogg] : cases) EXPECT_EQ(oggPathFor(wav), ogg) << wav;
}

TEST(OggEncoder, ThreadCountFollowsTheCoresAndTheWork) {
    // A requested count is capped by the number of files (4 threads for 2 files give 2) and by
    // kMaxOggThreads, and never drops below 1, even with no files.
    EXPECT_EQ(oggThreadCount(4, 100), 4);
    EXPECT_EQ(oggThreadCount(4, 2), 2);
    EXPECT_EQ(oggThreadCount(4, 0), 1);
    EXPECT_EQ(oggThreadCount(1000, 1000), kMaxOggThreads);
    // A request of 0 leaves the choice to the function, and the result may differ between
    // machines, so just the bounds are checked.
    EXPECT_GE(oggThreadCount(0, 1000), 1);
    EXPECT_LE(oggThreadCount(0, 1000), kMaxOggThreads);
}

struct Decoded {
    int32_t channels = 0;
    int64_t sampleRate = 0;
    std::vector<float> samples;  // interleaved
};

#ifdef SORIVANTA_TEST_HAVE_VORBISFILE
// Returns true when the stream opens and decodes to its end. A false result can leave part of the
// sound in decoded, so callers must check it before using the samples.
bool decodeOgg(const std::filesystem::path& path, Decoded& decoded) {
    OggVorbis_File file;
    if (ov_fopen(path.c_str(), &file) != 0) return false;
    const vorbis_info* info = ov_info(&file, -1);
    decoded.channels = info->channels;
    decoded.sampleRate = info->rate;
    int section = 0;
    float** pcm = nullptr;
    long frames = 0;
    // ov_read_float gives the number of frames read, 0 at the end of the stream and a negative
    // number on an error. The last value is kept after the loop, so the return line can tell a
    // full decode from a broken one.
    while ((frames = ov_read_float(&file, &pcm, 4096, &section)) > 0) {
        // The library hands out one array per channel, valid until the next read. They are copied
        // here frame by frame, giving the interleaved order that the test tones use.
        for (long f = 0; f < frames; ++f) {
            for (int c = 0; c < decoded.channels; ++c) decoded.samples.push_back(pcm[c][f]);
        }
    }
    ov_clear(&file);
    return frames == 0;
}

// Correlation of two signals: 1 when one is a scaled copy of the other.
double correlation(const std::vector<float>& a, const std::vector<float>& b) {
    double ab = 0, aa = 0, bb = 0;
    // Compares the overlapping part and tries no time shift, so a delay lowers the result, while a
    // difference in length does not show and needs its own check. For {1, 2} and {2, 4}: ab = 10,
    // aa = 5, bb = 20, and 10 / sqrt(100) = 1.
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        ab += a[i] * b[i];
        aa += a[i] * a[i];
        bb += b[i] * b[i];
    }
    // A silent or empty signal gives 0 instead of a division by zero, so it fails the thresholds
    // of the tests.
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}
#endif

struct LayoutCase {
    const char* label;
    WavSampleFormat layout;
};

class OggEncoderLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(OggEncoderLayout, EncodesAValidStreamOfTheSameSound) {
    SORIVANTA_REQUIRE_OGG();
    const WavSampleFormat& layout = GetParam().layout;
    TempDir dir("ogg-layout");
    const auto wav = dir.path() / "A60-48-100.wav";
    const std::vector<float> tone = toneSamples(layout.channels, layout.sampleRate, 0.7, 440);
    writeFile(wav, wavFile(layout, tone));

    std::string message;
    ASSERT_TRUE(encodeWavToOgg(wav, oggPathFor(wav), kDefaultOggQuality, message)) << message;
    const std::string bytes = readText(dir.path() / "A60-48-100.OGG");
    // The first Ogg page has a 27-byte header and a one-byte segment table, then the 30-byte
    // Vorbis identification packet: 28 + 30 = 58. The check also keeps the fixed offsets below
    // inside the string.
    ASSERT_GE(bytes.size(), 58u);
    EXPECT_EQ(bytes.substr(0, 4), "OggS");
    EXPECT_EQ(bytes.substr(28, 7), "\x01vorbis");
    // The stream's serial number comes from the file name, so a repeat gives the same bytes.
    const auto serial =
        static_cast<uint32_t>(static_cast<uint8_t>(bytes[14]) | (static_cast<uint8_t>(bytes[15]) << 8) |
                              (static_cast<uint8_t>(bytes[16]) << 16) |
                              (static_cast<uint32_t>(static_cast<uint8_t>(bytes[17])) << 24));
    // The page header stores the serial at bytes 14 to 17, lowest byte first. The casts to uint8_t
    // stop a byte of 0x80 or more from being sign-extended and spoiling the higher bits.
    EXPECT_EQ(serial, static_cast<uint32_t>(oggSerialFor("A60-48-100.OGG")));
    EXPECT_EQ(folderNames(dir.path()), (std::vector<std::string>{"A60-48-100.OGG", "A60-48-100.wav"}));

#ifdef SORIVANTA_TEST_HAVE_VORBISFILE
    Decoded decoded;
    ASSERT_TRUE(decodeOgg(dir.path() / "A60-48-100.OGG", decoded));
    EXPECT_EQ(decoded.channels, layout.channels);
    EXPECT_EQ(decoded.sampleRate, layout.sampleRate);
    // Vorbis codes whole blocks, so the exact length comes back only if the last page's position
    // marks the true number of frames and the decoder can trim the rest.
    EXPECT_EQ(decoded.samples.size(), tone.size());
    EXPECT_GT(correlation(decoded.samples, tone), 0.98);
#endif
}

// The label becomes part of the test name, so it must be unique and hold just letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Layouts, OggEncoderLayout,
                         ::testing::Values(LayoutCase{"Stereo16Bit44k", {2, 44100, 16, false, false}},
                                           LayoutCase{"Mono8Bit22k", {1, 22050, 8, false, false}},
                                           LayoutCase{"Stereo24Bit48k", {2, 48000, 24, false, false}},
                                           LayoutCase{"StereoFloat44k", {2, 44100, 32, true, false}},
                                           LayoutCase{"Stereo32BitInteger", {2, 44100, 32, false, false}},
                                           LayoutCase{"ExtensibleStereo16Bit", {2, 44100, 16, false, true}}),
                         [](const auto& param) { return std::string(param.param.label); });

#ifdef SORIVANTA_TEST_HAVE_VORBISFILE
TEST(OggEncoder, PutsSurroundChannelsInVorbisOrder) {
    SORIVANTA_REQUIRE_OGG();
    TempDir dir("ogg-surround");
    // WAV 5.1: front left, front right, centre, LFE, back left, back right; each its own pitch.
    constexpr uint16_t kChannels = 6;
    // 24000 frames are 0.5 s at 48000 Hz, the length asked of toneSamples below. The two must
    // agree, or the copy loop would read past the end of a tone.
    const size_t frames = 24000;
    std::vector<std::vector<float>> tones(kChannels);
    std::vector<float> interleaved(frames * kChannels);
    // The pitches are 300, 470, 640, 80, 980 and 1150 Hz. Different pitches hardly correlate, so a
    // channel in the wrong place fails clearly.
    for (size_t c = 0; c < kChannels; ++c) {
        // The LFE channel (3) carries only low frequencies through the encoder.
        tones[c] = toneSamples(1, 48000, 0.5, c == 3 ? 80.0 : 300.0 + 170.0 * static_cast<double>(c));
        for (size_t f = 0; f < frames; ++f) interleaved[f * kChannels + c] = tones[c][f];
    }
    const auto wav = dir.path() / "surround.wav";
    writeFile(wav, wavFile({kChannels, 48000, 16, false, false}, interleaved));
    std::string message;
    ASSERT_TRUE(encodeWavToOgg(wav, oggPathFor(wav), kDefaultOggQuality, message)) << message;

    Decoded decoded;
    ASSERT_TRUE(decodeOgg(oggPathFor(wav), decoded));
    ASSERT_EQ(decoded.channels, kChannels);
    // Vorbis 5.1: front left, centre, front right, rear left, rear right, LFE.
    const std::vector<size_t> expectedSource = {0, 2, 1, 4, 5, 3};
    // Each decoded channel is taken out of the interleaved samples and compared with the WAV
    // channel it should come from: Vorbis channel 1 is the centre, so it is held against tones[2],
    // the 640 Hz tone.
    for (size_t v = 0; v < kChannels; ++v) {
        std::vector<float> channel;
        for (size_t f = 0; f < decoded.samples.size() / kChannels; ++f)
            channel.push_back(decoded.samples[f * kChannels + v]);
        EXPECT_GT(correlation(channel, tones[expectedSource[v]]), 0.95) << "Vorbis channel " << v;
    }
}
#endif

TEST(OggEncoder, RefusedSampleRatesAreNamedAsTheFileDeclaresThem) {
    SORIVANTA_REQUIRE_OGG();
    TempDir dir("ogg-rate");
    WavFixtureFormat format;
    format.channels = 1;
    format.sampleRate = 0x80000000u;  // 2^31: a negative number when read as 32-bit signed
    const auto wav = dir.path() / "A1-0-1.wav";
    const WavBytes file = canonicalWav(format, frames(format, 4, 0.5));
    writeFile(wav, Bytes(file.begin(), file.end()));
    std::string message;
    EXPECT_FALSE(encodeWavToOgg(wav, oggPathFor(wav), kDefaultOggQuality, message));
    // The full-width bracket stands directly before the digits in the searched text, so a rate
    // printed as -2147483648 would not match.
    EXPECT_NE(message.find("（2147483648 Hz"), std::string::npos) << message;
    EXPECT_FALSE(std::filesystem::exists(oggPathFor(wav)));
}

TEST(OggEncoder, EncodesTheOneFrameFileOfAnEmptyCut) {
    SORIVANTA_REQUIRE_OGG();
    TempDir dir("ogg-empty");
    const auto wav = dir.path() / "A1-0-1.wav";
    writeFile(wav, wavFile({}, {0.0f, 0.0f}));
    std::string message;
    ASSERT_TRUE(encodeWavToOgg(wav, oggPathFor(wav), kDefaultOggQuality, message)) << message;
    EXPECT_EQ(readText(oggPathFor(wav)).substr(0, 4), "OggS");
#ifdef SORIVANTA_TEST_HAVE_VORBISFILE
    Decoded decoded;
    ASSERT_TRUE(decodeOgg(oggPathFor(wav), decoded));
    // One stereo frame is two samples: even the shortest file must come back at its exact length.
    EXPECT_EQ(decoded.samples.size(), 2u);
#endif
}

// Twelve keysound files of different pitches and lengths.
std::vector<std::filesystem::path> writeKeysoundWavs(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> wavs;
    for (int32_t i = 0; i < 12; ++i) {
        const auto wav = folder / ("A" + std::to_string(48 + i) + "-" + std::to_string(12 * i) + "-100.wav");
        // Lengths run from 0.1 s to 0.65 s and pitches from 220 Hz to 825 Hz, so with several
        // threads the files can finish in another order than they were given.
        writeFile(wav, wavFile({}, toneSamples(2, 44100, 0.1 + 0.05 * i, 220.0 * (1 + i * 0.25))));
        wavs.push_back(wav);
    }
    return wavs;
}

TEST(OggEncoder, GivesTheSameBytesWithOneThreadOrFour) {
    SORIVANTA_REQUIRE_OGG();
    // Two folders let both runs use the same file names. The serial number depends on the name, so
    // the bytes could not match if the names differed.
    TempDir one("ogg-threads-1");
    TempDir four("ogg-threads-4");
    const auto wavsOne = writeKeysoundWavs(one.path());
    const auto wavsFour = writeKeysoundWavs(four.path());

    OggOptions options;
    options.threadCount = 1;
    const OggReport reportOne = encodeOggFiles(wavsOne, options);
    options.threadCount = 4;
    std::vector<double> fractions;
    // Set after the first run, so the fractions come from the four-thread run alone. The vector
    // has no lock, so the calls must not overlap.
    options.onProgress = [&](double fraction) { fractions.push_back(fraction); };
    const OggReport reportFour = encodeOggFiles(wavsFour, options);
    ASSERT_TRUE(reportOne.isComplete) << reportOne.message;
    ASSERT_TRUE(reportFour.isComplete) << reportFour.message;
    ASSERT_EQ(reportOne.files.size(), wavsOne.size());
    ASSERT_EQ(reportFour.files.size(), wavsFour.size());
    // The report lists files in input order, not in the order the threads finish them.
    for (size_t i = 0; i < wavsOne.size(); ++i) {
        EXPECT_EQ(reportOne.files[i], oggPathFor(wavsOne[i]));
        EXPECT_EQ(reportFour.files[i], oggPathFor(wavsFour[i]));
        const std::string bytes = readText(reportOne.files[i]);
        // Without this, two empty reads would compare as equal.
        EXPECT_FALSE(bytes.empty());
        EXPECT_EQ(bytes, readText(reportFour.files[i])) << reportOne.files[i];
    }
    // Different files do not share a stream serial number.
    EXPECT_NE(readText(reportOne.files[0]).substr(14, 4), readText(reportOne.files[1]).substr(14, 4));
    ASSERT_FALSE(fractions.empty());
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
    EXPECT_DOUBLE_EQ(fractions.back(), 1.0);
}

class OggEncoderFailure : public ::testing::TestWithParam<int32_t> {};

TEST_P(OggEncoderFailure, StopsAtABadFileAndLeavesNoPartialFile) {
    SORIVANTA_REQUIRE_OGG();
    TempDir dir("ogg-failure");
    auto wavs = writeKeysoundWavs(dir.path());
    const auto bad = dir.path() / "A99-1-1.wav";
    writeFile(bad, Bytes{'n', 'o', 't', ' ', 'a', ' ', 'w', 'a', 'v', 'e'});
    // The bad file goes second, with one good file before it and eleven after, so a single thread
    // has exactly one finished file when it stops.
    wavs.insert(wavs.begin() + 1, bad);

    OggOptions options;
    options.threadCount = GetParam();
    const OggReport report = encodeOggFiles(wavs, options);
    EXPECT_FALSE(report.isComplete);
    EXPECT_FALSE(report.isCancelled);
    EXPECT_NE(report.message.find("A99-1-1.wav"), std::string::npos) << report.message;
    for (const auto& file : report.files) EXPECT_EQ(readText(file).substr(0, 4), "OggS") << file;
    // Nothing in the folder but the WAV files and the complete OGG files the report lists.
    size_t oggCount = 0;
    for (const auto& name : folderNames(dir.path())) {
        if (name.ends_with(".wav")) continue;
        EXPECT_TRUE(name.ends_with(".OGG")) << "left behind: " << name;
        EXPECT_NE(name, "A99-1-1.OGG");
        ++oggCount;
    }
    // With four threads, how many good files finish before the stop depends on timing. The test
    // therefore compares the folder with the report and fixes the exact list for one thread alone.
    EXPECT_EQ(oggCount, report.files.size());
    if (GetParam() == 1) {
        EXPECT_EQ(report.files, std::vector<std::filesystem::path>{oggPathFor(wavs[0])});
    }
}

INSTANTIATE_TEST_SUITE_P(Threads, OggEncoderFailure, ::testing::Values(1, 4));

// Layouts the cutter takes but the encoder cannot: the one check both ask names the reason, and
// the encoder refuses such a file with it.
TEST(OggEncoder, FormatCheckIsWhatTheEncoderRefuses) {
    SORIVANTA_REQUIRE_OGG();
    TempDir dir("ogg-format");
    struct FormatCase {
        const char* name;
        WavFixtureFormat format;
        const char* words;  // empty: encodable
    };
    // The first number is the WAVE format tag, 1 for PCM and 3 for float, so Float16 is a float
    // format with 16-bit samples. The two rates above 48000 Hz without the high bit set lie on
    // either side of what the encoder accepts.
    const FormatCase cases[] = {
        {"Cd", {}, ""},
        {"Float16", {3, 2, 44100, 16, false}, "的声音格式无法读取"},
        {"TooManyChannels", {1, 300, 8000, 8, false}, "的声道太多（300 个），OGG 最多 255 个"},
        {"Rate200k", {1, 2, 200000, 16, false}, ""},
        {"Rate384k", {1, 2, 384000, 16, false}, "的声音格式（384000 Hz，2 声道）无法编码为 OGG"},
        {"RatePast2To31", {1, 2, 0x80000000u, 16, false}, "（2147483648 Hz，2 声道）"},
    };
    for (const FormatCase& c : cases) {
        // 64 frames of data: with 300 channels of 8 bits that is 300 * 64 = 19200 bytes. The
        // layout read from these bytes and the file written below thus describe the same sound.
        const WavBytes bytes = canonicalWav(c.format, patternBytes(size_t{c.format.frameBytes()} * 64));
        std::istringstream in(std::string(bytes.begin(), bytes.end()));
        const WavReadResult read = readWavLayout(in, static_cast<int64_t>(bytes.size()));
        ASSERT_EQ(read.problem, WavProblem::None) << c.name;  // the cutter takes it
        const std::string problem = oggFormatProblem(read.layout);
        const auto wav = dir.path() / (std::string(c.name) + ".wav");
        writeFile(wav, Bytes(bytes.begin(), bytes.end()));
        std::string message;
        const bool isEncoded = encodeWavToOgg(wav, oggPathFor(wav), kDefaultOggQuality, message);
        if (std::string(c.words).empty()) {
            EXPECT_EQ(problem, "") << c.name;
            EXPECT_TRUE(isEncoded) << c.name << ": " << message;
        } else {
            EXPECT_NE(problem.find(c.words), std::string::npos) << c.name << ": " << problem;
            EXPECT_FALSE(isEncoded) << c.name;
            // oggFormatProblem gives the sentence without its subject, and the encoder puts the
            // path and a space before it. Exact equality proves that both report the same reason.
            EXPECT_EQ(message, pathToUtf8(wav) + " " + problem) << c.name;
        }
    }
}

TEST(OggEncoder, CancellingLeavesNoPartialFile) {
    SORIVANTA_REQUIRE_OGG();
    for (const int32_t threads : {1, 4}) {
        TempDir dir("ogg-cancel");
        const auto wavs = writeKeysoundWavs(dir.path());
        OggOptions options;
        options.threadCount = threads;
        // Cancelled from the first time it is asked, so no run can complete, whatever the number
        // of threads.
        options.isCancelled = [] { return true; };
        const OggReport report = encodeOggFiles(wavs, options);
        EXPECT_FALSE(report.isComplete) << threads;
        EXPECT_TRUE(report.isCancelled) << threads;
        EXPECT_FALSE(report.message.empty());
        size_t oggCount = 0;
        for (const auto& name : folderNames(dir.path())) {
            if (name.ends_with(".OGG")) ++oggCount;
            EXPECT_TRUE(name.ends_with(".wav") || name.ends_with(".OGG")) << "left behind: " << name;
        }
        // Files finished before the cancel is noticed may stay, so the count is not required to be
        // 0, just to agree with the report.
        EXPECT_EQ(oggCount, report.files.size()) << threads;
    }
}

// The counterpart of the skip macro: it runs just where the encoding tests are skipped. The call
// must fail with the stated reason and add nothing to the folder of WAV files.
TEST(OggEncoder, WithoutTheLibrarySaysWhy) {
    if (isOggAvailable()) GTEST_SKIP() << "Ogg Vorbis is available";
    TempDir dir("ogg-unavailable");
    const auto wavs = writeKeysoundWavs(dir.path());
    const OggReport report = encodeOggFiles(wavs);
    EXPECT_FALSE(report.isComplete);
    EXPECT_EQ(report.message, oggUnavailableReason());
    EXPECT_FALSE(report.message.empty());
    for (const auto& name : folderNames(dir.path())) EXPECT_TRUE(name.ends_with(".wav")) << name;
}

}  // namespace
