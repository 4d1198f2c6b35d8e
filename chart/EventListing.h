#pragma once
// The rows of the event listing: one per listed event, delta time, event name, description.

#include <string>

#include "midi/TrackWalker.h"
#include "ops/WindowOps.h"

namespace sorivanta {

// Appends one row at the end of the event list: column 0 deltaText, 1 eventName, 2 description.
void AddEventRow(WindowOps& ops, const std::string& eventName, const std::string& description,
                 const std::string& deltaText);

// Event name and description of a listed event; false for the kinds the listing leaves out
// (polyphonic pressure, F7, single-byte system messages, data bytes before any status).
bool describeEvent(const MidiEvent& event, std::string& eventName, std::string& description);

}  // namespace sorivanta
