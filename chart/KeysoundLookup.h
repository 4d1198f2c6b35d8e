#pragma once
// Finds a conversion's keysound by pitch, length and velocity in constant time. The table holds
// each combination once, so the hit is the entry a first-match scan from entry 1 would find.

#include <cstdint>
#include <unordered_map>

namespace sorivanta {

class KeysoundLookup {
  public:
    void clear() { m_indexByKey.clear(); }
    void reserve(size_t count) { m_indexByKey.reserve(count); }

    // 0-based table index of the entry with this combination, or -1.
    int32_t find(uint8_t pitch, int32_t lengthTicks, uint8_t velocity) const {
        const auto found = m_indexByKey.find(key(pitch, lengthTicks, velocity));
        return found == m_indexByKey.end() ? -1 : found->second;
    }
    void add(uint8_t pitch, int32_t lengthTicks, uint8_t velocity, int32_t index) {
        m_indexByKey.emplace(key(pitch, lengthTicks, velocity), index);
    }

  private:
    static uint64_t key(uint8_t pitch, int32_t lengthTicks, uint8_t velocity) {
        return (uint64_t{pitch} << 40) | (uint64_t{velocity} << 32) | static_cast<uint32_t>(lengthTicks);
    }

    std::unordered_map<uint64_t, int32_t> m_indexByKey;
};

}  // namespace sorivanta
