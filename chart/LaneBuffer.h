#pragma once
// One measure of one chart channel: 192 two-character slots.

#include <array>
#include <bit>
#include <cstdint>
#include <string_view>
#include <vector>

#include "chart/KeyLayout.h"
#include "song/MeasureGrid.h"

namespace sorivanta {

inline constexpr std::string_view kTempoChannel = "08";
// Sounds that play without a key: notes that find no free lane.
inline constexpr std::string_view kBackgroundChannel = "01";

class LaneBuffer {
  public:
    static constexpr size_t kChars = 2 * kSlotsPerMeasure;

    LaneBuffer() { clear(); }

    void clear() {
        m_chars.fill('0');
        m_marks.fill(0);
    }
    bool isSlotEmpty(int32_t slot) const {
        const size_t at = index(slot);
        return m_chars[at] == '0' && m_chars[at + 1] == '0';
    }
    std::string_view slot(int32_t slot) const { return {m_chars.data() + index(slot), 2}; }
    // code holds exactly two characters.
    void setSlot(int32_t slot, std::string_view code) {
        const size_t at = index(slot);
        m_chars[at] = code[0];
        m_chars[at + 1] = code[1];
        m_marks[static_cast<size_t>(slot) / 64] |= uint64_t{1} << (static_cast<size_t>(slot) % 64);
    }
    std::string_view chars() const { return {m_chars.data(), kChars}; }
    // Calls each(slot, first, second) for every slot that holds an object (a code other than 00),
    // in slot order, reading only the slots that were set.
    template <typename Each>
    void forEachObject(Each&& each) const {
        for (size_t word = 0; word < m_marks.size(); ++word) {
            for (uint64_t marks = m_marks[word]; marks != 0; marks &= marks - 1) {
                const size_t slot = word * 64 + static_cast<size_t>(std::countr_zero(marks));
                const char first = m_chars[slot * 2];
                const char second = m_chars[slot * 2 + 1];
                if (first != '0' || second != '0') each(static_cast<int32_t>(slot), first, second);
            }
        }
    }

  private:
    static size_t index(int32_t slot) { return static_cast<size_t>(slot) * 2; }

    std::array<char, kChars> m_chars;
    std::array<uint64_t, (kSlotsPerMeasure + 63) / 64> m_marks;  // the slots set since the last clear
};

// Sets code at slot in the first of lines (one measure of one channel each) with that slot free,
// adding a line when every one holds an object there.
inline void setInFirstFreeLine(std::vector<LaneBuffer>& lines, int32_t slot, std::string_view code) {
    for (LaneBuffer& line : lines) {
        if (line.isSlotEmpty(slot)) {
            line.setSlot(slot, code);
            return;
        }
    }
    lines.emplace_back().setSlot(slot, code);
}

}  // namespace sorivanta
