#include "render/IsolatedRenderer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <tuple>

#include "midi/FileIo.h"
#include "platform/WorkerPool.h"
#include "render/RenderSettings.h"
#include "render/StereoWavWriter.h"
#include "render/SynthLog.h"

#ifdef SORIVANTA_HAVE_FLUIDSYNTH
#include <fluidsynth.h>

#include "render/SynthSettings.h"
#endif

namespace sorivanta {

namespace {

// FluidSynth applies events at the start of its 64-frame blocks; every render step is a whole
// number of them, so each keysound starts on a block of its own.
constexpr int64_t kSynthBlockFrames = 64;
constexpr int64_t kTailStepFrames = kSynthBlockFrames * 8;
// A track rendered straight through looks for a stop this often: about 0.1 s of sound, a few
// milliseconds of work.
constexpr int64_t kStraightPollFrames = kSynthBlockFrames * 64;
// The release is rendered until it stays below -80 dBFS for this long (or its voices end).
constexpr float kTailQuietLevel = 0.0001f;
constexpr int64_t kTailQuietFrames = kRenderSampleRate / 10;
// The kept tail reaches down to -100 dBFS, so the final cut at -60 dBFS is found after any gain
// up to 40 dB.
constexpr float kKeptTailLevel = 0.00001f;
// The attack starts at the first frame above -80 dBFS.
constexpr float kOnsetLevel = 0.0001f;
constexpr int32_t kChannel = 0;
// One note sounds a few voices (layers, stereo pairs); a whole track as many as FluidSynth's default.
constexpr int kKeysoundPolyphony = 64;
constexpr int kTrackPolyphony = 256;

// A pool's outcome in a render's result; a cancellation says so in words.
template <typename Result>
void takeOutcome(const WorkerPoolOutcome& outcome, Result& result) {
    result.isComplete = outcome.isComplete;
    result.isCancelled = outcome.isCancelled;
    result.message = outcome.isCancelled ? std::string("渲染已取消") : outcome.failure;
}

#ifdef SORIVANTA_HAVE_FLUIDSYNTH

float frameLevel(const std::vector<float>& samples, size_t frame) {
    return std::max(std::fabs(samples[frame * 2]), std::fabs(samples[frame * 2 + 1]));
}

// FluidSynth keeps the sample data of every SoundFont in one cache for the whole process, and
// its 2.3 releases change a cached sample's count of users outside the cache's own lock: two
// synthesisers that select or drop instruments at the same time can free samples the other is
// about to play. Every call that selects, drops or deletes an instrument (and so loads or frees
// samples) holds this lock; rendering and note events do not, and run on every worker at once.
std::mutex g_sampleCacheMutex;

// The log quiet, and the library's shared tables (default modulators) filled: it fills them in
// the first synthesiser made, after other threads may already go on making theirs, so one is
// made and dropped here, once, before any worker makes its own.
void prepareSynthLibrary() {
    quietSynthLog();
    static const bool isPrepared = [] {
        if (fluid_settings_t* settings = new_fluid_settings()) {
            if (fluid_synth_t* first = new_fluid_synth(settings)) delete_fluid_synth(first);
            delete_fluid_settings(settings);
        }
        return true;
    }();
    (void)isPrepared;
}

// One synthesiser per worker with its SoundFont loaded once, reset between keysounds to the
// state a new one starts in, and a library synthesiser that keeps the programs played selected,
// so their samples stay loaded. Both start from the K-Midi render's own sound settings.
//
// Stopping every voice and the controllers is not reset enough: FluidSynth ramps each voice's
// output gain from the last value its slot in the voice pool held, over the voice's first block,
// where a new synthesiser ramps from zero. So the reset plays a note on a channel whose pan,
// balance and sends give every output a gain of zero in each slot the keysounds used, for one
// block, which leaves the slots as a new synthesiser has them.
class Synth {
  public:
    ~Synth() {
        closeVoices();
        if (m_library != nullptr) {
            std::lock_guard lock(g_sampleCacheMutex);
            delete_fluid_synth(m_library);
        }
        if (m_settings != nullptr) delete_fluid_settings(m_settings);
    }

