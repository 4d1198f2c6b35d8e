#pragma once
// Fixtures of the render tests: K-Midi.mid files made by the keysound writer, WAV files of any
// PCM layout, and level measurements of a recording.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "song/MIDIREAD.h"
#include "keysound/KeysoundMidi.h"
#include "render/KeysoundRenderer.h"
#include "render/WavReader.h"
#include "support/MidiBuilder.h"
#include "support/WavBuilder.h"

namespace sorivanta::test {

// Skips the calling test unless FluidSynth and the default SoundFont are there.
#define SORIVANTA_REQUIRE_RENDER()                                                                     \
    do {                                                                                               \
        if (!::sorivanta::isRenderAvailable()) GTEST_SKIP() << ::sorivanta::renderUnavailableReason(); \
        if (!std::filesystem::exists(SORIVANTA_TEST_SOUNDFONT))                                        \
            GTEST_SKIP() << "no SoundFont at " << SORIVANTA_TEST_SOUNDFONT;                            \
    } while (false)

struct KeysoundFixture {
    uint8_t pitch = 60;
    uint8_t velocity = 100;
    int32_t length = 480;  // ticks at the source's division
};

// A conversion's state holding these keysounds, ready for the keysound writer.
inline MIDIREAD keysoundState(const std::vector<KeysoundFixture>& keysounds, int32_t gapTicks,
                              uint32_t tempoMicros = 500000, int32_t division = 480) {
    MIDIREAD state;
    state.Division = division;
    state.TicksPerMeasure = division * 4;
    state.settings.KeysoundGap = gapTicks;
    // As a load of a file whose one tempo event sits at tick 0 leaves it.
    state.TempoList.push_back({static_cast<double>(tempoMicros), 0});
    state.CurrentTempo = static_cast<int32_t>(tempoMicros);
    state.TempoBytes = {static_cast<uint8_t>(tempoMicros >> 16), static_cast<uint8_t>(tempoMicros >> 8),
                        static_cast<uint8_t>(tempoMicros)};
    for (const auto& keysound : keysounds) {
        KeysoundEntry entry;
        entry.pitch = keysound.pitch;
        entry.velocity = keysound.velocity;
        entry.length = keysound.length;
        state.KeysoundTable.push_back(entry);
    }
    return state;
}

// K-Midi.mid bytes as the keysound writer makes them.
inline Bytes keysoundMidi(const std::vector<KeysoundFixture>& keysounds, int32_t gapTicks,
                          uint32_t tempoMicros = 500000, int32_t division = 480) {
    MIDIREAD state = keysoundState(keysounds, gapTicks, tempoMicros, division);
    const std::string text = buildKeysoundMidi(state);
    return Bytes(text.begin(), text.end());
}

// Seconds from the start of K-Midi.mid to the note-on of each keysound (tick 0 at 0 s).
inline std::vector<double> noteOnSeconds(const std::vector<KeysoundFixture>& keysounds, int32_t gapTicks,
                                         uint32_t tempoMicros = 500000, int32_t division = 480) {
    std::vector<double> starts;
    int64_t tick = gapTicks;
    for (const auto& keysound : keysounds) {
        starts.push_back(static_cast<double>(tick) * tempoMicros / 1e6 / 96);
        tick += static_cast<int64_t>(std::nearbyint(96.0 / division * keysound.length)) + gapTicks;
    }
    return starts;
}

struct Recording {
    WavInfo info;
    std::vector<float> samples;  // interleaved

