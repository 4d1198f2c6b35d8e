#include "chart/ContourPlacement.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace sorivanta {

namespace {

// A rest longer than a measure starts the next phrase afresh.
constexpr int64_t kRestSlots = 192;
// Costs of a choice: per lane away from the wanted one, for a turntable, for a note left out.
constexpr int64_t kCostPerLane = 4;
constexpr int64_t kScratchCost = 13;
constexpr int64_t kLeftOutCost = 1000;
constexpr int64_t kUnusable = std::numeric_limits<int64_t>::max() / 4;
// The phrase's latest top notes that anchor a leap and let a figure come back to its lanes.
constexpr size_t kRecentNotes = 16;
// Scratch hits: on a beat, at most one every two beats, a chord's bass at least a fourth under the chord or
// a single note an octave or more under the melody's last note.
constexpr int64_t kBeatSlots = 48;
constexpr int64_t kScratchGapSlots = 96;
constexpr int32_t kBassUnderChord = 5;
constexpr int32_t kBassUnderMelody = 12;

// Lanes a melody moves for a step of this many semitones: one for a step, more for a leap.
int32_t lanesForInterval(int32_t semitones) {
    const int32_t size = std::abs(semitones);
    const int32_t lanes = size == 0 ? 0 : (size <= 2 ? 1 : (size <= 4 ? 2 : 3));
    return semitones < 0 ? -lanes : lanes;
}

}  // namespace

ContourPlacement::ContourPlacement(const KeyLayout& layout, int32_t lowestPitch, int32_t highestPitch)
    : m_layout(layout), m_lowestPitch(lowestPitch), m_highestPitch(highestPitch) {
    m_firstKey = 0;
    while (m_firstKey + 1 < layout.laneCount && layout.lanes[static_cast<size_t>(m_firstKey)].isScratch)
        ++m_firstKey;
    m_lastKey = layout.laneCount - 1;
    while (m_lastKey > m_firstKey && layout.lanes[static_cast<size_t>(m_lastKey)].isScratch) --m_lastKey;
}

int32_t ContourPlacement::absoluteLane(int32_t pitch) const {
    const int32_t keys = m_lastKey - m_firstKey + 1;
    if (m_highestPitch <= m_lowestPitch) return m_firstKey + (keys - 1) / 2;
    const double fraction = static_cast<double>(pitch - m_lowestPitch) / (m_highestPitch - m_lowestPitch);
    const auto lane = m_firstKey + static_cast<int32_t>(std::lround(fraction * (keys - 1)));
    return std::clamp(lane, m_firstKey, m_lastKey);
}

// Where the pitch lies in the range of the phrase's latest notes, spread over the keys. A range
// under two octaves (or two semitones a lane) is widened toward where the track has more room.
int32_t ContourPlacement::anchoredLane(int32_t pitch) const {
    int32_t low = pitch;
    int32_t high = pitch;
    for (const Placed& placed : m_recent) {
        low = std::min(low, placed.pitch);
        high = std::max(high, placed.pitch);
    }
    const int32_t keys = m_lastKey - m_firstKey + 1;
    const int32_t minimumSpan = std::max(24, 2 * (keys - 1));
    auto bottom = static_cast<double>(low);
    auto span = static_cast<double>(high - low);
    if (high - low < minimumSpan) {
        const double below = std::max(0, low - m_lowestPitch);
        const double above = std::max(0, m_highestPitch - high);
        const double share = below + above > 0 ? below / (below + above) : 0.5;
        bottom -= (minimumSpan - span) * share;
        span = minimumSpan;
    }
    const double fraction = (pitch - bottom) / span;
    const auto lane = m_firstKey + static_cast<int32_t>(std::lround(fraction * (keys - 1)));
    return std::clamp(lane, m_firstKey, m_lastKey);
}

// The lane of the phrase's next top note: a repeat stays, a step goes to the next lane its way,
// a leap toward where its pitch lies in the phrase; at an edge the melody holds the edge lane.
int32_t ContourPlacement::melodyLane(int32_t pitch) const {
    const int32_t interval = pitch - m_previousPitch;
    if (interval == 0) return m_previousLane;
    const int32_t direction = interval > 0 ? 1 : -1;
    if (m_previousLane == (direction > 0 ? m_lastKey : m_firstKey)) return m_previousLane;
    const int32_t nearest = m_previousLane + direction;
    const int32_t moved = lanesForInterval(interval);
    // A pitch the phrase has just played goes back to its lane when that lies the melody's way,
    // so a repeating figure keeps its lanes instead of drifting.
    for (auto it = m_recent.rbegin(); it != m_recent.rend(); ++it) {
        if (it->pitch != pitch) continue;
        const int32_t away = (it->lane - m_previousLane) * direction;
        if (away >= 1 && away <= std::max(2, 2 * std::abs(moved))) return it->lane;
        break;
    }
    if (std::abs(interval) <= 2) return nearest;
    // A leap moves at least one lane and at most twice its usual move.
    const int32_t farthest = std::clamp(m_previousLane + 2 * moved, m_firstKey, m_lastKey);
    const int32_t anchor = anchoredLane(pitch);
    return direction > 0 ? std::clamp(anchor, nearest, farthest) : std::clamp(anchor, farthest, nearest);
}

