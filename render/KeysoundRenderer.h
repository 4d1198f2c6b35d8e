#pragma once
// Renders K-Midi.mid to a 44.1 kHz, 16-bit, stereo PCM WAV with FluidSynth, playing every
// keysound with one chosen instrument. Outside the core: it needs FluidSynth, and without it
// reports why it cannot render.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace sorivanta {

inline constexpr int32_t kRenderSampleRate = 44100;
// K-Midi.mid plays its keysounds on channel 2 (index 1); its program change goes to another one.
inline constexpr int32_t kKeysoundChannel = 1;
// Synthesiser gain. On the General MIDI SoundFont single keysounds at velocity 127 then peak
// between -15 dBFS (square lead) and -3 dBFS (TR-808 kick), piano near -12 dBFS, velocity 64
// near -30 dBFS: loud enough to use, with headroom for the chords a player mixes from them.
inline constexpr double kDefaultRenderGain = 0.7;
// Longest the render goes on after the file's end while voices still sound (release tails).
inline constexpr double kMaxTailSeconds = 2.0;
// Sound bytes a plain WAV holds: its 32-bit RIFF size counts them and 36 bytes of header.
inline constexpr int64_t kMaxRiffSoundBytes = int64_t{0xFFFFFFFF} - 36;

// The program for the keysound channel: a melodic General MIDI program (bank 0), or a drum kit
// (bank 128, the channel then played as percussion).
struct RenderInstrument {
    int32_t program = 0;  // 0 to 127
    bool isDrumKit = false;
};

struct RenderOptions {
    std::filesystem::path soundFontPath;  // empty: defaultSoundFontPath()
    RenderInstrument instrument;
    // True: every channel plays the programs and banks the file selects (a K-Midi.mid of several
    // instruments); instrument is then not used.
    bool usesFileInstruments = false;
    double gain = kDefaultRenderGain;
    std::function<void(double)> onProgress;  // fraction 0 to 1 of the file played
    std::function<bool()> isCancelled;       // true stops the render; nothing is left behind
    // A render that could write more sound bytes than this is written as RF64, whose ds64 chunk
    // carries 64-bit sizes; one that fits stays a plain WAV.
    int64_t maxRiffSoundBytes = kMaxRiffSoundBytes;
};

struct RenderResult {
    bool isComplete = false;
    bool isCancelled = false;
    std::filesystem::path wavPath;  // the finished file (only when complete)
    double audioSeconds = 0;        // length of the recording
    std::string message;            // why it is not complete, Simplified Chinese
    // The instrument the keysounds were played with: the one asked for, or the standard kit 0
    // when the SoundFont lacks the drum kit asked for.
    RenderInstrument instrument;
    // What the synthesiser's keysound channel held when the render ended.
    int32_t channelBank = -1;
    int32_t channelProgram = -1;
};

bool isRenderAvailable();
std::string renderUnavailableReason();  // empty when rendering is available
std::filesystem::path defaultSoundFontPath();

// The most sound bytes a render of a file that plays playSeconds can write: the play time with the
// bound on a stalled clock, the longest release tail, and a block of rounding after each.
int64_t renderSoundBytesBound(double playSeconds);

// True when such a render could pass maxRiffSoundBytes and is written as RF64.
bool shouldRenderRf64(double playSeconds, int64_t maxRiffSoundBytes = kMaxRiffSoundBytes);

// The WAV name the render writes beside a keysound MIDI file: K-Midi.mid gives K-Midi.wav.
std::filesystem::path renderedWavPath(const std::filesystem::path& midiPath);

// Renders midiPath into wavPath from tick 0 (the recording starts one gap before the first
// keysound), written under a temporary name and renamed into place when complete.
RenderResult renderKeysoundMidi(const std::filesystem::path& midiPath, const std::filesystem::path& wavPath,
                                const RenderOptions& options = {});

// The same for the bytes of midiPath already in memory (a loaded file's; null: read the file).
RenderResult renderKeysoundMidi(const std::vector<uint8_t>* loadedBytes,
                                const std::filesystem::path& midiPath, const std::filesystem::path& wavPath,
                                const RenderOptions& options = {});

}  // namespace sorivanta
