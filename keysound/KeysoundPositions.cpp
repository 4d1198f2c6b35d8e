#include "keysound/KeysoundPositions.h"

#include <array>
#include <cstdint>

#include "keysound/KeysoundMidi.h"
#include "midi/MidiFile.h"
#include "midi/TrackWalker.h"
#include "song/TrackTable.h"

namespace sorivanta {

namespace {

// A tick count as a CutTable field. A file whose ticks pass 32 bits (not one this program writes)
// gets its largest value instead of an overflow.
int32_t clampTicks(int64_t ticks) {
    if (ticks > INT32_MAX) return INT32_MAX;
    if (ticks < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(ticks);
}

}  // namespace

void SwitchToKeysoundMidi(MIDIREAD& state, WindowOps& ops) {
    ops.DeleteAllItems(ListId::TrackTable);
    state.SourceTicksPerMeasure = state.TicksPerMeasure;
    state.MidiPath = state.OutputFolder / kKeysoundMidiName;
    LoadMidiFile(state, ops, state.MidiPath);
    ops.DeleteAllItems(ListId::EventList);
    ReadKeysoundPositions(state, ops, 1);
    ops.setCommandEnabled(MainCommand::ToBMS, false);
    ops.setCommandEnabled(MainCommand::WavCut, true);
    ops.setListEnabled(ListId::TrackTable, false);
    ops.setCommandEnabled(MainCommand::Command1, true);
}

void ReadKeysoundPositions(MIDIREAD& state, WindowOps& ops, int32_t track) {
    state.CutTable.clear();
    if (!state.hasTrack(track)) return;
    const TrackEntry& entry = state.track(track);

    // Ticks count from the first note-on, summed in 64 bits so that no count can overflow.
    int64_t tick = -int64_t{state.FirstNoteTick};
    int64_t previousStart = 0;
    // Notes sounding, per pitch: a note-on at the tick the last keysound started, while its notes
    // still sound, is another note of that chord keysound.
    std::array<int32_t, 128> sounding{};
    int32_t soundingCount = 0;
    TrackWalker walker(state.bytes(), state, entry);
    MidiEvent event;
    while (walker.next(event)) {
        tick += event.delta;
        // The notes a conversion makes a keysound of; data bytes above 7F occur only in malformed
        // files, where a status byte stands in a data byte's place.
        const bool isKeysound =
            event.data1 != 0 && event.data1 < 127 && event.data2 != 0 && event.data2 < 128;
        const bool isNoteEnd =
            (event.kind == EventKind::NoteOn && event.data2 == 0) || event.kind == EventKind::NoteOff;
        if (isNoteEnd && event.data1 < 128 && sounding[event.data1] > 0) {
            --sounding[event.data1];
            --soundingCount;
        }
        if (event.kind != EventKind::NoteOn || !isKeysound) {
            ops.doEvents();
            continue;
        }
        const bool isChordNote = soundingCount > 0 && !state.CutTable.empty() && tick == previousStart;
        ++sounding[event.data1];
        ++soundingCount;
        if (!isChordNote && state.CutCount() < kKeysoundCapacity) {
            KeysoundEntry cut;
            cut.pitch = event.data1;
            cut.startTick = clampTicks(tick);
            if (!state.CutTable.empty()) state.CutTable.back().length = clampTicks(tick - previousStart);
            previousStart = tick;
            state.CutTable.push_back(cut);
        }
        ops.doEvents();
    }
    if (!state.CutTable.empty()) state.CutTable.back().length = clampTicks(tick - previousStart);
}

}  // namespace sorivanta
