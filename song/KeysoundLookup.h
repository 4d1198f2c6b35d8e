#pragma once
// Finds a conversion's keysound by instrument, pitch, length in 192nds and velocity (the sound
// its file holds) in constant time. The table holds each combination once, so the hit is the
// entry a first-match scan from entry 1 would find.

#include <cstdint>
#include <vector>

#include "song/MIDIREAD.h"

namespace sorivanta {

// One number per instrument: program, bank and the drum kit, each in its own bits.
inline uint32_t instrumentKey(const KeysoundInstrument& instrument) {
    return (static_cast<uint32_t>(instrument.program) & 0x7F) | ((static_cast<uint32_t>(instrument.bank) & 0x7F) << 7) |
           ((static_cast<uint32_t>(instrument.bankLsb) & 0x7F) << 14) | (instrument.isDrumKit ? 1u << 21 : 0u);
}

class KeysoundLookup {
  public:
    void clear() {
        m_slots.clear();
        m_count = 0;
    }
    void reserve(size_t count) {
        if (2 * count > m_slots.size()) rehash(capacityFor(count));
    }

    // 0-based table index of the entry with this combination, or -1.
    int32_t find(uint8_t pitch, int64_t length192, uint8_t velocity, uint32_t instrument = 0) const {
        if (m_slots.empty()) return -1;
        const Key wanted = key(pitch, length192, velocity, instrument);
        const size_t mask = m_slots.size() - 1;
        for (size_t at = hash(wanted) & mask;; at = (at + 1) & mask) {
            const Slot& slot = m_slots[at];
            if (slot.index < 0) return -1;
            if (slot.sound == wanted.sound && slot.instrument == wanted.instrument) return slot.index;
        }
    }
    // Keeps the first index added for a combination.
    void add(uint8_t pitch, int64_t length192, uint8_t velocity, int32_t index, uint32_t instrument = 0) {
        if (2 * (m_count + 1) > m_slots.size()) rehash(capacityFor(m_count + 1));
        const Key wanted = key(pitch, length192, velocity, instrument);
        if (insert(wanted, index)) ++m_count;
    }

  private:
    struct Key {
        uint64_t sound;
        uint32_t instrument;
        bool operator==(const Key&) const = default;
    };
    // Open addressing with linear probing, at most half full: a note's lookup is one or two
    // reads of one flat table instead of a hash node of its own. A slot is 16 bytes, four to a
    // cache line.
    struct Slot {
        uint64_t sound = 0;
        uint32_t instrument = 0;
        int32_t index = -1;  // -1: empty

        Key key() const { return {sound, instrument}; }
    };
    static size_t hash(const Key& k) {
        uint64_t x = k.sound ^ (uint64_t{k.instrument} * 0x9E3779B97F4A7C15ull);
        x ^= x >> 31;
        x *= 0xBF58476D1CE4E5B9ull;
        x ^= x >> 29;
        return static_cast<size_t>(x);
    }
    static size_t capacityFor(size_t count) {
        size_t capacity = 16;
        while (capacity < 2 * count) capacity *= 2;
        return capacity;
    }
    // False when the combination is there already.
    bool insert(const Key& wanted, int32_t index) {
        const size_t mask = m_slots.size() - 1;
        for (size_t at = hash(wanted) & mask;; at = (at + 1) & mask) {
            Slot& slot = m_slots[at];
            if (slot.index < 0) {
                slot = {wanted.sound, wanted.instrument, index};
                return true;
            }
            if (slot.key() == wanted) return false;
        }
    }
    void rehash(size_t capacity) {
        std::vector<Slot> old = std::move(m_slots);
        m_slots.assign(capacity, Slot{});
        for (const Slot& slot : old) {
            if (slot.index >= 0) insert(slot.key(), slot.index);
        }
    }
    // A length of at most 2^31 ticks in a measure of at least 4 ticks needs 37 bits.
    static Key key(uint8_t pitch, int64_t length192, uint8_t velocity, uint32_t instrument) {
        return {(static_cast<uint64_t>(length192) << 16) | (uint64_t{pitch} << 8) | velocity, instrument};
    }

    std::vector<Slot> m_slots;  // a power of two long, or empty
    size_t m_count = 0;
};

}  // namespace sorivanta
