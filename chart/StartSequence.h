#pragma once
// What the settings dialog's Start button does: store the settings, choose one conversion and
// run it on the selected track. The Qt dialog and the command line both call it.

#include <cstdint>
#include <string>
#include <vector>

#include "chart/ChartEncoding.h"
#include "chart/KeyLayout.h"
#include "song/MIDIREAD.h"
#include "ops/WindowOps.h"

namespace sorivanta {

// What a command says when memory runs out on its way.
inline constexpr const char* kOutOfMemoryMessage = "内存不足，操作没有完成；没有留下写了一半的文件。";

enum class ConversionMode : int16_t { Convert = -1, List = 0 };

enum class ConversionOutcome {
    Converted,  // chart and K-Midi.mid written, the main window shows K-Midi.mid
    Refused,    // input rejected with a message; nothing written
    Failed,     // a read or write failed with a message; no partial file left
    Stopped,    // the user closed the window during the run; nothing written
};

// Optional header lines that players need to start a chart (off in the dialog's workflow).
struct PlayerHeaders {
    bool isEnabled = false;
    std::string title;    // the conversion puts the sequence name here when empty, else the file's name
    std::string artist;   // the conversion puts the copyright here when empty
    std::string preview;  // the #PREVIEW sound file; no line when empty
    int32_t player = 1;   // #PLAYER: set by the conversion from its layout
    std::string genre{};  // no line when empty
    int32_t rank = -1;    // #RANK, the judge width 0 (hardest) to 3; no line when negative
    // Set for each chart of a difficulty ladder; no lines when playLevel is 0.
    std::string subtitle{};
    int32_t playLevel = 0;
    int32_t difficulty = 0;
    double total = 0;
};

// The judge width of charts that do not say otherwise: 2, the usual one.
inline constexpr int32_t kDefaultRank = 2;

struct StartOptions {
    PlayerHeaders headers;
    ChartEncoding encoding = ChartEncoding::Utf8;
    int32_t leadInMeasures = 0;  // empty measures before the chart: everything moves this much later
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
};

// Reads the dialog's texts and check boxes through the window operations and stores the
// ConversionSettings. Returns false when a text is not acceptable, after a message that begins
// with "输入有误" and names the field and what it takes.
bool StoreSettings(MIDIREAD& state, WindowOps& ops);

// The Start sequence: disable Start, store the settings, clear the event list, run the chosen
// conversion on the selected track (selection mark + 1), enable Start again.
ConversionOutcome runStart(MIDIREAD& state, WindowOps& ops, const StartOptions& options = {});

// What a finished conversion wrote, as the command line and the main window say it:
// "已转换音轨 2：8 个K音；谱面 /out/Song.bms；K音MIDI /out/K-Midi.mid", with the notes that
// went to the background channel after the keysounds when there are any.
std::string convertedSummary(const MIDIREAD& state);
// "N 个音符没有空闲的按键轨道，放在了背景声道01": what the summary of a conversion says when
// notes found no lane.
std::string backgroundNotesText(const MIDIREAD& state);
// "，背景音轨 3,4 的 120 个音符在背景声道01", or empty without background tracks.
std::string backgroundTracksText(const MIDIREAD& state);
// "，为放进谱面的编号合并了 N 个相近的K音（…）", or empty when nothing was merged.
std::string mergedKeysoundsText(const MIDIREAD& state);

// The event listing of the track whose row was double-clicked (row index -1: nothing).
void ListTrack(MIDIREAD& state, WindowOps& ops, int32_t rowIndex);

}  // namespace sorivanta
