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
