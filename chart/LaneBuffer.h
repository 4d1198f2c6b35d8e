#pragma once
// One measure of one chart channel (192 two-character slots) and the fixed table that maps the
// seven key lanes to their chart channels.

#include <array>
#include <cstdint>
#include <string_view>

namespace sorivanta {

inline constexpr int32_t kSlotsPerMeasure = 192;
inline constexpr int32_t kLaneCount = 7;

// Channels of lanes 1 to 7, in the order their lines are written.
inline constexpr std::array<std::string_view, kLaneCount> kKeyChannels = {"16", "11", "12", "13",
                                                                          "14", "15", "18"};
inline constexpr std::array<std::string_view, kLaneCount> kLongNoteChannels = {"56", "51", "52", "53",
                                                                               "54", "55", "58"};
inline constexpr std::string_view kTempoChannel = "08";
// Sounds that play without a key: notes that find no free lane.
inline constexpr std::string_view kBackgroundChannel = "01";

// Key lane (1 to 7) of a pitch.
inline constexpr int32_t laneOfPitch(int32_t pitch) {
    return pitch % kLaneCount + 1;
}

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

}  // namespace sorivanta
