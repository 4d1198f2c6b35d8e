#include "render/KeysoundPipeline.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "keysound/KeysoundMidi.h"
#include "midi/FileIo.h"
#include "midi/FolderLock.h"
#include "midi/InstrumentNames.h"
#include "render/IsolatedPipeline.h"
#include "render/PipelineRun.h"
#include "render/StageProgress.h"

namespace sorivanta {

// Both outputs are cleared first, so a value left from an earlier call cannot pass for the
// converted track's. With no converted track or no kept bytes the instrument stays at its default
// and the call still succeeds.
bool findConvertedInstrument(const MIDIREAD& state, RenderInstrument& instrument, std::string& message) {
    instrument = {};
    message.clear();
    if (state.convertedTrack < 1 || !state.convertedFileBytes) return true;  // nothing converted: piano
    // The bytes the conversion read: the user's file is not opened again.
    const TrackInstrument found =
        findTrackInstrument(MidiBytes(*state.convertedFileBytes), state.convertedTrackEntry);
    instrument.program = found.program;
    instrument.isDrumKit = found.isDrumKit;
    return true;
}

std::string renderedInstrumentText(const PipelineReport& report) {
    if (report.usedFileInstruments) return "各音轨自己的乐器";
    if (report.instrumentsPlayed.size() < 2) return instrumentDescription(report.instrument);
    // The track's notes on several instruments: the first few by name, and how many in all.
    constexpr size_t kNamed = 3;
    std::string text;
    for (size_t i = 0; i < std::min(kNamed, report.instrumentsPlayed.size()); ++i)
        text += (i > 0 ? "、" : "") + instrumentDescription(report.instrumentsPlayed[i]);
    if (report.instrumentsPlayed.size() > kNamed) text += " 等";
    return text + "（" + std::to_string(report.instrumentsPlayed.size()) + " 种乐器）";
}

// The two counts are independent and the separator appears only between two clauses: 3 and 1 give
// both joined by "；", 0 and 1 give the second alone, 0 and 0 give an empty text.
std::string repeatCodesText(const PipelineReport& report) {
    std::string text;
    if (report.repeatCodes > 0)
        text = std::to_string(report.repeatCodes) + " 个K音重复时余音未尽，重复处用了第二个编号（同一文件）";
    if (report.repeatCodesLeftOut > 0) {
        if (!text.empty()) text += "；";
        text += std::to_string(report.repeatCodesLeftOut) + " 个K音重复时会截断余音，但编号已用完";
    }
    return text;
}

std::string mixCheckText(const PipelineReport& report) {
    if (!report.check.isDone) return {};
    char text[160];
    // The offset is kept in seconds and shown in whole milliseconds: 0.012 prints as 12. snprintf
    // never writes past the buffer, whatever the numbers.
    std::snprintf(text, sizeof text,
                  "谱面混音与 MIDI 直接渲染相比：响度包络相关 %.3f，最大时间偏差 %.0f 毫秒",
                  report.check.envelopeCorrelation, report.check.largestOffsetSeconds * 1000.0);
    return text;
}

std::string instrumentDescription(const RenderInstrument& instrument) {
    if (instrument.isDrumKit) return "鼓组 " + std::to_string(instrument.program);
    const auto& names = InstrumentNames();
    // The range is checked before the cast to size_t, where a negative program would become a huge
    // index. A program without a name is described by its number.
    if (instrument.program < 0 || instrument.program >= static_cast<int32_t>(names.size())) {
        return "音色 " + std::to_string(instrument.program);
    }
    std::string name = names[static_cast<size_t>(instrument.program)];
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return name;
}

OggReport encodeCutKeysounds(const MIDIREAD& state, WindowOps& ops, const std::vector<std::string>& wavNames,
                             OggOptions options) {
    std::vector<std::filesystem::path> wavs;
    wavs.reserve(wavNames.size());
    for (const auto& name : wavNames) wavs.push_back(state.OutputFolder / pathFromUtf8(name));
    const size_t total = wavs.size();
    // Held until the function returns, so it covers the whole encoding. renderCutEncode already
    // holds the same folder when it comes here, so this path relies on a second hold by the same
    // process being granted.
    FolderLock lock;
    if (std::string busy = holdOutputFolder(lock, state.OutputFolder); !busy.empty()) {
        OggReport refused;
        refused.message = std::move(busy);
        return refused;
    }
    const auto label = [total](size_t done) {
        return "正在生成 OGG  " + std::to_string(done) + "/" + std::to_string(total);
    };

    ops.showProgressfrm();
    ops.setProgressMax(ProgressBarId::Cut, static_cast<int32_t>(total));
    ops.setProgressMin(ProgressBarId::Cut, 0);
    ops.setProgressPos(ProgressBarId::Cut, 0);
    ops.setProgressLabel(label(0));
    ops.doEvents();
    // The caller's callbacks are moved out before their places are taken; a wrapper that called
    // options.isCancelled would call itself. The wrappers capture locals by reference, so they are
    // valid only during the encodeOggFiles call below.
    const auto isCancelled = std::move(options.isCancelled);
    options.isCancelled = [&] { return ops.isStopRequested() || (isCancelled && isCancelled()); };
    const auto onProgress = std::move(options.onProgress);
    options.onProgress = [&](double fraction) {
        if (onProgress) onProgress(fraction);
        // Rounded because the fraction times the total can fall just under a whole number: 0.29 *
        // 100 is 28.999999999999996 in a double, which truncation would show as 28 files instead
        // of 29.
        const auto done = static_cast<size_t>(std::lround(fraction * static_cast<double>(total)));
        ops.setProgressPos(ProgressBarId::Cut, static_cast<int32_t>(done));
        ops.setProgressLabel(label(done));
        ops.doEvents();
    };
    OggReport report = encodeOggFiles(wavs, options);
    ops.hideProgressfrm();
    return report;
}

namespace {

// The cut of cutThenEncode without what follows it; isCutComplete says whether it finished.
CutEncodeReport cutForKeysounds(MIDIREAD& state, WindowOps& ops, const std::filesystem::path& wavPath,
                                const CutEncodeOptions& options) {
    CutEncodeReport report;
    if (options.shouldEncodeOgg && !isOggAvailable()) {
        report.message = oggUnavailableReason();
        ops.messageBox(report.message);
        return report;
    }
    if (options.onProgress) options.onProgress(PipelineStage::Cutting, 0.0);
    CutOptions cut;
    cut.alignment = options.alignment;
    cut.workers = options.ogg.threadCount;  // the command's threads (--jobs, the window's setting)
    // A recording the encoder would refuse is refused before any keysound is cut.
    if (options.shouldEncodeOgg) cut.formatProblem = oggFormatProblem;
    const CutReport cutReport = cutRenderedWav(state, ops, wavPath, cut);
    report.cutFiles = cutReport.files;
    report.alignmentUsed = cutReport.alignmentUsed;
    report.alignmentText = cutReport.alignmentText;
    if (!cutReport.isComplete) {
        report.isCancelled = ops.isStopRequested();
        return report;
    }
    report.isCutComplete = true;
    if (options.onProgress) options.onProgress(PipelineStage::Cutting, 1.0);
    return report;
}

}  // namespace

CutEncodeReport cutThenEncode(MIDIREAD& state, WindowOps& ops, const std::filesystem::path& wavPath,
                              const CutEncodeOptions& options) {
    CutEncodeReport report = cutForKeysounds(state, ops, wavPath, options);
    if (report.isCutComplete) finishCutKeysounds(state, ops, report, options);
    return report;
}

void finishCutKeysounds(const MIDIREAD& state, WindowOps& ops, CutEncodeReport& report,
                        const CutEncodeOptions& options, std::vector<float> chartMix) {
    // Cleared first, so each early return below leaves the report incomplete; only reaching the
    // end sets it.
    report.isComplete = false;
    if (options.shouldEncodeOgg && !report.cutFiles.empty()) {
        OggOptions ogg = options.ogg;
        ogg.onProgress = [&](double fraction) {
            if (options.onProgress) options.onProgress(PipelineStage::Encoding, fraction);
        };
        const OggReport encoded = encodeCutKeysounds(state, ops, report.cutFiles, ogg);
        // Taken before the outcome is checked, so the OGG files the encoder lists are reported
        // even when it failed or was cancelled.
        for (const auto& path : encoded.files) report.oggFiles.push_back(pathToUtf8(path.filename()));
        if (!encoded.isComplete) {
            report.isCancelled = encoded.isCancelled;
            report.message = encoded.message;
            return;
        }
        // Catches a stop that arrived too late to interrupt the encoder, before the preview is
        // written and the WAV files are removed.
        if (ops.isStopRequested()) {
            report.isCancelled = true;
            return;
        }
    }
    // The preview, then only what a player needs.
    if (options.shouldWritePreview && options.shouldEncodeOgg) {
        if (chartMix.empty()) chartMix = mixChartFromFolder(state);
        if (!writePreview(state, chartMix, report.previewProblem)) {
            report.message = report.previewProblem;
            return;
        }
        report.previewFile = kPreviewFileName;
    }
    // Reached only when the encoding and any preview succeeded. The error_code overload does not
    // throw, and remove returns false for a file that is absent or cannot be deleted, so
    // removedFiles names just those really gone; a WAV that stays does not fail the run.
    if (options.shouldEncodeOgg && !options.shouldKeepWav) {
        for (const auto& name : report.cutFiles) {
            std::error_code ignored;
            if (std::filesystem::remove(state.OutputFolder / pathFromUtf8(name), ignored))
                report.removedFiles.push_back(name);
        }
    }
    report.isComplete = true;
}

namespace {

// The K-Midi.mid render, recorded beside it for the cut. Returns false when it stopped.
bool renderKeysoundMidiRecording(MIDIREAD& state, const PipelineRun& run,
                                 const std::filesystem::path& midiPath, PipelineReport& report) {
    report.methodUsed = RenderMethod::KeysoundMidiCut;
    const PipelineOptions& options = run.options();
    RenderOptions render;
    render.soundFontPath = options.soundFontPath;
    render.instrument = report.instrument;
    render.usesFileInstruments = report.usedFileInstruments;
    render.gain = options.gain;
    render.isCancelled = run.cancellation();
    render.onProgress =
        run.beginStage(PipelineStage::Rendering, "正在渲染 K音（" + renderedInstrumentText(report) + "）  ");
    // K-Midi.mid as the state loaded it when it is the file the table shows.
    const std::vector<uint8_t>* loaded =
        state.MidiPath == midiPath && state.fileBytes ? state.fileBytes.get() : nullptr;
    const RenderResult rendered = renderKeysoundMidi(loaded, midiPath, renderedWavPath(midiPath), render);
    if (!rendered.isComplete) return run.stop(report, rendered.message, rendered.isCancelled);
    report.instrument = rendered.instrument;
    report.wavPath = rendered.wavPath;
    report.audioSeconds = rendered.audioSeconds;
    run.ops().hideProgressfrm();
    return true;
}

// The keysounds' part of the pipeline's report.
void takeKeysounds(PipelineReport& report, const CutEncodeReport& keysounds) {
    // Completion, cancellation and message are left out because the caller treats a failed cut and
    // a failed later step differently.
    report.cutFiles = keysounds.cutFiles;
    report.oggFiles = keysounds.oggFiles;
    report.previewFile = keysounds.previewFile;
    report.removedFiles = keysounds.removedFiles;
    report.alignmentUsed = keysounds.alignmentUsed;
    report.alignmentText = keysounds.alignmentText;
}

}  // namespace

PipelineReport renderCutEncode(MIDIREAD& state, WindowOps& ops, const PipelineOptions& options) {
    PipelineReport report;
    const PipelineRun run(ops, options);
    auto stopped = [&](std::string message, bool isCancelled = false) {
        run.stop(report, std::move(message), isCancelled);
        return report;
    };
    if (!isRenderAvailable()) return stopped(renderUnavailableReason());
    if (options.shouldEncodeOgg && !isOggAvailable()) return stopped(oggUnavailableReason());

    FolderLock lock;
    if (std::string busy = holdOutputFolder(lock, state.OutputFolder); !busy.empty())
        return stopped(std::move(busy));
    const std::filesystem::path midiPath = state.OutputFolder / kKeysoundMidiName;
    std::error_code error;
    if (state.CutCount() < 1 || !std::filesystem::is_regular_file(midiPath, error)) {
        return stopped("没有可渲染的 K音：请先把一个音轨转换到 BMS");
    }

    std::string message;
    // With background tracks every keysound plays with its own track's instrument.
    report.usedFileInstruments = !options.instrument && !state.backgroundTracks.empty();
    if (options.instrument) {
        report.instrument = *options.instrument;
    } else if (report.usedFileInstruments) {
        // Each keysound carries its instrument.
    } else if (!findConvertedInstrument(state, report.instrument, message)) {
        return stopped(message);
    }

    CutEncodeOptions keysoundOptions;
    keysoundOptions.alignment = options.alignment;
    keysoundOptions.shouldEncodeOgg = options.shouldEncodeOgg;
    keysoundOptions.ogg.quality = options.oggQuality;
    keysoundOptions.ogg.threadCount = options.oggThreads;
    keysoundOptions.ogg.isCancelled = options.isCancelled;
    keysoundOptions.onProgress = options.onProgress;
    keysoundOptions.shouldWritePreview = options.shouldWritePreview;
    keysoundOptions.shouldKeepWav = options.shouldKeepWav;

    CutEncodeReport keysounds;
    if (options.method == RenderMethod::Isolated) {
        std::vector<float> chartMix;
        if (!renderIsolatedKeysounds(state, ops, options, report, chartMix)) return report;
        keysounds.cutFiles = report.cutFiles;
        keysounds.alignmentUsed = report.alignmentUsed;
        keysounds.alignmentText = report.alignmentText;
        finishCutKeysounds(state, ops, keysounds, keysoundOptions, std::move(chartMix));
    } else {
        if (!renderKeysoundMidiRecording(state, run, midiPath, report)) return report;
        // Cut as the cutter cuts any recording; it shows its own progress and messages.
        keysounds = cutForKeysounds(state, ops, report.wavPath, keysoundOptions);
        if (!keysounds.isCutComplete) {
            takeKeysounds(report, keysounds);
            report.isCancelled = keysounds.isCancelled;
            report.message = "切割没有完成";
            return report;
        }
        // Then one gain for the chart, as the keysounds rendered alone get.
        report.cutFiles = keysounds.cutFiles;
        std::vector<float> chartMix;
        if (!bringCutsToChartGain(state, ops, options, report, chartMix)) return report;
        finishCutKeysounds(state, ops, keysounds, keysoundOptions, std::move(chartMix));
    }
    takeKeysounds(report, keysounds);
    if (!keysounds.isComplete) return stopped(keysounds.message, keysounds.isCancelled);

    // The recording goes with the cut WAV files.
    if (options.shouldEncodeOgg && !options.shouldKeepWav && !report.wavPath.empty()) {
        std::error_code ignored;
        if (std::filesystem::remove(report.wavPath, ignored))
            report.removedFiles.push_back(pathToUtf8(report.wavPath.filename()));
    }

    report.isComplete = true;
    return report;
}

}  // namespace sorivanta