    // Largest absolute sample of any channel between two times.
    float peak(double fromSeconds, double toSeconds) const {
        const auto channels = static_cast<size_t>(info.channels);
        const auto first = static_cast<size_t>(std::max(0.0, fromSeconds) * info.sampleRate) * channels;
        const auto last = std::min(
            samples.size(), static_cast<size_t>(std::max(0.0, toSeconds) * info.sampleRate) * channels);
        float result = 0;
        for (size_t i = first; i < last; ++i) result = std::max(result, std::fabs(samples[i]));
        return result;
    }
    double seconds() const { return static_cast<double>(info.frames()) / info.sampleRate; }
};

inline Recording readRecording(const std::filesystem::path& path) {
    Recording recording;
    std::string message;
    EXPECT_TRUE(readWavSamples(path, recording.info, recording.samples, message)) << message;
    return recording;
}

// A WAV file of any PCM layout: tag 1 integer, 3 float, optionally in the extensible format.
struct WavSampleFormat {
    uint16_t channels = 2;
    uint32_t sampleRate = 44100;
    uint16_t bits = 16;
    bool isFloat = false;
    bool isExtensible = false;
};

// Samples interleaved, -1 to 1.
inline Bytes wavFile(const WavSampleFormat& layout, const std::vector<float>& samples) {
    const WavFixtureFormat format{static_cast<uint16_t>(layout.isFloat ? 3 : 1), layout.channels,
                                  layout.sampleRate, layout.bits, layout.isExtensible};
    Bytes sound;
    for (const float sample : samples) {
        const Bytes encoded = encodeSample(format, std::clamp(static_cast<double>(sample), -1.0, 1.0));
        sound.insert(sound.end(), encoded.begin(), encoded.end());
    }
    return canonicalWav(format, sound);
}

// A decaying tone, the same on every channel but for a small phase step.
inline std::vector<float> toneSamples(uint16_t channels, uint32_t sampleRate, double seconds, double hertz) {
    const auto frames = static_cast<size_t>(seconds * sampleRate);
    std::vector<float> samples(frames * channels);
    for (size_t f = 0; f < frames; ++f) {
        const double t = static_cast<double>(f) / sampleRate;
        for (size_t c = 0; c < channels; ++c) {
            samples[f * channels + c] = static_cast<float>(
                0.5 * std::exp(-3.0 * t) * std::sin(2 * M_PI * hertz * t + 0.3 * static_cast<double>(c)));
        }
    }
    return samples;
}

// First frame of stereo samples at or above a level, or the frame count.
inline size_t firstFrameAbove(const std::vector<float>& stereo, float level) {
    for (size_t f = 0; f < stereo.size() / 2; ++f)
        if (std::max(std::fabs(stereo[f * 2]), std::fabs(stereo[f * 2 + 1])) >= level) return f;
    return stereo.size() / 2;
}

// Two stereo sounds lined up at their attacks (the first frame at or above 1e-3 in each, ours
// taken times ourScale): the largest difference over the first heldFrames, and the correlation
// over every frame both have.
struct OnsetComparison {
    bool hasOnsets = false;  // both sound at all
    double largest = 0;
    double correlation = 0;
};

inline OnsetComparison compareFromOnsets(const std::vector<float>& ours, const std::vector<float>& theirs,
                                         size_t heldFrames, double ourScale = 1.0) {
    OnsetComparison result;
    const size_t ourOnset = firstFrameAbove(ours, static_cast<float>(1e-3 / ourScale));
    const size_t theirOnset = firstFrameAbove(theirs, 1e-3f);
    result.hasOnsets = ourOnset < ours.size() / 2 && theirOnset < theirs.size() / 2;
    double cross = 0, energyOurs = 0, energyTheirs = 0;
    for (size_t f = 0; f + std::max(ourOnset, theirOnset) < std::min(ours.size(), theirs.size()) / 2; ++f) {
        for (size_t c = 0; c < 2; ++c) {
            const double a = ours[(ourOnset + f) * 2 + c] * ourScale;
            const double b = theirs[(theirOnset + f) * 2 + c];
            if (f < heldFrames) result.largest = std::max(result.largest, std::fabs(a - b));
            cross += a * b;
            energyOurs += a * a;
            energyTheirs += b * b;
        }
    }
    if (energyOurs > 0 && energyTheirs > 0) result.correlation = cross / std::sqrt(energyOurs * energyTheirs);
    return result;
}

}  // namespace sorivanta::test
