#pragma once
// A chart in the bmson 1.0.0 format (JSON), made from a BMS chart: the same keysounds at the same
// times, one sound channel per keysound file, bar lines, tempo changes and stops.

#include <cstdint>
#include <string>
#include <string_view>

#include "chart/BmsChart.h"
#include "chart/KeyLayout.h"

namespace sorivanta {

// Pulses per quarter note of the bmson charts written: 240, five for each of the 48 slots a BMS
// chart of this program gives a quarter note.
inline constexpr int32_t kBmsonResolution = 240;

inline constexpr std::string_view kBmsonExtension = ".bmson";

// The mode hint that tells players the keys: "beat-7k", "beat-5k", "beat-14k" or "popn-9k".
std::string_view bmsonModeHint(const KeyLayout& layout);

// The lane (x) of a key or long-note channel in that mode: keys 1 to 7 and the turntable 8 on the
// first side, 9 to 16 on the second, buttons 1 to 9 in popn-9k; 0 for any other channel.
int32_t bmsonLane(std::string_view channel, std::string_view modeHint);

// The bmson text of the chart, UTF-8 as its headers are: info (title, subtitle, artist, genre,
// mode hint, chart name, level, init_bpm, judge_rank, total, resolution, preview_music), lines,
// bpm_events, stop_events and sound_channels (background notes with x 0, long notes with l).
// total is the share of the gauge players give a chart of its notes that the #TOTAL line asks for,
// in percent, 100 without one; judge_rank is 100 for #RANK 2, 25 more or less for each step.
std::string bmsonText(const BmsChart& chart, std::string_view modeHint);

// "Song [HYPER].bms" gives "Song [HYPER].bmson".
std::string bmsonNameFor(const std::string& chartName);

}  // namespace sorivanta
