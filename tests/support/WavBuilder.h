#pragma once
// Builds RIFF/WAVE bytes in tests: chunks in the order given, so every fixture shows its layout.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace sorivanta::test {

using WavBytes = std::vector<uint8_t>;

inline void appendLe(WavBytes& out, uint64_t value, int count) {
    for (int i = 0; i < count; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

inline uint32_t readLe32(const WavBytes& bytes, size_t offset) {
    return static_cast<uint32_t>(bytes.at(offset)) | (static_cast<uint32_t>(bytes.at(offset + 1)) << 8) |
           (static_cast<uint32_t>(bytes.at(offset + 2)) << 16) |
           (static_cast<uint32_t>(bytes.at(offset + 3)) << 24);
}

// The numbers of a "fmt " chunk. Tag 1 PCM, 3 float; isExtensible wraps the tag as the sub-format.
struct WavFixtureFormat {
    uint16_t tag = 1;
    uint16_t channels = 2;
    uint32_t sampleRate = 44100;
    uint16_t bits = 16;
    bool isExtensible = false;

    uint16_t frameBytes() const { return static_cast<uint16_t>(channels * ((bits + 7) / 8)); }
    uint32_t bytesPerSecond() const { return sampleRate * frameBytes(); }
};

inline WavBytes formatChunkContent(const WavFixtureFormat& format) {
    WavBytes out;
    appendLe(out, format.isExtensible ? 0xFFFE : format.tag, 2);
    appendLe(out, format.channels, 2);
    appendLe(out, format.sampleRate, 4);
    appendLe(out, format.bytesPerSecond(), 4);
    appendLe(out, format.frameBytes(), 2);
    appendLe(out, format.bits, 2);
    if (format.isExtensible) {
        appendLe(out, 22, 2);           // cbSize
        appendLe(out, format.bits, 2);  // valid bits
        appendLe(out, 0x3, 4);          // channel mask: front left and right
        appendLe(out, format.tag, 2);
        const uint8_t guidTail[] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                    0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        out.insert(out.end(), std::begin(guidTail), std::end(guidTail));
    }
    return out;
}

// One sample at a fraction of full scale (-1 to 1) in the format's encoding, little-endian.
inline WavBytes encodeSample(const WavFixtureFormat& format, double fraction) {
    WavBytes out;
    if (format.tag == 3) {
        const float value = static_cast<float>(fraction);
        uint32_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        appendLe(out, bits, 4);
        return out;
    }
    const int bytes = (format.bits + 7) / 8;
    const int64_t fullScale = int64_t{1} << (8 * bytes - 1);
    auto value = static_cast<int64_t>(std::lround(fraction * static_cast<double>(fullScale)));
    if (value > fullScale - 1) value = fullScale - 1;
    if (bytes == 1) value += 128;  // 8-bit samples are unsigned
    appendLe(out, static_cast<uint64_t>(value), bytes);
    return out;
}

// Frames whose every channel holds the same sample.
inline WavBytes frames(const WavFixtureFormat& format, size_t count, double fraction) {
    const WavBytes sample = encodeSample(format, fraction);
    WavBytes out;
    for (size_t i = 0; i < count * format.channels; ++i) out.insert(out.end(), sample.begin(), sample.end());
    return out;
}

// Bytes whose values change with their position, so a copy from the wrong place shows.
inline WavBytes patternBytes(size_t count, uint32_t seed = 1) {
    WavBytes out(count);
    for (size_t i = 0; i < count; ++i)
        out[i] = static_cast<uint8_t>((i * 131 + (i >> 8) * 7 + seed * 29) | 1);
    return out;
}

class WavBuilder {
  public:
    WavBuilder& chunk(const std::string& id, const WavBytes& content,
                      std::optional<uint32_t> declaredSize = {}) {
        m_body.insert(m_body.end(), id.begin(), id.end());
        appendLe(m_body, declaredSize.value_or(static_cast<uint32_t>(content.size())), 4);
        m_body.insert(m_body.end(), content.begin(), content.end());
        if (content.size() % 2 != 0 && !declaredSize) m_body.push_back(0);
        return *this;
    }
    WavBuilder& fmt(const WavFixtureFormat& format) { return chunk("fmt ", formatChunkContent(format)); }
    // The data chunk; declaredSize overrides the size field (0 or 0xFFFFFFFF as streaming
    // renderers leave it); no pad byte is added.
    WavBuilder& data(const WavBytes& sound, std::optional<uint32_t> declaredSize = {}) {
        m_body.insert(m_body.end(), {'d', 'a', 't', 'a'});
        appendLe(m_body, declaredSize.value_or(static_cast<uint32_t>(sound.size())), 4);
        m_body.insert(m_body.end(), sound.begin(), sound.end());
        return *this;
    }
    WavBytes bytes() const {
        WavBytes out{'R', 'I', 'F', 'F'};
        appendLe(out, m_body.size() + 4, 4);
        out.insert(out.end(), {'W', 'A', 'V', 'E'});
        out.insert(out.end(), m_body.begin(), m_body.end());
        return out;
    }

  private:
    WavBytes m_body;
};

// The same chunks under an RF64 header: "RF64", a size of 0xFFFFFFFF, "WAVE", then a "ds64"
// chunk with the 64-bit RIFF size, the given data size, no frame count and no table. The data
// chunk's own size is written as the builder was given it (0xFFFFFFFF sends a reader to ds64).
inline WavBytes rf64Bytes(const WavBuilder& builder, uint64_t dataBytes) {
    const WavBytes riff = builder.bytes();
    WavBytes out{'R', 'F', '6', '4', 0xFF, 0xFF, 0xFF, 0xFF, 'W', 'A', 'V', 'E', 'd', 's', '6', '4'};
    appendLe(out, 28, 4);
    appendLe(out, riff.size() - 8 + 36, 8);
    appendLe(out, dataBytes, 8);
    appendLe(out, 0, 8);
    appendLe(out, 0, 4);
    out.insert(out.end(), riff.begin() + 12, riff.end());
    return out;
}

// Wave64: chunk ids are GUIDs (four characters, then a fixed tail), sizes are 64-bit and count
// the 24-byte chunk header, chunks start on multiples of 8.
inline WavBytes wave64Guid(const std::string& id) {
    static const uint8_t kTail[] = {0xF3, 0xAC, 0xD3, 0x11, 0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};
    static const uint8_t kRiffTail[] = {0x2E, 0x91, 0xCF, 0x11, 0xA5, 0xD6,
                                        0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};
    WavBytes out(id.begin(), id.end());
    if (id == "riff") {
        out.insert(out.end(), std::begin(kRiffTail), std::end(kRiffTail));
    } else {
        out.insert(out.end(), std::begin(kTail), std::end(kTail));
    }
    return out;
}

class Wave64Builder {
  public:
    Wave64Builder& chunk(const std::string& id, const WavBytes& content,
                         std::optional<uint64_t> declaredSize = {}) {
        const WavBytes guid = wave64Guid(id);
        m_body.insert(m_body.end(), guid.begin(), guid.end());
        appendLe(m_body, declaredSize.value_or(24 + content.size()), 8);
        m_body.insert(m_body.end(), content.begin(), content.end());
        while (m_body.size() % 8 != 0) m_body.push_back(0);
        return *this;
    }
    Wave64Builder& fmt(const WavFixtureFormat& format) { return chunk("fmt ", formatChunkContent(format)); }
    // The data chunk, last in the file, without padding.
    Wave64Builder& data(const WavBytes& sound, std::optional<uint64_t> declaredSize = {}) {
        const WavBytes guid = wave64Guid("data");
        m_body.insert(m_body.end(), guid.begin(), guid.end());
        appendLe(m_body, declaredSize.value_or(24 + sound.size()), 8);
        m_body.insert(m_body.end(), sound.begin(), sound.end());
        return *this;
    }
    WavBytes bytes() const {
        WavBytes out = wave64Guid("riff");
        appendLe(out, 40 + m_body.size(), 8);
        const WavBytes wave = wave64Guid("wave");
        out.insert(out.end(), wave.begin(), wave.end());
        out.insert(out.end(), m_body.begin(), m_body.end());
        return out;
    }

  private:
    WavBytes m_body;
};

// The usual 44-byte file: "fmt " then "data".
inline WavBytes canonicalWav(const WavFixtureFormat& format, const WavBytes& sound) {
    return WavBuilder().fmt(format).data(sound).bytes();
}

}  // namespace sorivanta::test
