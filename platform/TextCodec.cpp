#include "platform/TextCodec.h"

#include <cerrno>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

namespace sorivanta {

size_t utf8CharLength(std::string_view text) {
    if (text.empty()) return 0;
    const auto lead = static_cast<unsigned char>(text.front());
    size_t length = lead < 0x80 ? 1 : (lead >= 0xF0 ? 4 : (lead >= 0xE0 ? 3 : (lead >= 0xC0 ? 2 : 1)));
    return length > text.size() ? text.size() : length;
}

#ifdef _WIN32

namespace {

UINT codePageOf(TextEncoding encoding) {
    switch (encoding) {
        case TextEncoding::Utf8: return CP_UTF8;
        // Where GB18030 is not installed (wine), GBK: its one- and two-byte characters.
        case TextEncoding::Gb18030: return IsValidCodePage(54936) ? 54936 : 936;
        case TextEncoding::Cp932: return 932;
        case TextEncoding::Cp1252: return 1252;
    }
    return CP_UTF8;
}

// Decodes the character at the input's front: its wide form and its byte count, or 0 bytes when
// no prefix of up to four bytes is a character of the code page.
size_t decodeOne(std::string_view input, UINT codePage, std::wstring& wide) {
    for (size_t length = 1; length <= 4 && length <= input.size(); ++length) {
        wchar_t buffer[4];
        const int count = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, input.data(),
                                              static_cast<int>(length), buffer, 4);
        if (count > 0) {
            wide.assign(buffer, static_cast<size_t>(count));
            return length;
        }
    }
    return 0;
}

// Encodes one character's wide form; false when the code page has no exact form for it.
bool encodeOne(const std::wstring& wide, UINT codePage, std::string& out) {
    char narrow[8];
    BOOL isDefaultUsed = FALSE;
    const bool isUtf8 = codePage == CP_UTF8;
    const int count = WideCharToMultiByte(codePage, isUtf8 ? 0 : WC_NO_BEST_FIT_CHARS, wide.data(),
                                          static_cast<int>(wide.size()), narrow, sizeof narrow, nullptr,
                                          isUtf8 ? nullptr : &isDefaultUsed);
    if (count <= 0 || isDefaultUsed) return false;
    out.append(narrow, static_cast<size_t>(count));
    return true;
}

}  // namespace

ConvertedText convertText(std::string_view input, TextEncoding from, TextEncoding to) {
    ConvertedText result;
    result.bytes.reserve(input.size());
    const UINT source = codePageOf(from);
    const UINT target = codePageOf(to);
    size_t pos = 0;
    std::wstring wide;
    while (pos < input.size()) {
        const size_t length = decodeOne(input.substr(pos), source, wide);
        if (length == 0 || !encodeOne(wide, target, result.bytes)) {
            result.stoppedAt = pos;
            return result;
        }
        pos += length;
    }
    result.stoppedAt = ConvertedText::npos;
    return result;
}

#else

namespace {

const char* iconvNameOf(TextEncoding encoding) {
    switch (encoding) {
        case TextEncoding::Utf8: return "UTF-8";
        case TextEncoding::Gb18030: return "GB18030";
        case TextEncoding::Cp932: return "CP932";
        case TextEncoding::Cp1252: return "CP1252";
    }
    return "UTF-8";
}

}  // namespace

ConvertedText convertText(std::string_view input, TextEncoding from, TextEncoding to) {
    ConvertedText result;
    iconv_t converter = iconv_open(iconvNameOf(to), iconvNameOf(from));
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        result.isAvailable = false;
        return result;
    }
    std::string copy(input);
    char* in = copy.data();
    size_t inLeft = copy.size();
    std::vector<char> buffer(copy.size() * 4 + 16);
    result.stoppedAt = ConvertedText::npos;
    while (inLeft > 0) {
        char* out = buffer.data();
        size_t outLeft = buffer.size();
        const size_t converted = iconv(converter, &in, &inLeft, &out, &outLeft);
        result.bytes.append(buffer.data(), buffer.size() - outLeft);
        if (converted == static_cast<size_t>(-1) && errno != E2BIG) {
            result.stoppedAt = copy.size() - inLeft;
            break;
        }
    }
    iconv_close(converter);
    return result;
}

#endif

}  // namespace sorivanta
