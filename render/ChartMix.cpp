#include "render/ChartMix.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <set>

#include "chart/KeysoundFiles.h"
#include "midi/FileIo.h"
#include "render/KeysoundRenderer.h"
#include "render/SoundStream.h"

namespace sorivanta {

namespace {

constexpr size_t kMixBlockFrames = 8192;
// A file at most this large is decoded once and held; a larger one is read as it plays.
constexpr int64_t kLargestHeldFileBytes = 4LL * 1024 * 1024;

// The caller has already passed the channel through isSoundingChannel, so it has a first character
// to read.
bool isLongNoteChannel(const std::string& channel) {
    return channel[0] == '5' || channel[0] == '6';
}

// An object that starts a sound: its frame, its code, and the frame where the same code
// starts again (which stops it).
struct Start {
    int64_t frame;
    int32_t value;
    int64_t until = INT64_MAX;
};

// The objects that start a sound, in time order (file order within one time); those past
// maxSeconds are counted and left out.
std::vector<Start> soundingStarts(const BmsChart& chart, double maxSeconds, int32_t& pastEnd) {
    std::vector<Start> starts;
    std::map<std::string, bool> isInsideLongNote;
    // Long notes pair start and end in time order on each channel; only the start sounds.
    std::vector<size_t> order(chart.objects.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&chart](size_t a, size_t b) {
        return chart.objects[a].seconds < chart.objects[b].seconds;
    });
    for (const size_t i : order) {
        const BmsObject& object = chart.objects[i];
        if (!isSoundingChannel(object.channel)) continue;
        if (isLongNoteChannel(object.channel)) {
            bool& isInside = isInsideLongNote[object.channel];
            isInside = !isInside;
            if (!isInside) continue;  // the end of a long note
        } else if (object.channel != "01" && std::find(chart.lnObjValues.begin(), chart.lnObjValues.end(),
                                                       object.value) != chart.lnObjValues.end()) {
            continue;  // the end of the long note before it
        }
        if (!(object.seconds <= maxSeconds)) {
            ++pastEnd;
            continue;
        }
        starts.push_back(
            {static_cast<int64_t>(std::llround(std::max(0.0, object.seconds) * kRenderSampleRate)),
             object.value});
    }
    // Each start plays until its sound ends or the same code starts again.
    std::map<int32_t, int64_t> nextStart;
    for (size_t k = starts.size(); k-- > 0;) {
        const auto found = nextStart.find(starts[k].value);
        if (found != nextStart.end()) starts[k].until = found->second;
        nextStart[starts[k].value] = starts[k].frame;
    }
    return starts;
}

// One sound playing: from memory or from its file.
struct Voice {
    int64_t nextFrame = 0;  // the mix frame its next frame goes to
    int64_t stopFrame = 0;  // where it is stopped, at the latest
    const std::vector<float>* samples = nullptr;
    size_t samplesAt = 0;  // frames of samples already played
    std::unique_ptr<SoundStream> stream;
    std::filesystem::path file;
};

}  // namespace

bool isSoundingChannel(const std::string& channel) {
    if (channel == "01") return true;
    // The second digit runs from 1 to 9, so 11 and 29 pass while 10 and 31 do not; 01 is accepted
    // above because its first digit would fail the test below.
    if (channel.size() != 2 || channel[1] < '1' || channel[1] > '9') return false;
    return channel[0] == '1' || channel[0] == '2' || channel[0] == '5' || channel[0] == '6';
}

