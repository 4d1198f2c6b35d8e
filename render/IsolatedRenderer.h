#pragma once
// Renders every keysound on a synthesiser of its own from silence, in parallel: note-on, its
// length, note-off, then its release until it falls silent (or a cap), each in a buffer of its
// own. No keysound can carry another's sound, and the samples depend only on the keysound,
// never on the number of workers. Also plays one track straight through with the same sound,
// for comparing a chart with its MIDI.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "keysound/TrackPerformance.h"
#include "render/KeysoundRenderer.h"
#include "song/MIDIREAD.h"

namespace sorivanta {

// Longest release a keysound keeps after its note-off, unless the user sets another.
inline constexpr double kDefaultTailCapSeconds = 10.0;
inline constexpr double kMaxTailCapSeconds = 60.0;
// Silence before the attack in every finished keysound: 0.5 ms.
inline constexpr int64_t kKeysoundLeadFrames = 22;
// The fade-out over a finished keysound's last frames: 20 ms, falling evenly in decibels to
// -60 dB, so a sound that stops short (a sample that ends while it still sounds) ends softly.
inline constexpr int64_t kKeysoundFadeFrames = 882;
// A finished keysound ends where its level stays below -60 dBFS.
inline constexpr float kKeysoundSilenceLevel = 0.001f;
inline constexpr int32_t kMaxRenderWorkers = 16;
// Longest note a keysound rendered alone may hold: 10 minutes.
inline constexpr double kMaxKeysoundNoteSeconds = 600.0;

// One keysound to render: everything that decides its sound, so the instrument may differ from
// one keysound to the next.
struct KeysoundJob {
    RenderInstrument instrument;
    uint8_t pitch = 60;
    uint8_t velocity = 100;
    std::vector<ChordTone> chordTones;  // a chord's other notes, started and ended with pitch
    double noteSeconds = 0;             // from note-on to note-off
    ChannelLevels levels;    // channel volume, expression and effect sends where the note starts
    int32_t bank = 0;        // melodic bank select of the instrument (0: the General MIDI bank)
};

struct RenderedKeysound;

struct IsolatedRenderOptions {
    std::filesystem::path soundFontPath;  // empty: defaultSoundFontPath()
    double gain = kDefaultRenderGain;     // the synthesiser's gain
    double tailCapSeconds = kDefaultTailCapSeconds;
    // FluidSynth's reverb and chorus fed by each keysound's sends (KeysoundJob::levels), its tail
    // rendered until the effects fall silent too; false: dry, as the K-Midi.mid render plays.
    bool hasEffects = false;
    int32_t workerCount = 0;  // 0: one per CPU the process may run on, at most kMaxRenderWorkers
    std::function<void(double)> onProgress;  // fraction of the keysounds done; caller's thread
    std::function<bool()> isCancelled;       // polled on the caller's thread
    // Takes each keysound on the worker that played it, with its index in the jobs, in place of
    // the result's list (which then stays empty); false with a message stops the render.
    std::function<bool(size_t index, RenderedKeysound&& keysound, std::string& message)> onKeysound;
};

// A keysound as the synthesiser played it: stereo frames, interleaved, at the render's rate,
// the attack kKeysoundLeadFrames in, the tail kept down to -100 dBFS.
struct RenderedKeysound {
    std::vector<float> samples;
    bool isTailCapped = false;  // still sounding when the cap was reached

    int64_t frames() const { return static_cast<int64_t>(samples.size() / 2); }
};

struct IsolatedRenderResult {
    bool isComplete = false;
    bool isCancelled = false;
    std::string message;                      // why it is not complete, Simplified Chinese
    std::vector<RenderedKeysound> keysounds;  // in the order of the jobs
    std::vector<RenderInstrument> played;     // what played each job: a missing kit gives kit 0
    int32_t workersUsed = 0;
};

// Workers used for jobCount jobs when asked for requested (0: one per CPU the process may run on).
int32_t renderWorkerCount(int32_t requested, size_t jobCount);

IsolatedRenderResult renderKeysoundsIsolated(const std::vector<KeysoundJob>& jobs,
                                             const IsolatedRenderOptions& options = {});

// The keysound as it is written: scaled by gain, ended where it stays below -60 dBFS, faded
// out over its last frames. Stereo, interleaved; never empty.
std::vector<float> finishKeysound(const RenderedKeysound& keysound, double gain);

// The same into samples, whose storage is reused.
void finishKeysoundInto(const RenderedKeysound& keysound, double gain, std::vector<float>& samples);

// The frames of a keysound's samples once finished at gain, without finishing them.
int64_t finishedFrameCount(const std::vector<float>& samples, double gain);

// Writes stereo samples (-1 to 1, interleaved) as a 16-bit PCM WAV at the render's rate, under
// a temporary name renamed into place. Returns false with a message.
bool writeStereoWav(const std::filesystem::path& path, const std::vector<float>& samples,
                    std::string& message);

struct KeysoundWriteResult {
    bool isComplete = false;
    bool isCancelled = false;
    std::string message;                  // the first failure, Simplified Chinese
    std::vector<char> isWritten;          // per keysound
    std::vector<int64_t> finishedFrames;  // the frames written, per keysound
};

// Finishes every keysound at gain and writes it to its path, in parallel on workerCount workers
// (0: one per CPU the process may run on). Files written before a failure or a cancellation stay.
KeysoundWriteResult writeFinishedKeysounds(const std::vector<RenderedKeysound>& keysounds,
                                           const std::vector<std::filesystem::path>& paths, double gain,
                                           int32_t workerCount,
                                           const std::function<void(double)>& onProgress = {},
                                           const std::function<bool()>& isCancelled = {});

// Gives keysound index's samples into samples (whose storage is reused), or false with a message.
using KeysoundSamples = std::function<bool(size_t index, std::vector<float>& samples, std::string& message)>;

// Writes each keysound's samples as samplesOf gives them (finished already) to its path, on
// workerCount workers (0: one per CPU the process may run on). Files written before a failure or
// a cancellation stay.
KeysoundWriteResult writeKeysoundFiles(const KeysoundSamples& samplesOf,
                                       const std::vector<std::filesystem::path>& paths, int32_t workerCount,
                                       const std::function<void(double)>& onProgress = {},
                                       const std::function<bool()>& isCancelled = {});

// Writes every keysound's samples as they are (finished already) to its path, on workerCount
// workers (0: one per CPU the process may run on). Files written before a failure or a
// cancellation stay.
KeysoundWriteResult writeKeysoundFiles(const std::vector<RenderedKeysound>& finished,
                                       const std::vector<std::filesystem::path>& paths, int32_t workerCount,
                                       const std::function<void(double)>& onProgress = {},
                                       const std::function<bool()>& isCancelled = {});

struct StraightRenderResult {
    bool isComplete = false;
    bool isCancelled = false;  // the options' isCancelled said so between two pieces
    std::string message;
    std::vector<float> samples;  // stereo, interleaved, from the track's time 0
};

// Plays the notes of a track on the instrument (none: each note on the program and bank its
// channel holds there, as the file's tracks set them), each MIDI channel with the volume,
// expression and (with effects) sends that every track of the file sets on it, as one
// synthesiser plays the MIDI file, with the same settings as the keysounds. The options' stop is
// polled and their progress (the fraction of the track's time) given between short pieces.
StraightRenderResult renderTrackStraight(const TrackPerformance& performance,
                                         const std::optional<RenderInstrument>& instrument,
                                         const IsolatedRenderOptions& options = {});

}  // namespace sorivanta
