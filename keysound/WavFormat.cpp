#include "keysound/WavFormat.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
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

constexpr size_t kFormatReadBytes = 40;  // the common fields and the extensible form's
constexpr size_t kWalkBlockBytes = 64 * 1024;
constexpr int64_t kWave64HeadBytes = 24;  // GUID and 64-bit size, counted in the chunk's size

// Wave64 chunk ids are GUIDs: the chunk's four characters, then this tail; "riff" has its own.
constexpr std::array<uint8_t, 12> kWave64Tail{0xF3, 0xAC, 0xD3, 0x11, 0x8C, 0xD1,
                                              0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};
constexpr std::array<uint8_t, 12> kWave64RiffTail{0x2E, 0x91, 0xCF, 0x11, 0xA5, 0xD6,
                                                  0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};

uint64_t le64(const uint8_t* p) {
    return le32(p) | (static_cast<uint64_t>(le32(p + 4)) << 32);
}

void putLe32(std::vector<uint8_t>& bytes, size_t offset, int64_t value) {
    const auto v = static_cast<uint32_t>(value);
    for (size_t i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Reads the walk's bytes through one block, so the headers of many small chunks cost one read
// of the stream instead of a seek each.
class BlockReader {
  public:
    explicit BlockReader(std::istream& in) : m_in(in) {}

    bool read(int64_t offset, uint8_t* out, size_t count) {
        if (count == 0) return true;
        const auto end = offset + static_cast<int64_t>(count);
        if (offset < m_start || end > m_start + static_cast<int64_t>(m_block.size())) {
            m_block.resize(std::max(count, kWalkBlockBytes));
            m_in.clear();
            m_in.seekg(static_cast<std::streamoff>(offset));
            m_in.read(reinterpret_cast<char*>(m_block.data()), static_cast<std::streamsize>(m_block.size()));
            m_block.resize(static_cast<size_t>(std::max<std::streamsize>(m_in.gcount(), 0)));
            m_start = offset;
            if (m_block.size() < count) return false;
        }
        std::memcpy(out, m_block.data() + (offset - m_start), count);
        return true;
    }

  private:
    std::istream& m_in;
    std::vector<uint8_t> m_block;
    int64_t m_start = 0;
};

// One chunk as the walk sees it, whatever the container writes around it.
struct Chunk {
    std::array<char, 4> id{};    // four characters; "????" for a Wave64 GUID of another family
    uint64_t declaredBytes = 0;  // content bytes as the size field gives them
    bool isSizeAllOnes = false;  // a 32-bit size of 0xFFFFFFFF (RF64: look in ds64)
    int64_t contentOffset = 0;
};

bool isId(const Chunk& chunk, const char* id) {
    return std::memcmp(chunk.id.data(), id, 4) == 0;
}

// Reads the chunk header at offset; false when the header itself is broken.
bool readChunk(BlockReader& reader, WavContainer container, int64_t offset, Chunk& chunk, bool& isReadError) {
    std::array<uint8_t, kWave64HeadBytes> head{};
    const size_t headBytes = container == WavContainer::Wave64 ? kWave64HeadBytes : 8;
    if (!reader.read(offset, head.data(), headBytes)) {
        isReadError = true;
        return false;
    }
    std::memcpy(chunk.id.data(), head.data(), 4);
    chunk.contentOffset = offset + static_cast<int64_t>(headBytes);
    if (container != WavContainer::Wave64) {
        const uint32_t size = le32(head.data() + 4);
        chunk.declaredBytes = size;
        chunk.isSizeAllOnes = size == 0xFFFFFFFFu;
        return true;
    }
    if (std::memcmp(head.data() + 4, kWave64Tail.data(), kWave64Tail.size()) != 0)
        chunk.id = {'?', '?', '?', '?'};
    const uint64_t size = le64(head.data() + 16);
    if (size < static_cast<uint64_t>(kWave64HeadBytes)) return false;
    chunk.declaredBytes = size - kWave64HeadBytes;
    return true;
}

// Where the chunk after this one starts: RIFF pads to even offsets, Wave64 to multiples of 8.
int64_t nextChunkOffset(WavContainer container, const Chunk& chunk) {
    const auto content = static_cast<int64_t>(chunk.declaredBytes);
    if (container != WavContainer::Wave64) return chunk.contentOffset + content + (content & 1);
    const int64_t end = chunk.contentOffset + content;
    return (end + 7) / 8 * 8;
}

// The container from the first bytes and where its first chunk starts.
WavProblem readContainer(BlockReader& reader, int64_t fileBytes, WavContainer& container,
                         int64_t& firstChunk) {
    std::array<uint8_t, 40> start{};
    if (fileBytes < 12) return WavProblem::NotRiffWave;
    if (!reader.read(0, start.data(), 12)) return WavProblem::ReadFailed;
    if (std::memcmp(start.data() + 8, "WAVE", 4) == 0) {
        firstChunk = 12;
        if (std::memcmp(start.data(), "RIFF", 4) == 0) {
            container = WavContainer::Riff;
            return WavProblem::None;
        }
        if (std::memcmp(start.data(), "RF64", 4) == 0 || std::memcmp(start.data(), "BW64", 4) == 0) {
            container = WavContainer::Rf64;
            return WavProblem::None;
        }
        return WavProblem::NotRiffWave;
    }
    if (fileBytes < 40 || std::memcmp(start.data(), "riff", 4) != 0) return WavProblem::NotRiffWave;
    if (!reader.read(0, start.data(), 40)) return WavProblem::ReadFailed;
    if (std::memcmp(start.data() + 4, kWave64RiffTail.data(), kWave64RiffTail.size()) == 0 &&
        std::memcmp(start.data() + 24, "wave", 4) == 0 &&
        std::memcmp(start.data() + 28, kWave64Tail.data(), kWave64Tail.size()) == 0) {
        container = WavContainer::Wave64;
        firstChunk = 40;
        return WavProblem::None;
    }
    return WavProblem::NotRiffWave;
}

// Sound bytes of a data chunk that a RIFF writer let wrap past 4 GiB: its size plus whole
// multiples of 2^32 reach the end of the file exactly (or but for a pad byte). Otherwise declared.
int64_t unwrappedRiffDataBytes(int64_t declared, int64_t available) {
    if (available - declared <= int64_t{0xFFFFFFFF}) return declared;
    const int64_t unwrapped = declared + ((available - declared) >> 32 << 32);
    return available - unwrapped <= 1 ? unwrapped : declared;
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
    WavLayout& layout = result.layout;
    BlockReader reader(in);
    int64_t offset = 0;
    result.problem = readContainer(reader, fileBytes, layout.container, offset);
    if (result.problem != WavProblem::None) return result;
    const WavContainer container = layout.container;
    // The RIFF size is not trusted (streaming renderers leave it 0 or wrong): walk to the end
    // of the file.
    bool hasFormat = false;
    WavProblem formatProblem = WavProblem::None;
    int64_t ds64DataBytes = -1;
    const auto headBytes = container == WavContainer::Wave64 ? kWave64HeadBytes : 8;
    while (offset + headBytes <= fileBytes) {
        // Any "data" from here on would start past the header cap: no need to walk further.
        if (offset + 4 > kMaxWavHeaderBytes) {
            result.problem = WavProblem::HeaderTooLarge;
            return result;
        }
        Chunk chunk;
        bool isReadError = false;
        if (!readChunk(reader, container, offset, chunk, isReadError)) {
            if (!isReadError) break;
            result.problem = WavProblem::ReadFailed;
            return result;
        }
        if (isId(chunk, "data")) {
            if (!hasFormat) {
                result.problem = WavProblem::NoFormatChunk;
            } else if (formatProblem != WavProblem::None) {
                result.problem = formatProblem;
            } else {
                layout.dataTagOffset = offset;
                layout.dataStartOffset = chunk.contentOffset;
                const int64_t available = fileBytes - chunk.contentOffset;
                const bool hasDs64Size =
                    container == WavContainer::Rf64 && chunk.isSizeAllOnes && ds64DataBytes >= 0;
                const auto declared =
                    static_cast<int64_t>(hasDs64Size ? static_cast<uint64_t>(ds64DataBytes)
                                                     : std::min<uint64_t>(chunk.declaredBytes, INT64_MAX));
                // 0 and 0xFFFFFFFF are what renderers that never went back to the header leave.
                const bool isOpenEnded =
                    declared == 0 || (chunk.isSizeAllOnes && !hasDs64Size) || declared > available;
                if (isOpenEnded) {
                    layout.dataBytes = available;
                } else if (container == WavContainer::Riff) {
                    layout.dataBytes = unwrappedRiffDataBytes(declared, available);
                } else {
                    layout.dataBytes = declared;
                }
            }
            return result;
        }
        if (chunk.declaredBytes > static_cast<uint64_t>(fileBytes - chunk.contentOffset))
            break;  // a chunk cut short: nothing beyond it
        const auto contentBytes = static_cast<int64_t>(chunk.declaredBytes);
        if (isId(chunk, "fmt ") && !hasFormat) {
            hasFormat = true;
            layout.formatBytes.resize(static_cast<size_t>(std::min<int64_t>(contentBytes, kFormatReadBytes)));
            std::array<uint8_t, kFormatReadBytes> fmt{};
            if (!reader.read(chunk.contentOffset, fmt.data(), layout.formatBytes.size())) {
                result.problem = WavProblem::ReadFailed;
                return result;
            }
            // An empty fmt chunk has no bytes to keep (and its vector no buffer to copy into).
            if (!layout.formatBytes.empty())
                std::memcpy(layout.formatBytes.data(), fmt.data(), layout.formatBytes.size());
            formatProblem = parseFormat(
                fmt.data(), static_cast<uint32_t>(std::min<int64_t>(contentBytes, UINT32_MAX)), result);
        } else if (isId(chunk, "fact") && contentBytes >= 4 && container != WavContainer::Wave64) {
            layout.factCountOffset = chunk.contentOffset;
        } else if (isId(chunk, "ds64") && container == WavContainer::Rf64 && contentBytes >= 16 &&
                   layout.ds64Offset < 0) {
            // The 64-bit RIFF size, then the data size.
            std::array<uint8_t, 16> sizes{};
            if (!reader.read(chunk.contentOffset, sizes.data(), sizes.size())) {
                result.problem = WavProblem::ReadFailed;
                return result;
            }
            layout.ds64Offset = offset;
            ds64DataBytes = static_cast<int64_t>(std::min<uint64_t>(le64(sizes.data() + 8), INT64_MAX));
        }
        offset = nextChunkOffset(container, chunk);
    }
    result.problem = WavProblem::NoDataChunk;
    return result;
}

int64_t cutHeaderSourceBytes(const WavLayout& layout) {
    return layout.container == WavContainer::Wave64 ? 0 : layout.dataTagOffset + 4;
}

std::vector<uint8_t> cutHeader(const WavLayout& layout, const std::vector<uint8_t>& sourceHeader,
                               int64_t byteCount) {
    std::vector<uint8_t> header;
    if (layout.container == WavContainer::Wave64) {
        // "RIFF", size, "WAVE", "fmt ", its size and content (padded to even), "data", its size.
        const size_t formatBytes = layout.formatBytes.size();
        const size_t dataTag = 20 + formatBytes + formatBytes % 2;
        header.assign(dataTag + 8, 0);
        std::memcpy(header.data(), "RIFF", 4);
        std::memcpy(header.data() + 8, "WAVEfmt ", 8);
        putLe32(header, 16, static_cast<int64_t>(formatBytes));
        if (formatBytes > 0) std::memcpy(header.data() + 20, layout.formatBytes.data(), formatBytes);
        std::memcpy(header.data() + dataTag, "data", 4);
    } else {
        header = sourceHeader;
        header.resize(static_cast<size_t>(cutHeaderSourceBytes(layout)) + 4);
        if (layout.container == WavContainer::Rf64) {
            // A cut always fits 32-bit sizes: plain RIFF, the 64-bit sizes left as filler.
            std::memcpy(header.data(), "RIFF", 4);
            if (layout.ds64Offset >= 0) std::memcpy(header.data() + layout.ds64Offset, "JUNK", 4);
        }
        if (layout.factCountOffset >= 0 && layout.frameBytes > 0) {
            putLe32(header, static_cast<size_t>(layout.factCountOffset), byteCount / layout.frameBytes);
        }
    }
    const int64_t padBytes = byteCount & 1;  // RIFF chunks end on an even offset
    putLe32(header, 4, static_cast<int64_t>(header.size()) + byteCount + padBytes - 8);
    putLe32(header, header.size() - 4, byteCount);
    return header;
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
