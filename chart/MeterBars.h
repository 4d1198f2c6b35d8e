#pragma once
// Measures that follow the song's time signatures. The conversions place every object on the
// grid of four-quarter measures (192 slots each); a chart written with the song's meters takes
// the same objects at the same times and cuts them into measures of the signatures' lengths,
// each declared by its "#xxx02" line.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "midi/MidiState.h"

namespace sorivanta {

// How the chart's measures are cut: always four quarters, or as the song's time signatures say.
enum class MeterMode { FourFour, Midi };

// The measures of a chart, in slots of the four-quarter grid (192 to four quarters).
struct MeterPlan {
    std::vector<int64_t> startSlots;   // measure j starts here
    std::vector<int32_t> lengthSlots;  // and lasts this many slots

    // The measure holding a slot (past the plan's end, measures of four quarters follow).
    int32_t measureOfSlot(int64_t slot) const;
    int64_t startOfMeasure(int32_t measure) const;
    int32_t lengthOfMeasure(int32_t measure) const;
};

// The measures of the song up to endSlot: four quarters until its first time signature, then each
// signature's length from its tick; a signature that comes inside a measure cuts that measure
// short. Signatures with a numerator of 0 are passed over.
MeterPlan meterPlanOf(const std::vector<MeterEntry>& meters, int32_t ticksPerMeasure, int64_t endSlot);

// The length field of a "#xxx02" line: the measure's length in four-quarter measures ("0.75").
std::string measureLengthText(int32_t lengthSlots);

struct BarredBody {
    std::string text;
    int32_t largestMeasure = 0;
};

// Channel lines of four-quarter measures ("#mmmcc:" and their slots, as the conversions write
// them) cut into the plan's measures, the measure numbers moved by leadInMeasures (empty measures
// of four quarters first). Every object keeps its time; a measure of another length gets its
// "#xxx02" line; each channel keeps as many lines per measure as it had.
BarredBody placeOnMeters(std::string_view bodyText, const MeterPlan& plan, int32_t leadInMeasures);

}  // namespace sorivanta
