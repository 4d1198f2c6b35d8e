#pragma once
// The clock of a MIDI file: its tempo changes sorted by tick, with the seconds at each change,
// built once and asked by binary search. The conversion, the ladder, the performance reader and
// the renderers all read time through it.

#include <cstdint>
#include <vector>

#include "midi/MidiState.h"

namespace sorivanta {

inline constexpr double kDefaultTempoMicros = 500000.0;  // 120 beats per minute before any change

class TempoMap {
  public:
    // Zero-tempo policy, "passed over": a tempo of 0 or less names no beats per minute and would
    // stop the clock, so the tempo in force before it stays in force. hasZeroTempo() says that
    // the file held one, for a reader that must refuse such a file instead.
    static bool isPassedOver(const TempoEntry& change) { return !(change.tempo > 0); }

    TempoMap() = default;
    // The changes in any order (the load's order: track by track); of several at one tick the
    // last in the list is in force. Ticks below 0 (wrapped in a malformed track) count as 0.
    TempoMap(const std::vector<TempoEntry>& changes, int32_t ticksPerQuarter);

    double secondsAtTick(double tick) const;
    // The tempo in force at a tick, microseconds per quarter note.
    double microsAtTick(double tick) const;
    bool hasZeroTempo() const { return m_hasZeroTempo; }

  private:
    struct Step {
        int64_t tick;
        double seconds;  // at tick
        double micros;   // from tick on
    };
    const Step& stepAt(double tick) const;

    double m_ticksPerQuarter = 1;
    std::vector<Step> m_steps{{0, 0, kDefaultTempoMicros}};
    bool m_hasZeroTempo = false;
};

}  // namespace sorivanta
