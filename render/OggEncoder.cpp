#include "render/OggEncoder.h"

#include <algorithm>
#include <limits>

#include "midi/FileIo.h"
#include "platform/WorkerPool.h"
#include "render/WavReader.h"

#ifdef SORIVANTA_HAVE_OGG
#include <vorbis/vorbisenc.h>
#endif

namespace sorivanta {

namespace {

#ifdef SORIVANTA_HAVE_OGG

// Also the spacing of cancellation checks: at 44100 Hz, 4096 frames are about 93 ms of sound.
constexpr int64_t kFramesPerBlock = 4096;

// Vorbis orders 3 to 8 channels its own way (centre after left, LFE last); for each Vorbis
// channel, the WAV channel of the default WAVE speaker layout that feeds it.
const std::vector<int32_t>& vorbisChannelSources(int32_t channels) {
    // Indexed by channel count. With 6 channels, Vorbis channel 1 (centre) reads WAV channel 2,
    // and the last one (LFE) reads WAV channel 3.
    static const std::vector<std::vector<int32_t>> kSources = {{},
                                                               {0},
                                                               {0, 1},
                                                               {0, 2, 1},
                                                               {0, 1, 2, 3},
                                                               {0, 2, 1, 3, 4},
                                                               {0, 2, 1, 4, 5, 3},
                                                               {0, 2, 1, 5, 6, 4, 3},
                                                               {0, 2, 1, 6, 7, 4, 5, 3}};
    static const std::vector<int32_t> kNone;
    // Above 8 channels the result is empty, which write() takes as "keep the WAV order".
    return channels < static_cast<int32_t>(kSources.size()) ? kSources[static_cast<size_t>(channels)] : kNone;
}

// Owns libvorbis's encoder state for one file, cleared in reverse order of setting up.
class VorbisStream {
  public:
    VorbisStream() {
        vorbis_info_init(&m_info);
        vorbis_comment_init(&m_comment);
    }
    ~VorbisStream() {
        // The flags tell how far start() got, since only the info and comment structs are set up
        // by the constructor.
        if (m_hasStream) ogg_stream_clear(&m_stream);
        if (m_hasAnalysis) {
            vorbis_block_clear(&m_block);
            vorbis_dsp_clear(&m_dsp);
        }
        vorbis_comment_clear(&m_comment);
        vorbis_info_clear(&m_info);
    }
    // A copy would share libvorbis's allocations, and both destructors would free them.
    VorbisStream(const VorbisStream&) = delete;
    VorbisStream& operator=(const VorbisStream&) = delete;

    // Call once, before any write(). After false the object is fit only for destruction.
    bool start(int32_t channels, uint32_t sampleRate, float quality, int32_t serial) {
        // The encoder takes a long, 32 bits on Windows.
        if (sampleRate > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) return false;
        if (vorbis_encode_init_vbr(&m_info, channels, static_cast<long>(sampleRate), quality) != 0)
            return false;
        if (vorbis_analysis_init(&m_dsp, &m_info) != 0) return false;
        vorbis_block_init(&m_dsp, &m_block);
        m_hasAnalysis = true;
        ogg_stream_init(&m_stream, serial);
        m_hasStream = true;
        ogg_packet identification;
        ogg_packet comments;
        ogg_packet codebooks;
        // A Vorbis stream must begin with these three packets in this order; a decoder cannot read
        // the sound without them.
        vorbis_analysis_headerout(&m_dsp, &m_comment, &identification, &comments, &codebooks);
        ogg_stream_packetin(&m_stream, &identification);
        ogg_stream_packetin(&m_stream, &comments);
        ogg_stream_packetin(&m_stream, &codebooks);
        // The headers stand on pages of their own, so the sound starts on a fresh page.
        ogg_page page;
        while (ogg_stream_flush(&m_stream, &page) != 0) appendPage(page);
        return true;
    }

