#pragma once
// A pipeline stage's progress in Progressfrm: one bar of a thousand steps under a label that
// ends in the whole percent done.

#include <cmath>
#include <cstdint>
#include <string>

#include "ops/WindowOps.h"

namespace sorivanta {

inline constexpr int32_t kStageProgressSteps = 1000;

// "42%": the whole percent done, never rounded up.
inline std::string percentText(double fraction) {
    return std::to_string(static_cast<int>(std::floor(fraction * 100.0 + 1e-9))) + "%";
}

// Shows one stage's progress in Progressfrm and lets the windows run.
inline void showStageProgress(WindowOps& ops, const std::string& label, double fraction) {
    ops.setProgressPos(ProgressBarId::Cut, static_cast<int32_t>(std::lround(fraction * kStageProgressSteps)));
    ops.setProgressLabel(label);
    ops.doEvents();
}

// Shows Progressfrm with the bar at the start of a stage.
inline void beginStage(WindowOps& ops, const std::string& label) {
    ops.showProgressfrm();
    ops.setProgressMax(ProgressBarId::Cut, kStageProgressSteps);
    ops.setProgressMin(ProgressBarId::Cut, 0);
    showStageProgress(ops, label, 0.0);
}

}  // namespace sorivanta
