#pragma once
// What BMS players would stumble on in a chart: keysound and preview files that are missing or
// unreadable, keysounds too long (and, as a note, too large together), codes they cannot read, objects that
// share a slot, long notes without an end or with a note inside, missing headers and measures
// past 999.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chart/BmsChart.h"
#include "chart/KeysoundFiles.h"

namespace sorivanta {

// Longest keysound players are expected to hold.
inline constexpr double kLongestKeysoundSeconds = 60.0;
// Largest total of the keysound files of one chart (40 MiB) that loads without a note.
inline constexpr int64_t kLargestKeysoundTotalBytes = 40LL * 1024 * 1024;

// Tempos (BPM) and stops (192nds of a measure) players play sanely; past them a chart freezes,
// races or never ends.
inline constexpr double kSlowestPlayableBpm = 0.01;
inline constexpr double kFastestPlayableBpm = 1000000.0;
inline constexpr double kLongestPlayableStop192nds = 192.0 * 1000;

struct ChartFault {
    std::string rule;     // a fixed name, such as "missing-keysound" or "doubled-slot"
    int32_t line = 0;     // 1-based; 0 when the fault belongs to the chart as a whole
    std::string message;  // Simplified Chinese
};

struct ChartCheckReport {
    std::vector<ChartFault> faults;  // the chart's own first, then by line
    std::vector<std::string> notes;  // what could not be checked, and why
};

// Turns a text of the chart (a #WAV file name, in whatever code the chart was written) into
// the text a message shows; the caller's edge decides the encoding.
using ChartTextShown = std::function<std::string(std::string_view)>;

// Why a keysound file found by its headers would still not play: the caller that can decode
// it (the command line, with the mix's own reader) says so; empty when it plays.
using SoundFileDecodeCheck = std::function<std::string(const std::filesystem::path&)>;

// Checks a chart read from a file in folder; the folder holds its keysound files. Files are
// found through KeysoundFileFinder; with decodes, each WAV and OGG is also decoded.
ChartCheckReport checkBmsChart(const BmsChart& chart, const std::filesystem::path& folder,
                               const ChartTextShown& shownText = {},
                               const SoundFileDecodeCheck& decodes = {});

}  // namespace sorivanta
