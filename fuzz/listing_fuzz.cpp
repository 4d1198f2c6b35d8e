// Arbitrary bytes as a MIDI file: loaded, then every track listed as the double click lists it.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "song/MIDIREAD.h"
#include "chart/StartSequence.h"
#include "midi/MidiFile.h"
#include "song/TrackTable.h"
#include "ui/headless/HeadlessWindowOps.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace sorivanta;
    MIDIREAD state;
    HeadlessWindowOps ops;
    if (!loadMidiBytes(state, ops, std::vector<uint8_t>(data, data + size))) return 0;
    const int32_t tracks = state.trackCount() < 16 ? state.trackCount() : 16;
    for (int32_t row = 0; row <= tracks; ++row) {  // one past the last: a track the file lacks
        ops.clearMessages();
        ops.setSelectionMark(ListId::TrackTable, row);
        ListTrack(state, ops, row);
        const auto& list = ops.list(ListId::EventList);
        // Every row has its three cells; a refused listing leaves the list empty with a message.
        for (const auto& cells : list.rows) {
            if (cells.size() != 3) __builtin_trap();
        }
        if (!state.hasTrack(row + 1) && (ops.messages().size() != 1 || !list.rows.empty())) __builtin_trap();
        if (!list.isVisible) __builtin_trap();
        // Listing changes no conversion state.
        if (state.KeysoundCount() != 0 || state.OpenNoteTable[60].isPending) __builtin_trap();
    }
    return 0;
}
