#pragma once
// What the chart preview shows of a BMS chart, and where it shows it: the lanes as columns in the
// chart's layout (scratch, then keys 1 to 7; the second player's lanes when the chart uses them),
// each lane's notes and long notes in time order, the background keysounds in a side column, the
// measure lines and the tempo changes. Plain C++ so the window, the command line and the
// benchmark share it; the drawing itself is ChartPainter's.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chart/BmsChart.h"
#include "chart/WrittenCharts.h"

namespace sorivanta {

enum class PreviewLaneKind { Scratch, WhiteKey, BlueKey, Background };

struct PreviewNote {
    double beat = 0;             // where it sounds, in quarter notes from the chart's start
    double endBeat = 0;          // a long note's end; beat for a plain note
    double seconds = 0;          // from the chart's start
    int32_t value = -1;          // the keysound's code value (#WAVxx), -1 outside the chart's base
    int32_t line = 0;            // of the chart text, 1-based
    std::array<char, 2> code{};  // as written
    bool isLong = false;

    std::string_view codeText() const { return {code.data(), code.size()}; }
};

struct PreviewLane {
    std::string channel;  // the lane's plain-note channel ("16", "11", ...), "01" for background
    PreviewLaneKind kind = PreviewLaneKind::WhiteKey;
    std::vector<PreviewNote> notes;  // by beat
    double longestBeats = 0;         // the longest note, so a search by beat finds held ones too
};

struct PreviewTempo {
    double beat = 0;
    double bpm = 0;
};

struct ChartPreview {
    std::vector<PreviewLane> lanes;                // left to right; the background column last
    std::vector<double> measureBeats;              // start of measure m for m = 0 to measureCount (the end)
    std::vector<PreviewTempo> tempos;              // the start tempo first, then each change
    std::map<int32_t, std::string> keysoundNames;  // #WAVxx text by code value

    int32_t measureCount() const { return static_cast<int32_t>(measureBeats.size()) - 1; }
    double endBeat() const { return measureBeats.empty() ? 0 : measureBeats.back(); }
    size_t noteCount() const;
};

// The preview of a chart read by readBmsChart. Long notes pair as the chart's #LNTYPE 1 (a start
// and an end on channels 5x/6x) or #LNOBJ (the marked object ends the note before it) say.
ChartPreview buildChartPreview(const BmsChart& chart);
// The preview of a chart a conversion wrote, from what the conversion held: its channel lines and
// the definitions of its head. What players read from the file, without reading it back.
ChartPreview buildChartPreview(const WrittenCharts& charts, const WrittenChart& chart);

struct PreviewHit {
    size_t lane = 0;
    size_t note = 0;
};

// Where the preview draws, in pixels: time runs upwards, bottomBeat at the bottom padding.
struct PreviewGeometry {
    static constexpr int kMarginLeftPixels = 48;  // measure numbers
    static constexpr int kScratchWidthPixels = 36;
    static constexpr int kKeyWidthPixels = 24;
    static constexpr int kBackgroundGapPixels = 10;  // between the lanes and the background column
    static constexpr int kBackgroundWidthPixels = 24;
    static constexpr int kMarginRightPixels = 80;        // tempo texts
    static constexpr int kPaddingPixels = 16;            // above the top and below the bottom beat
    static constexpr int kNoteHeightPixels = 6;          // a note's bar ends at its time's row
    static constexpr double kDefaultPixelsPerBeat = 48;  // a 4/4 measure: 192 pixels

    double pixelsPerBeat = kDefaultPixelsPerBeat;
    double bottomBeat = 0;
    int heightPixels = 0;

    int laneLeft(const ChartPreview& preview, size_t lane) const;
    static int laneWidth(const PreviewLane& lane);
    int widthPixels(const ChartPreview& preview) const;
    // The row of a beat (may lie outside the picture) and the beat of a row.
    double yForBeat(double beat) const {
        return heightPixels - 1 - kPaddingPixels - (beat - bottomBeat) * pixelsPerBeat;
    }
    double beatForY(double y) const {
        return bottomBeat + (heightPixels - 1 - kPaddingPixels - y) / pixelsPerBeat;
    }
    // The whole row a beat is drawn on.
    int rowForBeat(double beat) const;
    // The beats the picture shows, from its bottom row to its top row.
    double lowestVisibleBeat() const { return beatForY(heightPixels - 1); }
    double highestVisibleBeat() const { return beatForY(0); }
    // The note whose bar (or held body) holds the point, if any.
    std::optional<PreviewHit> hitTest(const ChartPreview& preview, int x, int y) const;
};

// The index range [first, last) of a lane's notes that may show between two beats.
std::pair<size_t, size_t> visibleNotes(const PreviewLane& lane, double lowBeat, double highBeat);

// What a keysound's name tells: this program names them prefix, pitch, "-", length in 192nds of
// a measure, "-", velocity ("A60-48-100.OGG"). Empty fields when the name is not of that form.
struct KeysoundNameParts {
    std::string prefix;
    std::optional<int32_t> pitch;
    std::optional<int32_t> length192nds;
    std::optional<int32_t> velocity;
};
KeysoundNameParts parseKeysoundName(const std::string& name);

// The file a cut wrote for a #WAV name: its ".ogg" (any case) becomes ".wav".
std::string cutWavName(const std::string& name);

}  // namespace sorivanta
