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

std::string Base62Code(int32_t value) {
    constexpr std::string_view kDigits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    return {kDigits[static_cast<size_t>(value / 62)], kDigits[static_cast<size_t>(value % 62)]};
}

std::string chartCode(int32_t value, int32_t base) {
    return base == 62 ? Base62Code(value) : Base36Code(static_cast<int16_t>(value));
}

int32_t chartCodeValue(std::string_view code, int32_t base) {
    if (code.size() != 2) return -1;
    int32_t value = 0;
    for (char c : code) {
        int32_t digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        if (c >= 'A' && c <= 'Z') digit = c - 'A' + 10;
        if (c >= 'a' && c <= 'z') digit = base == 62 ? c - 'a' + 36 : c - 'a' + 10;
        if (digit < 0) return -1;
        value = value * base + digit;
    }
    return value;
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
