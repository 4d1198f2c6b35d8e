#include "render/SoundStream.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "chart/KeysoundFiles.h"
#include "midi/FileIo.h"
#include "render/KeysoundRenderer.h"
#include "render/WavReader.h"

#ifdef SORIVANTA_HAVE_VORBISFILE
#include <vorbis/vorbisfile.h>
#endif

namespace sorivanta {

// The file's own frames as stereo, at the file's own rate.
class SoundDecoder {
  public:
    virtual ~SoundDecoder() = default;
    int32_t sampleRate = 0;
    // Appends up to maxFrames stereo frames; 0 at the end, -1 when damaged (message says why).
    virtual int64_t read(std::vector<float>& stereo, int64_t maxFrames, std::string& message) = 0;
};

namespace {

constexpr int64_t kSourceBlockFrames = 4096;

class WavDecoder final : public SoundDecoder {
  public:
    bool open(const std::filesystem::path& path, std::string& message) {
        if (!m_reader.open(path, message)) return false;
        m_channels = m_reader.info().channels;
        sampleRate = static_cast<int32_t>(m_reader.info().sampleRate);
        if (m_channels <= 0) {
            message = pathToUtf8(path) + " " + kUnreadableSamplesText;
            return false;
        }
        return true;
    }
    int64_t read(std::vector<float>& stereo, int64_t maxFrames, std::string&) override {
        const int64_t got = m_reader.read(m_block, maxFrames);
        for (int64_t f = 0; f < got; ++f) {
            const float* frame = m_block.data() + f * m_channels;
            stereo.push_back(frame[0]);
            stereo.push_back(m_channels > 1 ? frame[1] : frame[0]);
        }
        return got;
    }

  private:
    WavFrameReader m_reader;
    int32_t m_channels = 0;
    std::vector<float> m_block;
};

#ifdef SORIVANTA_HAVE_VORBISFILE
// The decoder reads through a stream, so file names with any characters open on every platform.
size_t readCallback(void* target, size_t size, size_t count, void* source) {
    auto* in = static_cast<std::ifstream*>(source);
    in->read(static_cast<char*>(target), static_cast<std::streamsize>(size * count));
    return static_cast<size_t>(in->gcount()) / (size == 0 ? 1 : size);
}
int seekCallback(void* source, ogg_int64_t offset, int whence) {
    auto* in = static_cast<std::ifstream*>(source);
    in->clear();
    const auto direction =
        whence == SEEK_SET ? std::ios::beg : (whence == SEEK_CUR ? std::ios::cur : std::ios::end);
    in->seekg(static_cast<std::streamoff>(offset), direction);
    return in->fail() ? -1 : 0;
}
long tellCallback(void* source) {
    return static_cast<long>(static_cast<std::ifstream*>(source)->tellg());
}

class OggDecoder final : public SoundDecoder {
  public:
    ~OggDecoder() override {
        if (m_isOpen) ov_clear(&m_file);
    }
    bool open(const std::filesystem::path& path, std::string& message) {
        m_name = pathToUtf8(path);
        std::error_code error;
        if (!std::filesystem::is_regular_file(path, error)) {
            message = "无法打开文件 " + m_name + "：" +
                      describeError(error ? error : std::make_error_code(std::errc::not_supported),
                                    FileAccess::Read);
            return false;
        }
        m_in.open(path, std::ios::binary);
        if (!m_in) {
            message = "无法打开文件 " + m_name;
            return false;
        }
        const ov_callbacks callbacks{readCallback, seekCallback, nullptr, tellCallback};
        if (ov_open_callbacks(&m_in, &m_file, nullptr, 0, callbacks) != 0) {
            message = m_name + " 不是可以读取的 Ogg Vorbis 文件";
            return false;
        }
        m_isOpen = true;
        const vorbis_info* info = ov_info(&m_file, -1);
        m_channels = info->channels;
        sampleRate = static_cast<int32_t>(info->rate);
        return true;
    }
    int64_t read(std::vector<float>& stereo, int64_t maxFrames, std::string& message) override {
        for (;;) {
            float** pcm = nullptr;
            int section = 0;
            const long frames =
                ov_read_float(&m_file, &pcm, static_cast<int>(std::min<int64_t>(maxFrames, 4096)), &section);
            if (frames == OV_HOLE) continue;
            if (frames < 0) {
                message = "读取 " + m_name + " 失败：文件已损坏";
                return -1;
            }
            // A chained stream may change its layout; the first section's is kept.
            const int channels = std::min(m_channels, ov_info(&m_file, -1)->channels);
            for (long f = 0; f < frames; ++f) {
                stereo.push_back(pcm[0][f]);
                stereo.push_back(channels > 1 ? pcm[1][f] : pcm[0][f]);
            }
            return frames;
        }
    }

