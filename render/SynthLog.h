#pragma once
// FluidSynth's log, and GLib's that it brings along, for every render: nothing is printed, and
// each thread keeps its last error for the message that follows it. One handler, so no render's
// install replaces another's.

#include <string>

namespace sorivanta {

// Installs the handler on the first call; forgets this thread's last error, as a render begins.
void quietSynthLog();

// The message with this thread's last FluidSynth error (and GLib warning) after it in brackets,
// when there was one.
std::string withSynthDetail(std::string message);

}  // namespace sorivanta
