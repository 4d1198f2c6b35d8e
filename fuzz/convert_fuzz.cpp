// Arbitrary bytes as a MIDI file, loaded from memory, then its tracks converted by each of the
// three conversions, whose outputs go to a folder of their own. The last byte picks the
// long-note threshold, the one before it the key layout, the placement, the lead-in and the
// number of charts.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "chart/Base36.h"
#include "chart/Conversion.h"
#include "chart/KeyLayout.h"
#include "song/MIDIREAD.h"
#include "midi/FileIo.h"
#include "midi/MidiFile.h"
#include "song/TrackTable.h"
#include "support/ChartRules.h"
#include "ui/headless/HeadlessWindowOps.h"

namespace {

const std::filesystem::path& folder() {
    static const std::filesystem::path path = [] {
        const auto made =
            std::filesystem::temp_directory_path() / ("sorivanta-convert-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(made / "out");
        return made;
    }();
    return path;
}

// Every line of a written chart ends with CR LF, and every channel line ("#" and a measure
// number) carries a channel, ":" and its slots: 192, or a grid that divides 192.
void checkChart(const std::string& chart) {
    size_t begin = 0;
    while (begin < chart.size()) {
        const size_t end = chart.find("\r\n", begin);
        if (end == std::string::npos) __builtin_trap();
        const std::string_view line(chart.data() + begin, end - begin);
        if (line.find('\n') != std::string_view::npos || line.find('\r') != std::string_view::npos)
            __builtin_trap();
        if (line.size() > 1 && line[0] == '#' && line[1] >= '0' && line[1] <= '9') {
            const size_t colon = line.find(':');
            const size_t slotChars = colon == std::string_view::npos ? 0 : line.size() - colon - 1;
            if (colon < 6 || slotChars == 0 || slotChars % 2 != 0 || 192 % (slotChars / 2) != 0)
                __builtin_trap();
        }
        begin = end + 2;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace sorivanta;
    const auto input = std::make_shared<const std::vector<uint8_t>>(data, data + size);
    MIDIREAD state;
    HeadlessWindowOps ops;
    state.OutputFolder = folder() / "out";
    state.BmsName = "input.bms";
    state.settings.KeysoundGap = 100;
    state.settings.LongNoteThreshold = size > 0 ? int32_t{data[size - 1]} - 16 : 23;
    using Conversion =
        ConversionOutcome (*)(MIDIREAD&, WindowOps&, int32_t, ConversionMode, const ConversionRequest&);
    const Conversion conversions[] = {ConvertStandard, ConvertLongNotes, ConvertPercussion};
    const uint8_t choice = size > 1 ? data[size - 2] : 0;
    ConversionRequest request;
    ChartOptions& options = request.chart;
    options.layout = keyLayouts()[static_cast<size_t>(choice % keyLayouts().size())].id;
    options.placement = (choice / 8) % 2 == 0 ? PlacementId::PitchMod : PlacementId::Contour;
    options.leadInMeasures = (choice / 16) % 2;
    options.difficulties = (choice / 32) % 6;
    for (Conversion convert : conversions) {
        state.UserMidiPath = state.MidiPath = folder() / "input.mid";  // named only: the bytes are in memory
        if (!loadMidiBytes(state, ops, input)) return 0;
        const int32_t track = state.trackCount() < 4 ? state.trackCount() : 4;
        ops.clearMessages();
        std::error_code ignored;
        state.BmsName = "input.bms";
        std::filesystem::remove_all(state.OutputFolder, ignored);
        std::filesystem::create_directories(state.OutputFolder, ignored);
        const ConversionOutcome outcome = convert(state, ops, track, ConversionMode::Convert, request);
        if (outcome == ConversionOutcome::Converted) {
            if (state.KeysoundCount() > kLargestPlayableCode) __builtin_trap();
            if (state.CutCount() != state.KeysoundCount()) __builtin_trap();
            if (state.chartNames.empty() || state.chartNames.back() != state.BmsName) __builtin_trap();
            for (const std::string& name : state.chartNames) {
                std::vector<uint8_t> chart;
                if (!readFileBytes(state.OutputFolder / name, chart, ignored)) __builtin_trap();
                const std::string text(chart.begin(), chart.end());
                checkChart(text);
                // Nothing stacked, long notes pairing on every lane, every code within 00-ZZ.
                if (!sorivanta::test::checkChartRules(text).problems.empty()) __builtin_trap();
            }
        } else if (ops.messages().empty()) {
            __builtin_trap();  // every refusal says why
        } else if (std::filesystem::exists(state.OutputFolder / state.BmsName)) {
            __builtin_trap();  // and writes no chart
        }
    }
    return 0;
}