  private:
    std::string m_name;
    std::ifstream m_in;
    OggVorbis_File m_file{};
    bool m_isOpen = false;
    int m_channels = 0;
};
#endif

}  // namespace

SoundStream::SoundStream() = default;
SoundStream::~SoundStream() = default;

bool SoundStream::open(const std::filesystem::path& path, std::string& message) {
    m_decoder.reset();
    m_source.clear();
    m_sourceFirst = 0;
    m_outFrames = 0;
    m_isSourceDone = false;
    m_message.clear();
    if (lowerExtension(path) == ".ogg") {
#ifdef SORIVANTA_HAVE_VORBISFILE
        auto ogg = std::make_unique<OggDecoder>();
        if (!ogg->open(path, message)) return false;
        m_decoder = std::move(ogg);
#else
        message = "本程序编译时没有 libvorbisfile，无法读取 OGG 文件 " + pathToUtf8(path);
        return false;
#endif
    } else {
        auto wav = std::make_unique<WavDecoder>();
        if (!wav->open(path, message)) return false;
        m_decoder = std::move(wav);
    }
    const int32_t rate = m_decoder->sampleRate;
    m_step = rate <= 0 ? 1.0 : static_cast<double>(rate) / kRenderSampleRate;
    return true;
}

// Reads the next block of source frames; false at the end or on damage.
bool SoundStream::fillSource() {
    if (m_isSourceDone) return false;
    const int64_t got = m_decoder->read(m_source, kSourceBlockFrames, m_message);
    if (got <= 0) m_isSourceDone = true;
    return got > 0;
}

int64_t SoundStream::read(std::vector<float>& out, int64_t maxFrames) {
    if (!m_decoder) return 0;
    int64_t made = 0;
    if (m_step == 1.0) {
        // The render's rate already: frames pass as they are.
        while (made < maxFrames) {
            const auto held = static_cast<int64_t>(m_source.size() / 2);
            if (held == 0) {
                if (!fillSource()) break;
                continue;
            }
            const int64_t take = std::min(held, maxFrames - made);
            out.insert(out.end(), m_source.begin(), m_source.begin() + take * 2);
            m_source.erase(m_source.begin(), m_source.begin() + take * 2);
            made += take;
        }
        return !m_message.empty() && made == 0 ? -1 : made;
    }
    // Output frame f lies at f * step source frames, between frames i and i + 1 (the last
    // frame stands for i + 1 at the end); frames past the source's end are not made.
    while (made < maxFrames) {
        const double at = static_cast<double>(m_outFrames) * m_step;
        const auto i = static_cast<int64_t>(at);
        const auto held = static_cast<int64_t>(m_source.size() / 2);
        if (i + 1 >= m_sourceFirst + held && !m_isSourceDone) {
            // Drop the frames no later output needs, then read on.
            const int64_t keep = std::max<int64_t>(0, i - m_sourceFirst);
            const int64_t drop = std::min(keep, held);
            m_source.erase(m_source.begin(), m_source.begin() + drop * 2);
            m_sourceFirst += drop;
            fillSource();
            continue;
        }
        const int64_t last = m_sourceFirst + held - 1;
        if (i > last) break;
        const int64_t j = std::min(i + 1, last);
        const auto t = static_cast<float>(at - static_cast<double>(i));
        for (size_t c = 0; c < 2; ++c) {
            const float a = m_source[static_cast<size_t>((i - m_sourceFirst) * 2) + c];
            const float b = m_source[static_cast<size_t>((j - m_sourceFirst) * 2) + c];
            out.push_back(a * (1 - t) + b * t);
        }
        ++m_outFrames;
        ++made;
    }
    return !m_message.empty() && made == 0 ? -1 : made;
}

namespace {

// The reason alone, from a message that names the file first ("NAME reason", "…文件 NAME：reason").
std::string reasonOf(const std::string& message, const std::filesystem::path& path) {
    const std::string name = pathToUtf8(path);
    if (message.rfind(name + " ", 0) == 0) return message.substr(name.size() + 1);
    if (message.rfind("无法打开文件 " + name + "：", 0) == 0)
        return "无法打开：" + message.substr(std::string("无法打开文件 ：").size() + name.size());
    if (const size_t at = message.find(" " + name + " "); at != std::string::npos)
        return message.substr(0, at) + message.substr(at + name.size() + 2);
    return message;
}

}  // namespace

std::string soundFileDecodeProblem(const std::filesystem::path& path) {
    SoundStream stream;
    std::string message;
    if (!stream.open(path, message)) return reasonOf(message, path);
    std::vector<float> first;
    const int64_t got = stream.read(first, 1);
    if (got < 0) return reasonOf(stream.message(), path);
    if (got == 0) return "没有声音（0 秒）";
    return {};
}

}  // namespace sorivanta
