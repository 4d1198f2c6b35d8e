#include "render/StereoWavWriter.h"

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "render/KeysoundRenderer.h"

namespace sorivanta {

namespace {

// The RIFF sizes are 32 bits: about 6.7 hours of 16-bit stereo at most.
constexpr int64_t kLargestDataBytes = int64_t{0xFFFFFFFF} - 36;

std::string header(uint32_t dataBytes) {
    std::string bytes(kWavHeaderBytes, '\0');
    writeStereoWavHeader(bytes.data(), WavSamples::Pcm16, dataBytes);
    return bytes;
}

std::string systemReason() {
    return describeError(std::error_code(errno ? errno : EIO, std::generic_category()));
}

}  // namespace

void writeStereoWavHeader(char* out, WavSamples samples, uint32_t dataBytes) {
    auto put = [&out](uint32_t value, int count) {
        for (int i = 0; i < count; ++i) *out++ = static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    auto text = [&out](const char* four) {
        for (int i = 0; i < 4; ++i) *out++ = four[i];
    };
    const bool isFloat = samples == WavSamples::Float32;
    const uint32_t frameBytes = isFloat ? 8 : 4;
    text("RIFF");
    put(36 + dataBytes, 4);
    text("WAVE");
    text("fmt ");
    put(16, 4);
    put(isFloat ? 3 : 1, 2);  // IEEE float or PCM
    put(2, 2);
    put(kRenderSampleRate, 4);
    put(kRenderSampleRate * frameBytes, 4);
    put(frameBytes, 2);
    put(isFloat ? 32 : 16, 2);
    text("data");
    put(dataBytes, 4);
}

bool StereoWavWriter::open(const std::filesystem::path& path, std::string& message) {
    m_path = path;
    std::error_code error;
    if (!mayReplaceByRename(path, error)) {
        message = "无法写入 " + pathToUtf8(path) + "：" + describeError(error);
        return false;
    }
    m_temp = temporaryPathFor(path);
    m_guard.watch(m_temp);
    errno = 0;
    m_out.open(m_temp, std::ios::binary | std::ios::trunc);
    const std::string head = header(0);
    if (m_out) m_out.write(head.data(), static_cast<std::streamsize>(head.size()));
    if (!m_out) {
        message = "无法写入 " + pathToUtf8(path) + "：" + systemReason();
        return false;
    }
    return true;
}

bool StereoWavWriter::write(const float* stereo, size_t frames, std::string& message) {
    if ((m_frames + static_cast<int64_t>(frames)) * 4 > kLargestDataBytes) {
        message = "无法写入 " + pathToUtf8(m_path) + "：声音太长，超出了 WAV 文件能容纳的大小";
        return false;
    }
    m_bytes.resize(frames * 4);
    for (size_t i = 0; i < frames * 2; ++i) {
        const long value = std::lround(std::clamp(static_cast<double>(stereo[i]), -1.0, 1.0) * 32767.0);
        const auto sample = static_cast<uint16_t>(static_cast<int16_t>(value));
        m_bytes[i * 2] = static_cast<char>(sample & 0xFF);
        m_bytes[i * 2 + 1] = static_cast<char>(sample >> 8);
    }
    errno = 0;
    m_out.write(m_bytes.data(), static_cast<std::streamsize>(m_bytes.size()));
    if (!m_out) {
        message = "无法写入 " + pathToUtf8(m_path) + "：" + systemReason();
        return false;
    }
    m_frames += static_cast<int64_t>(frames);
    return true;
}

bool StereoWavWriter::finish(std::string& message) {
    const std::string head = header(static_cast<uint32_t>(m_frames * 4));
    errno = 0;
    m_out.seekp(0);
    m_out.write(head.data(), static_cast<std::streamsize>(head.size()));
    m_out.close();
    if (m_out.fail()) {
        message = "无法写入 " + pathToUtf8(m_path) + "：" + systemReason();
        return false;
    }
    std::error_code error;
    if (!placeFile(m_temp, m_path, error)) {
        message = "无法写入 " + pathToUtf8(m_path) + "：" + describeError(error);
        return false;
    }
    m_guard.letGo();
    return true;
}

}  // namespace sorivanta
