#include "keysound/WavFormat.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace sorivanta {

namespace {

constexpr uint16_t kFormatPcm = 0x0001;
constexpr uint16_t kFormatFloat = 0x0003;
constexpr uint16_t kFormatExtensible = 0xFFFE;

// The fixed tail of the KSDATAFORMAT_SUBTYPE GUIDs; the first two bytes carry the format tag.
constexpr std::array<uint8_t, 14> kSubFormatTail{0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

uint16_t le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

bool readAt(std::istream& in, int64_t offset, uint8_t* out, size_t count) {
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(count));
    return static_cast<size_t>(in.gcount()) == count;
}

// Fills the format fields of the layout from the "fmt " chunk's bytes.
WavProblem parseFormat(const uint8_t* fmt, uint32_t size, WavReadResult& result) {
    if (size < 16) return WavProblem::BadFormatChunk;
    WavLayout& layout = result.layout;
    result.formatTag = le16(fmt);
    uint16_t tag = result.formatTag;
    layout.channels = le16(fmt + 2);
    layout.sampleRate = le32(fmt + 4);
    layout.frameBytes = le16(fmt + 12);
    layout.containerBits = le16(fmt + 14);
    if (tag == kFormatExtensible) {
        // cbSize (22) and the sub-format GUID follow the common fields.
        if (size < 40 || le16(fmt + 16) < 22) return WavProblem::BadFormatChunk;
        if (std::memcmp(fmt + 26, kSubFormatTail.data(), kSubFormatTail.size()) != 0) {
            return WavProblem::UnsupportedFormat;
        }
        tag = le16(fmt + 24);
    }
    if (tag == kFormatPcm) {
        layout.encoding = SampleEncoding::Pcm;
    } else if (tag == kFormatFloat) {
        layout.encoding = SampleEncoding::Float;
    } else {
        return WavProblem::UnsupportedFormat;
    }
    if (layout.channels == 0 || layout.sampleRate == 0 || layout.frameBytes == 0 ||
        layout.containerBits == 0) {
        return WavProblem::BadFormatChunk;
    }
    // A frame must hold every channel's sample; otherwise frame boundaries mean nothing.
    const int64_t sampleBytes = (layout.containerBits + 7) / 8;
    if (layout.frameBytes < layout.channels * sampleBytes) return WavProblem::BadFormatChunk;
    layout.bytesPerSecond = static_cast<int64_t>(layout.sampleRate) * layout.frameBytes;
    return WavProblem::None;
}

}  // namespace

WavReadResult readWavLayout(std::istream& in, int64_t fileBytes) {
    WavReadResult result;
    std::array<uint8_t, 12> riff{};
    if (fileBytes < 12 || !readAt(in, 0, riff.data(), riff.size())) {
        result.problem = fileBytes < 12 ? WavProblem::NotRiffWave : WavProblem::ReadFailed;
        return result;
    }
    if (std::memcmp(riff.data(), "RIFF", 4) != 0 || std::memcmp(riff.data() + 8, "WAVE", 4) != 0) {
        result.problem = WavProblem::NotRiffWave;
        return result;
    }
    // The RIFF size is not trusted (streaming renderers leave it 0 or wrong): walk to the end
    // of the file.
    bool hasFormat = false;
    WavProblem formatProblem = WavProblem::None;
    int64_t offset = 12;
    while (offset + 8 <= fileBytes) {
        std::array<uint8_t, 8> head{};
        if (!readAt(in, offset, head.data(), head.size())) {
            result.problem = WavProblem::ReadFailed;
            return result;
        }
        const uint32_t size = le32(head.data() + 4);
        const int64_t contentOffset = offset + 8;
        if (std::memcmp(head.data(), "data", 4) == 0) {
            if (!hasFormat) {
                result.problem = WavProblem::NoFormatChunk;
            } else if (formatProblem != WavProblem::None) {
                result.problem = formatProblem;
            } else if (offset + 4 > kMaxWavHeaderBytes) {
                result.problem = WavProblem::HeaderTooLarge;
            } else {
                WavLayout& layout = result.layout;
                layout.dataTagOffset = offset;
                layout.dataStartOffset = contentOffset;
                const int64_t available = fileBytes - contentOffset;
                // 0 and 0xFFFFFFFF are what renderers that never went back to the header leave.
                const bool isOpenEnded = size == 0 || size == 0xFFFFFFFFu || size > available;
                layout.dataBytes = isOpenEnded ? available : static_cast<int64_t>(size);
            }
            return result;
        }
        if (contentOffset + size > fileBytes) break;  // a chunk cut short: nothing beyond it
        if (std::memcmp(head.data(), "fmt ", 4) == 0 && !hasFormat) {
            hasFormat = true;
            std::array<uint8_t, 40> fmt{};
            const uint32_t readBytes = size < fmt.size() ? size : static_cast<uint32_t>(fmt.size());
            if (!readAt(in, contentOffset, fmt.data(), readBytes)) {
                result.problem = WavProblem::ReadFailed;
                return result;
            }
            formatProblem = parseFormat(fmt.data(), size, result);
        } else if (std::memcmp(head.data(), "fact", 4) == 0 && size >= 4) {
            result.layout.factCountOffset = contentOffset;
        }
        offset = contentOffset + size + (size & 1u);  // chunks are padded to an even size
    }
    result.problem = WavProblem::NoDataChunk;
    return result;
}