    // Takes frames interleaved samples; frames 0 marks the end of the sound.
    void write(const std::vector<float>& interleaved, int64_t frames, int32_t channels) {
        if (frames > 0) {
            // libvorbis lends one array per channel, so the interleaved samples are separated
            // here. For 6 channels, frame 10 of Vorbis channel 1 comes from index 10 * 6 + 2 = 62.
            float** buffer = vorbis_analysis_buffer(&m_dsp, static_cast<int>(frames));
            const std::vector<int32_t>& sources = vorbisChannelSources(channels);
            for (int32_t c = 0; c < channels; ++c) {
                const int32_t source = sources.empty() ? c : sources[static_cast<size_t>(c)];
                for (int64_t i = 0; i < frames; ++i)
                    buffer[c][i] = interleaved[static_cast<size_t>(i * channels + source)];
            }
        }
        // A count of 0 is libvorbis's own end-of-stream signal, so the final call must reach this
        // line although it copies no samples.
        vorbis_analysis_wrote(&m_dsp, static_cast<int>(frames));
        // libvorbis buffers input until a block is full, so one call may yield no block or
        // several.
        while (vorbis_analysis_blockout(&m_dsp, &m_block) == 1) {
            // No packet is taken here: the block goes through the bitrate manager, which hands
            // packets out below.
            vorbis_analysis(&m_block, nullptr);
            vorbis_bitrate_addblock(&m_block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&m_dsp, &packet) == 1) {
                ogg_stream_packetin(&m_stream, &packet);
                ogg_page page;
                while (ogg_stream_pageout(&m_stream, &page) != 0) appendPage(page);
            }
        }
        if (frames == 0) {
            ogg_page page;
            while (ogg_stream_flush(&m_stream, &page) != 0) appendPage(page);
        }
    }

    const std::string& bytes() const { return m_bytes; }

  private:
    void appendPage(const ogg_page& page) {
        // The page only points into the stream's own buffers, which later calls reuse, so its
        // bytes are copied at once.
        m_bytes.append(reinterpret_cast<const char*>(page.header), static_cast<size_t>(page.header_len));
        m_bytes.append(reinterpret_cast<const char*>(page.body), static_cast<size_t>(page.body_len));
    }

    // m_block refers to m_dsp, and m_dsp to m_info, which is why these must stay at fixed
    // addresses and be cleared in the destructor's order.
    vorbis_info m_info{};
    vorbis_comment m_comment{};
    vorbis_dsp_state m_dsp{};
    vorbis_block m_block{};
    ogg_stream_state m_stream{};
    bool m_hasAnalysis = false;
    bool m_hasStream = false;
    std::string m_bytes;
};

#endif  // SORIVANTA_HAVE_OGG

}  // namespace

bool isOggAvailable() {
#ifdef SORIVANTA_HAVE_OGG
    return true;
#else
    return false;
#endif
}

std::string oggUnavailableReason() {
    if (isOggAvailable()) return {};
    return "本程序编译时没有 Ogg Vorbis 库，无法生成 OGG 文件；请安装 libvorbis-dev 后重新编译，"
           "或用其他工具把切好的 WAV 转换成 OGG";
}

// Only the last extension changes: a.b.wav gives a.b.OGG. Paths that differ only in extension
// share one result.
std::filesystem::path oggPathFor(const std::filesystem::path& wavPath) {
    std::filesystem::path ogg = wavPath;
    ogg.replace_extension(".OGG");
    return ogg;
}

// Depends on the name alone, so encoding to the same file name again gives the same serial.
int32_t oggSerialFor(const std::string& fileName) {
    // FNV-1a over the name's bytes.
    uint32_t hash = 2166136261u;
    for (const char c : fileName) {
        // The cast keeps bytes of 0x80 and above from being sign-extended into the upper 24 bits
        // where char is signed.
        hash ^= static_cast<uint8_t>(c);
        hash *= 16777619u;
    }
    // Clearing the top bit keeps the serial non-negative; an empty name gives 0x811C9DC5 masked to
    // 0x011C9DC5.
    return static_cast<int32_t>(hash & 0x7FFFFFFFu);
}

int32_t oggThreadCount(int32_t requested, size_t fileCount) {
    return workerCountFor(requested, fileCount, kMaxOggThreads);
}

