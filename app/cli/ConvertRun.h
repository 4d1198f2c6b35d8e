#pragma once
// One conversion as `convert` runs it, for `convert` and for `batch`, which runs it once a song:
// the options a user gives, the run from the typed request to the checked folder, and what it made.

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "app/cli/CliCommon.h"
#include "chart/ConversionRequest.h"
#include "keysound/WavCutter.h"
#include "render/KeysoundPipeline.h"
#include "song/MIDIREAD.h"

namespace sorivanta::cli {

struct ConvertOptions {
    std::string command = "convert";  // the command whose usage hint a refusal shows
    std::string midiPath;
    int32_t track = 0;
    // batch without --track: the track is chosen once the file is read (leadTrackOf).
    bool shouldChooseTrack = false;
    std::string outputFolder;
    // The dialog's settings as the options give them; --bpm also ticks 自定义.
    DialogTexts texts;
    std::optional<std::string> bpm;
    int32_t codeBase = 36;
    bool hasHeaders = false;
    bool hasNoHeaders = false;
    std::string title;
    std::string artist;
    std::string wavPath;
    std::string alignment = "auto";
    bool isRender = false;
    std::string soundFont;
    std::string program;
    bool isOgg = false;
    bool isJson = false;
    bool isViaKeysoundMidi = false;
    double tailCapSeconds = kDefaultTailCapSeconds;
    std::optional<double> loudnessLufs;
    bool isDry = false;
    int32_t jobs = 0;  // workers of the render and the encoding; 0: one per CPU the process may run on
    bool isKeepWav = false;
    std::string genre;
    std::optional<int32_t> rank;
    std::string encoding = "auto";
    std::string format = "bms";
    std::optional<int32_t> leadIn;
    std::optional<std::string> meter;       // midi or 4/4
    std::optional<std::string> background;  // all, none or a list such as 3,5-7
    bool mergesChords = false;              // a background chord plays one keysound
};

// The headless window operations of a run from the command line: a caught SIGINT or SIGTERM stops
// it as closing the window does, and the progress of each step goes to show().
class ConvertRunOps : public HeadlessWindowOps {
  public:
    bool isStopRequested() override { return HeadlessWindowOps::isStopRequested() || stopSignal() != 0; }
    void setProgressPos(ProgressBarId bar, int32_t value) override;
    // The step ("转换", "渲染", "切割", "编码") and how far it is, 0 to 1.
    virtual void show(const std::string& label, double fraction) = 0;
    // The step's progress is over; the run prints what it has to say next.
    virtual void finishLine() {}
};

// What the keysound step made: the cut of a recording made elsewhere, or the one-step render.
struct KeysoundOutcome {
    std::optional<CutEncodeReport> cut;
    std::optional<PipelineReport> rendered;
};

// The charts written, checked as the check command checks them when the folder is meant for players.
struct ChartChecks {
    std::filesystem::path chartPath;
    std::optional<ChartCheckReport> checked;
    // The easier charts of a ladder, easiest first.
    std::vector<std::pair<std::filesystem::path, ChartCheckReport>> ladderChecks;
    int32_t unreadableLadderCharts = 0;  // said on stderr by the check's read
};

// One run and what it left: the state of the conversion, the keysounds and the checks.
struct ConvertRun {
    int32_t track = 0;       // the track converted
    int32_t trackNotes = 0;  // its notes, as the track table counts them
    MIDIREAD state;
    KeysoundOutcome keysounds;
    ChartChecks checks;
};

// The options refused before anything is read (their message on stderr) with the exit code; the
// instrument that --program chooses.
std::optional<int> refuseOptions(const ConvertOptions& options,
                                 std::optional<RenderInstrument>& chosenInstrument);

// The dialog as the user left it: defaults unless an option gives the text.
DialogTexts dialogTextsOf(const ConvertOptions& options);

// The run of convert from the typed request to the checked folder: 0 when every step finished,
// else the exit code, with why on err (the messages the steps showed, then the run's own).
int runConversion(const ConvertOptions& options, const std::optional<RenderInstrument>& chosenInstrument,
                  ConvertRunOps& ops, std::ostream& err, ConvertRun& run);

// The one-step run checks the folder it wrote: 1 when the check finds faults in a chart it wrote,
// or cannot read one, as the check command does; else 0.
int checkedExitCode(const ChartChecks& checks, bool isChecked);

// The options convert and batch share: the dialog's settings, the charts for players and the
// render's. render is convert's --render, which the render's options need; batch always renders
// and passes nullptr.
void addConversionOptions(CLI::App& command, ConvertOptions& options, CLI::Option* render);

}  // namespace sorivanta::cli
