#pragma once
// A MIDI file's bytes addressed by 1-based position. A read past the end yields 0; the readers
// notice it by the position and end their walk there.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace sorivanta {

class MidiBytes {
  public:
    MidiBytes() = default;
    explicit MidiBytes(std::span<const uint8_t> bytes) : m_bytes(bytes) {}

    uint8_t at(int64_t pos) const {
        return static_cast<uint64_t>(pos - 1) < m_bytes.size() ? m_bytes[static_cast<size_t>(pos - 1)] : 0;
    }
    // The byte at pos (1 to size) itself, for a reader that checked the bounds of a whole run.
    const uint8_t* pointerAt(int32_t pos) const { return m_bytes.data() + (pos - 1); }
    int32_t size() const { return static_cast<int32_t>(m_bytes.size()); }
    // True when every byte before pos was there to read.
    bool isWithin(int64_t pos) const { return pos <= static_cast<int64_t>(m_bytes.size()) + 1; }
    // pos + count, held just past the end so positions never overflow.
    int32_t advance(int32_t pos, int64_t count) const {
        const int64_t limit = static_cast<int64_t>(m_bytes.size()) + 2;
        const int64_t next = static_cast<int64_t>(pos) + count;
        return static_cast<int32_t>(next < limit ? next : limit);
    }
    std::span<const uint8_t> span() const { return m_bytes; }

  private:
    std::span<const uint8_t> m_bytes;
};

// The bytes of one loaded file, shared by the state and the readers that outlive a reload.
using MidiFileData = std::shared_ptr<const std::vector<uint8_t>>;

// Largest file the readers take: positions stay 32-bit with room to spare.
inline constexpr int64_t kMaxMidiFileBytes = int64_t{1} << 30;

}  // namespace sorivanta
