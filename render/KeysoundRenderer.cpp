#include "render/KeysoundRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <system_error>
#include <vector>

#include "keysound/KeysoundMidi.h"
#include "midi/FileIo.h"
#include "midi/MidiBytes.h"
#include "midi/MidiFile.h"
#include "midi/MidiState.h"
#include "midi/SmfWriter.h"
#include "midi/TempoMap.h"
#include "midi/TrackWalker.h"
#include "render/FluidSynthLibrary.h"
#include "render/RenderSettings.h"
#include "render/SynthLog.h"

#ifdef SORIVANTA_HAVE_FLUIDSYNTH
#include <fluidsynth.h>

#include "render/SynthSettings.h"
#endif

namespace sorivanta {

namespace {

// Frames the file renderer writes per step: progress and cancellation are checked between steps;
// events still land on FluidSynth's own 64-frame blocks.
constexpr int kPeriodFrames = 2048;
constexpr int64_t kRenderFrameBytes = 4;  // 16-bit stereo

// Frames the render goes on for at most while the player still plays: the file's play time with
// a margin, which only guards against a clock that stalls.
double playFrameLimit(double playSeconds) {
    return playSeconds * kRenderSampleRate * 1.01 + kRenderSampleRate * 1.0;
}

#ifdef SORIVANTA_HAVE_FLUIDSYNTH

// Largest MIDI division.
constexpr int32_t kMaxDivision = 0x7FFF;
// Finest re-timing of the player's copy of the file.
constexpr int32_t kMaxRetimeFactor = 16;

// How long a MIDI file plays, from the shared event walk: the last event of any track, timed
// with the tempo changes of all tracks.
struct MidiTiming {
    bool isReadable = false;
    bool hasZeroTempo = false;
    double seconds = 0;
};

MidiTiming measureMidiTiming(MidiBytes bytes) {
    MidiTiming timing;
    const MidiHeader header = checkMidiHeader(bytes);
    if (!header.isAccepted) return timing;
    const int32_t division = header.division;

    MidiState scratch;
    scratch.CollectTempo = true;  // the walk then records every tempo event with its tick
    int64_t endTick = 0;
    walkMidiChunks(bytes, header, scratch, [&](int32_t, const TrackEntry&, TrackWalker& walker) {
        scratch.CurrentTick = 0;
        MidiEvent event;
        while (walker.next(event))
            endTick = std::max<int64_t>(endTick, static_cast<uint32_t>(walker.absoluteTick()));
        return true;
    });

    const TempoMap clock(scratch.TempoList, division);
    timing.hasZeroTempo = clock.hasZeroTempo();
    const double seconds = clock.secondsAtTick(static_cast<double>(endTick));
    timing.isReadable = true;
    timing.seconds = seconds;
    return timing;
}

// The player's copy of a MIDI file, with every tick split into factor ticks and every event one
// of those finer ticks later. The player rounds its clock to the nearest tick and so sends an
// event up to half a tick early, cutting into a keysound's attack (5 ms at 120 BPM, 10 ms at 30
// BPM); in the copy it sends each event between a quarter and half of an original tick over
// factor after its time, never before. Returns the bytes unchanged when they cannot be re-timed.
std::vector<uint8_t> retimeForPlayer(std::span<const uint8_t> data) {
    const MidiBytes bytes(data);
    const MidiHeader header = checkMidiHeader(bytes);
    const int32_t division = header.division;
    const std::vector<uint8_t> unchanged(data.begin(), data.end());
    if (!header.isAccepted || division > kMaxDivision) return unchanged;

    // Event ranges of every track, found with the shared walk, so the copy reads as the walk does.
    struct Event {
        int32_t start = 0;  // 1-based position of the delta time
        int32_t end = 0;
        int64_t tick = 0;
    };
    std::vector<std::vector<Event>> tracks;
    MidiState scratch;
    int64_t longestDelta = 0;
    walkMidiChunks(bytes, header, scratch, [&](int32_t, const TrackEntry&, TrackWalker& walker) {
        std::vector<Event> events;
        MidiEvent event;
        int64_t tick = 0;
        int32_t start = walker.position();
        while (walker.next(event)) {
            tick += event.delta;
            longestDelta = std::max<int64_t>(longestDelta, event.delta);
            events.push_back({start, walker.position(), tick});
            start = walker.position();
        }
        tracks.push_back(std::move(events));
        return true;
    });

    int32_t factor = kMaxRetimeFactor;
    while (factor > 1 &&
           (int64_t{division} * factor > kMaxDivision || (longestDelta + 1) * factor > kMaxWrittenDelta)) {
        factor /= 2;
    }
    if (factor < 2) return unchanged;

    SmfWriter out(1, static_cast<uint16_t>(tracks.size()), static_cast<uint16_t>(division * factor));
    for (const auto& events : tracks) {
        out.beginTrack();
        int64_t lastTick = 0;
        bool isFirst = true;
        for (const auto& event : events) {
            int32_t body = event.start;
            // Skip the original delta time: at most four bytes, the last without bit 7.
            for (int i = 0; i < 4 && (bytes.at(body) & 0x80); ++i) ++body;
            ++body;
            const int64_t tick = event.tick * factor + 1;
            out.delta(static_cast<int32_t>(isFirst ? tick : tick - lastTick));
            lastTick = tick;
            isFirst = false;
            const int32_t end = std::min(event.end, bytes.size() + 1);
            if (body < end)
                out.raw(bytes.span().subspan(static_cast<size_t>(body - 1), static_cast<size_t>(end - body)));
        }
        out.endTrack();
    }
    const std::string& copy = out.bytes();
    return std::vector<uint8_t>(copy.begin(), copy.end());
}

void removeQuietly(const std::filesystem::path& path) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

// Owns the FluidSynth objects of one render, released in the order they depend on each other.
struct SynthSession {
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    fluid_player_t* player = nullptr;
    fluid_file_renderer_t* renderer = nullptr;

