#pragma once
// One measure of one chart channel: 192 two-character slots.

#include <array>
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

    void clear() { m_chars.fill('0'); }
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
    }
    std::string_view chars() const { return {m_chars.data(), kChars}; }

  private:
    static size_t index(int32_t slot) { return static_cast<size_t>(slot) * 2; }

    std::array<char, kChars> m_chars;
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
