#include "midi/DisplayText.h"

#include <cstdint>
#include <optional>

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

namespace {

bool isAsciiLetter(uint8_t b) {
    return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
}

// How one double-byte decoding reads the bytes, character by character.
struct Reading {
    bool isWellFormed = true;
    bool hasLatinPair = false;  // a double-byte character made of a Latin letter's neighbours
    int32_t characters = 0;     // outside ASCII
    int32_t rare = 0;
};

void addDoubleByte(Reading& reading, uint8_t trail, bool isAfterLetter, bool isRare) {
    ++reading.characters;
    if (isRare) ++reading.rare;
    if (isAfterLetter && isAsciiLetter(trail)) reading.hasLatinPair = true;
}

Reading readShiftJis(std::string_view bytes) {
    Reading reading;
    bool isAfterLetter = false;
    for (size_t i = 0; i < bytes.size();) {
        const auto b = static_cast<uint8_t>(bytes[i]);
        if (b < 0x80) {
            isAfterLetter = isAsciiLetter(b);
            ++i;
        } else if (b >= 0xA1 && b <= 0xDF) {  // half-width katakana
            ++reading.characters;
            ++reading.rare;
            isAfterLetter = false;
            ++i;
        } else if (((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) && i + 1 < bytes.size()) {
            // Rows 9 to 15 and the vendors' rows past row 94 hold no everyday character.
            const bool isRare = (b >= 0x85 && b <= 0x87) || b >= 0xED;
            addDoubleByte(reading, static_cast<uint8_t>(bytes[i + 1]), isAfterLetter, isRare);
            isAfterLetter = false;
            i += 2;
        } else {
            reading.isWellFormed = false;
            return reading;
        }
    }
    return reading;
}

Reading readGb18030(std::string_view bytes) {
    Reading reading;
    bool isAfterLetter = false;
    for (size_t i = 0; i < bytes.size();) {
        const auto b = static_cast<uint8_t>(bytes[i]);
        if (b < 0x80) {
            isAfterLetter = isAsciiLetter(b);
            ++i;
            continue;
        }
        if (b == 0x80 || b == 0xFF || i + 1 >= bytes.size()) {
            reading.isWellFormed = false;
            return reading;
        }
        const auto second = static_cast<uint8_t>(bytes[i + 1]);
        if (second >= 0x30 && second <= 0x39) {  // four bytes: characters outside GBK
            ++reading.characters;
            ++reading.rare;
            i += 4;
            if (i > bytes.size()) reading.isWellFormed = false;
        } else {
            // GB2312, rows A1 to F7 with trail bytes A1 to FE, holds the everyday characters.
            const bool isCommon = b >= 0xA1 && b <= 0xF7 && second >= 0xA1 && second <= 0xFE;
            addDoubleByte(reading, second, isAfterLetter, !isCommon);
            i += 2;
        }
        isAfterLetter = false;
    }
    return reading;
}

// True when the UTF-8 text holds no C1 control and no private-use character.
bool hasOnlyTextCharacters(std::string_view utf8) {
    for (size_t i = 0; i < utf8.size();) {
        const size_t length = utf8CharLength(utf8.substr(i));
        const auto lead = static_cast<uint8_t>(utf8[i]);
        uint32_t code = lead;
        if (length == 2) code = ((lead & 0x1Fu) << 6) | (static_cast<uint8_t>(utf8[i + 1]) & 0x3Fu);
        if (length == 3)
            code = ((lead & 0x0Fu) << 12) | ((static_cast<uint8_t>(utf8[i + 1]) & 0x3Fu) << 6) |
                   (static_cast<uint8_t>(utf8[i + 2]) & 0x3Fu);
        if ((code >= 0x80 && code <= 0x9F) || (code >= 0xE000 && code <= 0xF8FF)) return false;
        if (length == 4 && lead == 0xF3) return false;  // planes 15 and 16 are private use
        i += length;
    }
    return true;
}

// The whole text in UTF-8 when the decoding takes every byte, or nothing.
std::optional<std::string> decodedWhole(std::string_view bytes, TextEncoding from) {
    const ConvertedText converted = convertText(bytes, from, TextEncoding::Utf8);
    if (!converted.isComplete()) return std::nullopt;
    return converted.bytes;
}

}  // namespace

std::string songText(std::string_view bytes) {
    if (isValidUtf8(bytes)) return std::string(bytes);
    struct Candidate {
        TextEncoding encoding;
        Reading reading;
    };
    const Candidate candidates[] = {{TextEncoding::Cp932, readShiftJis(bytes)},
                                    {TextEncoding::Gb18030, readGb18030(bytes)}};
    std::optional<std::string> best;
    int32_t bestRare = 0;
    for (const Candidate& candidate : candidates) {
        const Reading& reading = candidate.reading;
        if (!reading.isWellFormed || reading.hasLatinPair || reading.characters == 0) continue;
        if (reading.rare * 2 >= reading.characters) continue;
        if (best && reading.rare >= bestRare) continue;
        auto decoded = decodedWhole(bytes, candidate.encoding);
        if (!decoded || !hasOnlyTextCharacters(*decoded)) continue;
        best = std::move(decoded);
        bestRare = reading.rare;
    }
    if (best) return *best;
    // Windows-1252; its five unassigned bytes become the replacement character.
    std::string out;
    std::string_view rest = bytes;
    while (!rest.empty()) {
        const ConvertedText part = convertText(rest, TextEncoding::Cp1252, TextEncoding::Utf8);
        if (!part.isAvailable) return displayText(bytes);
        out += part.bytes;
        if (part.stoppedAt == ConvertedText::npos) break;
        out += "\xEF\xBF\xBD";
        rest.remove_prefix(part.stoppedAt + 1);
    }
    return out;
}

}  // namespace sorivanta
