#pragma once
// Lanes that follow the music: higher notes further right, the notes of a chord in their order
// across the lanes, a melody's steps to neighbouring lanes, a repeated note on its lane. Leaps are
// anchored to the phrase's pitch range and a figure that comes back takes its lanes again, so a
// melody neither piles up on an edge key nor drifts across the lanes. On a layout with a turntable
// at its left the turntable takes bass hits: on a beat, and not within two beats of its last one, the
// lowest note of a chord that lies a fourth or more under the chord's next note, or a single note
// an octave or more under the melody's last one; otherwise only a note the keys cannot take.

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "chart/KeyLayout.h"

namespace sorivanta {

class ContourPlacement {
  public:
    // lowestPitch and highestPitch span the track: a phrase after a rest starts where its first
    // note lies in that span.
    ContourPlacement(const KeyLayout& layout, int32_t lowestPitch, int32_t highestPitch);

    // The lanes (0-based, left to right) of the notes that start at one slot, given in rising
    // pitch; -1 for a note no lane can take. canUse(note, lane) says whether a lane is free for a
    // note there. Lanes rise with the pitch; groups must come in the order of their slots.
    std::vector<int32_t> place(int64_t slot, const std::vector<int32_t>& pitches,
                               const std::function<bool(size_t, int32_t)>& canUse);

  private:
    struct Placed {
        int32_t pitch;
        int32_t lane;
    };

    int32_t absoluteLane(int32_t pitch) const;
    int32_t anchoredLane(int32_t pitch) const;
    int32_t melodyLane(int32_t pitch) const;
    bool isScratchHit(int64_t slot, const std::vector<int32_t>& pitches,
                      const std::function<bool(size_t, int32_t)>& canUse) const;

    const KeyLayout& m_layout;
    int32_t m_lowestPitch;
    int32_t m_highestPitch;
    int32_t m_firstKey = 0;  // the key lanes (not turntables) run from m_firstKey to m_lastKey
    int32_t m_lastKey = 0;
    bool m_hasPrevious = false;
    int64_t m_previousSlot = 0;
    int32_t m_previousPitch = 0;  // highest placed note of the previous group, and its lane
    int32_t m_previousLane = 0;
    std::deque<Placed> m_recent;  // the phrase's latest top notes, newest last
    int64_t m_lastScratchSlot = -1;  // the latest bass hit on the turntable; -1: none yet
};

}  // namespace sorivanta
