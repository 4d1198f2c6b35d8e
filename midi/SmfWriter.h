#pragma once
// Writes a Standard MIDI File in memory: the header, one chunk per track with its length, and
// the events of each track with their delta times. K-Midi.mid, the render's re-timed copy and
// the demo song are all written with it.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace sorivanta {

// MIDI variable-length quantity of n (0 to 268435455), most significant group first.
std::vector<uint8_t> EncodeVarLen(int32_t n);

// n (0 or more) as four big-endian bytes.
std::array<uint8_t, 4> ToBytes4(int32_t n);

// Largest delta time the writer takes: a four-byte quantity whose first byte is not FF.
inline constexpr int32_t kMaxWrittenDelta = 127 * (1 << 21) - 1;

class SmfWriter {
  public:
    // Starts the file with its header.
    SmfWriter(uint16_t format, uint16_t trackCount, uint16_t division);

    // Opens a track chunk; its length is filled in by endTrack.
    void beginTrack();
    void endTrack();

    // A delta time of 0 to kMaxWrittenDelta ticks. A quantity whose first byte would be FF gets
    // a leading 80 hex byte, which adds nothing to its value, so no reader can take it for the
    // FF of a meta event.
    void delta(int32_t ticks);
    // A channel event: status and its data bytes (one for Cn and Dn, two for the others).
    void channelEvent(uint8_t status, uint8_t data1, uint8_t data2);
    void channelEvent(uint8_t status, uint8_t data1);
    // The data bytes of a channel event under running status.
    void runningData(uint8_t data1, uint8_t data2);
    // A meta event: type, the data's length as a variable-length quantity, the data.
    void meta(uint8_t type, std::span<const uint8_t> data);
    // Event bytes taken over as they are (an event copied from another file).
    void raw(std::span<const uint8_t> bytes);

    const std::string& bytes() const { return m_bytes; }
    std::string take() { return std::move(m_bytes); }

  private:
    void put(uint8_t b) { m_bytes.push_back(static_cast<char>(b)); }

    std::string m_bytes;
    size_t m_trackLengthAt = 0;  // where the open chunk's length goes
};

}  // namespace sorivanta
