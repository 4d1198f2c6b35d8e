#include "chart/StartSequence.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <new>
#include <optional>
#include <string_view>

#include "chart/Conversion.h"
#include "keysound/KeysoundMidi.h"
#include "midi/FileIo.h"

namespace sorivanta {

namespace {

// Largest gap between keysounds: beyond it the gap would pass the "no note" tick of the load.
constexpr int64_t kLargestKeysoundGap = 9999999;
// Largest custom tempo, microseconds per quarter note: the three bytes of a set-tempo event.
constexpr int64_t kLargestTempoMicros = 0xFFFFFF;
constexpr double kMicrosPerMinute = 60000000.0;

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
// fraction. Anything else (empty, letters, exponents, two points) is not a number.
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

}  // namespace

bool StoreSettings(MIDIREAD& state, WindowOps& ops) {
    constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();
    // Every text is checked before anything is stored, so a refused Start changes nothing.
    const auto threshold = parseIntegerText(ops.settingsText(SettingsText::Text1), -kInt32Max, kInt32Max);
    const bool isPercussion = ops.settingsChecked(SettingsCheck::Check3);
    const bool isLongNotes = ops.settingsChecked(SettingsCheck::Check1);
    const bool isCustomBpm = ops.settingsChecked(SettingsCheck::Check2);
    std::optional<int64_t> customTempo;
    if (isCustomBpm) {
        const auto bpm = parseNumberText(ops.settingsText(SettingsText::TxtTempo));
        if (bpm && *bpm > 0) {
            const double micros = std::nearbyint(kMicrosPerMinute / *bpm);
            // A tempo must be at least one microsecond per quarter note and fit its field.
            if (micros >= 1 && micros <= static_cast<double>(kLargestTempoMicros))
                customTempo = static_cast<int64_t>(micros);
        }
    }
    const auto gap = parseIntegerText(ops.settingsText(SettingsText::Text2), 0, kLargestKeysoundGap);
    // The minimum length is read only by the long-note conversion; its box is disabled otherwise,
    // so a text left there then cannot hold up another conversion.
    const bool isThresholdUsed = isLongNotes && !isPercussion;
    // The first field that cannot be used, in the dialog's order, is named with what it takes.
    std::string problem;
    if (isThresholdUsed && !threshold) {
        problem = "面条最小长度须为 " + std::to_string(-kInt32Max) + " 到 " + std::to_string(kInt32Max) +
                  " 之间的数";
    } else if (isCustomBpm && !customTempo) {
        problem = "自定义BPM须不小于 " + lowestBpmText() + " 且小于 " +
                  std::to_string(static_cast<int64_t>(kMicrosPerMinute * 2));
    } else if (!gap) {
        problem = "K音间空隙须为 0 到 " + std::to_string(kLargestKeysoundGap) + " 之间的整数";
    }
    if (!problem.empty()) {
        ops.messageBox(badInputMessage(problem));
        return false;
    }

    ConversionSettings& settings = state.settings;
    if (threshold) settings.LongNoteThreshold = static_cast<int32_t>(*threshold - 1);
    settings.PercussionMode = isPercussion ? -1 : 0;
    settings.LongNoteMode = isLongNotes ? -1 : 0;
    settings.CustomBpm = isCustomBpm ? -1 : 0;
    if (isCustomBpm) settings.CustomTempo = static_cast<int32_t>(*customTempo);
    settings.KeysoundGap = static_cast<int32_t>(*gap);
    return true;
}

ConversionOutcome runStart(MIDIREAD& state, WindowOps& ops, const StartOptions& options) {
    ops.setStartEnabled(false);
    if (!StoreSettings(state, ops)) {
        ops.setStartEnabled(true);
        return ConversionOutcome::Refused;
    }
    ops.DeleteAllItems(ListId::EventList);
    const int32_t track = ops.GetSelectionMark(ListId::TrackTable) + 1;
    ConversionOutcome outcome;
    try {
        if (state.settings.PercussionMode != 0) {
            outcome = ConvertPercussion(state, ops, track, ConversionMode::Convert, options);
        } else if (state.settings.LongNoteMode != 0) {
            outcome = ConvertLongNotes(state, ops, track, ConversionMode::Convert, options);
        } else {
            outcome = ConvertStandard(state, ops, track, ConversionMode::Convert, options);
        }
    } catch (const std::bad_alloc&) {
        // Every output is written under a temporary name, so nothing half-written is left.
        ops.hideConfigfrm();
        ops.messageBox(kOutOfMemoryMessage);
        outcome = ConversionOutcome::Failed;
    }
    ops.setStartEnabled(true);
    return outcome;
}

std::string convertedSummary(const MIDIREAD& state) {
    return "已转换音轨 " + std::to_string(state.convertedTrack) + "：" +
           std::to_string(state.KeysoundCount()) + " 个K音" +
           (state.backgroundNoteCount > 0 ? "，" + backgroundNotesText(state) : std::string()) +
           backgroundTracksText(state) + mergedKeysoundsText(state) + "；谱面 " +
           pathToUtf8(state.OutputFolder / pathFromUtf8(state.BmsName)) + "；K音MIDI " +
           pathToUtf8(state.OutputFolder / kKeysoundMidiName);
}

std::string backgroundTracksText(const MIDIREAD& state) {
    if (state.backgroundTracks.empty()) return {};
    std::string tracks;
    for (const int32_t track : state.backgroundTracks) {
        if (!tracks.empty()) tracks += ",";
        tracks += std::to_string(track);
    }
    return "，背景音轨 " + tracks + " 的 " + std::to_string(state.backgroundTrackNoteCount) +
           " 个音符在背景声道01";
}

std::string mergedKeysoundsText(const MIDIREAD& state) {
    if (state.mergedKeysoundCount == 0) return {};
    return "，为放进谱面的编号合并了 " + std::to_string(state.mergedKeysoundCount) +
           " 个相近的K音（同一乐器、同一音高；力度最多改变 " + std::to_string(state.largestVelocityChange) +
           "，长度最多改变 " + std::to_string(state.largestLength192Change) + "/192 小节）";
}

std::string backgroundNotesText(const MIDIREAD& state) {
    return std::to_string(state.backgroundNoteCount) +
           " 个音符没有空闲的按键轨道，放在了背景声道01（照常发声，不用按键）";
}

void ListTrack(MIDIREAD& state, WindowOps& ops, int32_t rowIndex) {
    if (rowIndex < 0) return;
    ops.showTrackInfo();
    ops.DeleteAllItems(ListId::EventList);
    ops.setListVisible(ListId::EventList, false);
    const int32_t track = ops.GetSelectionMark(ListId::TrackTable) + 1;
    ConvertStandard(state, ops, track, ConversionMode::List);
    ops.setListVisible(ListId::EventList, true);
}

}  // namespace sorivanta
