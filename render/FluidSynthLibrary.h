#pragma once
// Whether the FluidSynth library can be used. Where the render loads it the first time it is
// needed (not when the program starts), this loads it and says whether that worked.

#include <string>

namespace sorivanta {

#ifdef SORIVANTA_FLUIDSYNTH_LAZY
// Loads the library on the first call; true when it and every function the render calls are there.
bool isFluidSynthLoaded();
// Why it could not be loaded (empty when it could), Simplified Chinese.
std::string fluidSynthLoadProblem();
#else
inline bool isFluidSynthLoaded() {
    return true;
}
inline std::string fluidSynthLoadProblem() {
    return {};
}
#endif

}  // namespace sorivanta
