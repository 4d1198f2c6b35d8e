#pragma once
// Reads a bmson chart (JSON) as the BMS chart it stands for, so that the check, the mix and the
// preview read both formats through one chart model.

#include <optional>
#include <string>
#include <string_view>

namespace sorivanta {

// True when the file name ends in ".bmson" (any letter case).
bool isBmsonFileName(std::string_view name);

// The BMS chart text of a bmson chart: its headers, one #WAV per sound channel, #BPM and #STOP
// definitions for its events, its bar lines as measures (with their lengths) and every note on the
// channel of its lane (x 0 on channel 01, long notes on their long-note channel). nullopt with a
// message when the text is no bmson chart.
std::optional<std::string> bmsonAsBmsText(std::string_view json, std::string& message);

}  // namespace sorivanta
