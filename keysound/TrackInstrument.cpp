#include "keysound/TrackInstrument.h"

#include <array>
#include <vector>

#include "midi/FileIo.h"
#include "midi/MidiBytes.h"
#include "midi/MidiFile.h"
#include "midi/MidiState.h"
#include "midi/TrackWalker.h"

namespace sorivanta {

TrackInstrument findTrackInstrument(std::span<const uint8_t> data, int32_t track) {
    TrackInstrument instrument;
    const MidiBytes bytes(data);
    if (track < 1 || bytes.at(1) != 'M' || bytes.at(2) != 'T' || bytes.at(3) != 'h' || bytes.at(4) != 'd') {
        return instrument;
    }

    // Tracks are found chunk by chunk, as the load finds them; a chunk that is not a track ends it.
    int32_t pos = kFirstChunkPos;
    TrackEntry entry;
    for (int32_t t = 1; t <= track; ++t) {
        if (!readTrackChunk(bytes, pos, entry)) return instrument;
        if (t < track) pos = bytes.advance(pos, entry.length);
    }

    MidiState scratch;  // the walk's own state: tempo collection stays off
    std::array<int64_t, 16> noteCounts{};
    std::array<int32_t, 16> lastPrograms;
    lastPrograms.fill(-1);
    int32_t lastProgram = -1;

    TrackWalker walker(bytes, scratch, entry.start, entry.length);
    MidiEvent event;
    while (walker.next(event)) {
        if (event.kind == EventKind::NoteOn && event.data2 != 0) {
            ++noteCounts[event.channel()];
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

bool readTrackInstrument(const std::filesystem::path& path, int32_t track, TrackInstrument& instrument,
                         std::string& message) {
    std::vector<uint8_t> data;
    if (!readMidiFileBytes(path, data, message)) return false;
    instrument = findTrackInstrument(data, track);
    return true;
}

}  // namespace sorivanta