ChartMixCounts streamChartMix(const BmsChart& chart, const ChartSourceLookup& sourceOf, double maxSeconds,
                              const ChartMixSink& sink) {
    ChartMixCounts counts;
    const std::vector<Start> starts = soundingStarts(chart, maxSeconds, counts.objectsPastEnd);
    const auto endFrame = static_cast<int64_t>(maxSeconds * kRenderSampleRate);
    std::set<std::string> brokenFiles;
    std::vector<Voice> voices;
    std::vector<float> block(kMixBlockFrames * 2);
    std::vector<float> read;
    const std::vector<float> silence(kMixBlockFrames * 2, 0.0f);
    int64_t soundEnd = 0;  // one past the last frame any sound reached
    int64_t emitted = 0;   // frames given to the sink
    auto stop = [&counts, &emitted] {
        counts.frames = emitted;
        counts.isStopped = true;
        return counts;
    };
    size_t k = 0;
    for (int64_t blockStart = 0; k < starts.size() || !voices.empty(); blockStart += kMixBlockFrames) {
        const int64_t blockEnd = blockStart + static_cast<int64_t>(kMixBlockFrames);
        for (; k < starts.size() && starts[k].frame < blockEnd; ++k) {
            const Start& start = starts[k];
            const ChartSoundSource source = start.value >= 0 ? sourceOf(start.value) : ChartSoundSource{};
            const bool hasSamples = source.samples != nullptr && !source.samples->empty();
            if (!hasSamples && source.file.empty()) {
                ++counts.objectsSilent;
                continue;
            }
            ++counts.objectsPlayed;
            Voice voice;
            voice.nextFrame = start.frame;
            voice.stopFrame = std::min(start.until, endFrame);
            if (voice.stopFrame <= voice.nextFrame) continue;
            if (hasSamples) {
                voice.samples = source.samples;
            } else {
                voice.stream = std::make_unique<SoundStream>();
                voice.file = source.file;
                std::string message;
                if (!voice.stream->open(source.file, message)) {
                    if (brokenFiles.insert(pathToUtf8(source.file)).second)
                        counts.problems.push_back(message);
                    continue;
                }
            }
            voices.push_back(std::move(voice));
        }
        std::fill(block.begin(), block.end(), 0.0f);
        for (Voice& voice : voices) {
            const int64_t want = std::min(blockEnd, voice.stopFrame) - voice.nextFrame;
            if (want <= 0) continue;
            const size_t offset = static_cast<size_t>(voice.nextFrame - blockStart) * 2;
            int64_t got = 0;
            if (voice.samples != nullptr) {
                const size_t left = voice.samples->size() / 2 - voice.samplesAt;
                got = std::min<int64_t>(want, static_cast<int64_t>(left));
                const float* from = voice.samples->data() + voice.samplesAt * 2;
                for (size_t s = 0; s < static_cast<size_t>(got) * 2; ++s) block[offset + s] += from[s];
                voice.samplesAt += static_cast<size_t>(got);
            } else {
                read.clear();
                got = voice.stream->read(read, want);
                if (got < 0) {
                    if (brokenFiles.insert(pathToUtf8(voice.file)).second)
                        counts.problems.push_back(voice.stream->message());
                    got = 0;
                }
                for (size_t s = 0; s < static_cast<size_t>(got) * 2; ++s) block[offset + s] += read[s];
            }
            voice.nextFrame += got;
            if (got > 0) soundEnd = std::max(soundEnd, voice.nextFrame);
            if (got < want) voice.stopFrame = voice.nextFrame;  // its sound has ended
        }
        std::erase_if(voices, [](const Voice& voice) { return voice.nextFrame >= voice.stopFrame; });
        // Frames go out up to the furthest any sound has reached: silence after the last sound
        // is never written, silence between sounds is once a later sound comes.
        const int64_t target = std::min(blockEnd, soundEnd);
        if (target > emitted) {
            for (int64_t gap = blockStart - emitted; gap > 0;) {
                const int64_t frames = std::min<int64_t>(gap, kMixBlockFrames);
                if (!sink(silence.data(), static_cast<size_t>(frames))) return stop();
                gap -= frames;
                emitted += frames;
            }
            const int64_t from = std::max(emitted, blockStart);
            if (!sink(block.data() + (from - blockStart) * 2, static_cast<size_t>(target - from)))
                return stop();
            emitted = target;
        }
        // Nothing plays: the next block is the one where the next sound starts.
        if (voices.empty() && k < starts.size()) {
            const int64_t next = starts[k].frame / static_cast<int64_t>(kMixBlockFrames) * kMixBlockFrames;
            blockStart = std::max(blockStart, next - static_cast<int64_t>(kMixBlockFrames));
        }
    }
    counts.frames = emitted;
    return counts;
}

