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

std::string codeOfRank(int32_t rank, int32_t base) {
    if (base != 62 || rank <= kLargestPlayableCode) return Base36Code(static_cast<int16_t>(rank));
    // Of the base-62 values in order, those whose two digits are not both below 36: for each first
    // digit below 36 the 26 with a lower-case second digit, then every value from "a0" on.
    const int32_t past = rank - kLargestPlayableCode - 1;
    constexpr int32_t kLowerDigits = 62 - 36;
    if (past < 36 * kLowerDigits) return Base62Code((past / kLowerDigits) * 62 + 36 + past % kLowerDigits);
    return Base62Code(36 * 62 + past - 36 * kLowerDigits);
}

int32_t rankOfCode(std::string_view code, int32_t base) {
    const int32_t value = chartCodeValue(code, base);
    if (base != 62 || value < 0) return value;
    const int32_t high = value / 62;
    const int32_t low = value % 62;
    constexpr int32_t kLowerDigits = 62 - 36;
    if (high < 36 && low < 36) return high * 36 + low;
    if (high < 36) return kLargestPlayableCode + 1 + high * kLowerDigits + (low - 36);
    return kLargestPlayableCode + 1 + 36 * kLowerDigits + (value - 36 * 62);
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