// Returns a phrase meant to follow the file's name, or an empty string when no problem is found.
std::string oggFormatProblem(const WavLayout& layout) {
    if (!hasReadableSamples(layout)) return kUnreadableSamplesText;
    if (layout.channels > 255) {
        return "的声道太多（" + std::to_string(layout.channels) + " 个），OGG 最多 255 个";
    }
#ifdef SORIVANTA_HAVE_OGG
    // What the encoder's own set-up accepts (sample rates, channel counts), tried on a scratch state.
    vorbis_info info;
    vorbis_info_init(&info);
    // The range test comes first so that the cast to long cannot overflow. The trial uses the
    // default quality, so start() can still refuse another one and its result needs its own check.
    const bool isEncodable =
        layout.sampleRate <= static_cast<uint32_t>(INT32_MAX) &&
        vorbis_encode_setup_vbr(&info, layout.channels, static_cast<long>(layout.sampleRate),
                                kDefaultOggQuality) == 0;
    vorbis_info_clear(&info);
    if (!isEncodable) {
        return "的声音格式（" + std::to_string(layout.sampleRate) + " Hz，" +
               std::to_string(layout.channels) + " 声道）无法编码为 OGG";
    }
#endif
    return {};
}

bool encodeWavToOgg(const std::filesystem::path& wavPath, const std::filesystem::path& oggPath, float quality,
                    std::string& message, const std::function<bool()>& isCancelled) {
    if (!isOggAvailable()) {
        message = oggUnavailableReason();
        return false;
    }
#ifdef SORIVANTA_HAVE_OGG
    // Written as a negated range so that NaN, which fails both comparisons, is rejected too.
    if (!(quality >= -0.1f && quality <= 1.0f)) {
        message = "OGG 质量无效，应在 -0.1 到 1 之间";
        return false;
    }
    WavFrameReader reader;
    if (!reader.open(wavPath, message)) return false;
    const WavInfo& info = reader.info();
    if (const std::string problem = oggFormatProblem(reader.layout()); !problem.empty()) {
        message = pathToUtf8(wavPath) + " " + problem;
        return false;
    }

    VorbisStream stream;
    if (!stream.start(info.channels, info.sampleRate, quality,
                      oggSerialFor(pathToUtf8(oggPath.filename())))) {
        message = "无法为 " + pathToUtf8(wavPath) + " 的声音格式（" + std::to_string(info.sampleRate) +
                  " Hz，" + std::to_string(info.channels) + " 声道）建立 OGG 编码";
        return false;
    }
    std::vector<float> block;
    int64_t frames = 0;
    while ((frames = reader.read(block, kFramesPerBlock)) > 0) {
        if (isCancelled && isCancelled()) {
            message = "OGG 编码已取消";
            return false;
        }
        stream.write(block, frames, info.channels);
    }
    // Ends the stream; without it the samples still buffered in libvorbis would be missing from
    // the file.
    stream.write(block, 0, info.channels);

    std::error_code error;
    if (!writeFileAtomically(oggPath, stream.bytes(), error)) {
        message = "无法写入 " + pathToUtf8(oggPath) + "：" + describeError(error);
        return false;
    }
    return true;
#else
    (void)wavPath;
    (void)oggPath;
    (void)quality;
    (void)isCancelled;
    return false;
#endif
}

OggReport encodeOggFiles(const std::vector<std::filesystem::path>& wavPaths, const OggOptions& options) {
    OggReport report;
    if (!isOggAvailable()) {
        report.message = oggUnavailableReason();
        return report;
    }
    const size_t count = wavPaths.size();
    std::vector<char> isDone(count, 0);
    // Each worker takes the next file; a failure or a cancellation stops every worker, also
    // within the file it encodes.
    WorkerPool pool(count);
    const WorkerPoolOutcome outcome = pool.run(
        oggThreadCount(options.threadCount, count),
        [&](WorkerPool& work) {
            const std::function<bool()> isStopping = [&work] { return work.isStopping(); };
            for (size_t i = 0; work.next(i);) {
                std::string message;
                if (encodeWavToOgg(wavPaths[i], oggPathFor(wavPaths[i]), options.quality, message,
                                   isStopping))
                    isDone[i] = 1;
                else
                    work.fail(message);
                work.finished();
            }
        },
        options.onProgress, options.isCancelled);

    for (size_t i = 0; i < count; ++i) {
        if (isDone[i]) report.files.push_back(oggPathFor(wavPaths[i]));
    }
    report.isCancelled = outcome.isCancelled;
    report.message = outcome.isCancelled ? std::string("OGG 编码已取消") : outcome.failure;
    report.isComplete = outcome.isComplete && report.files.size() == count;
    return report;
}

}  // namespace sorivanta
