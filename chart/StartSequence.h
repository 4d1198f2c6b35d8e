#pragma once
// What the settings dialog's Start button does: store the settings, choose one conversion and
// run it on the selected track. The Qt dialog and the command line both call it.

#include <cstdint>
#include <string>
#include <vector>

#include "chart/ConversionRequest.h"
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

// Stores the ConversionSettings of a checked request (the window and the command line read it
// from the dialog's texts with readConversionRequest).
void StoreSettings(MIDIREAD& state, const ConversionRequest& request);

// The Start sequence: disable Start, store the settings, clear the event list, run the chosen
// conversion on the selected track (selection mark + 1), enable Start again.
ConversionOutcome runStart(MIDIREAD& state, WindowOps& ops, const ConversionRequest& request = {});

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

// The event listing of the track whose row was double-clicked (row index -1: nothing); of the
// request only the first code counts, and it is checked as a conversion checks it.
void ListTrack(MIDIREAD& state, WindowOps& ops, int32_t rowIndex, const ConversionRequest& request = {});

}  // namespace sorivanta