    // polyphony: voices the synthesiser holds. hasEffects: FluidSynth's reverb and chorus, whose
    // state no reset clears exactly, so that each keysound then plays on a new synthesiser.
    // isWholeTrack: a track played straight through on every MIDI channel, never reset, so no
    // channel is kept for clearing the voice slots.
    bool open(const std::filesystem::path& soundFont, double gain, int polyphony, std::string& message,
              bool hasEffects = false, bool isWholeTrack = false) {
        m_hasEffects = hasEffects;
        m_isWholeTrack = isWholeTrack;
        prepareSynthLibrary();
        m_settings = new_fluid_settings();
        if (m_settings == nullptr) {
            message = withSynthDetail("无法启动 FluidSynth 合成器");
            return false;
        }
        applySoundSettings(m_settings, gain, hasEffects);
        fluid_settings_setint(m_settings, "synth.cpu-cores", 1);
        fluid_settings_setint(m_settings, "synth.polyphony", polyphony);
        m_library = new_fluid_synth(m_settings);
        if (m_library == nullptr) {
            message = withSynthDetail("无法启动 FluidSynth 合成器");
            return false;
        }
        // Read without selecting its programs, on every worker at once; the selection, which
        // loads their samples, waits its turn.
        m_librarySfontId = fluid_synth_sfload(m_library, pathToUtf8(soundFont).c_str(), 0);
        if (m_librarySfontId == FLUID_FAILED) {
            message = withSynthDetail(unreadableSoundFontMessage(soundFont));
            return false;
        }
        m_sfont = fluid_synth_get_sfont_by_id(m_library, m_librarySfontId);
        {
            std::lock_guard lock(g_sampleCacheMutex);
            fluid_synth_program_reset(m_library);
        }
        if (!makeSynth()) {
            message = withSynthDetail("无法启动 FluidSynth 合成器");
            return false;
        }
        return true;
    }

    // Ready for the next keysound: no voice, every voice slot and controller as in a new
    // synthesiser with the loaded SoundFont.
    bool reset() {
        if (m_hasEffects) {
            if (!m_hasRendered) return true;  // as new
            closeVoices();
            return makeSynth();
        }
        fluid_synth_all_sounds_off(m_synth, -1);
        flushBlock();
        if (m_slotsUsed == 0) return true;
        if (!clearSlots()) {
            // The clearing channel's program could not fill the slots: a new synthesiser instead.
            closeVoices();
            return makeSynth();
        }
        m_slotsUsed = 0;
        return true;
    }

    // Sets the instrument on the channel; a kit the SoundFont lacks falls back to the standard
    // kit, as General MIDI players do.
    RenderInstrument resolved(const RenderInstrument& instrument) const {
        RenderInstrument played = instrument;
        if (instrument.isDrumKit && fluid_sfont_get_preset(m_sfont, 128, instrument.program) == nullptr)
            played.program = 0;
        return played;
    }

    // A melodic bank the SoundFont lacks for the program plays bank 0, as General MIDI players do.
    bool select(const RenderInstrument& instrument, int32_t melodicBank = 0, int channel = kChannel) {
        const int bank =
            instrument.isDrumKit ? 128
            : melodicBank > 0 && fluid_sfont_get_preset(m_sfont, melodicBank, instrument.program) != nullptr
                ? melodicBank
                : 0;
        const int program = resolved(instrument).program;
        if (fluid_sfont_get_preset(m_sfont, bank, program) == nullptr) return false;
        // The instrument the channel holds already: nothing to select, nothing to wait for.
        const int selection = (instrument.isDrumKit ? 1 << 16 : 0) | bank << 7 | program;
        if (channel == kChannel && selection == m_selection) return true;
        const auto type = instrument.isDrumKit ? CHANNEL_TYPE_DRUM : CHANNEL_TYPE_MELODIC;
        std::lock_guard lock(g_sampleCacheMutex);
        fluid_synth_set_channel_type(m_library, channel, type);
        fluid_synth_set_channel_type(m_synth, channel, type);
        const bool isSelected =
            fluid_synth_program_select(m_library, channel, m_librarySfontId, static_cast<unsigned>(bank),
                                       static_cast<unsigned>(program)) == FLUID_OK &&
            fluid_synth_program_select(m_synth, channel, m_sfontId, static_cast<unsigned>(bank),
                                       static_cast<unsigned>(program)) == FLUID_OK;
        if (channel == kChannel) m_selection = isSelected ? selection : -1;
        return isSelected;
    }

