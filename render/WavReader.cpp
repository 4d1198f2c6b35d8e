#include "render/WavReader.h"

#include <array>
#include <cstring>

#include "midi/FileIo.h"

namespace sorivanta {

namespace {

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatFloat = 3;
constexpr uint16_t kFormatExtensible = 0xFFFE;

uint32_t little32(const uint8_t* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
uint16_t little16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

float sampleAt(const uint8_t* p, const WavInfo& info) {
    switch (info.bitsPerSample) {
        case 8:
            return (static_cast<float>(p[0]) - 128.0f) / 128.0f;
        case 16:
            return static_cast<float>(static_cast<int16_t>(little16(p))) / 32768.0f;
        case 24: {
            const int32_t value =
                static_cast<int32_t>(little32(std::array<uint8_t, 4>{0, p[0], p[1], p[2]}.data()));
            return static_cast<float>(value / 256) / 8388608.0f;
        }
        default: {
            const uint32_t bits = little32(p);
            if (info.isFloat) {
                float value = 0;
                std::memcpy(&value, &bits, sizeof value);
                return value;
            }
            return static_cast<float>(static_cast<double>(static_cast<int32_t>(bits)) / 2147483648.0);
        }
    }
}

}  // namespace

bool WavFrameReader::open(const std::filesystem::path& path, std::string& message) {
    const std::string name = pathToUtf8(path);
    m_in.open(path, std::ios::binary);
    if (!m_in) {
        message = "无法打开文件 " + name;
        return false;
    }
    std::error_code error;
    const auto fileBytes = static_cast<int64_t>(std::filesystem::file_size(path, error));
    if (error) {
        message = "无法打开文件 " + name + "：" + describeError(error);
        return false;
    }

    std::array<uint8_t, 12> riff{};
    if (!m_in.read(reinterpret_cast<char*>(riff.data()), riff.size()) ||
        std::memcmp(riff.data(), "RIFF", 4) != 0 || std::memcmp(riff.data() + 8, "WAVE", 4) != 0) {
        message = name + " 不是 WAV 文件";
        return false;
    }
    bool hasFormat = false;
    int64_t pos = 12;
    while (pos + 8 <= fileBytes) {
        std::array<uint8_t, 8> header{};
        m_in.seekg(pos);
        if (!m_in.read(reinterpret_cast<char*>(header.data()), header.size())) break;
        const int64_t size = little32(header.data() + 4);
        if (std::memcmp(header.data(), "fmt ", 4) == 0 && size >= 16) {
            std::array<uint8_t, 40> format{};
            m_in.read(reinterpret_cast<char*>(format.data()), size < 40 ? size : 40);
            uint16_t tag = little16(format.data());
            if (tag == kFormatExtensible && size >= 26)
                tag = little16(format.data() + 24);  // sub-format GUID
            m_info.channels = little16(format.data() + 2);
            m_info.sampleRate = static_cast<int32_t>(little32(format.data() + 4));
            m_info.blockAlignBytes = little16(format.data() + 12);
            m_info.bitsPerSample = little16(format.data() + 14);
            m_info.isFloat = tag == kFormatFloat;
            const int32_t bits = m_info.bitsPerSample;
            const bool isKnown =
                (tag == kFormatPcm && (bits == 8 || bits == 16 || bits == 24 || bits == 32)) ||
                (tag == kFormatFloat && bits == 32);
            if (!isKnown || m_info.channels < 1 || m_info.sampleRate < 1 ||
                m_info.blockAlignBytes != m_info.channels * bits / 8) {
                message = name + " 的声音格式无法读取（只支持 8/16/24/32 位 PCM 和 32 位浮点）";
                return false;
            }
            hasFormat = true;
        } else if (std::memcmp(header.data(), "data", 4) == 0) {
            if (!hasFormat) break;
            m_info.dataOffsetBytes = pos + 8;
            m_info.dataBytes = std::min(size, fileBytes - m_info.dataOffsetBytes);
            m_framesLeft = m_info.frames();
            m_in.clear();
            m_in.seekg(m_info.dataOffsetBytes);
            return true;
        }
        pos += 8 + size + (size & 1);  // chunks are padded to an even length
    }
    message = name + (hasFormat ? " 中没有声音数据（data 块）" : " 中没有格式说明（fmt 块）");
    return false;
}

int64_t WavFrameReader::read(std::vector<float>& interleaved, int64_t maxFrames) {
    const int64_t frames = std::min(maxFrames, m_framesLeft);
    interleaved.clear();
    if (frames <= 0) return 0;
    m_buffer.resize(static_cast<size_t>(frames * m_info.blockAlignBytes));
    m_in.read(reinterpret_cast<char*>(m_buffer.data()), static_cast<std::streamsize>(m_buffer.size()));
    const int64_t got = static_cast<int64_t>(m_in.gcount()) / m_info.blockAlignBytes;
    m_framesLeft = got < frames ? 0 : m_framesLeft - got;
    const int32_t bytesPerSample = m_info.bitsPerSample / 8;
    interleaved.resize(static_cast<size_t>(got * m_info.channels));
    for (size_t i = 0; i < interleaved.size(); ++i)
        interleaved[i] = sampleAt(m_buffer.data() + i * bytesPerSample, m_info);
    return got;
}

bool readWavSamples(const std::filesystem::path& path, WavInfo& info, std::vector<float>& samples,
                    std::string& message) {
    WavFrameReader reader;
    if (!reader.open(path, message)) return false;
    info = reader.info();
    samples.clear();
    samples.reserve(static_cast<size_t>(info.frames() * info.channels));
    std::vector<float> block;
    while (reader.read(block, 65536) > 0) samples.insert(samples.end(), block.begin(), block.end());
    return true;
}

}  // namespace sorivanta
