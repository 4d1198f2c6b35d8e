#pragma once
// Fits a conversion's keysounds into the codes a chart has by merging the nearest keysounds of
// one instrument and one pitch: velocities within a step first, then lengths within a tolerance,
// then wider velocities and lengths; the least change always goes first. Two instruments or two
// pitches never share a keysound, nor a chord and a note, nor chords of different pitches.

#include <cstdint>
#include <vector>

namespace sorivanta {

// Largest velocity span one merge makes before lengths are merged.
inline constexpr int32_t kVelocityStep = 16;
// Largest relative length change (of the longer length) a merge makes before wider velocities.
inline constexpr double kLengthTolerance = 0.25;

struct BudgetItem {
    uint32_t instrument = 0;  // instrumentKey of the keysound
    uint8_t pitch = 0;
    int64_t length192 = 0;  // length as the file name writes it
    uint8_t velocity = 0;
    int64_t uses = 0;  // notes that play it: the keysound most notes play stands for its group
    // 0: one note; else a chord keysound, the same number for every chord of the same pitches, and
    // velocity its loudest note's.
    uint32_t chord = 0;
};

struct BudgetPlan {
    bool fits = false;               // at most budget keysounds are left
    std::vector<int32_t> kept;       // indices of the items left, in item order
    std::vector<int32_t> keptIndex;  // per item: index into kept of the keysound that plays it
    int32_t mergedCount = 0;         // items that now play another item's keysound
    int32_t largestVelocityChange = 0;
    int64_t largestLength192Change = 0;
};

// Merges until at most budget keysounds are left (or nothing more may be merged). A list within
// budget is left as it is: every item keeps its own keysound.
BudgetPlan planKeysoundBudget(const std::vector<BudgetItem>& items, int32_t budget);

}  // namespace sorivanta