ChartMixResult mixChart(const BmsChart& chart, const ChartSoundLookup& soundOf) {
    ChartMixResult result;
    const ChartMixCounts counts = streamChartMix(
        chart,
        [&soundOf](int32_t value) {
            return ChartSoundSource{soundOf(value), {}};
        },
        kMaxMixSeconds,
        [&result](const float* stereo, size_t frames) {
            result.samples.insert(result.samples.end(), stereo, stereo + frames * 2);
            return true;
        });
    result.objectsPlayed = counts.objectsPlayed;
    result.objectsSilent = counts.objectsSilent;
    result.objectsPastEnd = counts.objectsPastEnd;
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
    SoundStream stream;
    if (!stream.open(path, message)) return false;
    stereo.clear();
    for (;;) {
        const int64_t got = stream.read(stereo, 65536);
        if (got < 0) {
            message = stream.message();
            stereo.clear();
            return false;
        }
        if (got == 0) return true;
    }
}

namespace {

// Finds each #WAV file through the one lookup and says why one will not play: missing, outside
// the chart's folder, undecodable, or without a single frame of sound.
template <typename Take>
std::vector<std::string> findPlayableFiles(const BmsChart& chart, const std::filesystem::path& folder,
                                           const Take& take) {
    std::vector<std::string> problems;
    KeysoundFileFinder finder(folder);
    for (const auto& [value, definition] : chart.keysounds) {
        const std::string where = "第 " + std::to_string(definition.line) + " 行的K音文件 ";
        const KeysoundFileMatch match = finder.find(definition.text);
        if (match.isOutsideFolder) {
            problems.push_back(where + definition.text +
                               " 在谱面所在的文件夹之外（用了 .. 或绝对路径），没有读取");
            continue;
        }
        if (!match.path) {
            problems.push_back(where + definition.text + " 不存在");
            continue;
        }
        if (const std::string problem = soundFileDecodeProblem(*match.path); !problem.empty()) {
            problems.push_back(where + pathToUtf8(match.path->filename()) + " " + problem);
            continue;
        }
        if (const std::string problem = take(value, *match.path); !problem.empty())
            problems.push_back(where + problem);
    }
    return problems;
}

}  // namespace

ChartSounds loadChartSounds(const BmsChart& chart, const std::filesystem::path& folder) {
    ChartSounds sounds;
    sounds.problems =
        findPlayableFiles(chart, folder, [&sounds](int32_t value, const std::filesystem::path& path) {
            std::vector<float> stereo;
            std::string message;
            if (!readSoundFile(path, stereo, message)) return message;
            sounds.sounds[value] = std::move(stereo);
            return std::string();
        });
    return sounds;
}

ChartSoundSource ChartSoundFiles::sourceOf(int32_t value) const {
    const auto file = files.find(value);
    if (file == files.end()) return {};
    if (const auto found = held.find(pathToUtf8(file->second)); found != held.end())
        return {&found->second, {}};
    return {nullptr, file->second};
}

ChartSoundFiles findChartSoundFiles(const BmsChart& chart, const std::filesystem::path& folder,
                                    int64_t heldBytes) {
    ChartSoundFiles sounds;
    int64_t heldTotal = 0;
    sounds.problems = findPlayableFiles(chart, folder, [&](int32_t value, const std::filesystem::path& path) {
        sounds.files[value] = path;
        if (sounds.held.count(pathToUtf8(path)) > 0) return std::string();  // two #WAV lines, one file
        std::error_code error;
        const auto fileBytes = static_cast<int64_t>(std::filesystem::file_size(path, error));
        if (error || fileBytes > kLargestHeldFileBytes || heldTotal + fileBytes > heldBytes)
            return std::string();
        std::vector<float> stereo;
        std::string message;
        if (!readSoundFile(path, stereo, message)) return message;
        const auto bytes = static_cast<int64_t>(stereo.size() * sizeof(float));
        if (heldTotal + bytes > heldBytes) return std::string();  // read as it plays instead
        heldTotal += bytes;
        sounds.held[pathToUtf8(path)] = std::move(stereo);
        return std::string();
    });
    return sounds;
}

}  // namespace sorivanta
