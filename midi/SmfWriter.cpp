/*
 * Builds the whole file in one string that grows at its end. The constructor writes the header, so
 * the track count has to be known before the first track. beginTrack and endTrack then enclose the
 * events of one track, each written as a delta followed by its event. The end-of-track event is
 * the caller's to write before endTrack, which adds none.
 */
#include "midi/SmfWriter.h"

namespace sorivanta {

std::vector<uint8_t> EncodeVarLen(int32_t n) {
    int k = 1;
    while (k < 4 && n >= (int32_t{1} << (7 * k))) ++k;
    std::vector<uint8_t> bytes(static_cast<size_t>(k));
    // Fills from the low group up: 200 needs two bytes, 72 becomes C8, the 1 above it 81, and
    // clearing the last top bit gives 81 48.
    for (int j = k; j >= 1; --j) {
        bytes[static_cast<size_t>(j - 1)] = static_cast<uint8_t>((n % 128) | 0x80);
        n = (n - n % 128) / 128;
    }
    bytes[static_cast<size_t>(k - 1)] &= 0x7F;
    return bytes;
}

std::array<uint8_t, 4> ToBytes4(int32_t n) {
    std::array<uint8_t, 4> bytes{};
    for (int i = 1; i <= 4; ++i) {
        const int32_t byte = n % 256;
        bytes[static_cast<size_t>(4 - i)] = static_cast<uint8_t>(byte);
        // The bytes above stay zero: 1000 gives E8, then 03, so 00 00 03 E8.
        if (n == byte) break;
        n = (n - byte) / 256;
    }
    return bytes;
}

SmfWriter::SmfWriter(uint16_t format, uint16_t trackCount, uint16_t division) {
    m_bytes = {'M', 'T', 'h', 'd', 0, 0, 0, 6};
    for (const uint16_t value : {format, trackCount, division}) {
        put(static_cast<uint8_t>(value >> 8));
        put(static_cast<uint8_t>(value));
    }
}

void SmfWriter::beginTrack() {
    m_bytes.append("MTrk");
    m_trackLengthAt = m_bytes.size();
    m_bytes.append(4, '\0');
}

void SmfWriter::endTrack() {
    // The 4 leaves out the length field itself, which beginTrack filled with zeros.
    const auto length = ToBytes4(static_cast<int32_t>(m_bytes.size() - m_trackLengthAt - 4));
    for (size_t i = 0; i < 4; ++i) m_bytes[m_trackLengthAt + i] = static_cast<char>(length[i]);
}

void SmfWriter::delta(int32_t ticks) {
    const std::vector<uint8_t> groups = EncodeVarLen(ticks);
    // 16256 encodes as FF 00 and goes out as 80 FF 00.
    if (groups.front() == 0xFF) put(0x80);
    for (const uint8_t b : groups) put(b);
}

void SmfWriter::channelEvent(uint8_t status, uint8_t data1, uint8_t data2) {
    put(status);
    put(data1);
    put(data2);
}

void SmfWriter::channelEvent(uint8_t status, uint8_t data1) {
    put(status);
    put(data1);
}

// Relies on the status written last; after a meta event TrackWalker would carry FF over instead.
void SmfWriter::runningData(uint8_t data1, uint8_t data2) {
    put(data1);
    put(data2);
}

void SmfWriter::meta(uint8_t type, std::span<const uint8_t> data) {
    put(0xFF);
    put(type);
    for (const uint8_t b : EncodeVarLen(static_cast<int32_t>(data.size()))) put(b);
    raw(data);
}

void SmfWriter::raw(std::span<const uint8_t> bytes) {
    m_bytes.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace sorivanta
