#pragma once
// Reads the text of any BMS chart (this program's or another tool's) into its header commands,
// definitions and objects, with each object's time in beats and seconds. Reading never fails:
// a line it cannot use is skipped with a warning that names the line.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sorivanta {

// Beats per minute when a chart has no #BPM header (the format's default).
inline constexpr double kDefaultBmsBpm = 130.0;

enum class BmsWarningKind {
    BadLine,            // a command or channel line that cannot be read as written
    CodeOutsideBase,    // a code with characters the chart's base has no digit for
    DoubledDefinition,  // a #WAV, #BPM or #STOP code defined again: the later line replaces the earlier
    Random,             // #RANDOM or #SWITCH: read as the play in which every draw gives 1
};

struct BmsWarning {
    int32_t line = 0;  // 1-based
    BmsWarningKind kind = BmsWarningKind::BadLine;
    std::string message;  // Simplified Chinese
};

// A header command as written: "#TITLE My song" gives name "TITLE", value "My song".
struct BmsHeader {
    std::string name;   // upper case
    std::string value;  // the rest of the line, blanks around it removed
    int32_t line = 0;
};

// A #WAVxx, #BPMxx (or #EXBPMxx) or #STOPxx definition.
struct BmsDefinition {
    std::string code;  // as written
    std::string text;  // a file name or a number, as written
    int32_t line = 0;
};

// One object of a channel line "#mmmcc:data".
struct BmsObject {
    int32_t measure = 0;
    std::string channel;    // two characters, upper case: "01", "08", "11", "51"
    int32_t slot = 0;       // the object lies at slot / slotCount of its measure
    int32_t slotCount = 1;  // pairs of characters in its line
    std::string code;       // two characters as written, never "00"
    int32_t value = -1;     // the code as a number in the chart's base (hex on channel 03); -1 outside it
    int32_t line = 0;
    double beat = 0;     // quarter notes from the chart's start, measure lengths applied
    double seconds = 0;  // from the chart's start, at the tempos and stops of the chart

    double measureFraction() const { return static_cast<double>(slot) / slotCount; }
};

// A channel line as read, whether or not it holds objects.
struct BmsChannelLine {
    int32_t measure = 0;
    std::string channel;  // two characters, upper case
    int32_t line = 0;
};

struct BmsChart {
    int32_t base = 36;  // 36 reads codes without regard to case; #BASE 62 reads them as written
    double startBpm = kDefaultBmsBpm;
    bool hasStartBpm = false;  // a readable #BPM header
    int32_t lnType = 1;
    std::vector<int32_t> lnObjValues;  // codes that #LNOBJ declares as long-note ends

    std::vector<BmsHeader> headers;              // in file order, definitions not included
    std::map<int32_t, BmsDefinition> keysounds;  // #WAVxx by code value; a later line replaces
    std::map<int32_t, BmsDefinition> tempos;     // #BPMxx / #EXBPMxx by code value
    std::map<int32_t, BmsDefinition> stops;      // #STOPxx by code value
    std::map<int32_t, double> measureLengths;    // channel 02: fraction of a 4/4 measure
    std::vector<BmsChannelLine> channelLines;    // in file order, channel 02 included
    std::vector<BmsObject> objects;              // in file order
    std::vector<BmsWarning> warnings;            // in line order
    int32_t lineCount = 0;
    // What the file is when it is no chart text at all (empty, UTF-16, no command line); else empty.
    std::string textProblem;

    // The last header of that name (upper case), or nullptr.
    const BmsHeader* header(std::string_view name) const;
    // Quarter notes from the chart's start to the start of the measure.
    double measureStartBeat(int32_t measure) const;
};

// Where a chart's objects lie, in quarter notes from its start, by its measure lengths.
class MeasureBeats {
  public:
    explicit MeasureBeats(const std::map<int32_t, double>& measureLengths);

    // One measure: where it starts and how many beats it lasts.
    struct Measure {
        double start = 0;
        double beats = 4;
        // The beat of slot / slotCount of the measure.
        double beatAt(int32_t slot, int32_t slotCount) const {
            return start + beats * (static_cast<double>(slot) / slotCount);
        }
    };
    Measure measure(int32_t measure) const;

  private:
    const std::map<int32_t, double>& m_lengths;
    std::vector<std::pair<int32_t, double>> m_extraBeats;  // measure, beats added before it
};

// Why a text is no chart players read, in words that follow "this file": "是空文件", "是 UTF-16
// 编码的文本…", "不是BMS谱面…"; empty for chart text.
std::string chartTextProblem(std::string_view text);

// Reads chart text: lines end with CR LF, LF or CR; lines that do not start with '#' are
// comments. Header commands and channel numbers are read without regard to case.
BmsChart readBmsChart(std::string_view text);

// The largest chart file: what the conversions write, check, mix and preview read. Far past any
// chart a player loads in good time; a larger file is refused before it is written or read.
inline constexpr int64_t kLargestChartBytes = 128LL * 1024 * 1024;

// Reads the chart file at path: at most kLargestChartBytes, any text. nullopt with message saying why the
// file cannot be read (too large, missing, unreadable), naming it.
std::optional<BmsChart> readBmsChartFile(const std::filesystem::path& path, std::string& message);

}  // namespace sorivanta
