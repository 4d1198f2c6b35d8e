#pragma once
// A ladder of charts from one conversion's result: the full chart at the top and easier charts
// below it, each a subset of the next. A note a lower chart leaves out still plays, from the
// background channel, so every chart sounds like the whole track.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sorivanta {

inline constexpr int32_t kLargestLadder = 5;

struct LadderChart {
    std::string bodyText;    // channel lines as the chart file holds them
    int32_t noteCount = 0;   // notes to play: key objects and long notes (a long note counts once)
    int32_t difficulty = 0;  // #DIFFICULTY: 1 beginner to 5 insane
    std::string name;        // "BEGINNER" ... "INSANE", as #SUBTITLE and the file name give it
    int32_t playLevel = 0;   // #PLAYLEVEL
    double total = 0;        // #TOTAL
};

struct LadderOptions {
    int32_t chartCount = 1;  // 1 to kLargestLadder
    int32_t laneCount = 7;   // lanes of the layout: the top of the keys-at-once ladder
    // Seconds from the chart's start to an absolute slot (measure x 192 + slot).
    std::function<double(int64_t)> secondsAtSlot;
};

// The charts from easiest to the full one (the last, whose body is the input unchanged).
std::vector<LadderChart> buildLadder(const std::string& bodyText, const LadderOptions& options);

// #PLAYLEVEL for a chart of this many notes over a track whose notes span these seconds:
// 1 + floor(1.5 x notes per second), at most 12; the span is taken as at least one second.
int32_t estimatePlayLevel(int32_t noteCount, double seconds);

// #TOTAL as players compute it when the line is missing: 7.605 N / (0.01 N + 6.5), at least 260.
double gaugeTotal(int32_t noteCount);

}  // namespace sorivanta
