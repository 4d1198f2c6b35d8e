#pragma once
// The instrument one track of a MIDI file plays: its last program change, and whether its notes
// sound on the General MIDI percussion channel (channel 10, index 9). Used to render K-Midi.mid,
// whose notes carry no instrument of their own, with the sound of the track they came from.

#include <array>
#include <cstdint>
#include <span>

#include "midi/MidiBytes.h"
#include "midi/MidiState.h"
#include "midi/TrackWalker.h"

namespace sorivanta {

struct TrackInstrument {
    int32_t program = 0;            // 0 to 127; 0 when the track sets none
    bool hasProgramChange = false;  // the track holds a program change
    bool isDrumKit = false;         // most of its sounding notes are on channel 10
    int32_t noteChannel = -1;       // channel index (0 to 15) of most of its notes; -1: no notes
    int32_t bank = 0;               // last bank select (controller 0) of that channel; 0 when none
};

// The instrument of a track from its events, one at a time: for a walk that reads the track for
// something else as well.
class TrackInstrumentScan {
  public:
    TrackInstrumentScan() { m_lastPrograms.fill(-1); }
    void see(const MidiEvent& event) {
        if (event.kind == EventKind::NoteOn && event.data2 != 0) {
            ++m_noteCounts[event.channel()];
        } else if (event.kind == EventKind::ControlChange && event.data1 == 0) {
            m_lastBanks[event.channel()] = event.data2 & 0x7F;
        } else if (event.kind == EventKind::ProgramChange) {
            m_lastProgram = event.data1 & 0x7F;
            m_lastPrograms[event.channel()] = m_lastProgram;
        }
    }
    TrackInstrument result() const;

  private:
    std::array<int64_t, 16> m_noteCounts{};
    std::array<int32_t, 16> m_lastPrograms;
    std::array<int32_t, 16> m_lastBanks{};
    int32_t m_lastProgram = -1;
};

// The instrument of the track whose data lies at entry in a loaded file's bytes. A track without
// notes gives the defaults (program 0, melodic).
TrackInstrument findTrackInstrument(MidiBytes bytes, const TrackEntry& entry);

// The same for track (1-based) of a whole Standard MIDI File, its chunks found as the load finds
// them; a track the file does not hold gives the defaults.
TrackInstrument findTrackInstrument(std::span<const uint8_t> file, int32_t track);

// The track a whole song is played from when nobody chose one: of the loaded file's tracks with
// notes, the one with the most whose notes are not mostly on channel 10, the lowest number on a
// tie; when every track with notes is drums, the one with the most notes. 0 when no track has notes.
int32_t leadTrackOf(const MidiState& state);

}  // namespace sorivanta
