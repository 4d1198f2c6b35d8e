#pragma once
// General MIDI program and family names shown in the track table, compiled into the program
// as two resource texts split at CR LF.

#include <string>
#include <vector>

namespace sorivanta {

const std::vector<std::string>& InstrumentNames();  // 128 rows, program order
const std::vector<std::string>& FamilyNames();      // 16 rows, row k for programs 8k to 8k + 7

// Splits a resource text at CR LF.
std::vector<std::string> splitResource(const std::string& text);

}  // namespace sorivanta
