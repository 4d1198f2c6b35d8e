#pragma once
// Reads a keysound file (WAV, or Ogg Vorbis by its .ogg name, as players choose the decoder)
// piece by piece as stereo frames at the render's rate: mono doubled, channels past the second
// left out, other rates resampled linearly. The mix plays through it and the check decodes
// through it, so both agree on which files play.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace sorivanta {

class SoundDecoder;  // the file's own frames, defined with the stream

class SoundStream {
  public:
    SoundStream();
    ~SoundStream();
    SoundStream(const SoundStream&) = delete;
    SoundStream& operator=(const SoundStream&) = delete;

    // Opens the file and reads its headers. False with a message (UTF-8) naming the file.
    bool open(const std::filesystem::path& path, std::string& message);

    // Appends up to maxFrames stereo frames (interleaved) to out. Returns the frames appended;
    // 0 at the end; -1 when the file is damaged, with message() saying so.
    int64_t read(std::vector<float>& out, int64_t maxFrames);

    const std::string& message() const { return m_message; }

  private:
    bool fillSource();

    std::unique_ptr<SoundDecoder> m_decoder;
    std::string m_message;
    double m_step = 1.0;          // source frames per output frame
    std::vector<float> m_source;  // stereo source frames not yet passed
    int64_t m_sourceFirst = 0;    // index of m_source's first frame in the file
    int64_t m_outFrames = 0;      // output frames made so far
    bool m_isSourceDone = false;
};

// Why the file would not play: empty when its headers read and its first sound decodes; else
// the reason, to follow the file's name. What the check asks of every WAV and OGG it finds,
// and the mix of every keysound before it plays.
std::string soundFileDecodeProblem(const std::filesystem::path& path);

}  // namespace sorivanta