    void controller(int number, int value, int channel = kChannel) {
        fluid_synth_cc(m_synth, channel, number, value);
    }
    void noteOn(int pitch, int velocity, int channel = kChannel) {
        fluid_synth_noteon(m_synth, channel, pitch, velocity);
        // The voices of a note take the lowest free slots of the pool, all free at the note-on.
        m_slotsUsed = std::max(m_slotsUsed, fluid_synth_get_active_voice_count(m_synth));
    }
    void noteOff(int pitch, int channel = kChannel) { fluid_synth_noteoff(m_synth, channel, pitch); }
    int activeVoices() const { return fluid_synth_get_active_voice_count(m_synth); }
    bool hasEffects() const { return m_hasEffects; }

    // Appends frames (a multiple of the synthesiser's block) of stereo sound.
    void render(std::vector<float>& samples, int64_t frames) {
        m_hasRendered = true;
        const size_t at = samples.size();
        samples.resize(at + static_cast<size_t>(frames) * 2);
        fluid_synth_write_float(m_synth, static_cast<int>(frames), samples.data() + at, 0, 2,
                                samples.data() + at, 1, 2);
    }

  private:
    // The channel of the notes that clear the voice slots, beyond the one the keysounds play on.
    static constexpr int kClearingChannel = 15;

    // The synthesiser the keysounds play on, sharing the library's SoundFont, with the clearing
    // channel set up.
    bool makeSynth() {
        m_synth = new_fluid_synth(m_settings);
        if (m_synth == nullptr) return false;
        m_slotsUsed = 0;
        m_selection = -1;
        m_hasRendered = false;
        std::lock_guard lock(g_sampleCacheMutex);
        m_sfontId = fluid_synth_add_sfont(m_synth, m_sfont);
        if (m_sfontId == FLUID_FAILED) return false;
        // A track played through is never reset; with effects each keysound gets a new synthesiser.
        if (m_isWholeTrack || m_hasEffects) return true;
        // Any preset will do, General MIDI's piano first; its notes sound at no output gain at all:
        // panned hard left, balanced hard right (beyond the attenuation table), no sends.
        int bank = 0;
        int program = 0;
        if (fluid_sfont_get_preset(m_sfont, 0, 0) == nullptr) {
            fluid_sfont_iteration_start(m_sfont);
            fluid_preset_t* first = fluid_sfont_iteration_next(m_sfont);
            if (first == nullptr) return false;
            bank = fluid_preset_get_banknum(first);
            program = fluid_preset_get_num(first);
        }
        m_hasClearingProgram =
            fluid_synth_program_select(m_library, kClearingChannel, m_librarySfontId,
                                       static_cast<unsigned>(bank),
                                       static_cast<unsigned>(program)) == FLUID_OK &&
            fluid_synth_program_select(m_synth, kClearingChannel, m_sfontId, static_cast<unsigned>(bank),
                                       static_cast<unsigned>(program)) == FLUID_OK;
        fluid_synth_set_gen(m_synth, kClearingChannel, GEN_PAN, -1000.0f);
        fluid_synth_set_gen(m_synth, kClearingChannel, GEN_CUSTOM_BALANCE, 2000.0f);
        fluid_synth_set_gen(m_synth, kClearingChannel, GEN_REVERBSEND, -1000.0f);
        fluid_synth_set_gen(m_synth, kClearingChannel, GEN_CHORUSSEND, -1000.0f);
        return true;
    }

    // One block rendered and dropped: the events sent so far take effect, the voices they end
    // leave their slots.
    void flushBlock() {
        float scratch[kSynthBlockFrames * 2];
        fluid_synth_write_float(m_synth, static_cast<int>(kSynthBlockFrames), scratch, 0, 2, scratch, 1, 2);
    }

