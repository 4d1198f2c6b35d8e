#include "midi/TempoMap.h"

#include <algorithm>

namespace sorivanta {

TempoMap::TempoMap(const std::vector<TempoEntry>& changes, int32_t ticksPerQuarter)
    : m_ticksPerQuarter(ticksPerQuarter > 0 ? ticksPerQuarter : 1) {
    std::vector<TempoEntry> sorted = changes;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const TempoEntry& a, const TempoEntry& b) { return a.tick < b.tick; });
    m_steps.reserve(sorted.size() + 1);
    for (const TempoEntry& change : sorted) {
        if (isPassedOver(change)) {
            m_hasZeroTempo = true;
            continue;
        }
        const Step& last = m_steps.back();
        const int64_t tick = std::max<int64_t>(change.tick, 0);
        const double seconds =
            last.seconds + static_cast<double>(tick - last.tick) * last.micros / 1e6 / m_ticksPerQuarter;
        // A later change at the same tick replaces the earlier one: it is the one in force.
        if (tick == last.tick) {
            m_steps.back().micros = change.tempo;
        } else {
            m_steps.push_back({tick, seconds, change.tempo});
        }
    }
}

const TempoMap::Step& TempoMap::stepAt(double tick) const {
    const auto after = std::upper_bound(m_steps.begin(), m_steps.end(), tick, [](double t, const Step& step) {
        return t < static_cast<double>(step.tick);
    });
    return after == m_steps.begin() ? m_steps.front() : *std::prev(after);
}

double TempoMap::secondsAtTick(double tick) const {
    const Step& step = stepAt(tick);
    return step.seconds + (tick - static_cast<double>(step.tick)) * step.micros / 1e6 / m_ticksPerQuarter;
}

double TempoMap::microsAtTick(double tick) const {
    return stepAt(tick).micros;
}

}  // namespace sorivanta
