#pragma once
// The key layouts a chart can be written for: which channels its lanes use, left to right, their
// long-note channels, and how the chart file says which layout it is. The one table of lanes.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sorivanta {

inline constexpr int32_t kLaneCount = 7;      // lanes of the dialog's layout
inline constexpr int32_t kLargestLanes = 16;  // lanes of the widest layout (both sides)

// Channels of the dialog's lanes 1 to 7, in the order their lines are written.
inline constexpr std::array<std::string_view, kLaneCount> kKeyChannels = {"16", "11", "12", "13",
                                                                          "14", "15", "18"};
inline constexpr std::array<std::string_view, kLaneCount> kLongNoteChannels = {"56", "51", "52", "53",
                                                                               "54", "55", "58"};

enum class KeyLayoutId { Parts, SevenKeys, SevenKeysScratch, FiveKeys, NineKeys, FourteenKeys };

// How a placement chooses lanes: pitch mod the lane count, or by the shape of the melody.
enum class PlacementId { PitchMod, Contour };

struct KeyLane {
    std::string_view keyChannel;
    std::string_view longNoteChannel;
    bool isScratch = false;  // the turntable: used only when the keys cannot take a note
};

struct KeyLayout {
    KeyLayoutId id = KeyLayoutId::Parts;
    std::string_view name;  // as the command line and the dialog name it
    int32_t laneCount = 0;
    std::array<KeyLane, kLargestLanes> lanes{};  // left to right; their lines are written in this order
    int32_t player = 1;                          // #PLAYER: 1 one side, 3 both sides
    std::string_view chartExtension = ".bms";    // the nine-button layout is read from ".pms"
};

// Every layout, the dialog's first.
const std::array<KeyLayout, 6>& keyLayouts();
const KeyLayout& keyLayout(KeyLayoutId id);
std::optional<KeyLayoutId> keyLayoutNamed(std::string_view name);

std::optional<PlacementId> placementNamed(std::string_view name);
std::string_view placementName(PlacementId id);
// A layout other than the dialog's own lanes follows the melody unless the user says otherwise.
PlacementId defaultPlacement(KeyLayoutId layout);

// The chart's file name for a layout: "Song.bms" becomes "Song.pms" for the nine-button layout
// and back again.
std::string chartNameFor(const std::string& chartName, const KeyLayout& layout);

// Key channels of either side, 11-19 and 21-29, whatever layout a chart was written for.
inline constexpr bool isKeyChannel(std::string_view channel) {
    return (channel[0] == '1' || channel[0] == '2') && channel[1] >= '1' && channel[1] <= '9';
}

// Their long-note channels, 51-59 and 61-69.
inline constexpr bool isLongNoteChannel(std::string_view channel) {
    return (channel[0] == '5' || channel[0] == '6') && channel[1] >= '1' && channel[1] <= '9';
}

// Lane index (0-based, left to right) of a pitch under pitch-mod placement.
inline constexpr int32_t pitchModLane(int32_t pitch, int32_t laneCount) {
    return pitch % laneCount;
}

// Key lane (1 to 7) of a pitch in the dialog's layout.
inline constexpr int32_t laneOfPitch(int32_t pitch) {
    return pitchModLane(pitch, kLaneCount) + 1;
}

}  // namespace sorivanta
