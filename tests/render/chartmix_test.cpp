// The chart mix as a player plays a chart, and the measures that compare two recordings.

#include "render/ChartMix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>

#include "RenderTestSupport.h"
#include "chart/KeysoundFiles.h"
#include "render/AudioMeasures.h"
#include "render/IsolatedPipeline.h"

using namespace sorivanta;
using namespace sorivanta::test;

namespace {

// A sound of constant level: its frames tell which sound plays where.
std::vector<float> level(float value, size_t frames) {
    return std::vector<float>(frames * 2, value);
}

float frameAt(const ChartMixResult& mix, double seconds) {
    const auto frame = static_cast<size_t>(seconds * 44100);
    return frame * 2 < mix.samples.size() ? mix.samples[frame * 2] : 0.0f;
}

// At 120 BPM a measure lasts 2 s, a quarter 0.5 s.
TEST(ChartMix, PlaysEverySoundingObjectAsAPlayerDoes) {
    const std::string chart =
        "#BPM 120\r\n#LNOBJ 09\r\n"
        "#WAV01 bgm.wav\r\n#WAV02 key.wav\r\n#WAV03 long.wav\r\n#WAV04 again.wav\r\n#WAV09 end.wav\r\n"
        "#00001:01000000\r\n"          // background at 0 s
        "#00011:00020000\r\n"          // a key at 0.5 s
        "#00051:0000000003000003\r\n"  // a long note 1.0 s to 1.75 s: only its start sounds
        "#00012:04000400\r\n"          // the same code at 0 s and 1 s: the second stops the first
        "#00013:00000009\r\n"          // a long-note end by #LNOBJ at 1.5 s: silent
        "#00004:01000000\r\n";         // a picture channel: never sounds
    const std::map<int32_t, std::vector<float>> sounds = {{1, level(0.001f, 44100 * 4)},
                                                          {2, level(0.01f, 44100 / 10)},
                                                          {3, level(0.1f, 44100 * 4)},
                                                          {4, level(1.0f, 44100 * 3)},
                                                          {9, level(10.0f, 44100)}};
    const ChartMixResult mix = mixChart(readBmsChart(chart), [&](int32_t value) -> const std::vector<float>* {
        const auto found = sounds.find(value);
        return found == sounds.end() ? nullptr : &found->second;
    });
    EXPECT_EQ(mix.objectsPlayed, 5);
    EXPECT_EQ(mix.objectsSilent, 0);
    EXPECT_FLOAT_EQ(frameAt(mix, 0.25), 1.001f);  // background and the first "04"
    EXPECT_FLOAT_EQ(frameAt(mix, 0.55), 1.011f);  // the key joins for 0.1 s
    EXPECT_FLOAT_EQ(frameAt(mix, 0.75), 1.001f);
    EXPECT_FLOAT_EQ(frameAt(mix, 1.25), 1.101f);  // the long note's start, the second "04"
    EXPECT_FLOAT_EQ(frameAt(mix, 1.6), 1.101f);   // no sound at the #LNOBJ end
    EXPECT_FLOAT_EQ(frameAt(mix, 1.9), 1.101f);   // none at the long note's end
    EXPECT_FLOAT_EQ(frameAt(mix, 4.5), 0.1f);     // the background and the second "04" end at 4 s
    EXPECT_NEAR(static_cast<double>(mix.samples.size() / 2) / 44100, 5.0, 1e-3);  // the long note's sound
}

// A tempo that puts an object hours in leaves it out instead of making hours of sound.
TEST(ChartMix, ObjectsPastTheLongestMixAreLeftOut) {
    const std::vector<float> sound = level(0.5f, 4410);
    const ChartMixResult mix = mixChart(readBmsChart("#BPM 0.001\r\n#WAV01 a.wav\r\n#00001:0101\r\n"),
                                        [&](int32_t) { return &sound; });
    EXPECT_EQ(mix.objectsPlayed, 1);
    EXPECT_EQ(mix.objectsPastEnd, 1);
    EXPECT_EQ(mix.samples.size(), sound.size());
}

TEST(ChartMix, FindsTheOtherExtensionAsPlayersDo) {
    TempDir dir("chartmix 混音");
    writeFile(dir.path() / "a.wav", wavFile({}, std::vector<float>(200, 0.5f)));
    EXPECT_EQ(findKeysoundFile(dir.path(), "a.wav"), dir.path() / "a.wav");
    EXPECT_EQ(findKeysoundFile(dir.path(), "a.OGG"), dir.path() / "a.wav");
    EXPECT_EQ(findKeysoundFile(dir.path(), "b.OGG"), std::nullopt);
    // Mono at another rate becomes stereo at the render's rate.
    writeFile(dir.path() / "mono.wav", wavFile({1, 22050, 16}, std::vector<float>(2205, 0.25f)));
    std::vector<float> stereo;
    std::string message;
    ASSERT_TRUE(readSoundFile(dir.path() / "mono.wav", stereo, message)) << message;
    EXPECT_EQ(stereo.size(), size_t{4410} * 2);
    EXPECT_NEAR(stereo[1], 0.25f, 1e-4f);
    const ChartSounds sounds = loadChartSounds(readBmsChart("#WAV01 a.OGG\n#WAV02 none.wav\n"), dir.path());
    EXPECT_EQ(sounds.sounds.count(1), 1u);
    ASSERT_EQ(sounds.problems.size(), 1u);
    EXPECT_NE(sounds.problems[0].find("第 2 行"), std::string::npos) << sounds.problems[0];
}

// Keysounds read from their files while they play (none held) mix to the very samples of the
// same keysounds read whole first, at another rate and channel count too, stopped by a repeat
// of their code or not; the mix goes out in blocks that add up to it.
TEST(ChartMix, StreamedFromTheFilesItIsTheMixHeldInMemory) {
    TempDir dir("chartmix-stream");
    writeFile(dir.path() / "long.wav", wavFile({1, 22050, 16}, toneSamples(1, 22050, 3.1, 330)));
    writeFile(dir.path() / "short.wav", wavFile({2, 44100, 16}, toneSamples(2, 44100, 0.3, 550)));
    writeFile(dir.path() / "odd.wav", wavFile({2, 48000, 24}, toneSamples(2, 48000, 0.7, 440)));
    const BmsChart chart = readBmsChart(
        "#BPM 150\r\n#WAV01 long.wav\r\n#WAV02 short.wav\r\n#WAV03 odd.wav\r\n"
        "#00001:01000001\r\n#00011:0202020202020202\r\n#00112:0300000003\r\n#00301:01\r\n");
    const ChartSounds held = loadChartSounds(chart, dir.path());
    ASSERT_TRUE(held.problems.empty()) << held.problems.front();
    const ChartMixResult whole = mixChart(chart, [&held](int32_t value) -> const std::vector<float>* {
        const auto found = held.sounds.find(value);
        return found == held.sounds.end() ? nullptr : &found->second;
    });
    const ChartSoundFiles files = findChartSoundFiles(chart, dir.path(), 0);
    ASSERT_TRUE(files.held.empty());
    std::vector<float> streamed;
    size_t blocks = 0;
    const ChartMixCounts counts = streamChartMix(
        chart, [&files](int32_t value) { return files.sourceOf(value); }, kMaxMixSeconds,
        [&](const float* stereo, size_t frames) {
            streamed.insert(streamed.end(), stereo, stereo + frames * 2);
            ++blocks;
            return true;
        });
    EXPECT_EQ(counts.objectsPlayed, whole.objectsPlayed);
    EXPECT_EQ(counts.frames, static_cast<int64_t>(whole.samples.size() / 2));
    EXPECT_GT(blocks, 1u);
    ASSERT_EQ(streamed.size(), whole.samples.size());
    for (size_t i = 0; i < streamed.size(); ++i) ASSERT_EQ(streamed[i], whole.samples[i]) << i;
}

std::vector<float> sine(double amplitude, double hertz, double seconds, double delaySeconds = 0) {
    const auto frames = static_cast<size_t>((seconds + delaySeconds) * 44100);
    std::vector<float> stereo(frames * 2, 0.0f);
    for (size_t f = static_cast<size_t>(delaySeconds * 44100); f < frames; ++f) {
        const auto value = static_cast<float>(
            amplitude * std::sin(2 * std::numbers::pi * hertz * static_cast<double>(f) / 44100));
        stereo[f * 2] = stereo[f * 2 + 1] = value;
    }
    return stereo;
}

// A 997 Hz tone on both channels reads as its level in dBFS; silence around it is gated out.
TEST(AudioMeasures, LoudnessOfAToneIsItsLevel) {
    EXPECT_NEAR(integratedLoudness(sine(0.1, 997, 5), 44100), -20.0, 0.1);
    // The 400 ms blocks that straddle the tone's start count as they are: a little quieter.
    EXPECT_NEAR(integratedLoudness(sine(0.1, 997, 5, 5.0), 44100), -20.0, 0.2);
    EXPECT_NEAR(integratedLoudness(sine(0.5, 997, 5), 44100), 20 * std::log10(0.5), 0.1);
    EXPECT_TRUE(std::isinf(integratedLoudness(std::vector<float>(44100 * 2, 0.0f), 44100)));
}

// Bursts of a level against the same bursts later: the offset is found, the envelopes of two
// different rhythms do not correlate.
TEST(AudioMeasures, EnvelopesAndOffsetsOfTwoRecordings) {
    std::vector<float> bursts(44100 * 12 * 2, 0.0f);
    for (int b = 0; b < 24; ++b) {
        const auto start = static_cast<size_t>(b * 0.5 * 44100 + (b % 3) * 2205);
        for (size_t f = 0; f < 4410; ++f) bursts[(start + f) * 2] = bursts[(start + f) * 2 + 1] = 0.3f;
    }
    std::vector<float> later(441 * 2, 0.0f);  // 10 ms
    later.insert(later.end(), bursts.begin(), bursts.end());
    EXPECT_NEAR(largestTimingOffset(bursts, later, 44100), 0.010, 0.001);  // in steps of 220 frames
    EXPECT_NEAR(largestTimingOffset(bursts, bursts, 44100), 0.0, 1e-9);
    const auto envelope = loudnessEnvelope(bursts, 2205);
    EXPECT_NEAR(envelopeCorrelation(envelope, envelope), 1.0, 1e-12);
    EXPECT_GT(envelopeCorrelation(envelope, loudnessEnvelope(later, 2205)), 0.8);
    EXPECT_LT(envelopeCorrelation(envelope, loudnessEnvelope(sine(0.3, 440, 12), 2205)), 0.1);
    EXPECT_FLOAT_EQ(peakOf(bursts), 0.3f);
}

// Steady eighth notes (120 BPM) against the same notes 15 ms later, cut shorter and swelling from
// quiet to loud, as a chart's keysounds can differ from the track played straight: the offset is
// the 15 ms, not a beat away, which a match over long stretches favoured where the notes are louder.
TEST(AudioMeasures, AStrongRhythmDoesNotPullTheOffsetOntoAnotherBeat) {
    const double seconds = 24;
    const auto frames = static_cast<size_t>(seconds * 44100);
    std::vector<float> straight(frames * 2, 0.0f);
    std::vector<float> chart(frames * 2, 0.0f);
    for (double note = 0.5; note + 0.25 < seconds; note += 0.25) {
        const auto start = static_cast<size_t>(note * 44100);
        const auto later = static_cast<size_t>((note + 0.015) * 44100);
        const double swell = 0.1 + 0.9 * std::fmod(note, 6.0) / 6.0;
        for (size_t f = 0; f < 8820; ++f) {
            const auto level = static_cast<float>(0.3 * std::exp(-static_cast<double>(f) / 2000.0));
            straight[(start + f) * 2] = straight[(start + f) * 2 + 1] = level;
            if (f < 4410)
                chart[(later + f) * 2] = chart[(later + f) * 2 + 1] = static_cast<float>(level * swell);
        }
    }
    EXPECT_NEAR(largestTimingOffset(straight, chart, 44100), 0.015, 0.005);
    EXPECT_NEAR(largestTimingOffset(chart, straight, 44100), -0.015, 0.005);
}

TEST(ChartGain, PeakAtMinusOneUnlessTheLoudnessTargetIsLower) {
    bool isLimited = true;
    EXPECT_NEAR(20 * std::log10(chartGainFor(0.5f, -20, std::nullopt, isLimited)), -1 + 6.0206, 1e-3);
    EXPECT_FALSE(isLimited);
    EXPECT_NEAR(20 * std::log10(chartGainFor(0.5f, -20, -23.0, isLimited)), -3.0, 1e-9);
    EXPECT_FALSE(isLimited);
    EXPECT_NEAR(20 * std::log10(chartGainFor(0.5f, -20, -10.0, isLimited)), -1 + 6.0206, 1e-3);
    EXPECT_TRUE(isLimited);
    EXPECT_DOUBLE_EQ(chartGainFor(0.0f, -INFINITY, -12.0, isLimited), 1.0);
    EXPECT_DOUBLE_EQ(chartGainFor(1e-6f, -120, std::nullopt, isLimited),
                     kMaxChartGain);  // a near-silent chart
}

// The preview is 15 s around the loudest stretch, faded in and out.
TEST(PreviewClip, TakesTheLoudestFifteenSecondsFaded) {
    std::vector<float> mix = sine(0.05, 440, 60);
    for (size_t f = 30 * 44100; f < 45 * 44100; ++f) mix[f * 2] = mix[f * 2 + 1] = mix[f * 2] * 10;
    const std::vector<float> clip = previewClip(mix);
    ASSERT_EQ(clip.size(), size_t{15 * 44100} * 2);
    EXPECT_FLOAT_EQ(clip[0], 0.0f);
    EXPECT_FLOAT_EQ(clip[clip.size() - 1], 0.0f);
    EXPECT_GT(peakOf(std::vector<float>(clip.begin() + 44100 * 2, clip.begin() + 44100 * 4)), 0.45f);
    // A short mix gives the whole of it; a silent chart one second of silence.
    EXPECT_EQ(previewClip(sine(0.5, 440, 4)).size(), size_t{4 * 44100} * 2);
    EXPECT_EQ(previewClip({}), std::vector<float>(size_t{44100} * 2, 0.0f));
}

}  // namespace
