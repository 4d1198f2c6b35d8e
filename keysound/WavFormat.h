#pragma once
// The layout of a rendered WAV as the cutter needs it: where the sound data lies, how many bytes
// a second and a sample frame take, and the byte arithmetic that turns seconds into cut ranges.

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace sorivanta {

// Sample encodings whose frames can be cut by byte arithmetic.
enum class SampleEncoding { Pcm, Float };

// Headers longer than this (chunks before the sound data) are refused: every cut copies them.
inline constexpr int64_t kMaxWavHeaderBytes = 16 * 1024 * 1024;

// The file forms a recording comes in: RIFF with 32-bit sizes, RF64 (or BW64) whose ds64
// chunk carries 64-bit sizes, and Wave64 with GUID chunk ids and 64-bit sizes.
enum class WavContainer { Riff, Rf64, Wave64 };

struct WavLayout {
    WavContainer container = WavContainer::Riff;
    SampleEncoding encoding = SampleEncoding::Pcm;
    uint16_t channels = 0;
    uint32_t sampleRate = 0;
    uint16_t frameBytes = 0;           // block align: bytes of one sample frame, all channels
    uint16_t containerBits = 0;        // bits of one sample's container
    int64_t bytesPerSecond = 0;        // sampleRate x frameBytes
    int64_t dataTagOffset = 0;         // offset of the "data" tag; the cut header is this plus 4 bytes
    int64_t dataStartOffset = 0;       // offset of the first sound byte
    int64_t dataBytes = 0;             // sound bytes the file holds from dataStartOffset
    int64_t factCountOffset = -1;      // offset of a "fact" chunk's frame count before the data, or -1
    int64_t ds64Offset = -1;           // offset of RF64's "ds64" chunk id, or -1
    std::vector<uint8_t> formatBytes;  // the "fmt " chunk's content, at most its first 40 bytes

    // Byte that silent samples are made of: PCM of 8 bits or fewer is unsigned, centred on 0x80.
    uint8_t silenceByte() const {
        return encoding == SampleEncoding::Pcm && containerBits <= 8 ? 0x80 : 0x00;
    }
};

enum class WavProblem {
    None,
    NotRiffWave,        // no "RIFF" ... "WAVE" at the start
    NoFormatChunk,      // no "fmt " chunk before the "data" chunk
    BadFormatChunk,     // "fmt " too short or with impossible numbers
    UnsupportedFormat,  // compressed or otherwise not cuttable by bytes
    NoDataChunk,        // the chunk walk ends without a "data" chunk
    HeaderTooLarge,     // more than kMaxWavHeaderBytes before the sound data
    ReadFailed,         // the stream failed
};

struct WavReadResult {
    WavProblem problem = WavProblem::None;
    WavLayout layout;
    uint16_t formatTag = 0;  // as stored, for messages (0xFFFE for the extensible form)
};

// Walks the chunks of a stream of fileBytes bytes to find "fmt " and "data". Reads only chunk
// headers (a block at a time, so many small chunks cost no seek each), the format chunk and
// RF64's ds64 chunk; gives up once the chunks before the sound pass kMaxWavHeaderBytes.
WavReadResult readWavLayout(std::istream& in, int64_t fileBytes);

// Bytes at the start of the source that the headers of its cuts are made from: everything
// through the "data" tag for RIFF and RF64; none for Wave64, whose cuts get a header of their own.
int64_t cutHeaderSourceBytes(const WavLayout& layout);

// The header of a cut of byteCount sound bytes, through its data size field. A cut is always a
// RIFF file: RIFF and RF64 keep the source's chunks (RF64 renamed RIFF, its ds64 chunk JUNK), with
// the sizes and a "fact" frame count set; Wave64 gets a "fmt " of the source's format and "data".
std::vector<uint8_t> cutHeader(const WavLayout& layout, const std::vector<uint8_t>& sourceHeader,
                               int64_t byteCount);

// The problem in words, for a message that names the file first.
std::string describeWavProblem(const WavReadResult& result);

// Byte range of a cut inside the sound data: first byte and length, both whole frames.
struct CutRange {
    int64_t firstByte = 0;
    int64_t byteCount = 0;
    bool isValid = true;  // false when the seconds are not finite or far beyond any file
};

// Seconds become bytes rounded half to even, then go down to whole frames (toward zero, as a
// remainder with the sign of the dividend gives); the cut is the difference.
CutRange cutRange(double startSeconds, double endSeconds, int64_t bytesPerSecond, int64_t frameBytes);

// Bytes of one sample of one channel; 0 when the frame does not divide into channels.
size_t sampleBytesOf(const WavLayout& layout);

// True when sampleValue can read the layout's samples: PCM of 1 to 4 bytes, float of 4 or 8.
bool hasReadableSamples(const WavLayout& layout);

// One sample at p as a fraction of full scale (-1 to 1; NaN stays NaN). Needs hasReadableSamples.
double sampleValue(const WavLayout& layout, const uint8_t* p);

// Peak of the samples in bytes (whole frames of the layout), as a fraction of full scale; 2.0
// when the encoding cannot be measured (a NaN counts as loud).
double peakLevel(const WavLayout& layout, const uint8_t* bytes, size_t count);

}  // namespace sorivanta
