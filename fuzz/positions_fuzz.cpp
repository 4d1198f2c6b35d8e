// Keysound positions. The bytes describe a keysound table (gap, division, then pitch, velocity
// and length of each keysound): K-Midi.mid is built for it in memory, loaded back, and every
// CutEntry must start and reach exactly where the writer put it. The same bytes are then read
// as a keysound MIDI file themselves, which must not break the reader.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "song/MIDIREAD.h"
#include "keysound/KeysoundMidi.h"
#include "keysound/KeysoundPositions.h"
#include "midi/MidiFile.h"
#include "song/TrackTable.h"
#include "ui/headless/HeadlessWindowOps.h"

using namespace sorivanta;

namespace {

void roundTrip(const uint8_t* data, size_t size) {
    if (size < 4) return;
    MIDIREAD state;
    HeadlessWindowOps ops;
    state.settings.KeysoundGap = data[0] | (data[1] << 8);  // 0 to 65535: one- to three-byte deltas
    state.Division = 1 + data[2];
    state.TempoList.push_back({500000, 0});
    state.TempoBytes = {0x07, 0xA1, 0x20};
    for (size_t i = 3; i + 3 <= size && state.KeysoundCount() < 2000; i += 3) {
        KeysoundEntry entry;
        entry.pitch = static_cast<uint8_t>(1 + data[i] % 126);  // conversions make no keysound of 0 or 127
        entry.velocity = static_cast<uint8_t>(1 + data[i + 1] % 127);
        entry.length = data[i + 2] * 37;
        state.KeysoundTable.push_back(entry);
    }
    if (state.KeysoundTable.empty() || !keysoundMidiProblem(state).empty()) return;
    const std::string written = buildKeysoundMidi(state);
    const int32_t gap = state.settings.KeysoundGap;
    const int32_t division = state.Division;
    const std::vector<KeysoundEntry> keysounds = state.KeysoundTable;

    if (!loadMidiBytes(state, ops, std::vector<uint8_t>(written.begin(), written.end()))) __builtin_trap();
    ReadKeysoundPositions(state, ops, 1);
    if (state.CutCount() != static_cast<int32_t>(keysounds.size())) __builtin_trap();
    int64_t start = 0;
    for (size_t i = 0; i < keysounds.size(); ++i) {
        const KeysoundEntry& cut = state.CutTable[i];
        const int64_t length = scaledKeysoundLength(division, keysounds[i].length) + gap;
        if (cut.pitch != keysounds[i].pitch || cut.startTick != start || cut.length != length)
            __builtin_trap();
        start += length;
    }
}

void anyFile(const uint8_t* data, size_t size) {
    MIDIREAD state;
    HeadlessWindowOps ops;
    if (!loadMidiBytes(state, ops, std::vector<uint8_t>(data, data + size))) return;
    ReadKeysoundPositions(state, ops, 1);
    if (state.CutCount() > kKeysoundCapacity) __builtin_trap();
    for (const auto& cut : state.CutTable) {
        if (cut.pitch == 0 || cut.pitch >= 127) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    roundTrip(data, size);
    anyFile(data, size);
    return 0;
}
