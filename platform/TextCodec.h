#pragma once
// Conversion of text between the encodings the program reads and writes, through the system's
// converter (iconv, or the Windows code pages). The one place that calls them.

#include <cstddef>
#include <string>
#include <string_view>

namespace sorivanta {

enum class TextEncoding { Utf8, Gb18030, Cp932, Cp1252 };

struct ConvertedText {
    std::string bytes;          // the input's text up to stoppedAt, in the target encoding
    size_t stoppedAt = 0;       // input bytes converted before the stop; npos when all of them were
    bool isAvailable = true;    // false when the system has no converter for the pair
    bool isComplete() const { return isAvailable && stoppedAt == npos; }
    static constexpr size_t npos = static_cast<size_t>(-1);
};

// Converts input from one encoding to another. It stops at the first character that the source
// does not hold or the target cannot write (never replaced): stoppedAt says where, npos when the
// whole input was converted.
ConvertedText convertText(std::string_view input, TextEncoding from, TextEncoding to);

// Bytes of the UTF-8 character that starts at the text's front (1 for a stray byte).
size_t utf8CharLength(std::string_view text);

}  // namespace sorivanta
