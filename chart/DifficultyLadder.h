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

// The charts from easiest to the full one (the last, whose body is the input unchanged). Each
// keeps at most 85 % of the next one's notes, and its level is above the one below it.
std::vector<LadderChart> buildLadder(const std::string& bodyText, const LadderOptions& options);

// What the level estimate reads from the notes one chart plays.
struct LevelFeatures {
    int32_t noteCount = 0;
    double spanSeconds = 0;             // first to last note of the full chart; at least one counts
    double busiestNotesPerSecond = 0;   // notes of its busiest four seconds, per second
    double chordShare = 0;              // share of the notes that start at one slot with another
    double jackShare = 0;               // share struck on a lane of the previous start, within 0.3 s
};

// #PLAYLEVEL: 1 + floor(1.5 x strain), where the strain is the mean of the chart's notes per second
// and its busiest four seconds' notes per second, times (1 + 0.4 x chord share + 0.6 x jack share).
// Without chords or jacks and with an even density it is 1 + 1.5 notes a second, as charts of
// level 12 hold about 7; past 12 the scale goes on at half that pace (12 + half the rest), to at
// most 99.
int32_t estimatePlayLevel(const LevelFeatures& features);

// #TOTAL as players compute it when the line is missing: 7.605 N / (0.01 N + 6.5), at least 260.
double gaugeTotal(int32_t noteCount);

}  // namespace sorivanta
