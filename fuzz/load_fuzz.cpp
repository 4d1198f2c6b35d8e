// Arbitrary bytes as a MIDI file through the load and the headless window operations.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "song/MIDIREAD.h"
#include "midi/MidiFile.h"
#include "song/TrackTable.h"
#include "ui/headless/HeadlessWindowOps.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    sorivanta::MIDIREAD state;
    sorivanta::HeadlessWindowOps ops;
    const bool accepted = sorivanta::loadMidiBytes(state, ops, std::vector<uint8_t>(data, data + size));
    if (accepted) {
        // Every recorded track lies inside the bytes the readers walk (a format-0 file's are its
        // channels split into tracks).
        const int64_t viewSize = state.bytes().size();
        for (const auto& track : state.TrackDirectory) {
            if (track.start != 0 &&
                (track.start < 1 || int64_t{track.start} + track.length > viewSize + 1)) {
                __builtin_trap();
            }
        }
        // A complete tempo event takes at least six bytes (FF 51 03 and its three data bytes).
        if (state.TempoList.size() * 6 > size) __builtin_trap();
    }
    return 0;
}
