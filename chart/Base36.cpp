#include "chart/Base36.h"

namespace sorivanta {

namespace {

std::string digitText(int32_t digit) {
    if (digit <= 9) return std::to_string(digit);
    return std::string(1, static_cast<char>(digit + 55));
}

int32_t digitValue(char c) {
    const auto code = static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return code >= '0' && code <= '9' ? code - 48 : code - 55;
}

}  // namespace

std::string Base36Code(int16_t value) {
    // Both divide toward zero, so a negative value gives negative digits, as the format allows.
    return digitText(value / 36) + digitText(value % 36);
}

std::string Base36Decode(std::string_view code) {
    if (code.empty()) return "0";
    const auto value = static_cast<int16_t>(digitValue(code.front()) * 36 + digitValue(code.back()));
    return std::to_string(value);
}

bool isBase36Pair(std::string_view code) {
    if (code.size() != 2) return false;
    for (char c : code) {
        const bool isDigit = c >= '0' && c <= '9';
        const bool isLetter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (!isDigit && !isLetter) return false;
    }
    return true;
}

}  // namespace sorivanta
