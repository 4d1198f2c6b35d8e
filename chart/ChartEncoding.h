#pragma once
// The edge where a chart's text takes the encoding players read: UTF-8 as the program keeps
// it, or Shift_JIS (the Windows code page 932) for players that read nothing else.

#include <optional>
#include <string>
#include <string_view>

namespace sorivanta {

enum class ChartEncoding { Utf8, ShiftJis };

std::optional<ChartEncoding> chartEncodingNamed(std::string_view name);  // "utf8" or "sjis"

struct EncodedText {
    std::string bytes;
    std::string unwritable;  // the first character the encoding cannot hold; empty when all fit
};

// UTF-8 text in the chart's encoding. A character Shift_JIS cannot hold is not replaced: the
// result names it and its bytes are incomplete.
EncodedText encodeChartText(std::string_view utf8, ChartEncoding encoding);

}  // namespace sorivanta
