#include "keysound/TrackInstrument.h"

#include <array>

#include "midi/MidiFile.h"
#include "midi/TrackWalker.h"

namespace sorivanta {

TrackInstrument findTrackInstrument(MidiBytes bytes, const TrackEntry& entry) {
    TrackInstrument instrument;
    MidiState scratch;  // the walk's own state: tempo collection stays off
    std::array<int64_t, 16> noteCounts{};
    std::array<int32_t, 16> lastPrograms;
    lastPrograms.fill(-1);
    std::array<int32_t, 16> lastBanks{};
    int32_t lastProgram = -1;

    TrackWalker walker(bytes, scratch, entry);
    MidiEvent event;
    while (walker.next(event)) {
        if (event.kind == EventKind::NoteOn && event.data2 != 0) {
            ++noteCounts[event.channel()];
        } else if (event.kind == EventKind::ControlChange && event.data1 == 0) {
            lastBanks[event.channel()] = event.data2 & 0x7F;
        } else if (event.kind == EventKind::ProgramChange) {
            lastProgram = event.data1 & 0x7F;
            lastPrograms[event.channel()] = lastProgram;
        }
    }

    for (int32_t channel = 0; channel < 16; ++channel) {
        const int64_t count = noteCounts[static_cast<size_t>(channel)];
        if (count > 0 &&
            (instrument.noteChannel < 0 || count > noteCounts[static_cast<size_t>(instrument.noteChannel)])) {
            instrument.noteChannel = channel;
        }
    }
    instrument.isDrumKit = instrument.noteChannel == kPercussionChannel;
    if (instrument.noteChannel >= 0 && !instrument.isDrumKit)
        instrument.bank = lastBanks[static_cast<size_t>(instrument.noteChannel)];

    // The program of the notes' own channel; else the track's last one, as the track table shows it.
    const int32_t ownProgram =
        instrument.noteChannel >= 0 ? lastPrograms[static_cast<size_t>(instrument.noteChannel)] : -1;
    const int32_t program = ownProgram >= 0 ? ownProgram : lastProgram;
    if (program >= 0) {
        instrument.program = program;
        instrument.hasProgramChange = true;
    }
    return instrument;
}

TrackInstrument findTrackInstrument(std::span<const uint8_t> file, int32_t track) {
    const MidiBytes bytes(file);
    const MidiChunkList chunks = listMidiChunks(bytes);
    if (track < 1 || track > static_cast<int32_t>(chunks.tracks.size())) return {};
    return findTrackInstrument(bytes, chunks.tracks[static_cast<size_t>(track - 1)]);
}

}  // namespace sorivanta
