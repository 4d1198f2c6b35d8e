#include "chart/StartSequence.h"

#include <new>

#include "chart/Conversion.h"
#include "keysound/KeysoundMidi.h"
#include "midi/FileIo.h"

namespace sorivanta {

void StoreSettings(MIDIREAD& state, const ConversionRequest& request) {
    ConversionSettings& settings = state.settings;
    if (request.minLength) settings.LongNoteThreshold = *request.minLength - 1;
    settings.PercussionMode = request.isPercussion ? -1 : 0;
    settings.LongNoteMode = request.isLongNotes ? -1 : 0;
    settings.CustomBpm = request.customTempoMicros ? -1 : 0;
    if (request.customTempoMicros) settings.CustomTempo = *request.customTempoMicros;
    settings.KeysoundGap = request.keysoundGap;
}

ConversionOutcome runStart(MIDIREAD& state, WindowOps& ops, const ConversionRequest& request) {
    ops.setStartEnabled(false);
    StoreSettings(state, request);
    ops.DeleteAllItems(ListId::EventList);
    const int32_t track = ops.GetSelectionMark(ListId::TrackTable) + 1;
    ConversionOutcome outcome;
    try {
        if (state.settings.PercussionMode != 0) {
            outcome = ConvertPercussion(state, ops, track, ConversionMode::Convert, request);
        } else if (state.settings.LongNoteMode != 0) {
            outcome = ConvertLongNotes(state, ops, track, ConversionMode::Convert, request);
        } else {
            outcome = ConvertStandard(state, ops, track, ConversionMode::Convert, request);
        }
    } catch (const std::bad_alloc&) {
        // Every output is written under a temporary name, so nothing half-written is left.
        ops.hideConfigfrm();
        ops.messageBox(kOutOfMemoryMessage);
        outcome = ConversionOutcome::Failed;
    }
    ops.setStartEnabled(true);
    return outcome;
}

std::string convertedSummary(const MIDIREAD& state) {
    return "已转换音轨 " + std::to_string(state.convertedTrack) + "：" +
           std::to_string(state.KeysoundCount()) + " 个K音" +
           (state.backgroundNoteCount > 0 ? "，" + backgroundNotesText(state) : std::string()) +
           backgroundTracksText(state) + mergedKeysoundsText(state) +
           (state.titleEncodingNote.empty() ? std::string() : "，" + state.titleEncodingNote) + "；谱面 " +
           pathToUtf8(state.OutputFolder / pathFromUtf8(state.BmsName)) + "；K音MIDI " +
           pathToUtf8(state.OutputFolder / kKeysoundMidiName);
}

std::string backgroundTracksText(const MIDIREAD& state) {
    if (state.backgroundTracks.empty()) return {};
    std::string tracks;
    for (const int32_t track : state.backgroundTracks) {
        if (!tracks.empty()) tracks += ",";
        tracks += std::to_string(track);
    }
    std::string chords;
    if (state.backgroundChordCount > 0)
        chords = "（其中 " + std::to_string(state.backgroundChordNoteCount) + " 个音符合成 " +
                 std::to_string(state.backgroundChordCount) + " 个和弦，每个和弦一个K音对象）";
    return "，背景音轨 " + tracks + " 的 " + std::to_string(state.backgroundTrackNoteCount) +
           " 个音符在背景声道01" + chords;
}

std::string mergedKeysoundsText(const MIDIREAD& state) {
    if (state.mergedKeysoundCount == 0) return {};
    return "，为放进谱面的编号合并了 " + std::to_string(state.mergedKeysoundCount) +
           " 个相近的K音（同一乐器、同一音高；力度最多改变 " + std::to_string(state.largestVelocityChange) +
           "，长度最多改变 " + std::to_string(state.largestLength192Change) + "/192 小节）";
}

std::string backgroundNotesText(const MIDIREAD& state) {
    return std::to_string(state.backgroundNoteCount) +
           " 个音符没有空闲的按键轨道，放在了背景声道01（照常发声，不用按键）";
}

void ListTrack(MIDIREAD& state, WindowOps& ops, int32_t rowIndex, const ConversionRequest& request) {
    if (rowIndex < 0) return;
    ops.showTrackInfo();
    ops.DeleteAllItems(ListId::EventList);
    ops.setListVisible(ListId::EventList, false);
    const int32_t track = ops.GetSelectionMark(ListId::TrackTable) + 1;
    ConvertStandard(state, ops, track, ConversionMode::List, request);
    ops.setListVisible(ListId::EventList, true);
}

}  // namespace sorivanta
