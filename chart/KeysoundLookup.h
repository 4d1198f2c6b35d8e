#pragma once
// Finds a conversion's keysound by instrument, pitch, length in 192nds and velocity (the sound
// its file holds) in constant time. The table holds each combination once, so the hit is the
// entry a first-match scan from entry 1 would find.

#include <cstdint>
#include <functional>
#include <unordered_map>

#include "chart/MIDIREAD.h"

namespace sorivanta {

// One number per instrument: program, bank and the drum kit, each in its own bits.
inline uint32_t instrumentKey(const KeysoundInstrument& instrument) {
    return (static_cast<uint32_t>(instrument.program) & 0x7F) |
           ((static_cast<uint32_t>(instrument.bank) & 0x3FFF) << 7) | (instrument.isDrumKit ? 1u << 21 : 0u);
}

class KeysoundLookup {
  public:
    void clear() { m_indexByKey.clear(); }
    void reserve(size_t count) { m_indexByKey.reserve(count); }

    // 0-based table index of the entry with this combination, or -1.
    int32_t find(uint8_t pitch, int64_t length192, uint8_t velocity, uint32_t instrument = 0) const {
        const auto found = m_indexByKey.find(key(pitch, length192, velocity, instrument));
        return found == m_indexByKey.end() ? -1 : found->second;
    }
    void add(uint8_t pitch, int64_t length192, uint8_t velocity, int32_t index, uint32_t instrument = 0) {
        m_indexByKey.emplace(key(pitch, length192, velocity, instrument), index);
    }

  private:
    struct Key {
        uint64_t sound;
        uint32_t instrument;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key& k) const {
            return std::hash<uint64_t>{}(k.sound ^ (uint64_t{k.instrument} * 0x9E3779B97F4A7C15ull));
        }
    };
    // A length of at most 2^31 ticks in a measure of at least 4 ticks needs 37 bits.
    static Key key(uint8_t pitch, int64_t length192, uint8_t velocity, uint32_t instrument) {
        return {(static_cast<uint64_t>(length192) << 16) | (uint64_t{pitch} << 8) | velocity, instrument};
    }

    std::unordered_map<Key, int32_t, KeyHash> m_indexByKey;
};

}  // namespace sorivanta
