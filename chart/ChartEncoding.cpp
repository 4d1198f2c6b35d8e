/*
 * Turns UTF-8 text into the bytes of a chart: a plain copy for UTF-8, or a conversion to code page
 * 932 that stops at the first character without a form there. Windows converts one character at a
 * time; elsewhere iconv takes the whole text, and the point where it stops gives the character to
 * name.
 */
#include "chart/ChartEncoding.h"

#include <cerrno>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

namespace sorivanta {

namespace {

// Bytes of the UTF-8 character that starts at the text's front (1 for a stray byte).
size_t utf8CharLength(std::string_view text) {
    if (text.empty()) return 0;
    const auto lead = static_cast<unsigned char>(text.front());
    // The lead byte tells the length. A continuation byte in front counts as 1, and a character
    // cut off at the end is limited to what is left, so callers can always remove that many bytes.
    size_t length = lead < 0x80 ? 1 : (lead >= 0xF0 ? 4 : (lead >= 0xE0 ? 3 : (lead >= 0xC0 ? 2 : 1)));
    return length > text.size() ? text.size() : length;
}

#ifdef _WIN32
constexpr UINT kShiftJisCodePage = 932;

// One UTF-8 character in code page 932; false when it has no exact form there.
bool appendShiftJis(std::string_view character, std::string& out) {
    // One UTF-8 character needs at most two UTF-16 units, so four are enough.
    wchar_t wide[4];
    const int wideCount = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, character.data(),
                                              static_cast<int>(character.size()), wide, 4);
    if (wideCount <= 0) return false;
    char narrow[8];
    BOOL isDefaultUsed = FALSE;
    // Without WC_NO_BEST_FIT_CHARS Windows would quietly write a similar character; the flag makes
    // it use the default character instead, which isDefaultUsed reports.
    const int narrowCount = WideCharToMultiByte(kShiftJisCodePage, WC_NO_BEST_FIT_CHARS, wide, wideCount,
                                                narrow, sizeof narrow, nullptr, &isDefaultUsed);
    if (narrowCount <= 0 || isDefaultUsed) return false;
    out.append(narrow, static_cast<size_t>(narrowCount));
    return true;
}
#endif

EncodedText toShiftJis(std::string_view utf8) {
    EncodedText result;
    result.bytes.reserve(utf8.size());
#ifdef _WIN32
    while (!utf8.empty()) {
        const size_t length = utf8CharLength(utf8);
        const std::string_view character = utf8.substr(0, length);
        if (static_cast<unsigned char>(character.front()) < 0x80) {
            result.bytes += character.front();
        } else if (!appendShiftJis(character, result.bytes)) {
            result.unwritable = std::string(character);
            return result;
        }
        utf8.remove_prefix(length);
    }
#else
    // CP932 is Shift_JIS as Windows players read it, with its extra characters.
    iconv_t converter = iconv_open("CP932", "UTF-8");
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        result.unwritable = std::string(utf8.substr(0, utf8CharLength(utf8)));
        return result;
    }
    std::string input(utf8);
    char* in = input.data();
    size_t inLeft = input.size();
    // Code page 932 takes at most two bytes a character. Should the buffer still fill up, E2BIG
    // lets the loop go on with the rest.
    std::vector<char> buffer(input.size() * 2 + 16);
    while (inLeft > 0) {
        char* out = buffer.data();
        size_t outLeft = buffer.size();
        const size_t converted = iconv(converter, &in, &inLeft, &out, &outLeft);
        // Appended before the error test, so the bytes ahead of a failing character are kept.
        result.bytes.append(buffer.data(), buffer.size() - outLeft);
        if (converted == static_cast<size_t>(-1) && errno != E2BIG) {
            // On failure iconv leaves the input pointer at the character it could not convert.
            result.unwritable =
                std::string(std::string_view(in, inLeft).substr(0, utf8CharLength({in, inLeft})));
            break;
        }
    }
    iconv_close(converter);
#endif
    return result;
}

}  // namespace

std::optional<ChartEncoding> chartEncodingNamed(std::string_view name) {
    if (name == "utf8") return ChartEncoding::Utf8;
    if (name == "sjis") return ChartEncoding::ShiftJis;
    return std::nullopt;
}

EncodedText encodeChartText(std::string_view utf8, ChartEncoding encoding) {
    if (encoding == ChartEncoding::Utf8) return EncodedText{std::string(utf8), {}};
    return toShiftJis(utf8);
}

}  // namespace sorivanta
