#include "render/SynthLog.h"

#include <cstring>

#ifdef SORIVANTA_HAVE_FLUIDSYNTH
#include <fluidsynth.h>
#ifndef _WIN32
#include <dlfcn.h>
#endif
#endif

namespace sorivanta {

namespace {

// FluidSynth reports an error on the thread whose call failed, so that thread's message reads it;
// so do the libraries it reads SoundFonts with, through GLib's log.
thread_local std::string t_lastSynthError;
thread_local std::string t_lastGLibMessage;

#ifdef SORIVANTA_HAVE_FLUIDSYNTH
void keepSynthError(int level, const char* text, void*) {
    if ((level == FLUID_PANIC || level == FLUID_ERR) && text != nullptr) t_lastSynthError = text;
}

#ifndef _WIN32
// GLib's log handler and the call that installs it for every domain, declared here so the render
// needs no GLib headers: (domain, level flags, message, data).
using GLibLogFunction = void (*)(const char*, int, const char*, void*);
using GLibSetDefaultHandler = GLibLogFunction (*)(GLibLogFunction, void*);

void keepGLibMessage(const char* domain, int, const char* text, void*) {
    if (text == nullptr) return;
    t_lastGLibMessage = domain != nullptr && *domain != '\0' ? std::string(domain) + ": " + text : text;
}
#endif

// GLib, which FluidSynth brings along, prints its warnings ("CRITICAL **") on stderr, in English,
// before the message that explains them: they are kept for that message instead.
void catchGLibLog() {
#ifndef _WIN32
    void* glib = dlopen("libglib-2.0.so.0", RTLD_NOW | RTLD_NOLOAD);
    if (glib == nullptr) return;
    if (void* symbol = dlsym(glib, "g_log_set_default_handler")) {
        GLibSetDefaultHandler setHandler = nullptr;
        static_assert(sizeof setHandler == sizeof symbol);
        std::memcpy(&setHandler, &symbol, sizeof symbol);
        setHandler(keepGLibMessage, nullptr);
    }
    dlclose(glib);  // the reference this look took; FluidSynth keeps GLib loaded
#endif
}
#endif

}  // namespace

void quietSynthLog() {
#ifdef SORIVANTA_HAVE_FLUIDSYNTH
    static const bool isInstalled = [] {
        fluid_set_log_function(FLUID_PANIC, keepSynthError, nullptr);
        fluid_set_log_function(FLUID_ERR, keepSynthError, nullptr);
        fluid_set_log_function(FLUID_WARN, nullptr, nullptr);
        fluid_set_log_function(FLUID_INFO, nullptr, nullptr);
        fluid_set_log_function(FLUID_DBG, nullptr, nullptr);
        catchGLibLog();
        return true;
    }();
    (void)isInstalled;
#endif
    t_lastSynthError.clear();
    t_lastGLibMessage.clear();
}

std::string withSynthDetail(std::string message) {
    std::string detail = t_lastSynthError;
    if (!t_lastGLibMessage.empty()) detail += (detail.empty() ? "" : "；") + t_lastGLibMessage;
    if (!detail.empty()) message += "（FluidSynth：" + detail + "）";
    return message;
}

}  // namespace sorivanta
