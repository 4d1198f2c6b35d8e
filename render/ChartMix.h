#pragma once
// Plays a BMS chart as a player does and mixes the result: every sounding object (background
// channel 01, the key lanes of both sides and their long notes) starts its keysound at the
// object's time from the chart's tempos, and a code played again stops its previous sound.
// The mix is made block by block: only the sounds playing at once are read, from memory or
// straight from their files, and each block goes out before the next is made.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "chart/BmsChart.h"

namespace sorivanta {

// The sound of a #WAV code (stereo frames at the render's rate, interleaved), or nullptr.
using ChartSoundLookup = std::function<const std::vector<float>*(int32_t codeValue)>;

struct ChartMixResult {
    std::vector<float> samples;  // stereo, interleaved, from the chart's start
    int32_t objectsPlayed = 0;
    int32_t objectsSilent = 0;   // sounding objects whose code has no sound
    int32_t objectsPastEnd = 0;  // objects that start after the longest mix, left out
};

// The longest mix made in memory: a chart whose tempos put objects later leaves them out.
inline constexpr double kMaxMixSeconds = 30 * 60;
// The longest mix written to a file: what a 16-bit stereo WAV holds (its sizes are 32 bits).
inline constexpr double kMaxStreamedMixSeconds = 6 * 60 * 60;

// True for the channels whose objects sound when the chart plays by itself.
bool isSoundingChannel(const std::string& channel);

ChartMixResult mixChart(const BmsChart& chart, const ChartSoundLookup& soundOf);

// Where a code's sound comes from while the mix plays: frames held in memory, or a file read
// as it plays. Neither: the code is silent.
struct ChartSoundSource {
    const std::vector<float>* samples = nullptr;
    std::filesystem::path file;
};
using ChartSourceLookup = std::function<ChartSoundSource(int32_t codeValue)>;

// Takes each block of the mix in order (stereo frames, interleaved); false stops the mix.
using ChartMixSink = std::function<bool(const float* stereo, size_t frames)>;

struct ChartMixCounts {
    int32_t objectsPlayed = 0;
    int32_t objectsSilent = 0;
    int32_t objectsPastEnd = 0;
    int64_t frames = 0;                 // frames given to the sink
    bool isStopped = false;             // the sink said stop
    std::vector<std::string> problems;  // files that broke while they played, once each
};

// Mixes the chart up to maxSeconds into sink. Memory: one block, and one reader for each
// sound that plays at that moment.
ChartMixCounts streamChartMix(const BmsChart& chart, const ChartSourceLookup& sourceOf, double maxSeconds,
                              const ChartMixSink& sink);

bool isOggDecodingAvailable();

// Reads a WAV (any PCM or float layout) or Ogg Vorbis file whole, as SoundStream reads it.
// Returns false with a message (UTF-8) naming the file.
bool readSoundFile(const std::filesystem::path& path, std::vector<float>& stereo, std::string& message);

struct ChartSounds {
    std::map<int32_t, std::vector<float>> sounds;  // by code value
    std::vector<std::string> problems;             // one a file that is missing or unreadable
};

// Reads every keysound a chart in folder declares, found through KeysoundFileFinder.
ChartSounds loadChartSounds(const BmsChart& chart, const std::filesystem::path& folder);

// The keysounds of a chart for a mix written to a file: found and checked as loadChartSounds
// finds and checks them, small ones decoded and held (at most heldBytes together), the others
// read from their files as they play.
struct ChartSoundFiles {
    std::map<int32_t, std::filesystem::path> files;  // by code value: every code that plays
    std::map<std::string, std::vector<float>> held;  // by file (UTF-8): those decoded in memory
    std::vector<std::string> problems;
    ChartSoundSource sourceOf(int32_t value) const;
};
inline constexpr int64_t kHeldSoundBytes = 64LL * 1024 * 1024;
ChartSoundFiles findChartSoundFiles(const BmsChart& chart, const std::filesystem::path& folder,
                                    int64_t heldBytes = kHeldSoundBytes);

}  // namespace sorivanta
