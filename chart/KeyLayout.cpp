#include "chart/KeyLayout.h"

#include <initializer_list>

namespace sorivanta {

namespace {

// The layout keeps views, not copies, so name, channels and extension must outlive it; string
// literals do. At most kLargestLanes channels fit, and nothing here checks that.
KeyLayout makeLayout(KeyLayoutId id, std::string_view name, std::initializer_list<std::string_view> channels,
                     int32_t player = 1, std::string_view extension = ".bms") {
    // The order matters: nine entries for the first side, then nine for the second, indexed by the
    // channel's digits.
    static constexpr std::string_view kLongNotes[] = {"51", "52", "53", "54", "55", "56", "57", "58", "59",
                                                      "61", "62", "63", "64", "65", "66", "67", "68", "69"};
    KeyLayout layout;
    layout.id = id;
    layout.name = name;
    layout.player = player;
    layout.chartExtension = extension;
    for (std::string_view channel : channels) {
        const size_t side = channel[0] == '1' ? 0 : 9;
        // The second digit must be 1 to 9. For "28", side is 9 and digit 7, so entry 16 gives
        // "68"; for "16", entry 5 gives "56".
        const auto digit = static_cast<size_t>(channel[1] - '1');
        // Key channel "1x" holds its long notes on "5x", "2x" on "6x"; "x6" is a turntable.
        layout.lanes[static_cast<size_t>(layout.laneCount++)] =
            KeyLane{channel, kLongNotes[side + digit], channel[1] == '6'};
    }
    return layout;
}

}  // namespace

const std::array<KeyLayout, 6>& keyLayouts() {
    // Built once and kept until the program ends, so references into it stay valid. The first
    // entry is also the fallback of keyLayout.
    static const std::array<KeyLayout, 6> layouts = {
        makeLayout(KeyLayoutId::Parts, "parts", {"16", "11", "12", "13", "14", "15", "18"}),
        makeLayout(KeyLayoutId::SevenKeys, "7k", {"11", "12", "13", "14", "15", "18", "19"}),
        makeLayout(KeyLayoutId::SevenKeysScratch, "7k+scratch",
                   {"16", "11", "12", "13", "14", "15", "18", "19"}),
        makeLayout(KeyLayoutId::FiveKeys, "5k", {"11", "12", "13", "14", "15"}),
        makeLayout(KeyLayoutId::NineKeys, "9k", {"11", "12", "13", "14", "15", "22", "23", "24", "25"}, 1,
                   ".pms"),
        makeLayout(
            KeyLayoutId::FourteenKeys, "14k",
            {"16", "11", "12", "13", "14", "15", "18", "19", "21", "22", "23", "24", "25", "28", "29", "26"},
            3),
    };
    return layouts;
}

const KeyLayout& keyLayout(KeyLayoutId id) {
    for (const KeyLayout& layout : keyLayouts()) {
        if (layout.id == id) return layout;
    }
    // Reached only by a value that matches no table entry, such as a cast integer.
    return keyLayouts().front();
}

std::optional<KeyLayoutId> keyLayoutNamed(std::string_view name) {
    for (const KeyLayout& layout : keyLayouts()) {
        if (layout.name == name) return layout.id;
    }
    return std::nullopt;
}

std::string chartNameFor(const std::string& chartName, const KeyLayout& layout) {
    for (std::string_view extension : {std::string_view(".bms"), std::string_view(".pms")}) {
        // The size test must come first, because the unsigned subtraction would wrap for a name
        // shorter than the extension. The match is case-sensitive, so "Song.BMS" is left as it is.
        if (chartName.size() >= extension.size() &&
            chartName.compare(chartName.size() - extension.size(), extension.size(), extension) == 0) {
            return chartName.substr(0, chartName.size() - extension.size()) +
                   std::string(layout.chartExtension);
        }
    }
    // A name with neither extension comes back unchanged, with nothing appended.
    return chartName;
}

std::optional<PlacementId> placementNamed(std::string_view name) {
    if (name == "pitch-mod") return PlacementId::PitchMod;
    if (name == "contour") return PlacementId::Contour;
    return std::nullopt;
}

PlacementId defaultPlacement(KeyLayoutId layout) {
    return layout == KeyLayoutId::Parts ? PlacementId::PitchMod : PlacementId::Contour;
}

// These spellings must match those placementNamed accepts, so that a name converts back to the
// same id.
std::string_view placementName(PlacementId id) {
    return id == PlacementId::Contour ? "contour" : "pitch-mod";
}

}  // namespace sorivanta
