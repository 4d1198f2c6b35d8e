#include "keysound/KeysoundPositions.h"

#include "keysound/KeysoundMidi.h"
#include "midi/MidiFile.h"
#include "midi/TrackWalker.h"

namespace sorivanta {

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

    // Ticks count from the first note-on; 32-bit arithmetic wraps instead of overflowing.
    const auto fromFirstNote = [&state](int32_t absoluteTick) {
        return static_cast<int32_t>(static_cast<uint32_t>(absoluteTick) -
                                    static_cast<uint32_t>(state.FirstNoteTick));
    };
    TrackWalker walker(state.bytes(), state, entry);
    MidiEvent event;
    while (walker.next(event)) {
        // The notes a conversion makes a keysound of; data bytes above 7F occur only in malformed
        // files, where a status byte stands in a data byte's place.
        const bool isKeysound =
            event.data1 != 0 && event.data1 < 127 && event.data2 != 0 && event.data2 < 128;
        if (event.kind == EventKind::NoteOn && isKeysound && state.CutCount() < kKeysoundCapacity) {
            KeysoundEntry cut;
            cut.pitch = event.data1;
            cut.startTick = fromFirstNote(walker.absoluteTick());
            if (!state.CutTable.empty()) {
                auto& previous = state.CutTable.back();
                previous.length = cut.startTick - previous.startTick;
            }
            state.CutTable.push_back(cut);
        }
        ops.doEvents();
    }
    if (!state.CutTable.empty()) {
        auto& last = state.CutTable.back();
        last.length = fromFirstNote(walker.absoluteTick()) - last.startTick;
    }
}

}  // namespace sorivanta
