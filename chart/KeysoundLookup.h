#pragma once
// Finds a conversion's keysound by pitch, length in 192nds and velocity (what its file name
// says) in constant time. The table holds each combination once, so the hit is the entry a
// first-match scan from entry 1 would find.

#include <cstdint>
#include <unordered_map>

namespace sorivanta {

class KeysoundLookup {
  public:
    void clear() { m_indexByKey.clear(); }
    void reserve(size_t count) { m_indexByKey.reserve(count); }

    // 0-based table index of the entry with this combination, or -1.
    int32_t find(uint8_t pitch, int64_t length192, uint8_t velocity) const {
        const auto found = m_indexByKey.find(key(pitch, length192, velocity));
        return found == m_indexByKey.end() ? -1 : found->second;
    }
    void add(uint8_t pitch, int64_t length192, uint8_t velocity, int32_t index) {
        m_indexByKey.emplace(key(pitch, length192, velocity), index);
    }

  private:
    // A length of at most 2^31 ticks in a measure of at least 4 ticks needs 37 bits.
    static uint64_t key(uint8_t pitch, int64_t length192, uint8_t velocity) {
        return (static_cast<uint64_t>(length192) << 16) | (uint64_t{pitch} << 8) | velocity;
    }

    std::unordered_map<uint64_t, int32_t> m_indexByKey;
};

}  // namespace sorivanta
