/*
 * Turns raw bytes into UTF-8 that can be shown. displayText hands its input to isValidUtf8 and
 * returns it unchanged if it passes; otherwise it decodes it with the system converter, going
 * through UTF-16 on Windows and straight to UTF-8 with iconv elsewhere. The order matters, because
 * many UTF-8 sequences also decode as GB18030, but to the wrong characters.
 */
#include "midi/DisplayText.h"

#include <cstdint>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

namespace sorivanta {

bool isValidUtf8(std::string_view bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
        const auto b = static_cast<uint8_t>(bytes[i]);
        size_t extra = 0;
        uint32_t code = 0;
        if (b < 0x80) {
            ++i;
            // C0 and C1 are left out as lead bytes because they could only start overlong forms of
            // ASCII.
            continue;
        } else if (b >= 0xC2 && b <= 0xDF) {
            extra = 1;
            code = b & 0x1Fu;
        } else if (b >= 0xE0 && b <= 0xEF) {
            extra = 2;
            code = b & 0x0Fu;
        } else if (b >= 0xF0 && b <= 0xF4) {
            extra = 3;
            code = b & 0x07u;
        } else {
            return false;
        }
        // i + extra is the index of the last continuation byte, so a character cut off by the end
        // of the text fails here.
        if (i + extra >= bytes.size()) return false;
        for (size_t k = 1; k <= extra; ++k) {
            const auto c = static_cast<uint8_t>(bytes[i + k]);
            if ((c & 0xC0) != 0x80) return false;
            // Each continuation byte adds six bits: E4 BD A0 starts as 4, becomes 0x13D, then
            // 0x4F60.
            code = (code << 6) | (c & 0x3Fu);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        if ((extra == 2 && code < 0x800) || (extra == 3 && (code < 0x10000 || code > 0x10FFFF)) ||
            (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
        i += extra + 1;
    }
    return true;
}

std::string displayText(std::string_view bytes) {
    if (isValidUtf8(bytes)) return std::string(bytes);
#ifdef _WIN32
    // A call without an output buffer only measures. Empty input never gets here, as it counts as
    // valid UTF-8.
    const int wide = MultiByteToWideChar(54936, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring w(static_cast<size_t>(wide), L'\0');
    MultiByteToWideChar(54936, 0, bytes.data(), static_cast<int>(bytes.size()), w.data(), wide);
    const int narrow = WideCharToMultiByte(CP_UTF8, 0, w.data(), wide, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(narrow), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), wide, out.data(), narrow, nullptr, nullptr);
    return out;
#else
    iconv_t cd = iconv_open("UTF-8", "GB18030");
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(bytes);
    std::string out;
    std::vector<char> buffer(bytes.size() * 4 + 16);
    std::string input(bytes);
    char* in = input.data();
    size_t inLeft = input.size();
    while (inLeft > 0) {
        char* outPtr = buffer.data();
        size_t outLeft = buffer.size();
        // iconv moves in and inLeft past what it converted, so the loop goes on behind a bad byte:
        // 41 FF 42 gives A, the replacement character, B.
        const size_t result = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer.data(), buffer.size() - outLeft);
        if (result == static_cast<size_t>(-1) && inLeft > 0) {
            // A byte GB18030 cannot take is shown as the replacement character.
            out += "\xEF\xBF\xBD";
            ++in;
            --inLeft;
        }
    }
    iconv_close(cd);
    return out;
#endif
}

}  // namespace sorivanta
