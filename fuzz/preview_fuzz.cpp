// Arbitrary bytes as chart text, then its preview: every lane's notes in time order, none ending
// before it starts, each found by the search for the beats it spans and by a click on its bar.

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "chart/BmsChart.h"
#include "ui/preview/ChartPreview.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace sorivanta;
    const ChartPreview preview = buildChartPreview(readBmsChart({reinterpret_cast<const char*>(data), size}));
    if (preview.measureBeats.empty()) __builtin_trap();
    PreviewGeometry geometry;
    geometry.heightPixels = 600;
    for (size_t lane = 0; lane < preview.lanes.size(); ++lane) {
        const auto& notes = preview.lanes[lane].notes;
        for (size_t i = 0; i < notes.size(); ++i) {
            const PreviewNote& note = notes[i];
            if (std::isnan(note.beat) || note.endBeat < note.beat) __builtin_trap();
            if (i > 0 && note.beat < notes[i - 1].beat) __builtin_trap();
            const auto [first, last] = visibleNotes(preview.lanes[lane], note.endBeat, note.endBeat);
            if (i < first || i >= last) __builtin_trap();
            // A click on the bottom row of its bar, with the note in view, hits that lane.
            geometry.bottomBeat = note.beat - 1;
            const int x = geometry.laneLeft(preview, lane) + PreviewGeometry::laneWidth(preview.lanes[lane]) / 2;
            const auto hit = geometry.hitTest(preview, x, geometry.rowForBeat(note.beat));
            if (!hit || hit->lane != lane) __builtin_trap();
        }
    }
    return 0;
}
