/*
 * Turns a WAV file into interleaved floats. open checks the layout and leaves the stream at the
 * first sound byte; read then moves forward in blocks while m_framesLeft counts down, so bytes
 * after the sound data are not taken for samples. readWavSamples opens a reader and repeats read
 * until it returns 0.
 */
#include "render/WavReader.h"

#include <cerrno>

#include "midi/FileIo.h"

namespace sorivanta {

bool WavFrameReader::open(const std::filesystem::path& path, std::string& message) {
    const std::string name = pathToUtf8(path);
    m_in.open(path, std::ios::binary);
    std::error_code error;
    const auto fileBytes = static_cast<int64_t>(std::filesystem::file_size(path, error));
    // The size can be known although the stream did not open, for example when reading is not
    // permitted. ENOENT stands in when errno is 0, as a zero code would count as success.
    if (!error && !m_in) error = std::error_code(errno ? errno : ENOENT, std::generic_category());
    if (error) {
        message = "无法打开文件 " + name + "：" + describeError(error, FileAccess::Read);
        return false;
    }
    // The same chunk walk as the cutter's, so both read a recording alike.
    const WavReadResult result = readWavLayout(m_in, fileBytes);
    if (result.problem != WavProblem::None) {
        message = name + " " + describeWavProblem(result);
        return false;
    }
    m_layout = result.layout;
    if (!hasReadableSamples(m_layout)) {
        message = name + " " + kUnreadableSamplesText;
        return false;
    }
    m_info.channels = m_layout.channels;
    m_info.sampleRate = m_layout.sampleRate;
    m_info.bitsPerSample = static_cast<int32_t>(8 * sampleBytesOf(m_layout));
    m_info.isFloat = m_layout.encoding == SampleEncoding::Float;
    m_info.blockAlignBytes = m_layout.frameBytes;
    m_info.dataOffsetBytes = m_layout.dataStartOffset;
    m_info.dataBytes = m_layout.dataBytes;
    m_framesLeft = m_info.frames();
    // The chunk walk may have run into the end of the file; a fail bit left set would make seekg
    // and the reads after it fail.
    m_in.clear();
    m_in.seekg(m_info.dataOffsetBytes);
    return true;
}

// The vector is emptied before the end check, so a return of 0 never leaves the previous block's
// samples in it.
int64_t WavFrameReader::read(std::vector<float>& interleaved, int64_t maxFrames) {
    const int64_t frames = std::min(maxFrames, m_framesLeft);
    interleaved.clear();
    if (frames <= 0) return 0;
    m_buffer.resize(static_cast<size_t>(frames * m_info.blockAlignBytes));
    m_in.read(reinterpret_cast<char*>(m_buffer.data()), static_cast<std::streamsize>(m_buffer.size()));
    // Whole frames only: 10 bytes read with 4-byte frames give 2 frames, and the last 2 bytes are
    // dropped.
    const int64_t got = static_cast<int64_t>(m_in.gcount()) / m_info.blockAlignBytes;
    // A short read means the file gave out early, so the count goes to 0 and the next call ends
    // the loop of the caller.
    m_framesLeft = got < frames ? 0 : m_framesLeft - got;
    const size_t bytesPerSample = sampleBytesOf(m_layout);
    interleaved.resize(static_cast<size_t>(got * m_info.channels));
    for (size_t i = 0; i < interleaved.size(); ++i)
        interleaved[i] = static_cast<float>(sampleValue(m_layout, m_buffer.data() + i * bytesPerSample));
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