bool ContourPlacement::isScratchHit(int64_t slot, const std::vector<int32_t>& pitches,
                                    const std::function<bool(size_t, int32_t)>& canUse) const {
    if (!m_layout.lanes[0].isScratch || m_firstKey == 0 || slot % kBeatSlots != 0) return false;
    if (m_lastScratchSlot >= 0 && slot - m_lastScratchSlot < kScratchGapSlots) return false;
    const bool isChordBass = pitches.size() >= 2 && pitches[1] - pitches[0] >= kBassUnderChord;
    const bool isMelodyBass = pitches.size() == 1 && m_hasPrevious && slot - m_previousSlot <= kRestSlots &&
                              m_previousPitch - pitches[0] >= kBassUnderMelody;
    return (isChordBass || isMelodyBass) && canUse(0, 0);
}

std::vector<int32_t> ContourPlacement::place(int64_t slot, const std::vector<int32_t>& pitches,
                                             const std::function<bool(size_t, int32_t)>& canUse) {
    const size_t count = pitches.size();
    std::vector<int32_t> lanes(count, -1);
    if (count == 0) return lanes;
    const bool isHit = isScratchHit(slot, pitches, canUse);
    if (isHit && count == 1) {
        // The melody goes on from its last note: a bass hit is no step of it.
        m_lastScratchSlot = slot;
        lanes[0] = 0;
        return lanes;
    }

    // The top note carries the melody: it moves from the previous group's top by the interval.
    const int32_t top = pitches.back();
    int32_t direction = 0;
    int32_t wantedTop = 0;
    if (!m_hasPrevious || slot - m_previousSlot > kRestSlots) {
        m_recent.clear();
        wantedTop = absoluteLane(top);
    } else {
        direction = top > m_previousPitch ? 1 : (top < m_previousPitch ? -1 : 0);
        wantedTop = melodyLane(top);
    }
    // The chord's other notes on the lanes to its left, one each, moved right when they run out.
    std::vector<int64_t> wanted(count);
    const int64_t lowestWanted = static_cast<int64_t>(wantedTop) - static_cast<int64_t>(count - 1);
    const int64_t shift = lowestWanted < m_firstKey ? m_firstKey - lowestWanted : 0;
    for (size_t i = 0; i < count; ++i) wanted[i] = lowestWanted + shift + static_cast<int64_t>(i);

    const int32_t laneCount = m_layout.laneCount;
    auto cost = [&](size_t note, int32_t lane) -> int64_t {
        // The chord's bass takes the turntable, the rest of the chord the keys.
        if (isHit && note == 0) return lane == 0 ? 0 : kUnusable;
        if (!canUse(note, lane)) return kUnusable;
        const int64_t away = lane - wanted[note];
        int64_t value = kCostPerLane * (away < 0 ? -away : away);
        if (m_layout.lanes[static_cast<size_t>(lane)].isScratch) value += kScratchCost;
        // Between two lanes equally far, the one in the melody's direction (right when it holds).
        if ((direction >= 0 && away < 0) || (direction < 0 && away > 0)) value += 1;
        return value;
    };
    // best[i][m]: the least cost of notes i.. on lanes m.. in rising order, notes left out allowed.
    const auto width = static_cast<size_t>(laneCount + 1);
    std::vector<int64_t> best((count + 1) * width, 0);
    std::vector<int64_t> costs(count * static_cast<size_t>(laneCount));
    for (size_t i = 0; i < count; ++i) {
        for (int32_t lane = 0; lane < laneCount; ++lane)
            costs[i * static_cast<size_t>(laneCount) + static_cast<size_t>(lane)] = cost(i, lane);
    }
    auto at = [&](size_t i, int32_t lane) -> int64_t& { return best[i * width + static_cast<size_t>(lane)]; };
    for (size_t i = count; i-- > 0;) {
        for (int32_t from = laneCount; from >= 0; --from) {
            int64_t value = kLeftOutCost + at(i + 1, from);
            for (int32_t lane = from; lane < laneCount; ++lane) {
                const int64_t c = costs[i * static_cast<size_t>(laneCount) + static_cast<size_t>(lane)];
                if (c < kUnusable) value = std::min(value, c + at(i + 1, lane + 1));
            }
            at(i, from) = value;
        }
    }
    // Walk the best choice: the leftmost lane of least cost, a note left out only when cheaper.
    int32_t from = 0;
    for (size_t i = 0; i < count; ++i) {
        const int64_t target = at(i, from);
        for (int32_t lane = from; lane < laneCount; ++lane) {
            const int64_t c = costs[i * static_cast<size_t>(laneCount) + static_cast<size_t>(lane)];
            if (c < kUnusable && c + at(i + 1, lane + 1) == target) {
                lanes[i] = lane;
                from = lane + 1;
                break;
            }
        }
    }
    if (isHit && lanes[0] == 0) m_lastScratchSlot = slot;
    for (size_t i = count; i-- > 0;) {
        if (lanes[i] < 0) continue;
        m_hasPrevious = true;
        m_previousSlot = slot;
        m_previousPitch = pitches[i];
        m_previousLane = lanes[i];
        m_recent.push_back({pitches[i], lanes[i]});
        if (m_recent.size() > kRecentNotes) m_recent.pop_front();
        break;
    }
    return lanes;
}

}  // namespace sorivanta
