/*
 * Captures FluidSynth's panic and error texts in a thread-local string and appends the last one to
 * a caller's message. A render calls quietSynthLog first and, after a failure, withSynthDetail on
 * the same thread, since another thread has its own string. Built without FluidSynth, the string
 * stays empty and messages pass through unchanged.
 */
#include "render/SynthLog.h"

#ifdef SORIVANTA_HAVE_FLUIDSYNTH
#include <fluidsynth.h>
#endif

namespace sorivanta {

namespace {

// FluidSynth reports an error on the thread whose call failed, so that thread's message reads it.
thread_local std::string t_lastSynthError;

#ifdef SORIVANTA_HAVE_FLUIDSYNTH
void keepSynthError(int level, const char* text, void*) {
    if ((level == FLUID_PANIC || level == FLUID_ERR) && text != nullptr) t_lastSynthError = text;
}
#endif

}  // namespace

void quietSynthLog() {
#ifdef SORIVANTA_HAVE_FLUIDSYNTH
    // The initialiser of a static local runs once even when several threads arrive together, so
    // the process-wide handlers are set a single time.
    static const bool isInstalled = [] {
        fluid_set_log_function(FLUID_PANIC, keepSynthError, nullptr);
        fluid_set_log_function(FLUID_ERR, keepSynthError, nullptr);
        fluid_set_log_function(FLUID_WARN, nullptr, nullptr);
        fluid_set_log_function(FLUID_INFO, nullptr, nullptr);
        fluid_set_log_function(FLUID_DBG, nullptr, nullptr);
        return true;
    }();
    (void)isInstalled;
#endif
    t_lastSynthError.clear();
}

std::string withSynthDetail(std::string message) {
    if (!t_lastSynthError.empty()) message += "（FluidSynth：" + t_lastSynthError + "）";
    return message;
}

}  // namespace sorivanta
