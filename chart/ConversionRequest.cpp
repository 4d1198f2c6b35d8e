#include "chart/ConversionRequest.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

#include "chart/Base36.h"
#include "chart/DifficultyLadder.h"
#include "midi/FileIo.h"

namespace sorivanta {

namespace {

// Largest custom tempo, microseconds per quarter note: the three bytes of a set-tempo event.
constexpr int64_t kLargestTempoMicros = 0xFFFFFF;
constexpr double kMicrosPerMinute = 60000000.0;
constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();

Refusal badInput(RefusedField field, const std::string& fieldRule) {
    return {badInputMessage(fieldRule), kUnusableInputExitCode, field};
}

// The smallest BPM whose tempo fits kLargestTempoMicros, rounded up to two decimals: every BPM
// from the number said on is taken.
std::string lowestBpmText() {
    const double hundredths = std::ceil(kMicrosPerMinute / static_cast<double>(kLargestTempoMicros) * 100);
    char buffer[32];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, hundredths / 100, std::chars_format::fixed, 2);
    return std::string(buffer, result.ptr);
}

// A decimal number as a user types it: blanks around it, a sign, digits with or without a
// fraction. Anything else (empty, letters such as nan or inf, exponents, two points) is not a
// number, nor is one too large for a double.
std::optional<double> parseNumberText(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    bool isNegative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        isNegative = text.front() == '-';
        text.remove_prefix(1);
    }
    size_t digits = 0;
    size_t points = 0;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            ++digits;
        } else if (c == '.') {
            ++points;
        } else {
            return std::nullopt;
        }
    }
    if (digits == 0 || points > 1) return std::nullopt;
    double value = 0;
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return isNegative ? -value : value;
}

// The integer of a setting text, rounded to nearest with halves to even, within [low, high].
std::optional<int64_t> parseIntegerText(std::string_view text, int64_t low, int64_t high) {
    const auto value = parseNumberText(text);
    if (!value) return std::nullopt;
    const double rounded = std::nearbyint(*value);
    if (rounded < static_cast<double>(low) || rounded > static_cast<double>(high)) return std::nullopt;
    return static_cast<int64_t>(rounded);
}

// Microseconds per quarter note of a custom BPM: at least one, and within the tempo event's bytes.
std::optional<int32_t> customTempoOf(std::string_view bpmText) {
    const auto bpm = parseNumberText(bpmText);
    if (!bpm || *bpm <= 0) return std::nullopt;
    const double micros = std::nearbyint(kMicrosPerMinute / *bpm);
    if (micros < 1 || micros > static_cast<double>(kLargestTempoMicros)) return std::nullopt;
    return static_cast<int32_t>(micros);
}

// The budget box takes plain digits only: no sign, no blanks, no fraction.
std::optional<int32_t> maxKeysoundsOf(const std::string& text) {
    const bool isNumber =
        !text.empty() && text.size() <= 4 && text.find_first_not_of("0123456789") == std::string::npos;
    if (!isNumber || std::stoi(text) > kLargestBase62Code) return std::nullopt;
    return std::stoi(text);
}

// The settings Start stores, in the dialog's order; the minimum length only counts for long
// notes, so a text left in its disabled box cannot hold up another conversion.
Outcome<ConversionRequest> readStoredSettings(const DialogTexts& texts) {
    ConversionRequest request;
    const auto minLength = parseIntegerText(texts.minLength, 0, kInt32Max);
    request.isPercussion = texts.isPercussion;
    request.isLongNotes = texts.isLongNotes;
    const bool isMinLengthUsed = texts.isLongNotes && !texts.isPercussion;
    if (isMinLengthUsed && !minLength)
        return badInput(RefusedField::MinLength,
                        "面条最小长度须为 0 到 " + std::to_string(kInt32Max) + " 之间的数");
    request.minLength = minLength ? std::optional<int32_t>(static_cast<int32_t>(*minLength)) : std::nullopt;
    if (texts.isCustomBpm) {
        request.customTempoMicros = customTempoOf(texts.bpm);
        if (!request.customTempoMicros)
            return badInput(RefusedField::Bpm,
                            "自定义BPM须不小于 " + lowestBpmText() + " 且小于 " +
                                std::to_string(static_cast<int64_t>(kMicrosPerMinute * 2)));
    }
    const auto gap = parseIntegerText(texts.gap, 0, kLargestKeysoundGap);
    if (!gap)
        return badInput(RefusedField::Gap,
                        "K音间空隙须为 0 到 " + std::to_string(kLargestKeysoundGap) + " 之间的整数");
    request.keysoundGap = static_cast<int32_t>(*gap);
    return request;
}

// The lists and boxes for players' charts.
Outcome<ChartOptions> readChartChoices(const DialogTexts& texts) {
    ChartOptions chart;
    chart.codeBase = texts.isBase62 ? 62 : 36;
    const auto budget = maxKeysoundsOf(texts.maxKeysounds);
    if (!budget)
        return badInput(RefusedField::MaxKeysounds, "K音上限须为 0 到 " + std::to_string(kLargestBase62Code) +
                                                        " 之间的整数（0：编号能容纳多少就多少）");
    chart.maxKeysounds = *budget;
    std::string layoutNames;
    for (const KeyLayout& layout : keyLayouts())
        layoutNames += (layoutNames.empty() ? "" : "、") + std::string(layout.name);
    const auto layout = keyLayoutNamed(texts.layout);
    if (!layout) return badInput(RefusedField::ChartChoice, "键位须为 " + layoutNames + " 之一");
    chart.layout = *layout;
    const auto placement =
        texts.placement.empty() ? defaultPlacement(*layout) : placementNamed(texts.placement);
    if (!placement)
        return badInput(RefusedField::ChartChoice,
                        "摆放须为 " + std::string(placementName(PlacementId::PitchMod)) + " 或 " +
                            std::string(placementName(PlacementId::Contour)));
    chart.placement = *placement;
    if (texts.difficulties < 0 || texts.difficulties > kLargestLadder)
        return badInput(RefusedField::ChartChoice,
                        "难度数须为 0 到 " + std::to_string(kLargestLadder) + " 之间的整数");
    chart.difficulties = texts.difficulties;
    return chart;
}

}  // namespace

Outcome<int32_t> readFirstCode(const std::string& text, int32_t codeBase) {
    if (!isBase36Pair(text))
        return badInput(RefusedField::FirstCode, "K列表开始位置须为两个字符，每个为 0-9 或 A-Z（00 到 ZZ）");
    return rankOfCode(text, codeBase == 62 ? 62 : 36);
}

Outcome<std::string> readKeysoundPrefix(const std::string& text) {
    if (!hasOnlyFileNameCharacters(text))
        return badInput(RefusedField::Prefix,
                        "K音名不能含有 / \\ : * ? \" < > | 或控制字符（它是K音文件名的开头）");
    return text;
}

Outcome<ConversionRequest> readConversionRequest(const DialogTexts& texts) {
    Outcome<ConversionRequest> request = readStoredSettings(texts);
    if (!request) return request;
    const Outcome<int32_t> firstCode = readFirstCode(texts.firstCode, texts.isBase62 ? 62 : 36);
    if (!firstCode) return firstCode.refusal();
    request->firstCode = texts.firstCode;
    const Outcome<std::string> prefix = readKeysoundPrefix(texts.prefix);
    if (!prefix) return prefix.refusal();
    request->keysoundPrefix = *prefix;
    Outcome<ChartOptions> chart = readChartChoices(texts);
    if (!chart) return chart.refusal();
    request->chart = std::move(*chart);
    return request;
}

}  // namespace sorivanta
