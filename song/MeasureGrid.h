#pragma once
// Ticks on the chart's grid: every measure is TicksPerMeasure ticks and 192 slots, whatever the
// time signature. The conversions, the chart writer and the cutter's names share these rules.

#include <cstdint>

namespace sorivanta {

// Slots of every measure on the chart's grid.
inline constexpr int32_t kSlotsPerMeasure = 192;

// Measure of an absolute tick: tick div ticksPerMeasure.
inline int32_t measureOfTick(int32_t tick, int32_t ticksPerMeasure) {
    return tick / ticksPerMeasure;
}

// Slot (0 to 191) of an absolute tick within its measure: Int((tick mod M) / M x 192).
int32_t slotOfTick(int32_t tick, int32_t ticksPerMeasure);

// A length in ticks as 192nds of a measure: length / M x 192, halves to even.
int64_t lengthIn192nds(int32_t lengthTicks, int32_t ticksPerMeasure);

}  // namespace sorivanta
