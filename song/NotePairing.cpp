#include "song/NotePairing.h"

#include <algorithm>

namespace sorivanta {

void NotePairing::noteOn(int32_t tick, uint8_t channel, uint8_t pitch, uint8_t velocity, int32_t position) {
    reach(tick);
    if (velocity == 0) {
        end(tick, channel, pitch);
        return;
    }
    Sounding& sounding = m_sounding[channel & 0x0F][pitch & 0x7F];
    if (sounding.isSounding) end(tick, channel, pitch);
    sounding = {tick, position, ++m_noteOns, velocity, true};
}

void NotePairing::noteOff(int32_t tick, uint8_t channel, uint8_t pitch) {
    reach(tick);
    end(tick, channel, pitch);
}

void NotePairing::endTrack(int32_t tick) {
    reach(tick);
    std::vector<Ended> still;
    for (size_t channel = 0; channel < m_sounding.size(); ++channel) {
        for (size_t pitch = 0; pitch < m_sounding[channel].size(); ++pitch) {
            const Sounding& sounding = m_sounding[channel][pitch];
            if (!sounding.isSounding) continue;
            still.push_back({{sounding.startTick, tick, static_cast<uint8_t>(channel),
                              static_cast<uint8_t>(pitch), sounding.velocity},
                             sounding.order});
        }
    }
    std::sort(still.begin(), still.end(), [](const Ended& a, const Ended& b) { return a.order < b.order; });
    for (const Ended& ended : still) end(tick, ended.note.channel, ended.note.pitch);
    decideTick();
}

void NotePairing::clear() {
    m_sounding = {};
    m_tick = 0;
    m_noteOns = 0;
    m_endedAtTick.clear();
    m_decided.clear();
}

bool NotePairing::isSounding(uint8_t pitch) const {
    return std::any_of(m_sounding.begin(), m_sounding.end(),
                       [pitch](const auto& channel) { return channel[pitch & 0x7F].isSounding; });
}

void NotePairing::reach(int32_t tick) {
    if (tick == m_tick) return;
    decideTick();
    m_tick = tick;
}

void NotePairing::end(int32_t tick, uint8_t channel, uint8_t pitch) {
    Sounding& sounding = m_sounding[channel & 0x0F][pitch & 0x7F];
    if (!sounding.isSounding) return;
    sounding.isSounding = false;
    m_endedAtTick.push_back({{sounding.startTick, tick, static_cast<uint8_t>(channel & 0x0F),
                              static_cast<uint8_t>(pitch & 0x7F), sounding.velocity, sounding.startPosition},
                             sounding.order});
}

void NotePairing::decideTick() {
    if (m_endedAtTick.empty()) return;
    for (const Ended& ended : m_endedAtTick) {
        if (ended.note.startTick == ended.note.endTick)
            m_lastZeroLength[ended.note.pitch] =
                std::max(m_lastZeroLength[ended.note.pitch], ended.order + 1);
    }
    for (const Ended& ended : m_endedAtTick) {
        const PairedNote& note = ended.note;
        if (note.startTick == note.endTick) {
            // A note of the pitch that starts here and sounds on, or a later zero-length one,
            // stands for this one.
            const bool hasLongerTwin =
                std::any_of(m_sounding.begin(), m_sounding.end(), [&](const auto& channel) {
                    const Sounding& other = channel[note.pitch];
                    return other.isSounding && other.startTick == note.startTick;
                });
            if (hasLongerTwin || m_lastZeroLength[note.pitch] != ended.order + 1) continue;
        }
        m_decided.push_back(note);
    }
    for (const Ended& ended : m_endedAtTick) m_lastZeroLength[ended.note.pitch] = 0;
    m_endedAtTick.clear();
}

}  // namespace sorivanta
