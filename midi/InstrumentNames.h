#pragma once
// General MIDI program and family names shown in the track table, compiled into the program
// as two resource texts split at CR LF.

#include <cstdint>
#include <string>
#include <vector>

namespace sorivanta {

const std::vector<std::string>& InstrumentNames();  // 128 rows, program order
const std::vector<std::string>& FamilyNames();      // 16 rows, row k for programs 8k to 8k + 7

inline constexpr const char* kDrumFamilyName = "打击乐器";

// The drum kit of a program on channel 10, as the track table names it: "Drums 鼓" for the
// standard kit, "Room Drums 鼓" for the others General MIDI players know, "Drums 鼓（7）" else.
std::string drumKitName(int32_t program);

// Splits a resource text at CR LF.
std::vector<std::string> splitResource(const std::string& text);

}  // namespace sorivanta
