#pragma once
// What the pieces of one conversion run share: the variant, the run's first problem, a note's
// code, the slot arithmetic of the file's measure, the background tracks' objects and what a run
// over budget hands to the run that writes.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "chart/ChartWriter.h"
#include "chart/KeysoundBudget.h"
#include "song/MIDIREAD.h"
#include "song/MeasureGrid.h"

namespace sorivanta::conversion {

enum class Variant { Standard, LongNotes, Percussion };

inline std::string positionProblem(int32_t tick, int32_t ticksPerMeasure) {
    if (tick < 0)
        return "音符或速度变化的位置（tick " + std::to_string(tick) + "）超出可转换的范围，没有写入任何文件";
    return "音符或速度变化落在第" + std::to_string(tick / ticksPerMeasure) + "小节，超出可转换的范围（最多" +
           std::to_string(kLargestMeasure) + "小节），没有写入任何文件";
}

// The first reason the run cannot write a chart; later ones are not kept.
struct ConversionProblem {
    std::string message;

    void refuse(std::string text) {
        if (message.empty()) message = std::move(text);
    }
    bool has() const { return !message.empty(); }
};

// The two characters of a keysound's code, kept by value: every note carries one.
struct SlotCode {
    std::array<char, 2> chars{'0', '0'};

    static SlotCode of(std::string_view code) { return {{code[0], code[1]}}; }
    operator std::string_view() const { return {chars.data(), chars.size()}; }
};

// slotOfTick and lengthIn192nds for one measure length, the same numbers without a floating-point
// division for every note: the slot of each tick within a measure comes from a table when the
// measure is short enough, and a note of a length asked for lately reuses its answer.
class TickGrid {
  public:
    explicit TickGrid(int32_t ticksPerMeasure) : m_ticksPerMeasure(ticksPerMeasure) {
        if (ticksPerMeasure <= 0 || ticksPerMeasure > kLargestTabledMeasure) return;
        m_slotOfOffset.resize(static_cast<size_t>(ticksPerMeasure));
        for (int32_t offset = 0; offset < ticksPerMeasure; ++offset)
            m_slotOfOffset[static_cast<size_t>(offset)] =
                static_cast<uint8_t>(slotOfTick(offset, ticksPerMeasure));
    }
    int32_t slot(int32_t tick) const {
        if (tick < 0 || m_slotOfOffset.empty()) return slotOfTick(tick, m_ticksPerMeasure);
        return m_slotOfOffset[static_cast<size_t>(tick % m_ticksPerMeasure)];
    }
    int64_t length192(int32_t lengthTicks) {
        // Multiplied, not taken modulo the size: lengths are often multiples of 16 or 64 ticks.
        Length& known = m_lengths[(static_cast<uint32_t>(lengthTicks) * 2654435761u) >> 26];
        if (known.ticks != lengthTicks) known = {lengthTicks, lengthIn192nds(lengthTicks, m_ticksPerMeasure)};
        return known.length192;
    }

  private:
    static constexpr int32_t kLargestTabledMeasure = 1 << 16;
    int32_t m_ticksPerMeasure;
    std::vector<uint8_t> m_slotOfOffset;  // empty: every slot is computed
    // The lengths asked for lately, one place for each length by a hash of it (the top six bits).
    struct Length {
        int32_t ticks = -1;
        int64_t length192 = 0;
    };
    std::array<Length, 64> m_lengths{};
};

// A background track's note on channel 01.
struct BackgroundObject {
    int32_t slot;  // measure x 192 + slot of its note-on; measures end at 32767
    int32_t keysound;
};

// What a run over budget hands to the run that writes the chart: the merged keysound table and,
// for every keysound the notes asked for, the code of the keysound that now plays it.
struct MergedKeysounds {
    std::vector<KeysoundEntry> table;
    std::vector<std::string> codeOfAsked;
    BudgetPlan plan;
    // The background tracks' objects, keysounds as the notes asked for them: the run that writes
    // places them without reading those tracks again.
    std::vector<BackgroundObject> backgroundObjects;
    // Lines and objects of the converted track before its last group: the same in the run that writes.
    size_t bodyLines = 0;
    size_t bodyObjects = 0;
};

}  // namespace sorivanta::conversion
