#pragma once
// Every setting of a conversion in one place: the texts and ticks the settings dialog holds (the
// command line gives the same as options), the typed settings a conversion runs with, and the one
// reading from the first to the second, with each setting's default, range and message.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "chart/ChartEncoding.h"
#include "chart/KeyLayout.h"
#include "chart/MeterBars.h"
#include "chart/Outcome.h"
#include "song/MIDIREAD.h"

namespace sorivanta {

// Defaults of the dialog's texts; the minimum long-note length is kDefaultMinLength beside the state.
inline constexpr int32_t kDefaultKeysoundGap = 100;
inline constexpr const char* kDefaultFirstCode = "00";
inline constexpr const char* kDefaultKeysoundPrefix = "A";
// Largest gap between keysounds: beyond it the gap would pass the "no note" tick of the load.
inline constexpr int32_t kLargestKeysoundGap = 9999999;

// How the message of a setting that cannot be used begins; badInputMessage adds the field and
// what it takes: "输入有误：K音间空隙须为 0 到 9999999 之间的整数".
inline constexpr const char* kBadInputMessage = "输入有误";
inline std::string badInputMessage(const std::string& fieldRule) {
    return std::string(kBadInputMessage) + "：" + fieldRule;
}

// The settings dialog as the user left it, one member per control; the command line fills the
// same from its options. Each starts at the dialog's default.
struct DialogTexts {
    std::string firstCode = kDefaultFirstCode;                  // Text4 "K列表开始位置"
    std::string prefix = kDefaultKeysoundPrefix;                // Text5 "K音名:"
    bool isLongNotes = false;                                   // Check1 "生成面条"
    std::string minLength = std::to_string(kDefaultMinLength);  // Text1 "面条最小长度:"
    bool isPercussion = false;                                  // Check3 "打击乐器 "
    std::string bpm = "0";                                      // TxtTempo "BPM:"
    bool isCustomBpm = false;                                   // Check2 "自定义"
    std::string gap = std::to_string(kDefaultKeysoundGap);      // Text2 "K音间空隙:"
    std::string layout{keyLayouts().front().name};              // Combo1, by the layout's name
    std::string placement;  // Combo2 by name ("pitch-mod", "contour"); empty: the layout's own
    // Combo3: 0 one chart without ladder lines; 1 to kLargestLadder a ladder of that many charts.
    int32_t difficulties = 0;
    std::string maxKeysounds = "0";  // TxtBudget "K音上限:"; 0 as many as the codes hold
    bool isBase62 = false;           // Check4 "62进制编号(#BASE 62)"
};

// Optional header lines that players need to start a chart (off in the dialog's workflow).
struct PlayerHeaders {
    bool isEnabled = false;
    std::string title;    // the conversion puts the sequence name here when empty, else the file's name
    std::string artist;   // the conversion puts the copyright here when empty
    std::string preview;  // the #PREVIEW sound file; no line when empty
    int32_t player = 1;   // #PLAYER: set by the conversion from its layout
    // #BPM also without the other lines: set by the conversion for a song that sets no tempo at its
    // start, where players would take 130, on every chart but the dialog's own lanes.
    bool namesStartTempo = false;
    std::string genre{};  // no line when empty
    int32_t rank = -1;    // #RANK, the judge width 0 (hardest) to 3; no line when negative
    // Set for each chart of a difficulty ladder; no lines when playLevel is 0.
    std::string subtitle{};
    int32_t playLevel = 0;
    int32_t difficulty = 0;
    double total = 0;

    bool operator==(const PlayerHeaders&) const = default;
};

// The judge width of charts that do not say otherwise: 2, the usual one; 0 is the hardest, 3 the easiest.
inline constexpr int32_t kDefaultRank = 2;
inline constexpr int32_t kLargestRank = 3;
// The most empty measures a chart may start with.
inline constexpr int32_t kLargestLeadInMeasures = 99;

// Which chart files a conversion writes: the BMS chart, its bmson form, or both.
enum class ChartFormat { Bms, Bmson, Both };

// How the chart is written for players; the defaults write it as the dialog always has.
struct ChartOptions {
    PlayerHeaders headers;
    ChartEncoding encoding = ChartEncoding::Utf8;
    int32_t leadInMeasures = 0;  // empty measures before the chart: everything moves this much later
    MeterMode meter = MeterMode::FourFour;  // measures of four quarters, or the song's time signatures
    int32_t difficulties = 0;    // 1 to 5: a ladder of that many charts; 0: one chart, no ladder lines
    KeyLayoutId layout = KeyLayoutId::Parts;
    PlacementId placement = PlacementId::PitchMod;
    // Tracks (1-based) whose notes sound from channel 01 besides the converted one.
    std::vector<int32_t> backgroundTracks{};
    // Keysounds the chart may declare; 0: as many as its codes reach. More are merged.
    int32_t maxKeysounds = 0;
    int32_t codeBase = 36;  // 36, or 62: "#BASE 62" and codes 0-9 A-Z a-z
    // BPMs with as many decimals as the tempo needs (the command line's); the dialog writes two.
    bool hasExactBpm = false;
    ChartFormat format = ChartFormat::Bms;
    // Notes of one background track and instrument that start on one slot with one length play
    // one chord keysound, one object; off, every note is a keysound and an object of its own.
    bool mergesChords = false;
    // The written charts' channel lines and definitions stay in the state (the window's preview
    // shows them); off, only their names and levels do.
    bool shouldKeepCharts = false;

    bool operator==(const ChartOptions&) const = default;
};

// What one conversion runs with, every value checked.
struct ConversionRequest {
    // Stored at Start as the ConversionSettings. The minimum long-note length in slots is absent
    // when its text is not a number and long notes are off (its box is disabled then).
    std::optional<int32_t> minLength = kDefaultMinLength;
    bool isPercussion = false;
    bool isLongNotes = false;
    std::optional<int32_t> customTempoMicros;  // set when the BPM is custom: microseconds per quarter note
    int32_t keysoundGap = kDefaultKeysoundGap;
    // Read by the conversion when it begins.
    std::string keysoundPrefix = kDefaultKeysoundPrefix;
    std::string firstCode = kDefaultFirstCode;  // two characters; its value is the KeysoundBase
    ChartOptions chart;

    bool operator==(const ConversionRequest&) const = default;
};

// The dialog's texts as a request, or the message of the first that cannot be used, in the
// dialog's order (minimum length, BPM, gap, first code, prefix, then the charts for players),
// with kUnusableInputExitCode.
Outcome<ConversionRequest> readConversionRequest(const DialogTexts& texts);

// The rules of single settings, for the steps that take one alone: the first code's rank in
// the base, and the prefix when it can begin a file name.
Outcome<int32_t> readFirstCode(const std::string& text, int32_t codeBase);
Outcome<std::string> readKeysoundPrefix(const std::string& text);

}  // namespace sorivanta