    // Closes the WAV file; the recording is complete on disk only after this.
    void closeRenderer() {
        if (renderer != nullptr) delete_fluid_file_renderer(renderer);
        renderer = nullptr;
    }
    ~SynthSession() {
        closeRenderer();
        if (player != nullptr) delete_fluid_player(player);
        if (synth != nullptr) delete_fluid_synth(synth);
        if (settings != nullptr) delete_fluid_settings(settings);
    }
};

// Sends the player's events to the synthesiser, keeping the chosen instrument on the keysound
// channel: it is set again before the first event (after any reset the player makes on
// loading the file), and program or bank changes for that channel never reach the synthesiser.
struct InstrumentKeeper {
    fluid_synth_t* synth = nullptr;
    int sfontId = 0;
    int bank = 0;
    int program = 0;
    bool isDrumKit = false;
    bool hasApplied = false;
    bool isPassingThrough = false;  // the file's own programs play on every channel

    bool apply() {
        fluid_synth_set_channel_type(synth, kKeysoundChannel,
                                     isDrumKit ? CHANNEL_TYPE_DRUM : CHANNEL_TYPE_MELODIC);
        return fluid_synth_program_select(synth, kKeysoundChannel, sfontId, static_cast<unsigned>(bank),
                                          static_cast<unsigned>(program)) == FLUID_OK;
    }

