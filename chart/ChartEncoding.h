#pragma once
// The edge where a chart's text takes the encoding players read: UTF-8 as the program keeps
// it, Shift_JIS (the Windows code page 932) for players that read nothing else, or the one of
// them that suits the text.

#include <optional>
#include <string>
#include <string_view>

namespace sorivanta {

// Auto: ASCII text as it is; text that Shift_JIS holds in Shift_JIS, which every player reads;
// anything else in UTF-8 after a byte-order mark, which players that guess read first.
enum class ChartEncoding { Utf8, ShiftJis, Auto };

std::optional<ChartEncoding> chartEncodingNamed(std::string_view name);  // "utf8", "sjis" or "auto"

// The byte-order mark that opens a UTF-8 chart of the automatic encoding.
inline constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

struct EncodedText {
    std::string bytes;
    std::string unwritable;    // the first character the encoding cannot hold; empty when all fit
    bool isShiftJis = false;   // the bytes are Shift_JIS (else UTF-8, or ASCII)
};

// UTF-8 text in the chart's encoding. A character Shift_JIS cannot hold is not replaced: the
// result names it and its bytes are incomplete.
EncodedText encodeChartText(std::string_view utf8, ChartEncoding encoding);

// True when Shift_JIS (code page 932) holds every character of the UTF-8 text.
bool fitsShiftJis(std::string_view utf8);

}  // namespace sorivanta