    // A silent voice in every slot the keysounds used, for a block, then none. False when the
    // clearing program gives too few voices.
    bool clearSlots() {
        if (!m_hasClearingProgram) return false;
        for (int key = 0; key < 128 && fluid_synth_get_active_voice_count(m_synth) < m_slotsUsed; ++key)
            fluid_synth_noteon(m_synth, kClearingChannel, key, 127);
        const bool isFilled = fluid_synth_get_active_voice_count(m_synth) >= m_slotsUsed;
        flushBlock();
        fluid_synth_all_sounds_off(m_synth, -1);
        flushBlock();
        return isFilled && fluid_synth_get_active_voice_count(m_synth) == 0;
    }

    void closeVoices() {
        if (m_synth == nullptr) return;
        std::lock_guard lock(g_sampleCacheMutex);
        fluid_synth_remove_sfont(m_synth, m_sfont);  // the library owns it
        delete_fluid_synth(m_synth);
        m_synth = nullptr;
    }

    fluid_settings_t* m_settings = nullptr;
    fluid_synth_t* m_library = nullptr;
    int m_librarySfontId = FLUID_FAILED;
    fluid_sfont_t* m_sfont = nullptr;
    fluid_synth_t* m_synth = nullptr;
    int m_sfontId = FLUID_FAILED;
    bool m_hasClearingProgram = false;
    bool m_hasEffects = false;
    bool m_isWholeTrack = false;
    bool m_hasRendered = false;  // since the synthesiser was made
    int m_slotsUsed = 0;         // the most voices a note has taken since the slots were last cleared
    int m_selection = -1;        // kit, bank and program on the keysound channel; -1: none known
};

int64_t wholeBlocks(double seconds) {
    const auto frames = static_cast<int64_t>(std::llround(std::max(0.0, seconds) * kRenderSampleRate));
    return (frames + kSynthBlockFrames / 2) / kSynthBlockFrames * kSynthBlockFrames;
}

// Plays one keysound on a new synthesiser with its instrument selected, and keeps it from its lead before the
// attack to the end of its audible tail.
// raw: the worker's buffer for the sound as played, kept from one keysound to the next so that
// it does not grow anew (and go back to the system) every time. A stopping pool ends the
// keysound between two steps; what it rendered then is of no use.
RenderedKeysound playKeysound(Synth& synth, const KeysoundJob& job, int64_t tailCapFrames,
                              std::vector<float>& raw, const WorkerPool& work) {
    RenderedKeysound keysound;
    raw.clear();
    synth.controller(7, job.levels.volume);
    synth.controller(11, job.levels.expression);
    if (synth.hasEffects()) {
        synth.controller(91, job.levels.reverbSend);
        synth.controller(93, job.levels.chorusSend);
    }
    synth.noteOn(job.pitch, job.velocity);
    for (const ChordTone& tone : job.chordTones) synth.noteOn(tone.pitch, tone.velocity);
    // The note: its length in whole blocks; a sound that has ended before its note-off stops here.
    const int64_t noteFrames = wholeBlocks(job.noteSeconds);
    for (int64_t done = 0; done < noteFrames;) {
        const int64_t step = std::min(kTailStepFrames, noteFrames - done);
        synth.render(raw, step);
        done += step;
        if (synth.activeVoices() == 0) break;
        if (work.isStopping()) return keysound;
    }
    synth.noteOff(job.pitch);
    for (const ChordTone& tone : job.chordTones) synth.noteOff(tone.pitch);
    // The release, until its voices end (and the effects they fed) or it stays below the quiet
    // level, at most the cap.
    int64_t tailFrames = 0;
    int64_t quietFrames = 0;
    while ((synth.activeVoices() > 0 || synth.hasEffects()) && quietFrames < kTailQuietFrames) {
        if (tailFrames >= tailCapFrames) {
            keysound.isTailCapped = true;
            break;
        }
        if (work.isStopping()) return keysound;
        const size_t from = raw.size() / 2;
        synth.render(raw, kTailStepFrames);
        tailFrames += kTailStepFrames;
        float peak = 0;
        for (size_t f = from; f < raw.size() / 2; ++f) peak = std::max(peak, frameLevel(raw, f));
        quietFrames = peak < kTailQuietLevel ? quietFrames + kTailStepFrames : 0;
    }

    const size_t frames = raw.size() / 2;
    size_t onset = 0;
    while (onset < frames && frameLevel(raw, onset) < kOnsetLevel) ++onset;
    size_t end = frames;
    while (end > onset && frameLevel(raw, end - 1) < kKeptTailLevel) --end;
    if (onset >= frames) end = onset = frames;  // nothing sounded
    // The lead before the attack: the rendered frames where there are enough, silence before them.
    const auto lead = static_cast<size_t>(kKeysoundLeadFrames);
    const size_t first = onset >= lead ? onset - lead : 0;
    const size_t padFrames = onset >= lead ? 0 : lead - onset;
    keysound.samples.reserve((padFrames + end - first) * 2);
    keysound.samples.assign(padFrames * 2, 0.0f);
    keysound.samples.insert(keysound.samples.end(), raw.begin() + static_cast<std::ptrdiff_t>(first * 2),
                            raw.begin() + static_cast<std::ptrdiff_t>(end * 2));
    return keysound;
}

#endif  // SORIVANTA_HAVE_FLUIDSYNTH

// Why the options cannot render, or an empty text.
std::string optionsProblem(const IsolatedRenderOptions& options) {
    if (std::string problem = renderSettingsProblem(options.soundFontPath, options.gain); !problem.empty())
        return problem;
    if (!(options.tailCapSeconds > 0 && options.tailCapSeconds <= kMaxTailCapSeconds))
        return "余音上限无效，应大于 0 秒且不超过 60 秒";
    return {};
}

}  // namespace

int32_t renderWorkerCount(int32_t requested, size_t jobCount) {
    return workerCountFor(requested, jobCount, kMaxRenderWorkers);
}

IsolatedRenderResult renderKeysoundsIsolated(const std::vector<KeysoundJob>& jobs,
                                             const IsolatedRenderOptions& options) {
    IsolatedRenderResult result;
    result.message = optionsProblem(options);
    if (!result.message.empty()) return result;
    for (const auto& job : jobs) {
        result.message = instrumentProblem(job.instrument);
        if (!result.message.empty()) return result;
        // Each keysound is held in memory while the chart's gain is found.
        if (!(job.noteSeconds >= 0 && job.noteSeconds <= kMaxKeysoundNoteSeconds)) {
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%.0f", job.noteSeconds);
            result.message = "有一个K音长达 " + std::string(seconds) + " 秒，超过单独渲染的上限 " +
                             std::to_string(static_cast<int>(kMaxKeysoundNoteSeconds)) +
                             " 秒；请改用整体渲染 K-Midi.mid 再切割";
            return result;
        }
    }
#ifdef SORIVANTA_HAVE_FLUIDSYNTH
    const std::filesystem::path soundFont = chosenSoundFont(options.soundFontPath);
    const auto tailCapFrames = static_cast<int64_t>(options.tailCapSeconds * kRenderSampleRate);
    const size_t count = jobs.size();
    if (!options.onKeysound) result.keysounds.resize(count);
    result.played.resize(count);
    // Each worker owns one synthesiser and takes the next keysound until none is left.
    const int32_t workers = renderWorkerCount(options.workerCount, count);
    result.workersUsed = workers;
    WorkerPool pool(count);
    const WorkerPoolOutcome outcome = pool.run(
        workers,
        [&](WorkerPool& work) {
            Synth synth;
            std::string message;
            if (!synth.open(soundFont, options.gain, kKeysoundPolyphony, message, options.hasEffects)) {
                work.fail(message);
                return;
            }
            std::vector<float> raw;
            for (size_t i = 0; work.next(i);) {
                if (!synth.reset() || !synth.select(jobs[i].instrument, jobs[i].bank)) {
                    work.fail(withSynthDetail(missingInstrumentMessage(soundFont, jobs[i].instrument)));
                    return;
                }
                result.played[i] = synth.resolved(jobs[i].instrument);
                RenderedKeysound played = playKeysound(synth, jobs[i], tailCapFrames, raw, work);
                if (options.onKeysound) {
                    std::string taken;
                    if (!options.onKeysound(i, std::move(played), taken)) {
                        work.fail(taken);
                        return;
                    }
                } else {
                    result.keysounds[i] = std::move(played);
                }
                work.finished();
            }
        },
        options.onProgress, options.isCancelled);
    takeOutcome(outcome, result);
    if (!result.isComplete) {
        result.keysounds.clear();
        result.played.clear();
    }
    return result;
#else
    return result;
#endif
}

int64_t finishedFrameCount(const std::vector<float>& samples, double gain) {
    // The same scaled values the finished keysound holds, looked at from its end.
    auto scaledLevel = [&samples, gain](size_t frame) {
        return std::max(std::fabs(static_cast<float>(samples[frame * 2] * gain)),
                        std::fabs(static_cast<float>(samples[frame * 2 + 1] * gain)));
    };
    size_t end = samples.size() / 2;
    while (end > 0 && scaledLevel(end - 1) < kKeysoundSilenceLevel) --end;
    // A keysound that never sounds keeps its lead and one frame, so the chart finds a playable file.
    return static_cast<int64_t>(std::max(end, static_cast<size_t>(kKeysoundLeadFrames) + 1));
}

void finishKeysoundInto(const RenderedKeysound& keysound, double gain, std::vector<float>& samples) {
    const auto end = static_cast<size_t>(finishedFrameCount(keysound.samples, gain));
    samples.assign(end * 2, 0.0f);
    const size_t kept = std::min(samples.size(), keysound.samples.size());
    for (size_t i = 0; i < kept; ++i) samples[i] = static_cast<float>(keysound.samples[i] * gain);
    const size_t attackFrames = end - static_cast<size_t>(kKeysoundLeadFrames);
    const size_t fadeFrames = std::min(static_cast<size_t>(kKeysoundFadeFrames), attackFrames / 2);
    for (size_t k = 0; k < fadeFrames; ++k) {
        // k frames before the end: -60 dB at the end itself, the last frame silent.
        const double fromEnd = static_cast<double>(k) / static_cast<double>(fadeFrames);
        const auto factor = k == 0 ? 0.0f : static_cast<float>(std::pow(10.0, -3.0 * (1.0 - fromEnd)));
        const size_t frame = end - 1 - k;
        samples[frame * 2] *= factor;
        samples[frame * 2 + 1] *= factor;
    }
}

std::vector<float> finishKeysound(const RenderedKeysound& keysound, double gain) {
    std::vector<float> samples;
    finishKeysoundInto(keysound, gain, samples);
    return samples;
}

bool writeStereoWav(const std::filesystem::path& path, const std::vector<float>& samples,
                    std::string& message) {
    // The RIFF sizes are 32 bits: about 6.7 hours of 16-bit stereo at most.
    if (samples.size() * 2 > size_t{0xFFFFFFFF} - 36) {
        message = "无法写入 " + pathToUtf8(path) + "：声音太长，超出了 WAV 文件能容纳的大小";
        return false;
    }
    const auto dataBytes = static_cast<uint32_t>(samples.size() * 2);
    // Each thread keeps its buffer, so writing many keysounds allocates once per thread.
    thread_local std::string bytes;
    bytes.resize(kWavHeaderBytes + size_t{dataBytes});
    writeStereoWavHeader(bytes.data(), WavSamples::Pcm16, dataBytes);
    char* out = bytes.data() + kWavHeaderBytes;
    auto put = [&out](uint32_t value, int count) {
        for (int i = 0; i < count; ++i) *out++ = static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    for (const float sample : samples) {
        const long value = std::lround(std::clamp(static_cast<double>(sample), -1.0, 1.0) * 32767.0);
        put(static_cast<uint32_t>(static_cast<uint16_t>(static_cast<int16_t>(value))), 2);
    }
    std::error_code error;
    if (!writeFileAtomically(path, bytes, error)) {
        message = "无法写入 " + pathToUtf8(path) + "：" + describeError(error);
        return false;
    }
    return true;
}

namespace {

// Writes each keysound at paths[i] on the pool, as samplesOf gives it.
KeysoundWriteResult writeKeysounds(size_t count, const KeysoundSamples& samplesOf,
                                   const std::vector<std::filesystem::path>& paths, int32_t workerCount,
                                   const std::function<void(double)>& onProgress,
                                   const std::function<bool()>& isCancelled) {
    KeysoundWriteResult result;
    count = std::min(count, paths.size());
    result.isWritten.assign(count, 0);
    result.finishedFrames.assign(count, 0);
    WorkerPool pool(count);
    const WorkerPoolOutcome outcome = pool.run(
        renderWorkerCount(workerCount, count),
        [&](WorkerPool& work) {
            std::vector<float> samples;  // one buffer per worker
            for (size_t i = 0; work.next(i);) {
                std::string message;
                if (!samplesOf(i, samples, message)) {
                    work.fail(message);
                    return;
                }
                result.finishedFrames[i] = static_cast<int64_t>(samples.size() / 2);
                if (writeStereoWav(paths[i], samples, message))
                    result.isWritten[i] = 1;
                else
                    work.fail(message);
                work.finished();
            }
        },
        onProgress, isCancelled);
    takeOutcome(outcome, result);
    return result;
}

}  // namespace

KeysoundWriteResult writeFinishedKeysounds(const std::vector<RenderedKeysound>& keysounds,
                                           const std::vector<std::filesystem::path>& paths, double gain,
                                           int32_t workerCount, const std::function<void(double)>& onProgress,
                                           const std::function<bool()>& isCancelled) {
    return writeKeysounds(
        keysounds.size(),
        [&](size_t i, std::vector<float>& samples, std::string&) {
            finishKeysoundInto(keysounds[i], gain, samples);
            return true;
        },
        paths, workerCount, onProgress, isCancelled);
}

KeysoundWriteResult writeKeysoundFiles(const std::vector<RenderedKeysound>& finished,
                                       const std::vector<std::filesystem::path>& paths, int32_t workerCount,
                                       const std::function<void(double)>& onProgress,
                                       const std::function<bool()>& isCancelled) {
    return writeKeysounds(
        finished.size(),
        [&](size_t i, std::vector<float>& samples, std::string&) {
            samples.assign(finished[i].samples.begin(), finished[i].samples.end());
            return true;
        },
        paths, workerCount, onProgress, isCancelled);
}

KeysoundWriteResult writeKeysoundFiles(const KeysoundSamples& samplesOf,
                                       const std::vector<std::filesystem::path>& paths, int32_t workerCount,
                                       const std::function<void(double)>& onProgress,
                                       const std::function<bool()>& isCancelled) {
    return writeKeysounds(paths.size(), samplesOf, paths, workerCount, onProgress, isCancelled);
}

StraightRenderResult renderTrackStraight(const TrackPerformance& performance,
                                         const std::optional<RenderInstrument>& instrument,
                                         const IsolatedRenderOptions& options) {
    StraightRenderResult result;
    result.message = optionsProblem(options);
    if (!result.message.empty()) return result;
#ifdef SORIVANTA_HAVE_FLUIDSYNTH
    const std::filesystem::path soundFont = chosenSoundFont(options.soundFontPath);
    Synth synth;
    if (!synth.open(soundFont, options.gain, kTrackPolyphony, result.message, options.hasEffects, true))
        return result;
    // Each MIDI channel the track's notes play on, on a synthesiser channel of its own, so each
    // takes its own channel's controllers; and its own instrument, the given one or, without one,
    // what the channel holds at each note, selected when it changes.
    std::array<bool, 16> isPlayed{};
    for (const auto& event : performance.events)
        if (event.isNoteOn()) isPlayed[event.channel()] = true;
    std::array<std::optional<KeysoundInstrument>, 16> held;
    auto hold = [&](const KeysoundInstrument& wanted, int channel) {
        auto& current = held[static_cast<size_t>(channel)];
        if (current == wanted) return true;
        const RenderInstrument played{wanted.program, wanted.isDrumKit};
        if (!synth.select(played, wanted.bank, channel)) {
            result.message = withSynthDetail(missingInstrumentMessage(soundFont, played));
            return false;
        }
        current = wanted;
        return true;
    };
    for (int channel = 0; channel < 16 && instrument; ++channel) {
        if (isPlayed[static_cast<size_t>(channel)] &&
            !hold({instrument->program, 0, instrument->isDrumKit, 0}, channel))
            return result;
    }
    // The track's notes and the level controllers of those channels from every track, in the
    // order a player merges them; every event at the start of the block its time falls in.
    auto isApplied = [&](const TrackSoundEvent& change) {
        return isPlayed[change.channel()] &&
               (change.data1 == 7 || change.data1 == 11 ||
                (options.hasEffects && (change.data1 == 91 || change.data1 == 93)));
    };
    auto isBefore = [](const TrackSoundEvent& a, const TrackSoundEvent& b) {
        return std::tie(a.tick, a.track, a.position) < std::tie(b.tick, b.track, b.position);
    };
    // Renders up to frame in short pieces, looking for a stop and showing progress between them.
    const double totalFrames = std::max(1.0, performance.endSeconds * kRenderSampleRate);
    int64_t rendered = 0;
    auto renderTo = [&](int64_t frame) {
        while (rendered < frame) {
            if (options.isCancelled && options.isCancelled()) {
                result.isCancelled = true;
                result.message = "渲染已取消";
                return false;
            }
            const int64_t piece = std::min(frame - rendered, kStraightPollFrames);
            synth.render(result.samples, piece);
            rendered += piece;
            if (options.onProgress)
                options.onProgress(std::min(1.0, static_cast<double>(rendered) / totalFrames));
        }
        return true;
    };
    auto play = [&](const TrackSoundEvent& event) {
        if (!renderTo(wholeBlocks(event.seconds))) return false;
        if (event.isNoteOn()) {
            const SongPosition at{event.tick, event.track, event.position};
            if (!instrument &&
                !hold(instrumentOnChannel(performance.channels.at(event.channel(), at), event.channel()),
                      event.channel()))
                return false;
            synth.noteOn(event.data1, event.data2, event.channel());
        }
        else if (event.isNoteOff())
            synth.noteOff(event.data1, event.channel());
        else
            synth.controller(event.data1, event.data2, event.channel());
        return true;
    };
    // Room for the track and its tail at the cap, so the samples never move as they grow.
    const auto tailCapFrames = static_cast<int64_t>(options.tailCapSeconds * kRenderSampleRate);
    result.samples.reserve(
        static_cast<size_t>(wholeBlocks(performance.endSeconds) + tailCapFrames + kTailStepFrames) * 2);
    const std::vector<TrackSoundEvent>& changes = performance.channelChanges;
    size_t next = 0;
    for (const auto& event : performance.events) {
        if (!event.isNoteOn() && !event.isNoteOff()) continue;  // its controllers are among the changes
        for (; next < changes.size() && isBefore(changes[next], event); ++next)
            if (isApplied(changes[next]) && !play(changes[next])) return result;
        if (!play(event)) return result;
    }
    // Changes after the last note, up to the track's end, still reach its release.
    for (; next < changes.size() && changes[next].seconds <= performance.endSeconds; ++next)
        if (isApplied(changes[next]) && !play(changes[next])) return result;
    // The voices' releases, and the effects until they too fall quiet.
    int64_t quietFrames = 0;
    for (int64_t tail = 0; tail < tailCapFrames && (synth.activeVoices() > 0 || options.hasEffects) &&
                           quietFrames < kTailQuietFrames;
         tail += kTailStepFrames) {
        const size_t from = result.samples.size() / 2;
        if (!renderTo(rendered + kTailStepFrames)) return result;
        float peak = 0;
        for (size_t f = from; f < result.samples.size() / 2; ++f)
            peak = std::max(peak, frameLevel(result.samples, f));
        quietFrames = peak < kTailQuietLevel && synth.activeVoices() == 0 ? quietFrames + kTailStepFrames : 0;
    }
    result.isComplete = true;
    return result;
#else
    (void)performance;
    (void)instrument;
    return result;
#endif
}

}  // namespace sorivanta
