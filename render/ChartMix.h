#pragma once
// Plays a BMS chart as a player does and mixes the result: every sounding object (background
// channel 01, the key lanes of both sides and their long notes) starts its keysound at the
// object's time from the chart's tempos, and a code played again stops its previous sound.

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
    int32_t objectsPastEnd = 0;  // objects that start after kMaxMixSeconds, left out
};

// The longest mix made: a chart whose tempos put objects later leaves them out.
inline constexpr double kMaxMixSeconds = 30 * 60;

// True for the channels whose objects sound when the chart plays by itself.
bool isSoundingChannel(const std::string& channel);

ChartMixResult mixChart(const BmsChart& chart, const ChartSoundLookup& soundOf);

bool isOggDecodingAvailable();

// Reads a WAV (any PCM or float layout) or Ogg Vorbis file as stereo frames at the render's
// rate: mono doubled, channels past the second left out, other rates resampled linearly.
// Returns false with a message (UTF-8) naming the file.
bool readSoundFile(const std::filesystem::path& path, std::vector<float>& stereo, std::string& message);

// The file a #WAV line names, as players find it: as written, else the same name with the
// other of .wav and .ogg (either case). Empty when neither exists.
std::filesystem::path findKeysoundFile(const std::filesystem::path& folder, const std::string& name);

struct ChartSounds {
    std::map<int32_t, std::vector<float>> sounds;  // by code value
    std::vector<std::string> problems;             // one a file that is missing or unreadable
};

// Reads every keysound a chart in folder declares.
ChartSounds loadChartSounds(const BmsChart& chart, const std::filesystem::path& folder);

}  // namespace sorivanta
