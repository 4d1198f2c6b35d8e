#pragma once
// The chart file: channel lines as the conversions collect them, the tempo lines, and the
// header, definitions and body written byte for byte (CR LF line ends, no byte-order mark).

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "chart/LaneBuffer.h"
#include "chart/StartSequence.h"
#include "ops/WindowOps.h"
#include "song/MIDIREAD.h"
#include "song/MeasureGrid.h"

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

// One object of a channel line: its slot (0 to 191) and its two-character code.
struct LineObject {
    uint8_t slot = 0;
    char code[2] = {'0', '0'};
};

// The channel lines collected for one chart, with the largest measure they name. Each line is
// kept as its objects, not as text: the text is made when it is written, piece by piece through
// one buffer, so a chart of millions of lines is never held whole.
class ChartBody {
  public:
    int32_t largestMeasure = 0;
    // Every line at its smallest grid, where no reader expects the dialog's 192 slots a line.
    bool isSmallestGrid = false;

    // "#" measure channel ":" 384 slot characters (or the smallest grid's, when asked or when the
    // body is so) CR LF, and an empty line after it when asked.
    void appendLine(int32_t measure, std::string_view channel, const LaneBuffer& slots, bool isGroupEnd,
                    bool isAtSmallestGrid = false);
    // A line of these objects (no two at one slot, none with code 00) at its smallest grid.
    void appendObjects(int32_t measure, std::string_view channel, const std::vector<LineObject>& objects,
                       bool isGroupEnd);
    // Every line this many measures later: "#00311:" becomes "#00411:" for one.
    void moveMeasures(int32_t measures);
    void reserve(size_t lines, size_t objects);

    size_t lineCount() const { return m_lines.size(); }
    size_t objectCount() const { return m_objects.size(); }
    // Bytes of the text.
    int64_t bytes() const { return m_bytes; }
    // The text in pieces of at most a buffer's length, in order.
    void write(const std::function<void(std::string_view)>& put) const;
    std::string text() const;

  private:
    struct Line {
        int32_t measure;
        uint32_t firstObject;
        uint8_t objectCount;  // at most 192
        uint8_t slotCount;    // 192, or fewer at the smallest grid
        char channel[2];
        bool isGroupEnd;
    };
    static int64_t bytesOf(const Line& line);
    void appendSlots(int32_t measure, std::string_view channel, bool isGroupEnd,
                     const std::vector<LineObject>& objects, int32_t slotCount);

    std::vector<Line> m_lines;
    std::vector<LineObject> m_objects;
    std::vector<LineObject> m_scratch;  // the objects of the line being read from its slots
    int64_t m_bytes = 0;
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
// BPM, the song's start tempo in a chart without a #BPM line), or an empty text when they read
// everything.
std::string playabilityWarning(const MIDIREAD& state, const ChartBody& body, bool hasStartBpm);

// The start BPM of the player headers: the tempo the chart's first slot gives (120 when none),
// two decimals, or as exact as the #BPM definitions when the state asks for exact BPMs.
std::string startBpmText(const MIDIREAD& state);
double startBpm(const MIDIREAD& state);
// Whether a tempo event of the song lies in the chart's first slot; without one the song starts at
// the MIDI default, 120 BPM, and a chart without #BPM at the players' 130.
bool setsStartTempo(const MIDIREAD& state);

}  // namespace sorivanta
