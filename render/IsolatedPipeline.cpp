#include "render/IsolatedPipeline.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <iterator>
#include <map>
#include <span>
#include <thread>

#include "chart/Base36.h"
#include "chart/BmsChart.h"
#include "chart/RepeatCodes.h"
#include "keysound/KeysoundMidi.h"
#include "keysound/WavCutter.h"
#include "midi/FileIo.h"
#include "midi/MidiFile.h"
#include "platform/WorkerPool.h"
#include "render/AudioMeasures.h"
#include "render/ChartMix.h"
#include "render/KeysoundStore.h"
#include "render/PipelineRun.h"
#include "render/StageProgress.h"
#include "song/KeysoundName.h"

namespace sorivanta {

namespace {

// The final mix's peak aims this much under -1 dBFS, for the rounding of each keysound to 16 bits.
constexpr double kPeakMargin = 1e-4;
// Gain steps the final mix takes at most to come under the peak (the first one nearly always does).
constexpr int32_t kGainSteps = 4;
constexpr int64_t kEnvelopeWindowFrames = kRenderSampleRate / 20;  // 50 ms
// While the comparison with the straight render finishes, the windows run this often.
constexpr int kCheckPollMillis = 20;
constexpr double kPreviewFadeInSeconds = 1.0;
constexpr double kPreviewFadeOutSeconds = 2.0;

// Full scale 1.0 gives 0 dB and 0.5 about -6.02 dB. Zero has no finite logarithm and is given as
// minus infinity.
double decibels(double level) {
    return level > 0 ? 20.0 * std::log10(level) : -std::numeric_limits<double>::infinity();
}

// The chart the conversion wrote, read back; the message names the file and the reason.
bool readChart(const MIDIREAD& state, BmsChart& chart, std::string& message) {
    auto read = readBmsChartFile(state.OutputFolder / pathFromUtf8(state.BmsName), message);
    // On failure chart keeps its earlier contents.
    if (!read) return false;
    chart = std::move(*read);
    return true;
}

// The samples come by value, so a caller that moves its vector in has it scaled in place without a
// copy. Nothing is clipped.
std::vector<float> scaled(std::vector<float> samples, double gain) {
    for (float& sample : samples) sample = static_cast<float>(sample * gain);
    return samples;
}

// The bytes the conversion read, where they are: the user's file is not opened again.
std::span<const uint8_t> convertedBytes(const MIDIREAD& state) {
    // The span does not own the bytes; it is valid while the state keeps them. Without stored
    // bytes it is empty.
    return state.convertedFileBytes ? std::span<const uint8_t>(*state.convertedFileBytes)
                                    : std::span<const uint8_t>();
}

// The converted track and each background track rendered straight through with the keysounds'
// sound, summed at the synthesiser's gain: what the chart mix is compared with.
struct StraightReference {
    std::vector<float> samples;
    std::string message;  // why it could not be rendered
};

StraightReference renderStraightReference(const MIDIREAD& state, const IsolatedRenderOptions& render,
                                          const RenderInstrument& instrument, bool usesOwnInstruments) {
    StraightReference reference;
    const std::span<const uint8_t> bytes = convertedBytes(state);
    std::vector<int32_t> tracks = {state.convertedTrack};
    tracks.insert(tracks.end(), state.backgroundTracks.begin(), state.backgroundTracks.end());
    for (const int32_t track : tracks) {
        const TrackPerformance performance = readTrackPerformance(bytes, track);
        if (!performance.isReadable) {
            reference.message =
                "无法读取 " + pathToUtf8(state.UserMidiPath) + " 的音轨 " + std::to_string(track);
            return reference;
        }
        StraightRenderResult straight = renderTrackStraight(
            performance, usesOwnInstruments ? std::nullopt : std::optional(instrument), render);
        if (!straight.isComplete) {
            reference.message = straight.message;
            return reference;
        }
        std::vector<float>& sum = reference.samples;
        if (sum.empty()) {
            sum = std::move(straight.samples);
            continue;
        }
        if (straight.samples.size() > sum.size()) sum.resize(straight.samples.size(), 0.0f);
        for (size_t i = 0; i < straight.samples.size(); ++i) sum[i] += straight.samples[i];
    }
    return reference;
}

// The chart mix against the straight reference at the chart's gain. A run stopped meanwhile
// (isStopped) ends it between its passes over the song, undone.
MixCheck compareMix(const MIDIREAD& state, StraightReference reference, double gain,
                    const std::vector<float>& chartMix, const std::atomic<bool>& isStopped) {
    MixCheck check;
    check.mixSeconds = static_cast<double>(chartMix.size() / 2) / kRenderSampleRate;
    if (!reference.message.empty()) {
        check.message = std::move(reference.message);
        return check;
    }
    const std::vector<float> straight = scaled(std::move(reference.samples), gain);
    // The chart's lead-in is rest the track does not have: the comparison starts after it.
    const auto leadInSamples = std::min(
        chartMix.size(), 2 * static_cast<size_t>(std::lround(state.leadInSeconds * kRenderSampleRate)));
    const std::span<const float> played = std::span<const float>(chartMix).subspan(leadInSamples);
    if (isStopped) return check;
    const std::vector<double> straightEnvelope = loudnessEnvelope(straight, kEnvelopeWindowFrames);
    if (isStopped) return check;
    check.envelopeCorrelation =
        envelopeCorrelation(straightEnvelope, loudnessEnvelope(played, kEnvelopeWindowFrames));
    if (isStopped) return check;
    check.largestOffsetSeconds = largestTimingOffset(straight, played, kRenderSampleRate);
    check.isDone = true;
    return check;
}

// Why the chart's own mix breaks its peak's promise (so a player's mix would clip), or empty.
std::string mixPeakProblem(const PipelineReport& report) {
    if (!(report.mixPeakDbfs > kChartPeakDbfs + 0.05)) return {};
    char text[200];
    std::snprintf(text, sizeof text, "谱面混音的峰值 %.1f dBFS 超过了 %.1f dBFS，播放时会削波",
                  report.mixPeakDbfs, kChartPeakDbfs);
    return text;
}

// A keysound cut from the recording at the chart's gain: its length kept, and where the gain
// lifts its end above -60 dBFS, faded out over its last 100 ms, so it still ends in silence.
void finishCutInto(const RenderedKeysound& cut, double gain, std::vector<float>& samples) {
    samples.resize(cut.samples.size());
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<float>(cut.samples[i] * gain);
    const size_t frames = samples.size() / 2;
    const size_t fadeFrames = std::min(frames / 2, static_cast<size_t>(kRenderSampleRate / 10));
    float tail = 0;
    for (size_t i = (frames - fadeFrames) * 2; i < samples.size(); ++i)
        tail = std::max(tail, std::fabs(samples[i]));
    if (tail < kKeysoundSilenceLevel) return;
    for (size_t k = 0; k < fadeFrames; ++k) {
        // k frames before the end, falling evenly in decibels to -60 dB at the end.
        const auto factor = static_cast<float>(
            std::pow(10.0, -3.0 * (1.0 - static_cast<double>(k) / static_cast<double>(fadeFrames))));
        samples[(frames - 1 - k) * 2] *= factor;
        samples[(frames - 1 - k) * 2 + 1] *= factor;
    }
}

// Rewrites every chart of the conversion with second codes for the repeats that would cut their
// own sound: a keysound rings as long as its finished file (finishedFrames). False with a message when a
// chart cannot be read or written.
bool giveRepeatsSecondCodesInCharts(const MIDIREAD& state, const std::vector<int64_t>& finishedFrames,
                                    const std::map<int32_t, size_t>& keysoundOfCode, PipelineReport& report,
                                    std::string& message) {
    std::map<int32_t, double> ringSeconds;
    for (const auto& [value, keysound] : keysoundOfCode) {
        const int64_t frames = finishedFrames[keysound] - kKeysoundLeadFrames;
        ringSeconds[value] = static_cast<double>(std::max<int64_t>(frames, 0)) / kRenderSampleRate;
    }
    std::vector<std::string> charts = state.chartNames;
    if (charts.empty()) charts.push_back(state.BmsName);
    for (const std::string& name : charts) {
        const std::filesystem::path path = state.OutputFolder / pathFromUtf8(name);
        std::vector<uint8_t> bytes;
        std::error_code readError;
        if (!readFileBytes(path, bytes, readError)) {
            message =
                "无法读取谱面文件 " + pathToUtf8(path) + "：" + describeError(readError, FileAccess::Read);
            return false;
        }
        const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        const RepeatCodesResult repeats = giveRepeatsSecondCodes(text, ringSeconds, state.largestCodeValue);
        report.repeatCodesLeftOut = std::max(report.repeatCodesLeftOut, repeats.keysoundsLeftOut);
        if (repeats.codesAdded == 0) continue;
        report.repeatCodes = std::max(report.repeatCodes, repeats.codesAdded);
        std::error_code error;
        if (!writeFileAtomically(path, repeats.text, error)) {
            message = "无法写入谱面文件 " + pathToUtf8(path) + "：" + describeError(error);
            return false;
        }
    }
    return true;
}

// Each code's keysound as the store holds it.
ChartSourceLookup storeSources(const KeysoundStore& store, const std::map<int32_t, size_t>& keysoundOfCode) {
    return [&store, &keysoundOfCode](int32_t value) {
        const auto found = keysoundOfCode.find(value);
        return found == keysoundOfCode.end() ? ChartSoundSource{} : store.source(found->second);
    };
}

// The chart mixed from the keysounds in the store, each block given to take as it is made.
// False with a message when a keysound could not be read.
bool mixStored(const BmsChart& chart, const KeysoundStore& store,
               const std::map<int32_t, size_t>& keysoundOfCode, const ChartMixSink& take,
               std::string& message) {
    const ChartMixCounts counts =
        streamChartMix(chart, storeSources(store, keysoundOfCode), kMaxMixSeconds, take);
    if (counts.problems.empty()) return true;
    message = counts.problems.front();
    return false;
}

// The first gain for the chart from its mix as the store holds its keysounds, measured as it is
// made: its peak (no lower than peak, the loudest keysound alone) and loudness.
bool firstChartGain(const BmsChart& chart, const KeysoundStore& store,
                    const std::map<int32_t, size_t>& keysoundOfCode, float peak,
                    const PipelineOptions& options, PipelineReport& report, std::string& message) {
    LoudnessMeter loudness(kRenderSampleRate);
    const bool isMixed = mixStored(
        chart, store, keysoundOfCode,
        [&](const float* stereo, size_t frames) {
            for (size_t k = 0; k < frames * 2; ++k) peak = std::max(peak, std::fabs(stereo[k]));
            loudness.add(stereo, frames);
            return true;
        },
        message);
    if (!isMixed) return false;
    report.chartGain =
        chartGainFor(peak, loudness.loudness(), options.loudnessTargetLufs, report.isLoudnessLimited);
    return true;
}

// A keysound's samples finished at a gain: finishKeysoundInto or finishCutInto.
using FinishInto = void (*)(const RenderedKeysound&, double, std::vector<float>&);

// Every keysound in the store finished in place at gain, on the workers; the frames of each in
// finishedFrames. False with a message.
bool finishStored(KeysoundStore& store, double gain, FinishInto finish, int32_t workerCount,
                  std::vector<int64_t>& finishedFrames, std::string& message) {
    WorkerPool pool(finishedFrames.size());
    const WorkerPoolOutcome outcome =
        pool.run(renderWorkerCount(workerCount, finishedFrames.size()), [&](WorkerPool& work) {
            RenderedKeysound keysound;  // the buffer of one worker
            for (size_t i = 0; work.next(i);) {
                std::string problem;
                std::vector<float> finished;
                if (!store.get(i, keysound.samples, problem)) {
                    work.fail(problem);
                    return;
                }
                finish(keysound, gain, finished);
                finishedFrames[i] = static_cast<int64_t>(finished.size() / 2);
                if (!store.put(i, std::move(finished), problem)) {
                    work.fail(problem);
                    return;
                }
                work.finished();
            }
        });
    if (outcome.isComplete) return true;
    message = outcome.failure;
    return false;
}

// Mixes the chart from its finished keysounds into mix; while the mix passes the peak, finishes
// them again at the lower gain that its peak asks for (lower only, so every ring that gave a
// repeat its code still fits), and the report's gain with them. False with a message.
bool bringStoredMixUnderPeak(const BmsChart& chart, KeysoundStore& store,
                             const std::map<int32_t, size_t>& keysoundOfCode, FinishInto finish,
                             const PipelineOptions& options, PipelineReport& report, std::vector<float>& mix,
                             std::string& message) {
    auto mixAll = [&] {
        // Each mix about as long as the one before: the buffer grows once.
        const size_t before = mix.size();
        mix.clear();
        mix.reserve(before);
        return mixStored(
            chart, store, keysoundOfCode,
            [&mix](const float* stereo, size_t frames) {
                mix.insert(mix.end(), stereo, stereo + frames * 2);
                return true;
            },
            message);
    };
    const double peakLimit = std::pow(10.0, kChartPeakDbfs / 20.0) * (1.0 - kPeakMargin);
    if (!mixAll()) return false;
    std::vector<int64_t> finishedFrames(store.size(), 0);
    for (int32_t step = 0; step < kGainSteps && peakOf(mix) > peakLimit; ++step) {
        const double lower = peakLimit / peakOf(mix);
        report.chartGain *= lower;
        report.isLoudnessLimited = report.isLoudnessLimited || options.loudnessTargetLufs.has_value();
        if (!finishStored(store, lower, finish, options.renderWorkers, finishedFrames, message) || !mixAll())
            return false;
    }
    report.mixPeakDbfs = decibels(peakOf(mix));
    return true;
}

// Each instrument once, in the order of first use.
std::vector<RenderInstrument> distinctInstruments(const std::vector<RenderInstrument>& instruments) {
    std::vector<RenderInstrument> distinct;
    for (const RenderInstrument& instrument : instruments) {
        const bool isSeen = std::any_of(distinct.begin(), distinct.end(), [&](const RenderInstrument& seen) {
            return seen.program == instrument.program && seen.isDrumKit == instrument.isDrumKit;
        });
        if (!isSeen) distinct.push_back(instrument);
    }
    return distinct;
}

}  // namespace

bool keysoundJobs(const MIDIREAD& state, const RenderInstrument& instrument, std::vector<KeysoundJob>& jobs,
                  std::string& message, bool usesOwnInstruments) {
    jobs.clear();
    message.clear();
    // The volume and expression where each keysound's first note starts, in the track that made it.
    std::vector<ChannelLevels> levels(state.KeysoundTable.size());
    if (state.convertedTrack >= 1 && state.convertedFileBytes) {
        const std::span<const uint8_t> bytes = convertedBytes(state);
        std::map<int32_t, std::vector<size_t>> keysoundsOfTrack;
        for (size_t i = 0; i < state.KeysoundTable.size(); ++i) {
            const int32_t nameTrack = state.KeysoundTable[i].nameTrack;
            keysoundsOfTrack[nameTrack > 0 ? nameTrack : state.convertedTrack].push_back(i);
        }
        for (const auto& [track, keysounds] : keysoundsOfTrack) {
            std::vector<NoteStart> starts;
            for (const size_t i : keysounds)
                starts.push_back({state.KeysoundTable[i].startTick, state.KeysoundTable[i].pitch});
            const std::vector<ChannelLevels> found =
                levelsAtNoteStarts(readTrackPerformance(bytes, track), starts);
            for (size_t k = 0; k < keysounds.size() && k < found.size(); ++k) levels[keysounds[k]] = found[k];
        }
    }
    const bool hasCuts = state.CutCount() == state.KeysoundCount();
    const int32_t sourceDivision = state.SourceTicksPerMeasure / 4;
    for (int32_t i = 0; i < state.KeysoundCount(); ++i) {
        const KeysoundEntry& entry = state.KeysoundTable[static_cast<size_t>(i)];
        KeysoundJob job;
        job.instrument = instrument;
        if (usesOwnInstruments) {
            job.instrument = {entry.instrument.program, entry.instrument.isDrumKit};
            job.bank = entry.instrument.bank;
        }
        job.pitch = entry.pitch;
        job.velocity = entry.velocity;
        job.chordTones = entry.chordTones;
        job.levels = levels[static_cast<size_t>(i)];
        // The note's length in ticks of K-Midi.mid: its place there less the gap that follows it.
        const int64_t ticks =
            hasCuts ? int64_t{state.CutTable[static_cast<size_t>(i)].length} - state.settings.KeysoundGap
                    : (sourceDivision > 0 ? scaledKeysoundLength(sourceDivision, entry.length) : 0);
        job.noteSeconds = state.Division > 0 ? static_cast<double>(std::max<int64_t>(ticks, 0)) *
                                                   state.CurrentTempo / 1e6 / state.Division
                                             : 0;
        jobs.push_back(job);
    }
    return true;
}

// Picks the smaller of two gains: the one that brings the peak to its ceiling and the one that
// reaches the loudness target. At -20 LUFS with a target of -14 the second is about 2.0; if the
// peak allows 1.5, the result is 1.5 and isLimited is true. A silent chart, whose peak is 0, gets
// a peak gain of 1.0.
double chartGainFor(float peak, double loudnessLufs, const std::optional<double>& targetLufs,
                    bool& isLimited) {
    isLimited = false;
    // At most +40 dB: the kept tails reach -100 dBFS, so they still end below -60 dBFS after it.
    const double peakGain =
        peak > 0 ? std::min(kMaxChartGain, std::pow(10.0, kChartPeakDbfs / 20.0) / peak) : 1.0;
    // Without a target, or with a loudness of minus infinity, there is nothing to aim at, so the
    // peak alone decides and isLimited stays false.
    if (!targetLufs || !std::isfinite(loudnessLufs)) return peakGain;
    const double targetGain = std::pow(10.0, (*targetLufs - loudnessLufs) / 20.0);
    isLimited = targetGain > peakGain;
    return std::min(targetGain, peakGain);
}

std::vector<float> previewClip(const std::vector<float>& mix) {
    // A chart that never sounds still gets a playable clip: one second of silence.
    if (mix.empty()) return std::vector<float>(static_cast<size_t>(kRenderSampleRate) * 2, 0.0f);
    const auto frames = static_cast<int64_t>(mix.size() / 2);
    const auto clipFrames =
        std::min<int64_t>(frames, static_cast<int64_t>(kPreviewSeconds * kRenderSampleRate));
    // The stretch of the clip's length with the most energy, looked for in steps of 100 ms.
    const int64_t step = kRenderSampleRate / 10;
    // Rounded up so that an unfinished last step has its own slot: 250 ms of sound makes 3 slots.
    std::vector<double> stepEnergy(static_cast<size_t>((frames + step - 1) / step), 0.0);
    for (int64_t f = 0; f < frames; ++f) {
        const double mono =
            static_cast<double>(mix[static_cast<size_t>(f * 2)]) + mix[static_cast<size_t>(f * 2 + 1)];
        stepEnergy[static_cast<size_t>(f / step)] += mono * mono;
    }
    // A clip shorter than one step still needs a window of one, otherwise nothing would be summed.
    const auto windowSteps = static_cast<size_t>(std::max<int64_t>(1, clipFrames / step));
    int64_t bestStart = 0;
    double best = -1;
    double sum = 0;
    // A running sum avoids adding up the window anew at each step: the newest slot enters and the
    // one that fell out leaves. With a window of 3, at s = 3 the sum covers slots 1 to 3 and start
    // is one step into the mix.
    for (size_t s = 0; s < stepEnergy.size(); ++s) {
        sum += stepEnergy[s];
        if (s >= windowSteps) sum -= stepEnergy[s - windowSteps];
        const int64_t start = (static_cast<int64_t>(s) + 1 - static_cast<int64_t>(windowSteps)) * step;
        // The start is negative until the window has filled, and a window that would run past the
        // mix is refused. The strict comparison keeps the earliest of equally loud stretches, and
        // best begins at -1 so that even a mix of zeros can choose a start.
        if (start >= 0 && start + clipFrames <= frames && sum > best) {
            best = sum;
            bestStart = start;
        }
    }
    std::vector<float> clip(mix.begin() + bestStart * 2, mix.begin() + (bestStart + clipFrames) * 2);
    // Each fade takes at most half the clip, so they cannot overlap: a 1 s clip fades in for 0.5 s
    // and out for 0.5 s. In a clip of one frame both are 0 and neither division below is reached.
    const auto fadeIn =
        std::min<int64_t>(clipFrames / 2, static_cast<int64_t>(kPreviewFadeInSeconds * kRenderSampleRate));
    const auto fadeOut =
        std::min<int64_t>(clipFrames / 2, static_cast<int64_t>(kPreviewFadeOutSeconds * kRenderSampleRate));
    for (int64_t f = 0; f < clipFrames; ++f) {
        double factor = 1.0;
        if (f < fadeIn) factor = static_cast<double>(f) / static_cast<double>(fadeIn);
        // The factor falls to exactly 0 on the last frame, just as the fade in begins at 0 on the
        // first.
        if (f >= clipFrames - fadeOut)
            factor = std::min(factor, static_cast<double>(clipFrames - 1 - f) / static_cast<double>(fadeOut));
        clip[static_cast<size_t>(f * 2)] = static_cast<float>(clip[static_cast<size_t>(f * 2)] * factor);
        clip[static_cast<size_t>(f * 2 + 1)] =
            static_cast<float>(clip[static_cast<size_t>(f * 2 + 1)] * factor);
    }
    return clip;
}

bool renderIsolatedKeysounds(MIDIREAD& state, WindowOps& ops, const PipelineOptions& options,
                             PipelineReport& report, std::vector<float>& chartMix) {
    report.methodUsed = RenderMethod::Isolated;
    PipelineRun run(ops, options);
    const int32_t count = state.KeysoundCount();
    std::vector<std::string> names;
    for (int32_t i = 1; i <= count; ++i) {
        names.push_back(cutFileName(state, i));
        if (names.back().empty() || !hasOnlyFileNameCharacters(names.back()))
            return run.stop(
                report, "K音文件名 “" + names.back() + "” 含有文件名不允许的字符，请修改K音名后重新转换。");
    }
    BmsChart chart;
    std::string message;
    if (!readChart(state, chart, message)) return run.stop(report, message);
    std::vector<KeysoundJob> jobs;
    // Each keysound plays the instrument its note played on, unless the user chose one for all.
    if (!keysoundJobs(state, report.instrument, jobs, message, !options.instrument))
        return run.stop(report, message);

    // The straight-through reference renders beside the keysounds.
    IsolatedRenderOptions render = run.isolatedRenderOptions();
    StraightReference reference;
    // The reference's thread reaches no window: it is told to stop, and says how far it is, here.
    std::atomic<bool> isReferenceStopped{false};
    std::atomic<double> referenceDone{0.0};
    std::thread referenceThread;
    if (options.shouldCheckMix) {
        IsolatedRenderOptions straight = render;
        straight.isCancelled = [&isReferenceStopped] { return isReferenceStopped.load(); };
        straight.onProgress = [&referenceDone](double fraction) { referenceDone = fraction; };
        referenceThread = std::thread([&reference, &state, straight = std::move(straight),
                                       instrument = report.instrument, isOwn = !options.instrument] {
            reference = renderStraightReference(state, straight, instrument, isOwn);
        });
    }
    // A run that stops on its way does not wait for the reference to be rendered to its end.
    struct JoinAtExit {
        std::thread& thread;
        std::atomic<bool>& isStopped;
        ~JoinAtExit() {
            isStopped = true;
            if (thread.joinable()) thread.join();
        }
    } joinReference{referenceThread, isReferenceStopped};

    // Render every keysound alone; each waits in the store (in memory or in a file) with what
    // the gain needs of it.
    KeysoundStore store;
    if (!store.open(static_cast<size_t>(count), state.OutputFolder, options.heldKeysoundBytes, message))
        return run.stop(report, message);
    std::vector<float> keysoundPeaks(static_cast<size_t>(count), 0.0f);
    std::vector<char> isTailCapped(static_cast<size_t>(count), 0);
    std::vector<int64_t> renderedFrames(static_cast<size_t>(count), 0);
    render.onKeysound = [&](size_t i, RenderedKeysound&& keysound, std::string& problem) {
        keysoundPeaks[i] = peakOf(keysound.samples);
        isTailCapped[i] = keysound.isTailCapped ? 1 : 0;
        renderedFrames[i] = keysound.frames();
        return store.put(i, std::move(keysound.samples), problem);
    };
    std::vector<RenderInstrument> asked;
    for (const KeysoundJob& job : jobs) asked.push_back(job.instrument);
    report.instrumentsPlayed = distinctInstruments(asked);
    render.onProgress = run.beginStage(PipelineStage::Rendering,
                                       "正在逐个渲染 K音（" + renderedInstrumentText(report) + "）  ");
    IsolatedRenderResult rendered = renderKeysoundsIsolated(jobs, render);
    if (!rendered.isComplete) return run.stop(report, rendered.message, rendered.isCancelled);
    report.workersUsed = rendered.workersUsed;
    if (!rendered.played.empty()) report.instrument = rendered.played.front();
    report.instrumentsPlayed = distinctInstruments(rendered.played);

    // A first gain for the chart from its mix as written, where a repeat cuts its own sound; no
    // keysound alone may clip either. The mix is measured as it is made.
    std::map<int32_t, size_t> keysoundOfCode;
    for (int32_t i = 0; i < count; ++i)
        keysoundOfCode[chartCodeValue(state.KeysoundTable[static_cast<size_t>(i)].code, chart.base)] =
            static_cast<size_t>(i);
    float peak = 0;
    for (size_t i = 0; i < static_cast<size_t>(count); ++i) {
        if (isTailCapped[i] != 0) ++report.tailsCapped;
        report.audioSeconds += static_cast<double>(renderedFrames[i]) / kRenderSampleRate;
        peak = std::max(peak, keysoundPeaks[i]);
    }
    if (!firstChartGain(chart, store, keysoundOfCode, peak, options, report, message))
        return run.stop(report, message);

    // Every keysound finished at that gain. A keysound that plays again while it still rings gets
    // a second code, so neither sound is cut short; the mix then plays the chart as written.
    std::vector<int64_t> finishedFrames(static_cast<size_t>(count), 0);
    if (!finishStored(store, report.chartGain, &finishKeysoundInto, options.renderWorkers, finishedFrames,
                      message))
        return run.stop(report, message);
    if (!giveRepeatsSecondCodesInCharts(state, finishedFrames, keysoundOfCode, report, message))
        return run.stop(report, message);
    if (report.repeatCodes > 0) {
        if (!readChart(state, chart, message)) return run.stop(report, message);
        for (const auto& [value, definition] : chart.keysounds) {
            for (int32_t i = 0; i < count; ++i) {
                const std::string& name = names[static_cast<size_t>(i)];
                const std::string stem = name.substr(0, name.size() - std::string(kCutSoundExtension).size());
                if (definition.text == stem + std::string(kChartSoundExtension))
                    keysoundOfCode[value] = static_cast<size_t>(i);
            }
        }
    }

    // The gain on the final mix, repeats and all.
    std::vector<float> mix;
    if (!bringStoredMixUnderPeak(chart, store, keysoundOfCode, &finishKeysoundInto, options, report, mix,
                                 message))
        return run.stop(report, message);
    if (std::string clipping = mixPeakProblem(report); !clipping.empty()) return run.stop(report, clipping);

    // Write each keysound as the chart names it; the loudness and the comparison with the
    // straight render meanwhile.
    std::atomic<bool> isMeasured{false};
    std::thread measureThread([&] {
        // A second at a time, so a run stopped while its files are written does not wait for it.
        LoudnessMeter loudness(kRenderSampleRate);
        const size_t frames = mix.size() / 2;
        for (size_t frame = 0; frame < frames && !isReferenceStopped; frame += kRenderSampleRate)
            loudness.add(mix.data() + frame * 2, std::min<size_t>(kRenderSampleRate, frames - frame));
        if (!isReferenceStopped) report.mixLoudnessLufs = loudness.loudness();
        if (options.shouldCheckMix) {
            if (referenceThread.joinable()) referenceThread.join();
            if (!isReferenceStopped)
                report.check =
                    compareMix(state, std::move(reference), report.chartGain, mix, isReferenceStopped);
        }
        isMeasured = true;
    });
    const auto writeProgress = run.beginStage(PipelineStage::Cutting, "正在写出K音  ", false);
    std::vector<std::filesystem::path> paths;
    for (int32_t i = 0; i < count; ++i)
        paths.push_back(state.OutputFolder / pathFromUtf8(names[static_cast<size_t>(i)]));
    const KeysoundWriteResult written =
        writeKeysoundFiles([&store](size_t i, std::vector<float>& samples,
                                    std::string& problem) { return store.take(i, samples, problem); },
                           paths, options.renderWorkers, writeProgress, run.cancellation());
    // The comparison goes on after the last file while the windows run and a stop is looked for;
    // a run stopped or failed on its way needs it no more.
    bool isCheckCancelled = !written.isComplete;
    const auto isStopped = run.cancellation();
    const std::string checkLabel = "正在核对谱面与 MIDI  ";
    while (!isCheckCancelled && !isMeasured) {
        const double done = referenceDone;
        showStageProgress(ops, checkLabel + percentText(done), done);
        isCheckCancelled = isStopped();
        if (!isCheckCancelled) std::this_thread::sleep_for(std::chrono::milliseconds(kCheckPollMillis));
    }
    if (isCheckCancelled) isReferenceStopped = true;
    measureThread.join();
    for (int32_t i = 0; i < count; ++i)
        if (written.isWritten[static_cast<size_t>(i)])
            report.cutFiles.push_back(names[static_cast<size_t>(i)]);
    if (!written.isComplete) {
        return run.stop(report,
                        written.isCancelled ? written.message : written.message + "。已写好的K音文件保留。",
                        written.isCancelled);
    }
    // Every keysound is written; a stop during the comparison keeps them and leaves the rest undone.
    if (isCheckCancelled) return run.stop(report, "已取消核对谱面与 MIDI", true);
    report.alignmentText = "每个K音单独渲染，起音前留 0.5 毫秒";
    chartMix = std::move(mix);
    ops.hideProgressfrm();
    return true;
}

bool bringCutsToChartGain(const MIDIREAD& state, WindowOps& ops, const PipelineOptions& options,
                          PipelineReport& report, std::vector<float>& chartMix) {
    const PipelineRun run(ops, options);
    BmsChart chart;
    std::string message;
    if (!readChart(state, chart, message)) return run.stop(report, message);
    // Each cut waits in the store while the gain is found, as the keysounds rendered alone do.
    const size_t count = report.cutFiles.size();
    KeysoundStore store;
    if (!store.open(count, state.OutputFolder, options.heldKeysoundBytes, message))
        return run.stop(report, message);
    std::map<std::string, size_t> cutOfName;
    float peak = 0;
    for (size_t i = 0; i < count; ++i) {
        const std::string& name = report.cutFiles[i];
        std::vector<float> samples;
        if (!readSoundFile(state.OutputFolder / pathFromUtf8(name), samples, message))
            return run.stop(report, message);
        peak = std::max(peak, peakOf(samples));
        if (!store.put(i, std::move(samples), message)) return run.stop(report, message);
        cutOfName[name] = i;
    }
    // Each #WAV code plays the cut file it names.
    std::map<int32_t, size_t> cutOfCode;
    for (const auto& [value, definition] : chart.keysounds) {
        const std::string& text = definition.text;
        const size_t dot = text.rfind('.');
        const auto cut = cutOfName.find((dot == std::string::npos ? text : text.substr(0, dot)) +
                                        std::string(kCutSoundExtension));
        if (cut != cutOfName.end()) cutOfCode[value] = cut->second;
    }
    std::vector<int64_t> finishedFrames(count, 0);
    std::vector<float> mix;
    if (!firstChartGain(chart, store, cutOfCode, peak, options, report, message) ||
        !finishStored(store, report.chartGain, &finishCutInto, options.renderWorkers, finishedFrames,
                      message) ||
        !bringStoredMixUnderPeak(chart, store, cutOfCode, &finishCutInto, options, report, mix, message))
        return run.stop(report, message);
    report.mixLoudnessLufs = integratedLoudness(mix, kRenderSampleRate);
    if (std::string clipping = mixPeakProblem(report); !clipping.empty()) return run.stop(report, clipping);

    // Every cut file again at the chart's gain.
    std::vector<std::filesystem::path> paths;
    for (const std::string& name : report.cutFiles) paths.push_back(state.OutputFolder / pathFromUtf8(name));
    const KeysoundWriteResult written =
        writeKeysoundFiles([&store](size_t i, std::vector<float>& samples,
                                    std::string& problem) { return store.take(i, samples, problem); },
                           paths, options.renderWorkers,
                           run.beginStage(PipelineStage::Cutting, "正在调整K音音量  "), run.cancellation());
    if (!written.isComplete) return run.stop(report, written.message, written.isCancelled);
    ops.hideProgressfrm();
    chartMix = std::move(mix);
    return true;
}

// The encoder reads a file, so the clip goes through a temporary WAV in the output folder. If that
// cannot be written, encoding is not tried.
bool writePreview(const MIDIREAD& state, const std::vector<float>& chartMix, std::string& message) {
    const std::filesystem::path ogg = state.OutputFolder / kPreviewFileName;
    const std::filesystem::path wav = temporaryPathFor(state.OutputFolder / "preview.wav");
    if (!writeStereoWav(wav, previewClip(chartMix), message)) return false;
    const bool isEncoded = encodeWavToOgg(wav, ogg, kDefaultOggQuality, message);
    std::error_code ignored;
    // The temporary file is removed whether or not encoding worked, and a failure to remove it
    // does not change the result.
    std::filesystem::remove(wav, ignored);
    return isEncoded;
}

bool chartNamesPreview(const MIDIREAD& state) {
    BmsChart chart;
    std::string unread;  // no chart, no preview named
    if (!readChart(state, chart, unread)) return false;
    const BmsHeader* preview = chart.header("PREVIEW");
    // The header must hold exactly the name writePreview uses; a missing header or a different
    // file name gives false.
    return preview != nullptr && preview->value == kPreviewFileName;
}

// Builds the mix from the files on disk instead of samples in memory, so it works without a render
// in the same run. Problems from loading are not passed on: a keysound that is missing is silent
// in the mix, and an unreadable chart gives an empty one.
std::vector<float> mixChartFromFolder(const MIDIREAD& state) {
    BmsChart chart;
    std::string unread;  // no chart, nothing to mix
    if (!readChart(state, chart, unread)) return {};
    const ChartSounds sounds = loadChartSounds(chart, state.OutputFolder);
    // The lookup returns pointers into sounds, which stays alive until the mix is finished.
    return mixChart(chart,
                    [&sounds](int32_t value) -> const std::vector<float>* {
                        const auto found = sounds.sounds.find(value);
                        return found == sounds.sounds.end() ? nullptr : &found->second;
                    })
        .samples;
}

}  // namespace sorivanta