std::string describeWavProblem(const WavReadResult& result) {
    switch (result.problem) {
        case WavProblem::None:
            return "";
        case WavProblem::NotRiffWave:
            return "不是 WAV 文件（开头没有 RIFF/WAVE 标记）";
        case WavProblem::NoFormatChunk:
            return "在音频数据之前没有格式块（fmt ），无法得知它的格式";
        case WavProblem::BadFormatChunk:
            return "格式块（fmt ）已损坏";
        case WavProblem::UnsupportedFormat: {
            char tag[16];
            std::snprintf(tag, sizeof tag, "0x%04X", static_cast<unsigned>(result.formatTag));
            return std::string("的编码（格式 ") + tag +
                   "）不是 PCM 或浮点，无法按字节切割；请导出为未压缩的 PCM WAV";
        }
        case WavProblem::NoDataChunk:
            return "中没有音频数据块（data）";
        case WavProblem::HeaderTooLarge:
            return "在音频数据之前的附加信息太大（超过 16 MB）";
        case WavProblem::ReadFailed:
            return "读取失败";
    }
    return "";
}

CutRange cutRange(double startSeconds, double endSeconds, int64_t bytesPerSecond, int64_t frameBytes) {
    CutRange range;
    const double a = std::nearbyint(startSeconds * static_cast<double>(bytesPerSecond));
    const double c = std::nearbyint(endSeconds * static_cast<double>(bytesPerSecond));
    constexpr double kLimit = 4.0e18;  // far beyond any file; keeps the conversion defined
    if (!(std::fabs(a) < kLimit) || !(std::fabs(c) < kLimit) || frameBytes <= 0) {
        range.isValid = false;
        return range;
    }
    const auto aBytes = static_cast<int64_t>(a);
    const auto cBytes = static_cast<int64_t>(c);
    range.firstByte = aBytes - aBytes % frameBytes;
    range.byteCount = (cBytes - cBytes % frameBytes) - range.firstByte;
    return range;
}

size_t sampleBytesOf(const WavLayout& layout) {
    if (layout.channels == 0 || layout.frameBytes % layout.channels != 0) return 0;
    return layout.frameBytes / layout.channels;
}

bool hasReadableSamples(const WavLayout& layout) {
    const size_t sampleBytes = sampleBytesOf(layout);
    return layout.encoding == SampleEncoding::Float ? (sampleBytes == 4 || sampleBytes == 8)
                                                    : (sampleBytes >= 1 && sampleBytes <= 4);
}

double sampleValue(const WavLayout& layout, const uint8_t* p) {
    const size_t sampleBytes = sampleBytesOf(layout);
    if (layout.encoding == SampleEncoding::Float) {
        if (sampleBytes == 4) {
            float f;
            const uint32_t bits = le32(p);
            std::memcpy(&f, &bits, sizeof f);
            return f;
        }
        double value;
        const uint64_t bits = le32(p) | (static_cast<uint64_t>(le32(p + 4)) << 32);
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    if (sampleBytes == 1) return (static_cast<double>(p[0]) - 128.0) / 128.0;  // 8-bit PCM is unsigned
    // Little-endian, two's complement; the top byte carries the sign.
    uint64_t raw = 0;
    for (size_t b = 0; b < sampleBytes; ++b) raw |= static_cast<uint64_t>(p[b]) << (8 * b);
    const uint64_t signBit = uint64_t{1} << (8 * sampleBytes - 1);
    const auto value = static_cast<int64_t>(raw ^ signBit) - static_cast<int64_t>(signBit);
    return static_cast<double>(value) / std::ldexp(1.0, static_cast<int>(8 * sampleBytes) - 1);
}

double peakLevel(const WavLayout& layout, const uint8_t* bytes, size_t count) {
    if (!hasReadableSamples(layout)) return 2.0;
    const size_t sampleBytes = sampleBytesOf(layout);
    double peak = 0.0;
    for (size_t i = 0; i + sampleBytes <= count; i += sampleBytes) {
        const double value = sampleValue(layout, bytes + i);
        if (std::isnan(value)) return 2.0;
        const double level = std::fabs(value);
        if (level > peak) peak = level;
    }
    return peak;
}

}  // namespace sorivanta