    static int handle(void* data, fluid_midi_event_t* event) {
        auto* keeper = static_cast<InstrumentKeeper*>(data);
        if (keeper->isPassingThrough) return fluid_synth_handle_midi_event(keeper->synth, event);
        if (!keeper->hasApplied) {
            keeper->hasApplied = true;
            keeper->apply();
        }
        if (fluid_midi_event_get_channel(event) == kKeysoundChannel) {
            const int type = fluid_midi_event_get_type(event);
            const int control = fluid_midi_event_get_control(event);
            if (type == 0xC0 || (type == 0xB0 && (control == 0 || control == 32))) return FLUID_OK;
        }
        return fluid_synth_handle_midi_event(keeper->synth, event);
    }
};

// Why the file cannot be played, or empty; its timing in `timing`.
std::string playableTimingProblem(const std::vector<uint8_t>& midiBytes,
                                  const std::filesystem::path& midiPath, MidiTiming& timing) {
    timing = measureMidiTiming(MidiBytes(midiBytes));
    if (!timing.isReadable) return "无法渲染 " + pathToUtf8(midiPath) + "：它不是可以播放的 MIDI 文件";
    // A tempo of 0 stops the player's clock: it would never reach the end.
    if (timing.hasZeroTempo) return "无法渲染 " + pathToUtf8(midiPath) + "：它声明的速度为 0";
    return {};
}

// The settings and the synthesiser of a render recorded into `temporary`; the reason on failure.
std::string startSynth(SynthSession& session, const RenderOptions& options,
                       const std::filesystem::path& temporary, bool isRf64) {
    session.settings = new_fluid_settings();
    if (session.settings == nullptr) return withSynthDetail("无法启动 FluidSynth 合成器");
    fluid_settings_t* settings = session.settings;
    applySoundSettings(settings, options.gain);
    // Time counted in rendered samples: exact, and as fast as the machine renders.
    fluid_settings_setstr(settings, "player.timing-source", "sample");
    // Voices keep their release after the last event instead of being cut off.
    fluid_settings_setint(settings, "player.reset-synth", 0);
    fluid_settings_setint(settings, "audio.period-size", kPeriodFrames);
    // FluidSynth takes UTF-8 file names on every platform, so a Chinese folder works on Windows too.
    fluid_settings_setstr(settings, "audio.file.name", pathToUtf8(temporary).c_str());
    // A plain WAV's 32-bit sizes would wrap past 4 GiB: such a render is RF64 from the start.
    fluid_settings_setstr(settings, "audio.file.type", isRf64 ? "rf64" : "wav");
    fluid_settings_setstr(settings, "audio.file.format", "s16");
    fluid_settings_setstr(settings, "audio.file.endian", "little");

    session.synth = new_fluid_synth(settings);
    if (session.synth == nullptr) return withSynthDetail("无法启动 FluidSynth 合成器");
    return {};
}

// The SoundFont loaded and, unless the file's own instruments play, the chosen instrument on the
// keysound channel (the instrument played in `played`); the reason on failure.
std::string loadInstrument(SynthSession& session, const std::filesystem::path& soundFont,
                           const RenderOptions& options, InstrumentKeeper& keeper, RenderInstrument& played) {
    const int sfontId = fluid_synth_sfload(session.synth, pathToUtf8(soundFont).c_str(), 1);
    if (sfontId == FLUID_FAILED) {
        return withSynthDetail(unreadableSoundFontMessage(soundFont));
    }
    const RenderInstrument& instrument = options.instrument;
    keeper.synth = session.synth;
    keeper.sfontId = sfontId;
    keeper.isDrumKit = instrument.isDrumKit;
    keeper.bank = instrument.isDrumKit ? 128 : 0;
    keeper.program = instrument.program;
    keeper.isPassingThrough = options.usesFileInstruments;
    // With the file's own instruments its program changes select every sound.
    if (options.usesFileInstruments) return {};
    fluid_sfont_t* sfont = fluid_synth_get_sfont_by_id(session.synth, sfontId);
    // A kit the SoundFont lacks falls back to its standard kit, as General MIDI players do.
    if (instrument.isDrumKit && fluid_sfont_get_preset(sfont, 128, keeper.program) == nullptr)
        keeper.program = 0;
    if (fluid_sfont_get_preset(sfont, keeper.bank, keeper.program) == nullptr || !keeper.apply()) {
        return withSynthDetail(missingInstrumentMessage(soundFont, instrument));
    }
    played = {keeper.program, instrument.isDrumKit};
    return {};
}

// The player with the re-timed copy queued, its events passed through the keeper; the reason on
// failure.
std::string loadPlayer(SynthSession& session, const std::vector<uint8_t>& playerBytes,
                       InstrumentKeeper& keeper, const std::filesystem::path& midiPath) {
    session.player = new_fluid_player(session.synth);
    if (session.player == nullptr ||
        fluid_player_add_mem(session.player, playerBytes.data(), playerBytes.size()) != FLUID_OK ||
        fluid_player_set_playback_callback(session.player, &InstrumentKeeper::handle, &keeper) != FLUID_OK) {
        return withSynthDetail("FluidSynth 无法载入 " + pathToUtf8(midiPath));
    }
    return {};
}

// The file renderer that writes the recording; the reason on failure.
std::string openRecording(SynthSession& session, const std::filesystem::path& wavPath, bool isRf64) {
    session.renderer = new_fluid_file_renderer(session.synth);
    if (session.renderer != nullptr) return {};
    return isRf64
               ? withSynthDetail("录音会超过 4 GB，普通 WAV 文件容纳不下，而 FluidSynth 无法写出 RF64 文件 " +
                                 pathToUtf8(wavPath) + "；请减小K音间空隙后重新转换")
               : withSynthDetail("无法写入 " + pathToUtf8(wavPath));
}

enum class PlayOutcome { Finished, Failed, Cancelled };

// Plays the file into the recording until the player ends and the voices have died away (or the
// tail cap), with progress every tenth of a second of audio; the frames written in `frames`.
PlayOutcome playIntoRecording(SynthSession& session, double playSeconds, const RenderOptions& options,
                              const std::filesystem::path& midiPath, const std::filesystem::path& wavPath,
                              int64_t& frames, std::string& message) {
    int periodFrames = kPeriodFrames;
    fluid_settings_getint(session.settings, "audio.period-size", &periodFrames);
    if (fluid_player_play(session.player) != FLUID_OK) {
        message = withSynthDetail("FluidSynth 无法播放 " + pathToUtf8(midiPath));
        return PlayOutcome::Failed;
    }
    const double expectedFrames = playSeconds * kRenderSampleRate;
    // The player ends at the file's last event; this bound only guards against a clock that stalls.
    const double frameLimit = playFrameLimit(playSeconds);
    const int64_t tailLimitFrames = static_cast<int64_t>(kMaxTailSeconds * kRenderSampleRate);
    const int64_t reportEveryFrames = kRenderSampleRate / 10;
    frames = 0;
    int64_t nextReport = 0;
    int64_t tailFrames = 0;
    bool isPlaying = true;
    while (isPlaying ||
           (tailFrames < tailLimitFrames && fluid_synth_get_active_voice_count(session.synth) > 0)) {
        if (fluid_file_renderer_process_block(session.renderer) != FLUID_OK) {
            message = withSynthDetail("渲染失败，无法写入 " + pathToUtf8(wavPath));
            return PlayOutcome::Failed;
        }
        frames += periodFrames;
        if (!isPlaying) tailFrames += periodFrames;
        if (isPlaying && (fluid_player_get_status(session.player) != FLUID_PLAYER_PLAYING ||
                          static_cast<double>(frames) > frameLimit)) {
            isPlaying = false;
        }
        if (frames >= nextReport) {
            nextReport = frames + reportEveryFrames;
            if (options.isCancelled && options.isCancelled()) {
                fluid_player_stop(session.player);
                message = "渲染已取消";
                return PlayOutcome::Cancelled;
            }
            if (options.onProgress && expectedFrames > 0) {
                options.onProgress(std::min(1.0, static_cast<double>(frames) / expectedFrames));
            }
        }
    }
    return PlayOutcome::Finished;
}

// The bank and program the keysound channel played with at the end, for the result.
void noteKeysoundChannel(SynthSession& session, RenderResult& result) {
    int channelSfont = 0;
    int channelBank = -1;
    int channelProgram = -1;
    fluid_synth_get_program(session.synth, kKeysoundChannel, &channelSfont, &channelBank, &channelProgram);
    result.channelBank = channelBank;
    result.channelProgram = channelProgram;
}

// Closes the recording, checks it was written whole and renames it into place; the reason on failure.
std::string finishRecording(SynthSession& session, const std::filesystem::path& temporary,
                            const std::filesystem::path& wavPath, int64_t frames, bool isRf64,
                            const RenderOptions& options) {
    session.closeRenderer();
    std::error_code error;
    if (!std::filesystem::is_regular_file(temporary, error))
        return withSynthDetail("渲染失败，没有写出 " + pathToUtf8(wavPath));
    // Never a plain WAV whose sizes wrapped.
    if (!isRf64 && frames * kRenderFrameBytes > options.maxRiffSoundBytes) {
        return "渲染结果超过了 WAV 文件能容纳的 4 GB，没有写出 " + pathToUtf8(wavPath) +
               "；请减小K音间空隙后重新转换";
    }
    if (!placeFile(temporary, wavPath, error))
        return "无法写入 " + pathToUtf8(wavPath) + "：" + describeError(error);
    return {};
}

#endif  // SORIVANTA_HAVE_FLUIDSYNTH

}  // namespace

bool isRenderAvailable() {
#ifdef SORIVANTA_HAVE_FLUIDSYNTH
    return isFluidSynthLoaded();
#else
    return false;
#endif
}

std::string renderUnavailableReason() {
    if (isRenderAvailable()) return {};
#ifdef SORIVANTA_HAVE_FLUIDSYNTH
    return fluidSynthLoadProblem();
#else
    return "本程序编译时没有 FluidSynth 库，无法渲染 K音；请安装 libfluidsynth-dev 后重新编译，"
           "或用其他合成器把 K-Midi.mid 渲染成 WAV 再切割";
#endif
}

std::filesystem::path defaultSoundFontPath() {
#ifdef SORIVANTA_DEFAULT_SOUNDFONT
    return std::filesystem::path(SORIVANTA_DEFAULT_SOUNDFONT);
#else
    return "/usr/share/sounds/sf2/FluidR3_GM.sf2";
#endif
}

int64_t renderSoundBytesBound(double playSeconds) {
    const double limit = playFrameLimit(std::max(playSeconds, 0.0));
    if (!(limit < 1e15)) return INT64_MAX;
    // The play loop stops at the first block past the limit, the tail at the first past its own.
    const auto tailFrames = static_cast<int64_t>(kMaxTailSeconds * kRenderSampleRate);
    const int64_t frames =
        static_cast<int64_t>(std::ceil(limit)) + kPeriodFrames + tailFrames + kPeriodFrames;
    return frames * kRenderFrameBytes;
}

bool shouldRenderRf64(double playSeconds, int64_t maxRiffSoundBytes) {
    return renderSoundBytesBound(playSeconds) > maxRiffSoundBytes;
}

std::filesystem::path renderedWavPath(const std::filesystem::path& midiPath) {
    std::filesystem::path wav = midiPath;
    wav.replace_extension(".wav");
    return wav;
}

RenderResult renderKeysoundMidi(const std::filesystem::path& midiPath, const std::filesystem::path& wavPath,
                                const RenderOptions& options) {
    return renderKeysoundMidi(nullptr, midiPath, wavPath, options);
}

RenderResult renderKeysoundMidi(const std::vector<uint8_t>* loadedBytes,
                                const std::filesystem::path& midiPath, const std::filesystem::path& wavPath,
                                const RenderOptions& options) {
    RenderResult result;
    // The inputs: the SoundFont and the options, then the file and how long it plays.
    result.message = renderSettingsProblem(options.soundFontPath, options.gain, &options.instrument);
    if (!result.message.empty()) return result;
#ifdef SORIVANTA_HAVE_FLUIDSYNTH
    const std::filesystem::path soundFont = chosenSoundFont(options.soundFontPath);
    std::vector<uint8_t> readBytes;
    if (loadedBytes == nullptr && !readMidiFileBytes(midiPath, readBytes, result.message)) return result;
    const std::vector<uint8_t>& midiBytes = loadedBytes != nullptr ? *loadedBytes : readBytes;
    MidiTiming timing;
    result.message = playableTimingProblem(midiBytes, midiPath, timing);
    if (!result.message.empty()) return result;

    // The re-timed copy the player reads.
    const std::vector<uint8_t> playerBytes = retimeForPlayer(midiBytes);

    // The synthesiser, its instrument, the player and the recording.
    quietSynthLog();
    // Declared before the session, so the recording is closed before its temporary file goes.
    TemporaryFileGuard temporaryGuard;
    SynthSession session;
    const std::filesystem::path temporary = temporaryPathFor(wavPath);
    temporaryGuard.watch(temporary);
    const bool isRf64 = shouldRenderRf64(timing.seconds, options.maxRiffSoundBytes);
    InstrumentKeeper keeper;
    if (result.message = startSynth(session, options, temporary, isRf64); !result.message.empty())
        return result;
    if (result.message = loadInstrument(session, soundFont, options, keeper, result.instrument);
        !result.message.empty())
        return result;
    if (result.message = loadPlayer(session, playerBytes, keeper, midiPath); !result.message.empty())
        return result;
    if (result.message = openRecording(session, wavPath, isRf64); !result.message.empty()) {
        removeQuietly(temporary);
        return result;
    }
    auto failWith = [&](std::string message) {
        session.closeRenderer();
        removeQuietly(temporary);
        result.message = std::move(message);
        return result;
    };

    // The render, with progress.
    int64_t frames = 0;
    std::string message;
    const PlayOutcome played =
        playIntoRecording(session, timing.seconds, options, midiPath, wavPath, frames, message);
    if (played != PlayOutcome::Finished) {
        RenderResult stopped = failWith(std::move(message));
        stopped.isCancelled = played == PlayOutcome::Cancelled;
        return stopped;
    }
    noteKeysoundChannel(session, result);

    // The file, whole and in place.
    if (std::string problem = finishRecording(session, temporary, wavPath, frames, isRf64, options);
        !problem.empty())
        return failWith(std::move(problem));
    temporaryGuard.letGo();
    if (options.onProgress) options.onProgress(1.0);
    result.isComplete = true;
    result.wavPath = wavPath;
    result.audioSeconds = static_cast<double>(frames) / kRenderSampleRate;
    return result;
#else
    (void)loadedBytes;
    (void)midiPath;
    (void)wavPath;
    (void)options;
    return result;
#endif
}

}  // namespace sorivanta
