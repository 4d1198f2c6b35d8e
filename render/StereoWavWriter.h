#pragma once
// Writes 16-bit stereo WAV at the render's rate as the sound arrives, under a temporary name,
// and puts it in place once complete: the same bytes writeStereoWav writes for the whole sound,
// with nothing held in memory but one block.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "midi/FileIo.h"

namespace sorivanta {

// Samples of the program's own stereo WAV files at the render's rate: 16-bit PCM as players get
// them, or 32-bit float as the render keeps them between its steps.
enum class WavSamples { Pcm16, Float32 };
inline constexpr size_t kWavHeaderBytes = 44;

// The 44-byte header ("RIFF", "fmt ", "data" and their sizes) of such a file, at out.
void writeStereoWavHeader(char* out, WavSamples samples, uint32_t dataBytes);

class StereoWavWriter {
  public:
    // Starts the file; false with a message naming path.
    bool open(const std::filesystem::path& path, std::string& message);
    // Appends frames (interleaved stereo, -1 to 1, clipped past it); false once the disk refuses
    // or the file would pass what a WAV holds.
    bool write(const float* stereo, size_t frames, std::string& message);
    // Writes the sizes and renames the file onto path; false with a message, nothing left behind.
    bool finish(std::string& message);

    int64_t frames() const { return m_frames; }

  private:
    std::filesystem::path m_path;
    std::filesystem::path m_temp;
    TemporaryFileGuard m_guard;
    std::ofstream m_out;
    std::vector<char> m_bytes;
    int64_t m_frames = 0;
};

}  // namespace sorivanta
