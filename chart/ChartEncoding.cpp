#include "chart/ChartEncoding.h"

#include <algorithm>

#include "platform/TextCodec.h"

namespace sorivanta {

namespace {

EncodedText toShiftJis(std::string_view utf8) {
    EncodedText result;
    // CP932 is Shift_JIS as Windows players read it, with its extra characters.
    const ConvertedText converted = convertText(utf8, TextEncoding::Utf8, TextEncoding::Cp932);
    result.bytes = converted.bytes;
    if (!converted.isAvailable) {
        result.unwritable = std::string(utf8.substr(0, utf8CharLength(utf8)));
    } else if (converted.stoppedAt != ConvertedText::npos) {
        const std::string_view rest = utf8.substr(converted.stoppedAt);
        result.unwritable = std::string(rest.substr(0, utf8CharLength(rest)));
    }
    return result;
}

}  // namespace

std::optional<ChartEncoding> chartEncodingNamed(std::string_view name) {
    if (name == "utf8") return ChartEncoding::Utf8;
    if (name == "sjis") return ChartEncoding::ShiftJis;
    if (name == "auto") return ChartEncoding::Auto;
    return std::nullopt;
}

EncodedText encodeChartText(std::string_view utf8, ChartEncoding encoding) {
    if (encoding == ChartEncoding::Utf8) return EncodedText{std::string(utf8), {}};
    if (encoding == ChartEncoding::ShiftJis) {
        EncodedText result = toShiftJis(utf8);
        result.isShiftJis = true;
        return result;
    }
    const bool isAscii =
        std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (isAscii) return EncodedText{std::string(utf8), {}};
    EncodedText shiftJis = toShiftJis(utf8);
    if (shiftJis.unwritable.empty()) {
        shiftJis.isShiftJis = true;
        return shiftJis;
    }
    return EncodedText{std::string(kUtf8ByteOrderMark) + std::string(utf8), {}};
}

bool fitsShiftJis(std::string_view utf8) {
    return toShiftJis(utf8).unwritable.empty();
}

}  // namespace sorivanta
