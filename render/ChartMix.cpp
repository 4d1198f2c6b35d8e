/*
 * Mixing works in three passes over the chart: objects are sorted by time and reduced to those
 * that begin a sound, a backward walk finds where each start is cut off by the next use of its
 * code, and a forward pass adds the samples into one growing buffer. Sound files reach that mix
 * through one conversion to stereo at the render's rate, whichever decoder read them. A keysound
 * that is missing or unreadable becomes a problem text and has no entry in the map, so a lookup
 * built on the map can answer nullptr and the mix counts its objects as silent.
 */
#include "render/ChartMix.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>

#include "midi/FileIo.h"
#include "render/KeysoundRenderer.h"
#include "render/WavReader.h"

#ifdef SORIVANTA_HAVE_VORBISFILE
#include <vorbis/vorbisfile.h>
#endif

namespace sorivanta {

namespace {

// The caller has already passed the channel through isSoundingChannel, so it has a first character
// to read.
bool isLongNoteChannel(const std::string& channel) {
    return channel[0] == '5' || channel[0] == '6';
}

// Interleaved frames of any channel count and rate as stereo at the render's rate.
std::vector<float> toRenderStereo(const std::vector<float>& interleaved, int32_t channels,
                                  int32_t sampleRate) {
    // A channel count of zero or less gives no frames, which avoids the division by zero and skips
    // the loop below. Samples of an incomplete last frame are dropped: 7 samples in 2 channels
    // make 3 frames.
    const size_t frames = channels > 0 ? interleaved.size() / static_cast<size_t>(channels) : 0;
    std::vector<float> stereo(frames * 2);
    for (size_t f = 0; f < frames; ++f) {
        const float left = interleaved[f * static_cast<size_t>(channels)];
        stereo[f * 2] = left;
        stereo[f * 2 + 1] = channels > 1 ? interleaved[f * static_cast<size_t>(channels) + 1] : left;
    }
    if (sampleRate == kRenderSampleRate || sampleRate <= 0 || frames == 0) return stereo;
    // Source frames per output frame. A file at half the render's rate has step 0.5, so output
    // frame 3 lies at 1.5 and is the even blend of source frames 1 and 2.
    const double step = static_cast<double>(sampleRate) / kRenderSampleRate;
    const auto outFrames = static_cast<size_t>(static_cast<double>(frames) / step);
    std::vector<float> resampled(outFrames * 2);
    for (size_t f = 0; f < outFrames; ++f) {
        const double at = static_cast<double>(f) * step;
        const auto i = static_cast<size_t>(at);
        // The last source frame has no successor, so it is blended with itself instead of reading
        // past the end.
        const size_t j = std::min(i + 1, frames - 1);
        const auto t = static_cast<float>(at - static_cast<double>(i));
        for (size_t c = 0; c < 2; ++c)
            resampled[f * 2 + c] = stereo[i * 2 + c] * (1 - t) + stereo[j * 2 + c] * t;
    }
    return resampled;
}

#ifdef SORIVANTA_HAVE_VORBISFILE
// The decoder reads through a stream, so file names with any characters open on every platform.
size_t readCallback(void* target, size_t size, size_t count, void* source) {
    auto* in = static_cast<std::ifstream*>(source);
    in->read(static_cast<char*>(target), static_cast<std::streamsize>(size * count));
    // The decoder expects whole items, not bytes; a short read at the end of the file gives a
    // smaller count, and 0 marks the end.
    return static_cast<size_t>(in->gcount()) / (size == 0 ? 1 : size);
}
int seekCallback(void* source, ogg_int64_t offset, int whence) {
    auto* in = static_cast<std::ifstream*>(source);
    // A read that hit the end leaves the stream in a failed state in which seekg does nothing, so
    // the state is cleared before seeking.
    in->clear();
    const auto direction =
        whence == SEEK_SET ? std::ios::beg : (whence == SEEK_CUR ? std::ios::cur : std::ios::end);
    in->seekg(static_cast<std::streamoff>(offset), direction);
    return in->fail() ? -1 : 0;
}
long tellCallback(void* source) {
    return static_cast<long>(static_cast<std::ifstream*>(source)->tellg());
}

bool readOggFile(const std::filesystem::path& path, std::vector<float>& stereo, std::string& message) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        message = "无法打开文件 " + pathToUtf8(path);
        return false;
    }
    OggVorbis_File file;
    // No close callback is given: ov_clear frees the decoder's memory only, and the stream closes
    // when it goes out of scope.
    const ov_callbacks callbacks{readCallback, seekCallback, nullptr, tellCallback};
    if (ov_open_callbacks(&in, &file, nullptr, 0, callbacks) != 0) {
        message = pathToUtf8(path) + " 不是可以读取的 Ogg Vorbis 文件";
        return false;
    }
    const vorbis_info* info = ov_info(&file, -1);
    // Channels and rate are copied now because the info belongs to the decoder and is gone after
    // ov_clear, while the rate is needed after it.
    const int channels = info->channels;
    const auto rate = static_cast<int32_t>(info->rate);
    std::vector<float> interleaved;
    int section = 0;
    for (;;) {
        float** pcm = nullptr;
        const long frames = ov_read_float(&file, &pcm, 4096, &section);
        // A hole is a gap in the data that decoding can continue past; other negative results end
        // the read.
        if (frames == OV_HOLE) continue;
        if (frames < 0) {
            ov_clear(&file);
            message = "读取 " + pathToUtf8(path) + " 失败：文件已损坏";
            return false;
        }
        if (frames == 0) break;
        // The decoder gives one array per channel and reuses them on its next read, so the samples
        // are copied out and interleaved at once.
        for (long f = 0; f < frames; ++f)
            for (int c = 0; c < channels; ++c) interleaved.push_back(pcm[c][f]);
    }
    ov_clear(&file);
    stereo = toRenderStereo(interleaved, channels, rate);
    return true;
}
#endif

