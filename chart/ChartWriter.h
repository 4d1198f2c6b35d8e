#pragma once
// The chart file: channel lines as the conversions collect them, the tempo lines, and the
// header, definitions and body written byte for byte (CR LF line ends, no byte-order mark).

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "chart/LaneBuffer.h"
#include "song/MIDIREAD.h"
#include "song/MeasureGrid.h"
#include "chart/StartSequence.h"
#include "ops/WindowOps.h"

namespace sorivanta {

// Largest measure number the conversions handle (a signed 16-bit counter).
inline constexpr int32_t kLargestMeasure = 32767;
// Largest measure number players read (three digits).
inline constexpr int32_t kLargestPlayableMeasure = 999;

// The #TITLE text: the headers' title on one line, or the chart's name without ".bms" when it is
// empty.
std::string chartTitle(const MIDIREAD& state, const PlayerHeaders& headers);

// "000" pattern: 7 gives "007", 1000 gives "1000".
std::string formatMeasure(int32_t measure);

// The slots of one measure's line (192 two-character slots) at the smallest grid that holds every
// object at its place: objects at slots 0 and 96 alone give two slots, an empty line one. Players
// read both lines alike.
void appendAtSmallestGrid(std::string& out, std::string_view slots);

// The body with every line of 192 slots at its smallest grid; other lines as they are.
std::string atSmallestGrid(std::string_view bodyText);

// The channel lines collected for one chart, with the largest measure they name.
struct ChartBody {
    std::string text;
    int32_t largestMeasure = 0;
    // Every line at its smallest grid, where no reader expects the dialog's 192 slots a line.
    bool isSmallestGrid = false;

    // "#" measure channel ":" 384 slot characters (or the smallest grid's, when asked or when the
    // body is so) CR LF, and an empty line after it when asked.
    void appendLine(int32_t measure, std::string_view channel, std::string_view slots, bool isGroupEnd,
                    bool isAtSmallestGrid = false);
    // A line's start, "#" measure channel ":", and its end, CR LF and an empty line when asked,
    // for a writer that puts the slots between them itself.
    void appendLineStart(int32_t measure, std::string_view channel);
    void appendLineEnd(bool isGroupEnd) { text += isGroupEnd ? std::string_view("\r\n\r\n") : "\r\n"; }
};

// The #BPM codes of the tempo list: tempo i has Base36Code(i) while the list fits in 01 to ZZ;
// a longer list gives one code to each distinct BPM text, in the order they first occur.
struct TempoDefinitions {
    std::vector<std::string> codeOfEntry;                    // per TempoList entry; empty: no BPM
    std::vector<std::pair<std::string, std::string>> lines;  // code and BPM text, in writing order
    int32_t codesNeeded = 0;                                 // more than 1295: the chart cannot hold them
};
TempoDefinitions tempoDefinitions(const MIDIREAD& state);

// Why the tempo list cannot be written (more distinct BPM texts than codes), or an empty text.
std::string tempoCodeProblem(const MIDIREAD& state);

// The channel lines moved this many measures later: "#00311:" becomes "#00411:" for one.
std::string shiftMeasures(std::string_view bodyText, int32_t measures);

// One channel 08 line per tempo change, in TempoList order, with the code of its definition.
// A tempo of 0 has no beats per minute and gets no object.
void AppendTempoLines(const MIDIREAD& state, ChartBody& body);

// Everything the chart holds before its channel lines: the header, the #BPM definitions for
// the state's tempo list and the #WAV definitions for its KeysoundTable, named with the prefix
// the conversion used (state.keysoundPrefix).
std::string chartHeadText(const MIDIREAD& state, const PlayerHeaders& headers);

// The whole chart text: head, channel lines, closing CR LF.
std::string buildChartText(const MIDIREAD& state, const ChartBody& body, const PlayerHeaders& headers);

// Writes the chart to OutputFolder / BmsName, complete or not at all. Returns false after a
// message naming the file and the reason.
bool WriteChartFile(const MIDIREAD& state, WindowOps& ops, const ChartBody& body,
                    const PlayerHeaders& headers);

// One message naming what BMS players will not read (measures past 999, tempo changes without a
// BPM), or an empty text when they read everything.
std::string playabilityWarning(const MIDIREAD& state, const ChartBody& body);

// The start BPM of the player headers: the tempo the chart's first slot gives (120 when none),
// two decimals, or as exact as the #BPM definitions when the state asks for exact BPMs.
std::string startBpmText(const MIDIREAD& state);
double startBpm(const MIDIREAD& state);

}  // namespace sorivanta
