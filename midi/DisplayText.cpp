#include "midi/DisplayText.h"

#include <cstdint>

#include "platform/TextCodec.h"

namespace sorivanta {

bool isValidUtf8(std::string_view bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
        const auto b = static_cast<uint8_t>(bytes[i]);
        size_t extra = 0;
        uint32_t code = 0;
        if (b < 0x80) {
            ++i;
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
        if (i + extra >= bytes.size()) return false;
        for (size_t k = 1; k <= extra; ++k) {
            const auto c = static_cast<uint8_t>(bytes[i + k]);
            if ((c & 0xC0) != 0x80) return false;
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
    std::string out;
    std::string_view rest = bytes;
    while (!rest.empty()) {
        const ConvertedText part = convertText(rest, TextEncoding::Gb18030, TextEncoding::Utf8);
        if (!part.isAvailable) return std::string(bytes);
        out += part.bytes;
        if (part.stoppedAt == ConvertedText::npos) break;
        // A byte GB18030 cannot take is shown as the replacement character.
        out += "\xEF\xBF\xBD";
        rest.remove_prefix(part.stoppedAt + 1);
    }
    return out;
}

}  // namespace sorivanta
