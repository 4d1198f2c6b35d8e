#pragma once
// Reads PCM WAV files (8, 16, 24 or 32-bit integer, 32-bit float, plain or extensible format)
// as floating-point frames, chunk by chunk, for the encoder and for checks of a recording.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "keysound/WavFormat.h"

namespace sorivanta {

// Why the reader refuses a layout whose samples it cannot read, following the file's name.
inline constexpr const char* kUnreadableSamplesText =
    "的声音格式无法读取（只支持 8/16/24/32 位 PCM 和 32/64 位浮点）";

struct WavInfo {
    int32_t channels = 0;
    uint32_t sampleRate = 0;  // frames per second, as the file declares it
    int32_t bitsPerSample = 0;
    bool isFloat = false;
    int32_t blockAlignBytes = 0;  // bytes of one frame
    int64_t dataOffsetBytes = 0;  // where the sound bytes start in the file
    int64_t dataBytes = 0;        // sound bytes present: the declared size, capped by the file

    int64_t frames() const { return blockAlignBytes > 0 ? dataBytes / blockAlignBytes : 0; }
};

class WavFrameReader {
  public:
    // Opens the file and reads its chunk list. Returns false with a message (UTF-8) when it is
    // not a WAV file whose frames can be read.
    bool open(const std::filesystem::path& path, std::string& message);

    const WavInfo& info() const { return m_info; }
    const WavLayout& layout() const { return m_layout; }

    // Reads up to maxFrames frames, interleaved, each sample from -1 to 1. Returns the frames
    // read; 0 at the end.
    int64_t read(std::vector<float>& interleaved, int64_t maxFrames);

  private:
    std::ifstream m_in;
    WavLayout m_layout;
    WavInfo m_info;
    int64_t m_framesLeft = 0;
    std::vector<uint8_t> m_buffer;
};

// The whole file's samples, interleaved.
bool readWavSamples(const std::filesystem::path& path, WavInfo& info, std::vector<float>& samples,
                    std::string& message);

}  // namespace sorivanta
