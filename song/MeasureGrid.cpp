#include "song/MeasureGrid.h"

#include <cmath>

namespace sorivanta {

int32_t slotOfTick(int32_t tick, int32_t ticksPerMeasure) {
    const double fraction = static_cast<double>(tick % ticksPerMeasure) / ticksPerMeasure;
    return static_cast<int32_t>(std::floor(fraction * kSlotsPerMeasure));
}

int64_t lengthIn192nds(int32_t lengthTicks, int32_t ticksPerMeasure) {
    return static_cast<int64_t>(std::nearbyint(static_cast<double>(lengthTicks) / ticksPerMeasure * 192.0));
}

}  // namespace sorivanta