std::string lowerExtension(const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // bytes outside ASCII can be.
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

}  // namespace

bool isSoundingChannel(const std::string& channel) {
    if (channel == "01") return true;
    // The second digit runs from 1 to 9, so 11 and 29 pass while 10 and 31 do not; 01 is accepted
    // above because its first digit would fail the test below.
    if (channel.size() != 2 || channel[1] < '1' || channel[1] > '9') return false;
    return channel[0] == '1' || channel[0] == '2' || channel[0] == '5' || channel[0] == '6';
}

ChartMixResult mixChart(const BmsChart& chart, const ChartSoundLookup& soundOf) {
    ChartMixResult result;
    // The objects that start a sound, in time order (file order within one time).
    struct Start {
        int64_t frame;
        int32_t value;
        size_t order;
    };
    std::vector<Start> starts;
    std::map<std::string, bool> isInsideLongNote;
    // Long notes pair start and end in time order on each channel; only the start sounds.
    std::vector<size_t> order(chart.objects.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // The stable sort keeps file order for objects at equal times, which decides both how long
    // notes pair and which of two simultaneous starts of a code is the later one.
    std::stable_sort(order.begin(), order.end(), [&chart](size_t a, size_t b) {
        return chart.objects[a].seconds < chart.objects[b].seconds;
    });
    for (const size_t i : order) {
        const BmsObject& object = chart.objects[i];
        if (!isSoundingChannel(object.channel)) continue;
        if (isLongNoteChannel(object.channel)) {
            bool& isInside = isInsideLongNote[object.channel];
            // The flag flips before the time limit is tested, so an object beyond the limit still
            // takes part in the pairing. Objects at 1, 2, 3 and 4 s on one channel sound at 1 and
            // 3.
            isInside = !isInside;
            if (!isInside) continue;  // the end of a long note
        } else if (object.channel != "01" && std::find(chart.lnObjValues.begin(), chart.lnObjValues.end(),
                                                       object.value) != chart.lnObjValues.end()) {
            continue;  // the end of the long note before it
        }
        // Written as a negated comparison so that a time that is not a number is left out too.
        if (!(object.seconds <= kMaxMixSeconds)) {
            ++result.objectsPastEnd;
            continue;
        }
        starts.push_back(
            {static_cast<int64_t>(std::llround(std::max(0.0, object.seconds) * kRenderSampleRate)),
             object.value, i});
    }

    // Each start plays until its sound ends or the same code starts again.
    std::map<int32_t, int64_t> nextStart;
    std::vector<int64_t> until(starts.size(), INT64_MAX);
    // Walking backwards means the map holds the nearest later start of the code. For starts at
    // frames 0, 1000 and 1000 the first two get the limit 1000 and the last none, so the middle
    // one has length zero and adds nothing.
    for (size_t k = starts.size(); k-- > 0;) {
        const auto found = nextStart.find(starts[k].value);
        if (found != nextStart.end()) until[k] = found->second;
        nextStart[starts[k].value] = starts[k].frame;
    }
    for (size_t k = 0; k < starts.size(); ++k) {
        const std::vector<float>* sound = starts[k].value >= 0 ? soundOf(starts[k].value) : nullptr;
        if (sound == nullptr || sound->empty()) {
            ++result.objectsSilent;
            continue;
        }
        ++result.objectsPlayed;
        const auto endFrame = static_cast<int64_t>(kMaxMixSeconds * kRenderSampleRate);
        // The shortest of three lengths wins: the sound itself, the time to the code's next start,
        // and the time to the end of the longest mix.
        const int64_t frames = std::min({static_cast<int64_t>(sound->size() / 2), until[k] - starts[k].frame,
                                         endFrame - starts[k].frame});
        if (frames <= 0) continue;
        const auto first = static_cast<size_t>(starts[k].frame) * 2;
        const size_t needed = first + static_cast<size_t>(frames) * 2;
        // The buffer grows to the furthest end so far, with silence in the gaps. Overlapping
        // sounds are added without clipping, so samples may pass 1.0.
        if (result.samples.size() < needed) result.samples.resize(needed, 0.0f);
        for (size_t s = 0; s < static_cast<size_t>(frames) * 2; ++s) result.samples[first + s] += (*sound)[s];
    }
    return result;
}

bool isOggDecodingAvailable() {
#ifdef SORIVANTA_HAVE_VORBISFILE
    return true;
#else
    return false;
#endif
}

bool readSoundFile(const std::filesystem::path& path, std::vector<float>& stereo, std::string& message) {
    // The extension alone picks the decoder; whatever is not .ogg goes to the WAV reader.
    if (lowerExtension(path) == ".ogg") {
#ifdef SORIVANTA_HAVE_VORBISFILE
        return readOggFile(path, stereo, message);
#else
        message = "本程序编译时没有 libvorbisfile，无法读取 OGG 文件 " + pathToUtf8(path);
        return false;
#endif
    }
    WavInfo info;
    std::vector<float> interleaved;
    if (!readWavSamples(path, info, interleaved, message)) return false;
    stereo = toRenderStereo(interleaved, info.channels, info.sampleRate);
    return true;
}

std::filesystem::path findKeysoundFile(const std::filesystem::path& folder, const std::string& name) {
    const std::filesystem::path written = folder / pathFromUtf8(name);
    std::error_code error;
    // The error_code form reports a path that cannot be examined as not a regular file instead of
    // throwing.
    if (std::filesystem::is_regular_file(written, error)) return written;
    const std::string extension = lowerExtension(written);
    if (extension != ".wav" && extension != ".ogg") return {};
    static const std::vector<std::string> kOggNames = {".ogg", ".OGG", ".Ogg"};
    static const std::vector<std::string> kWavNames = {".wav", ".WAV", ".Wav"};
    // Spellings are tried in turn because a file system may tell case apart: drum.wav leads to
    // drum.ogg, then drum.OGG, then drum.Ogg.
    for (const std::string& other : extension == ".wav" ? kOggNames : kWavNames) {
        std::filesystem::path candidate = written;
        candidate.replace_extension(other);
        if (std::filesystem::is_regular_file(candidate, error)) return candidate;
    }
    return {};
}

ChartSounds loadChartSounds(const BmsChart& chart, const std::filesystem::path& folder) {
    ChartSounds sounds;
    for (const auto& [value, definition] : chart.keysounds) {
        const std::filesystem::path path = findKeysoundFile(folder, definition.text);
        if (path.empty()) {
            sounds.problems.push_back("第 " + std::to_string(definition.line) + " 行的K音文件 " +
                                      definition.text + " 不存在");
            continue;
        }
        std::vector<float> stereo;
        std::string message;
        // One unreadable file does not stop the load; its message is kept and the next keysound is
        // tried.
        if (!readSoundFile(path, stereo, message)) {
            sounds.problems.push_back(message);
            continue;
        }
        sounds.sounds[value] = std::move(stereo);
    }
    return sounds;
}

}  // namespace sorivanta
