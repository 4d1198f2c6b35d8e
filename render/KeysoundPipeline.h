#pragma once
// Keysounds in one step: renders every keysound of the last conversion alone with the converted
// track's instrument (or renders K-Midi.mid and cuts the recording), brings the whole chart to
// one level, checks its mix against the track, and optionally encodes each keysound to OGG.
// The command line and the desktop application call it once the conversion has written
// K-Midi.mid and switched to it.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "keysound/TrackInstrument.h"
#include "keysound/WavCutter.h"
#include "ops/WindowOps.h"
#include "render/IsolatedRenderer.h"
#include "render/KeysoundRenderer.h"
#include "render/KeysoundStore.h"
#include "render/OggEncoder.h"
#include "song/MIDIREAD.h"

namespace sorivanta {

enum class PipelineStage { Rendering, Cutting, Encoding };

// How the keysounds are made: each on its own synthesiser from silence, or by rendering
// K-Midi.mid and cutting the recording as the cutter cuts one made elsewhere.
enum class RenderMethod { Isolated, KeysoundMidiCut };

// How the chart mix compares with the track rendered straight through.
struct MixCheck {
    bool isDone = false;
    double envelopeCorrelation = 0;   // loudness envelopes in 50 ms windows
    double largestOffsetSeconds = 0;  // the largest local timing offset, over 3 s windows
    double mixSeconds = 0;
    std::string message;  // why it was not done, Simplified Chinese
};

struct PipelineOptions {
    std::filesystem::path soundFontPath;         // empty: defaultSoundFontPath()
    std::optional<RenderInstrument> instrument;  // empty: the converted track's own
    double gain = kDefaultRenderGain;
    // The render starts at tick 0, one lead-in before the first keysound, so the cuts are placed
    // from there; Auto would detect the same from the silent lead-in.
    CutAlignment alignment = CutAlignment::Tick0;
    bool shouldEncodeOgg = false;
    float oggQuality = kDefaultOggQuality;
    int32_t oggThreads = 0;  // 0: one per CPU the process may run on
    // Progress of each stage, fraction 0 to 1; cutting also shows in Progressfrm as the cutter does.
    std::function<void(PipelineStage, double)> onProgress;
    std::function<bool()> isCancelled;  // besides the window operations' stop request
    RenderMethod method = RenderMethod::Isolated;
    double tailCapSeconds = kDefaultTailCapSeconds;  // longest release of a keysound rendered alone
    int32_t renderWorkers = 0;                       // 0: one per CPU the process may run on
    // Integrated loudness the song is brought to (LUFS), within the peak limit; none: the peak alone.
    std::optional<double> loudnessTargetLufs;
    // Keysounds and the straight render without FluidSynth's reverb and chorus, as K-Midi.mid is
    // rendered; otherwise each keysound takes the effect sends of its channel where its note starts.
    bool isDry = false;
    // Keysounds rendered alone that stay in memory together while the chart's gain is found; the
    // others wait in files in the output folder (they are written alike either way).
    int64_t heldKeysoundBytes = kHeldKeysoundBytes;
    bool shouldCheckMix = true;       // compare the chart mix with the track rendered straight through
    bool shouldWritePreview = false;  // preview.ogg from the loudest part of the chart mix (needs OGG)
    bool shouldKeepWav = true;        // false with OGG: the cut WAV files and the recording are removed
};

struct PipelineReport {
    bool isComplete = false;
    bool isCancelled = false;
    std::filesystem::path wavPath;      // the rendered recording, beside K-Midi.mid
    std::vector<std::string> cutFiles;  // keysound WAV names in the OutputFolder
    std::vector<std::string> oggFiles;  // keysound OGG names in the OutputFolder
    double audioSeconds = 0;            // length of the recording
    RenderInstrument instrument;        // what the keysounds were played with (the first one's)
    // Every instrument the keysounds played, in the order of first use, when the render says.
    std::vector<RenderInstrument> instrumentsPlayed;
    bool usedFileInstruments = false;   // each keysound with its own instrument (background tracks)
    // Keysounds that got a second code because they repeat while they still ring, and those that
    // needed one when no code was left.
    int32_t repeatCodes = 0;
    int32_t repeatCodesLeftOut = 0;
    CutAlignment alignmentUsed = CutAlignment::FirstNote;
    std::string alignmentText;
    std::string message;  // why it stopped, Simplified Chinese; shown through messageBox too
    RenderMethod methodUsed = RenderMethod::Isolated;
    int32_t workersUsed = 0;
    int32_t tailsCapped = 0;  // keysounds still sounding at the release cap
    // One gain for the whole chart: its mix peaks at -1 dBFS, or meets the loudness target below that.
    double chartGain = 1.0;
    double mixPeakDbfs = 0;          // after the gain
    double mixLoudnessLufs = 0;      // after the gain; -infinity for silence
    bool isLoudnessLimited = false;  // the target would have pushed the peak over -1 dBFS
    MixCheck check;
    std::string previewFile;                // "preview.ogg" when written
    std::vector<std::string> removedFiles;  // WAV files removed once their OGG was written
};

// The converted track's instrument, from the bytes that conversion read.
bool findConvertedInstrument(const MIDIREAD& state, RenderInstrument& instrument, std::string& message);

// "Violin 小提琴" for program 40, "鼓组 0" for drum kit 0: the instrument in words.
std::string instrumentDescription(const RenderInstrument& instrument);

// What a render played its keysounds with: the instrument, or "各音轨自己的乐器".
std::string renderedInstrumentText(const PipelineReport& report);

// "3 个K音重复时余音未尽，重复处用了第二个编号（同一文件）", with the keysounds that found no
// code left; empty when no repeat cut its own sound.
std::string repeatCodesText(const PipelineReport& report);

// "谱面混音与 MIDI 直接渲染相比：响度包络相关 0.982，最大时间偏差 12 毫秒": how the chart's mix
// matched the MIDI file's own render; empty when that was not checked.
std::string mixCheckText(const PipelineReport& report);

// Encodes the named cut keysounds of the OutputFolder to OGG beside them, with progress in
// Progressfrm ("正在生成 OGG  done/total"); the window's stop request cancels it. Failures are
// returned in the report, not shown.
OggReport encodeCutKeysounds(const MIDIREAD& state, WindowOps& ops, const std::vector<std::string>& wavNames,
                             OggOptions options = {});

// What happens to the keysounds once cut: OGG beside them, the preview, the WAV files removed.
struct CutEncodeOptions {
    CutAlignment alignment = CutAlignment::Auto;
    bool shouldEncodeOgg = false;
    OggOptions ogg;  // quality, threads and stop of the encoding
    // Cutting at its start and its end, Encoding as the files are done, fraction 0 to 1.
    std::function<void(PipelineStage, double)> onProgress;
    bool shouldWritePreview = false;  // preview.ogg from the loudest part of the chart mix (needs OGG)
    bool shouldKeepWav = true;        // false with OGG: the cut WAV files are removed
};

struct CutEncodeReport {
    bool isComplete = false;
    bool isCutComplete = false;  // every keysound WAV was written
    bool isCancelled = false;
    std::vector<std::string> cutFiles;  // keysound WAV names in the OutputFolder
    CutAlignment alignmentUsed = CutAlignment::FirstNote;
    std::string alignmentText;
    std::vector<std::string> oggFiles;      // keysound OGG names in the OutputFolder
    std::string previewFile;                // "preview.ogg" when written
    std::string previewProblem;             // why the preview could not be written
    std::vector<std::string> removedFiles;  // WAV files removed once their OGG was written
    std::string message;  // why the encoding or the preview stopped, Simplified Chinese; not shown
};

// Cuts the recording at wavPath into the OutputFolder, then takes the cuts on (finishCutKeysounds).
// The cutter shows its own progress and refusals; a recording the encoder would refuse is refused
// before the first cut.
CutEncodeReport cutThenEncode(MIDIREAD& state, WindowOps& ops, const std::filesystem::path& wavPath,
                              const CutEncodeOptions& options);

// The steps after the cut, for keysounds cut or rendered alone: OGG with progress in Progressfrm,
// then the preview (from chartMix, or mixed from the folder when it is empty), then the WAV files
// removed. A stop request ends it after the encoding.
void finishCutKeysounds(const MIDIREAD& state, WindowOps& ops, CutEncodeReport& report,
                        const CutEncodeOptions& options, std::vector<float> chartMix = {});

PipelineReport renderCutEncode(MIDIREAD& state, WindowOps& ops, const PipelineOptions& options = {});

}  // namespace sorivanta
