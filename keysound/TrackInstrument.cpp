#include "keysound/TrackInstrument.h"

#include <array>

#include "midi/MidiFile.h"
#include "midi/TrackWalker.h"

namespace sorivanta {

TrackInstrument TrackInstrumentScan::result() const {
    TrackInstrument instrument;
    for (int32_t channel = 0; channel < 16; ++channel) {
        const int64_t count = m_noteCounts[static_cast<size_t>(channel)];
        // The strict comparison gives a tie to the lower channel: 5 notes each on channels 2 and 4
        // choose 2.
        if (count > 0 && (instrument.noteChannel < 0 ||
                          count > m_noteCounts[static_cast<size_t>(instrument.noteChannel)])) {
            instrument.noteChannel = channel;
        }
    }
    instrument.isDrumKit = instrument.noteChannel == kPercussionChannel;
    if (instrument.noteChannel >= 0 && !instrument.isDrumKit)
        instrument.bank = m_lastBanks[static_cast<size_t>(instrument.noteChannel)];

    // The program of the notes' own channel; else the track's last one, as the track table shows it.
    const int32_t ownProgram =
        instrument.noteChannel >= 0 ? m_lastPrograms[static_cast<size_t>(instrument.noteChannel)] : -1;
    // -1 means no program change was seen; 0 is a real program, hence the >= 0 tests.
    const int32_t program = ownProgram >= 0 ? ownProgram : m_lastProgram;
    if (program >= 0) {
        instrument.program = program;
        instrument.hasProgramChange = true;
    }
    return instrument;
}

TrackInstrument findTrackInstrument(MidiBytes bytes, const TrackEntry& entry) {
    MidiState scratch;  // the walk's own state: tempo collection stays off
    TrackWalker walker(bytes, scratch, entry);
    TrackInstrumentScan scan;
    MidiEvent event;
    while (walker.next(event)) scan.see(event);
    return scan.result();
}

TrackInstrument findTrackInstrument(std::span<const uint8_t> file, int32_t track) {
    const MidiBytes bytes(file);
    const MidiChunkList chunks = listMidiChunks(bytes);
    // Checked before indexing, since track 0 would turn into a huge index.
    if (track < 1 || track > static_cast<int32_t>(chunks.tracks.size())) return {};
    return findTrackInstrument(bytes, chunks.tracks[static_cast<size_t>(track - 1)]);
}

int32_t leadTrackOf(const MidiState& state) {
    int32_t melodic = 0;
    int32_t any = 0;
    const auto notesOf = [&state](int32_t track) {
        return state.trackNoteCounts[static_cast<size_t>(track - 1)];
    };
    for (int32_t track = 1; track <= state.trackCount(); ++track) {
        if (!state.trackHasNotes(track)) continue;
        if (any == 0 || notesOf(track) > notesOf(any)) any = track;
        if ((melodic == 0 || notesOf(track) > notesOf(melodic)) &&
            !findTrackInstrument(state.bytes(), state.track(track)).isDrumKit)
            melodic = track;
    }
    return melodic != 0 ? melodic : any;
}

}  // namespace sorivanta
