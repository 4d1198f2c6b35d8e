// sorivanta-cli convert: the settings dialog's Start on one track, with the texts a user would
// type, then optionally the cut of a WAV rendered from K-Midi.mid.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <optional>
#include <vector>

#include "app/cli/CliCommon.h"
#include "app/cli/ConvertRun.h"
#include "chart/Base36.h"
#include "chart/DifficultyLadder.h"
#include "chart/KeyLayout.h"
#include "chart/SongFolder.h"
#include "chart/StartSequence.h"
#include "keysound/KeysoundMidi.h"
#include "keysound/WavCutter.h"
#include "midi/DisplayText.h"
#include "midi/FileIo.h"
#include "midi/FolderLock.h"
#include "platform/Terminal.h"
#include "render/IsolatedPipeline.h"
#include "render/KeysoundPipeline.h"
#include "render/RenderSettings.h"
#include "render/StagedOutput.h"
#include "song/MIDIREAD.h"

namespace sorivanta::cli {

namespace {

// "all" (every other track with notes), "none", or numbers and ranges: "3,5-7". False when the
// text is none of these or names a track the file does not hold.
bool parseBackground(const std::string& text, const MIDIREAD& state, int32_t track,
                     std::vector<int32_t>& tracks) {
    tracks.clear();
    // Track numbers start at 1, so the last valid number equals the size of the directory.
    const auto count = static_cast<int32_t>(state.TrackDirectory.size());
    if (text == "none") return true;
    if (text == "all") {
        for (int32_t t = 1; t <= count; ++t) {
            if (t != track && state.trackHasNotes(t)) tracks.push_back(t);
        }
        return true;
    }
    size_t at = 0;
    // The comparison is <= so that an empty part at the end is still looked at: "3," reaches at =
    // 2 with size 2, gives an empty part and is refused, as is an empty text. For "3,5-7" the
    // parts start at 0 and 2, and at = 6 then passes the size of 5 and ends the loop.
    while (at <= text.size()) {
        // Without a further comma find returns npos; min turns that into the end of the text,
        // which keeps comma + 1 below from wrapping round to 0.
        const size_t comma = std::min(text.find(',', at), text.size());
        const std::string part = text.substr(at, comma - at);
        const size_t dash = part.find('-');
        const std::string first = part.substr(0, dash);
        // A single number is treated as a range from itself to itself. Only the first dash splits,
        // so "3-5-7" leaves "5-7" as the last number, which isNumber refuses.
        const std::string last = dash == std::string::npos ? first : part.substr(dash + 1);
        auto isNumber = [](const std::string& t) {
            // At most five digits, so the largest value is 99999 and std::stoi cannot overflow or
            // throw. Signs and blanks are refused too.
            return !t.empty() && t.size() <= 5 && t.find_first_not_of("0123456789") == std::string::npos;
        };
        if (!isNumber(first) || !isNumber(last)) return false;
        const int32_t from = std::stoi(first);
        const int32_t to = std::stoi(last);
        // A reversed range such as "7-5" is refused rather than swapped. On a refusal tracks may
        // already hold the parts before it, so the caller must not use the list.
        if (from < 1 || to > count || from > to) return false;
        for (int32_t t = from; t <= to; ++t) {
            // The converted track and repeated numbers are dropped silently: with track 5
            // converted, "3,5-7,6" gives 3, 6 and 7. Unlike "all", a list may name a track without
            // notes.
            if (t != track && std::find(tracks.begin(), tracks.end(), t) == tracks.end()) tracks.push_back(t);
        }
        at = comma + 1;
    }
    // Puts the tracks in file order whatever order they were typed in: "5-7,3" gives 3, 5, 6, 7.
    std::sort(tracks.begin(), tracks.end());
    return true;
}

// The headless window operations with a progress bar drawn on stderr when it is a terminal: the
// conversion's bar as it reads the track, then each stage of rendering, cutting and encoding.
class TerminalProgressOps : public ConvertRunOps {
  public:
    TerminalProgressOps() : m_isTerminal(isTerminal(stderr)) {}

    // Draws "label [#####     ]  42%" in place; only when the whole percent changes.
    void show(const std::string& label, double fraction) override {
        if (!m_isTerminal) return;
        fraction = fraction < 0 ? 0 : (fraction > 1 ? 1 : fraction);
        const int percent = static_cast<int>(fraction * 100);
        if (label == m_label && percent == m_percent) return;
        m_label = label;
        m_percent = percent;
        constexpr int kWidth = 30;
        const int filled = percent * kWidth / 100;
        std::fprintf(stderr, "\r%s [%s%s] %3d%%", label.c_str(),
                     std::string(static_cast<size_t>(filled), '#').c_str(),
                     std::string(static_cast<size_t>(kWidth - filled), ' ').c_str(), percent);
        std::fflush(stderr);
    }
    // Ends the bar's line before anything else is printed.
    void finishLine() override {
        if (m_isTerminal && !m_label.empty()) std::fputc('\n', stderr);
        m_label.clear();
        m_percent = -1;
    }

  private:
    bool m_isTerminal;
    std::string m_label;
    int m_percent = -1;
};

const char* stageLabel(PipelineStage stage) {
    switch (stage) {
        case PipelineStage::Rendering:
            return "渲染";
        case PipelineStage::Cutting:
            return "切割";
        case PipelineStage::Encoding:
            return "编码";
    }
    // There is no default in the switch; a value outside the listed stages ends here with an empty
    // label.
    return "";
}

// "--program 40" plays every keysound as program 40; "--program drums" or "drums:25" with a drum kit.
bool parseProgram(const std::string& text, RenderInstrument& instrument) {
    std::string number = text;
    // Set before the text is checked, so instrument may be changed even when the result is false;
    // refuseOptions passes a local one and copies it only on success.
    instrument.isDrumKit = false;
    if (text.rfind("drums", 0) == 0) {
        instrument.isDrumKit = true;
        // "drums:25" leaves "25" and plain "drums" stands for kit 0. "drums:" has only 6
        // characters and "drumsX" has no colon, so both become empty and are refused below.
        number = text.size() > 6 && text[5] == ':' ? text.substr(6) : (text.size() == 5 ? "0" : "");
    }
    // Three digits at most keep std::stoi within range; numbers from 128 to 999 get through here
    // and are refused by the last line.
    if (number.empty() || number.size() > 3 || number.find_first_not_of("0123456789") != std::string::npos)
        return false;
    instrument.program = std::stoi(number);
    return instrument.program <= 127;
}

CutAlignment alignmentOf(const std::string& text) {
    if (text == "first-note") return CutAlignment::FirstNote;
    if (text == "tick0") return CutAlignment::Tick0;
    // Any other text counts as auto. The parser admits only the three names, so a name added there
    // needs a case here as well.
    return CutAlignment::Auto;
}

// Every keysound; with background tracks also its instrument and its 1-based track, as the track
// table numbers tracks: the played track's own, or the background track its file name carries.
nlohmann::json keysoundsJson(const MIDIREAD& state, int32_t playedTrack) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& entry : state.KeysoundTable) {
        nlohmann::json item = {{"code", entry.code},
                               {"pitch", entry.pitch},
                               {"length", entry.length},
                               {"velocity", entry.velocity},
                               {"start", entry.startTick}};
        // A chord keysound: every pitch and its velocity, lowest first.
        if (entry.isChord()) {
            item["chord"] = nlohmann::json::array({{{"pitch", entry.pitch}, {"velocity", entry.velocity}}});
            for (const ChordTone& tone : entry.chordTones)
                item["chord"].push_back({{"pitch", tone.pitch}, {"velocity", tone.velocity}});
        }
        // With background tracks the keysounds of several instruments and tracks meet.
        if (!state.backgroundTracks.empty()) {
            item["track"] = entry.nameTrack == 0 ? playedTrack : entry.nameTrack;
            item["program"] = entry.instrument.program;
            item["bank"] = entry.instrument.bank;
            item["drums"] = entry.instrument.isDrumKit;
        }
        list.push_back(std::move(item));
    }
    return list;
}

nlohmann::json cutTableJson(const MIDIREAD& state) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& cut : state.CutTable) {
        list.push_back({{"pitch", cut.pitch}, {"start", cut.startTick}, {"length", cut.length}});
    }
    return list;
}

// The end of a run stopped by a signal: what the steps said, then where the run stands. A
// one-step run that was still writing into its own folder lands nothing.
int stoppedBySignal(ConvertRunOps& ops, std::ostream& err, const StagedOutput* staged = nullptr) {
    ops.finishLine();
    if (staged && staged->isStaging()) {
        for (const auto& message : ops.messages()) err << displayText(staged->unlandedMessage(message)) << '\n';
        err << "收到停止信号，已停止：输出目录 " << pathToUtf8(staged->landingFolder()) << " 中的文件都没有改变\n";
    } else {
        printMessages(ops, err);
        err << "收到停止信号，已停止：写完的文件保留，没写完的临时文件已删除\n";
    }
    return stoppedExitCode(stopSignal());
}

// The gain chosen for the chart and what it gave, in words.
std::string loudnessSummary(const PipelineReport& report, const std::optional<double>& targetLufs) {
    char text[200];
    // Turns an amplitude factor into decibels: a gain of 0.5 gives about -6.0 dB, 1 gives 0 and 2
    // gives about +6.0. The factor has to be above 0 for a finite result.
    const double gainDb = 20.0 * std::log10(report.chartGain);
    if (targetLufs) {
        std::snprintf(text, sizeof text,
                      "整体增益 %+.1f dB：响度 %.1f LUFS（目标 %.1f LUFS%s），峰值 %.1f dBFS", gainDb,
                      report.mixLoudnessLufs, *targetLufs,
                      report.isLoudnessLimited ? "，受 -1 dBFS 峰值限制" : "", report.mixPeakDbfs);
    } else {
        std::snprintf(text, sizeof text, "整体增益 %+.1f dB：最响处峰值 %.1f dBFS，响度 %.1f LUFS", gainDb,
                      report.mixPeakDbfs, report.mixLoudnessLufs);
    }
    return text;
}

}  // namespace

std::optional<int> refuseOptions(const ConvertOptions& options,
                                 std::optional<RenderInstrument>& chosenInstrument) {
    if (options.outputFolder.empty()) {
        std::cerr << commandLineErrorText(options.command, "选项 --out 不能为空，请给出输出目录") << '\n';
        return kCommandLineErrorExitCode;
    }
    if (!options.program.empty()) {
        RenderInstrument instrument;
        if (!parseProgram(options.program, instrument)) {
            std::cerr << commandLineErrorText(
                             options.command,
                             "选项 --program 须为 0 到 127 的音色号，或 drums、drums:N（鼓组）")
                      << '\n';
            return kCommandLineErrorExitCode;
        }
        chosenInstrument = instrument;
    }
    // The one-step render reads the BMS chart back and gives repeats their second codes there.
    if (options.isRender && options.format == "bmson") {
        std::cerr << commandLineErrorText(options.command,
                                          "选项 --render 要写出 BMS 谱面：请用 --format both 或 bms")
                  << '\n';
        return kCommandLineErrorExitCode;
    }
    if (options.isRender && !isRenderAvailable()) {
        std::cerr << renderUnavailableReason() << '\n';
        return 1;
    }
    if (options.isOgg && !options.isRender && options.wavPath.empty()) {
        std::cerr << commandLineErrorText(options.command, "选项 --ogg 须与 --render 或 --wav 一起使用")
                  << '\n';
        return kCommandLineErrorExitCode;
    }
    // Without OGG keysounds nothing is removed, so there is nothing to keep.
    if (options.isKeepWav && !options.isOgg) {
        std::cerr << commandLineErrorText(options.command, "选项 --keep-wav 须与 --ogg 一起使用") << '\n';
        return kCommandLineErrorExitCode;
    }
    if (options.isOgg && !isOggAvailable()) {
        std::cerr << oggUnavailableReason() << '\n';
        return 1;
    }
    return std::nullopt;
}

namespace {}  // namespace

DialogTexts dialogTextsOf(const ConvertOptions& options) {
    DialogTexts texts = options.texts;
    if (options.bpm) {
        texts.bpm = *options.bpm;
        texts.isCustomBpm = true;
    }
    texts.isBase62 = options.codeBase == 62;
    return texts;
}

namespace {

// What Start is given besides the dialog; false when --background names no tracks of the file.
bool chooseChartOptions(const ConvertOptions& options, const MIDIREAD& state, ChartOptions& start,
                        std::ostream& err) {
    // With the keysounds made in the same step the whole song plays; else only the converted track.
    const std::string background = options.background.value_or(options.isRender ? "all" : "none");
    if (!parseBackground(background, state, options.track, start.backgroundTracks)) {
        err << commandLineErrorText(
                   options.command,
                   "选项 --background 须为 all、none 或音轨号列表（如 3,5-7），音轨号在 1 到 " +
                       std::to_string(state.TrackDirectory.size()) + " 之间")
            << '\n';
        return false;
    }
    // The tempos as exact as the MIDI's, where the dialog's charts round them to two decimals.
    start.hasExactBpm = true;
    start.mergesChords = options.mergesChords;
    // Player-ready headers are on by default when the keysounds are made in the same step.
    start.headers.isEnabled = options.hasHeaders || (options.isRender && !options.hasNoHeaders);
    // The one-step chart is for players: alone, it still says its level, difficulty and gauge.
    if (options.isRender && start.headers.isEnabled && start.difficulties == 0) start.difficulties = 1;
    start.headers.title = options.title;
    start.headers.artist = options.artist;
    // Players show preview.ogg when the chart is chosen; it is made with the OGG keysounds.
    if (start.headers.isEnabled && options.isOgg) start.headers.preview = kPreviewFileName;
    start.headers.genre = options.genre;
    start.headers.rank = options.rank.value_or(kDefaultRank);
    start.encoding = chartEncodingNamed(options.encoding).value_or(ChartEncoding::Auto);
    start.format = options.format == "bmson"  ? ChartFormat::Bmson
                   : options.format == "both" ? ChartFormat::Both
                                              : ChartFormat::Bms;
    // The one-step command makes a chart to play at once: a measure of rest before the first note.
    start.leadInMeasures = options.leadIn.value_or(options.isRender ? 1 : 0);
    // Bar lines where the song has them, in the chart made to play at once.
    start.meter = options.meter.value_or(options.isRender ? "midi" : "4/4") == "midi" ? MeterMode::Midi
                                                                                    : MeterMode::FourFour;
    return true;
}

// Start on the chosen track; the exit code when it did not convert.
std::optional<int> convertTrack(MIDIREAD& state, ConvertRunOps& ops, const ConversionRequest& request,
                                std::ostream& err, const StagedOutput& staged) {
    const ConversionOutcome outcome = runStart(state, ops, request);
    ops.finishLine();
    if (stopSignal() != 0) return stoppedBySignal(ops, err, &staged);
    if (outcome != ConversionOutcome::Converted) {
        printMessages(ops, err);
        return 1;
    }
    return std::nullopt;
}

// --render: the keysounds rendered, cut and encoded; the exit code when that did not finish.
std::optional<int> renderKeysounds(const ConvertOptions& options, MIDIREAD& state, ConvertRunOps& ops,
                                   const ChartOptions& start,
                                   const std::optional<RenderInstrument>& chosenInstrument,
                                   const StagedOutput& staged, KeysoundOutcome& keysounds,
                                   std::ostream& err) {
    PipelineOptions pipeline;
    pipeline.soundFontPath = pathFromUtf8(options.soundFont);
    pipeline.instrument = chosenInstrument;
    pipeline.shouldEncodeOgg = options.isOgg;
    pipeline.method = options.isViaKeysoundMidi ? RenderMethod::KeysoundMidiCut : RenderMethod::Isolated;
    pipeline.tailCapSeconds = options.tailCapSeconds;
    pipeline.loudnessTargetLufs = options.loudnessLufs;
    pipeline.renderWorkers = options.jobs;
    pipeline.isDry = options.isDry;
    pipeline.oggThreads = options.jobs;
    pipeline.shouldCheckMix = !options.isViaKeysoundMidi;
    pipeline.shouldWritePreview = start.headers.isEnabled && options.isOgg;
    pipeline.shouldKeepWav = options.isKeepWav;
    pipeline.onProgress = [&ops](PipelineStage stage, double fraction) {
        ops.show(stageLabel(stage), fraction);
    };
    keysounds.rendered = renderCutEncode(state, ops, pipeline);
    ops.finishLine();
    if (stopSignal() != 0) return stoppedBySignal(ops, err, &staged);
    if (!keysounds.rendered->isComplete) {
        for (const auto& message : ops.messages())
            err << displayText(staged.unlandedMessage(message)) << '\n';
        err << "渲染没有完成：输出目录 " << pathToUtf8(staged.landingFolder()) << " 中的文件都没有改变。\n";
        return 1;
    }
    return std::nullopt;
}

// --wav: the recording cut, then encoded with --ogg; the exit code when that did not finish.
std::optional<int> cutRecording(const ConvertOptions& options, MIDIREAD& state, ConvertRunOps& ops,
                                const ChartOptions& start, KeysoundOutcome& keysounds, std::ostream& err) {
    CutEncodeOptions cutOptions;
    cutOptions.alignment = alignmentOf(options.alignment);
    cutOptions.shouldEncodeOgg = options.isOgg;
    cutOptions.ogg.threadCount = options.jobs;
    cutOptions.onProgress = [&ops](PipelineStage stage, double fraction) {
        if (stage == PipelineStage::Encoding) ops.show("编码", fraction);
    };
    cutOptions.shouldWritePreview = !start.headers.preview.empty();
    // Only what a player needs: the cut WAV files go once their OGG files are written.
    cutOptions.shouldKeepWav = options.isKeepWav;
    keysounds.cut = cutThenEncode(state, ops, pathFromUtf8(options.wavPath), cutOptions);
    const CutEncodeReport& cut = *keysounds.cut;
    if (options.isOgg && cut.isCutComplete) ops.finishLine();
    if (stopSignal() != 0) return stoppedBySignal(ops, err);
    if (!cut.isCutComplete) {
        printMessages(ops, err);
        if (options.isOgg) err << "切割没有完成，所以没有编码 OGG；已切割的 WAV 文件都保留着。\n";
        return 1;
    }
    if (!cut.isComplete) {
        err << cut.message << '\n';
        return 1;
    }
    return std::nullopt;
}

// The one-step folder is meant for players: its charts are checked; otherwise none is.
ChartChecks checkCharts(const MIDIREAD& state, bool isForPlayers) {
    ChartChecks checks;
    checks.chartPath = state.OutputFolder / pathFromUtf8(state.BmsName);
    if (!isForPlayers) return checks;
    checks.checked = checkChartFile(checks.chartPath);
    for (const std::string& name : state.chartNames) {
        if (name == state.BmsName) continue;
        const auto path = state.OutputFolder / pathFromUtf8(name);
        if (const auto report = checkChartFile(path))
            checks.ladderChecks.emplace_back(path, *report);
        else
            ++checks.unreadableLadderCharts;
    }
    return checks;
}

}  // namespace

int checkedExitCode(const ChartChecks& checks, bool isChecked) {
    if (!isChecked) return 0;
    if (!checks.checked || !checks.checked->faults.empty()) return 1;
    for (const auto& [path, report] : checks.ladderChecks)
        if (!report.faults.empty()) return 1;
    return checks.unreadableLadderCharts > 0 ? 1 : 0;
}

namespace {

// The one-step render's part of the JSON report.
void addRenderJson(nlohmann::json& out, const ConvertOptions& options, const PipelineReport& rendered) {
    out["render"] = {{"wav", pathToUtf8(rendered.wavPath)},
                     {"seconds", rendered.audioSeconds},
                     {"instrument", renderedInstrumentText(rendered)},
                     {"method", rendered.methodUsed == RenderMethod::Isolated ? "isolated" : "kmidi"}};
    if (rendered.methodUsed == RenderMethod::Isolated) {
        out["render"]["workers"] = rendered.workersUsed;
        out["render"]["tails_capped"] = rendered.tailsCapped;
        out["render"]["repeat_codes"] = rendered.repeatCodes;
        out["render"]["repeat_codes_left_out"] = rendered.repeatCodesLeftOut;
    }
    out["render"]["gain_db"] = 20.0 * std::log10(rendered.chartGain);
    out["render"]["peak_dbfs"] = rendered.mixPeakDbfs;
    if (std::isfinite(rendered.mixLoudnessLufs)) out["render"]["loudness_lufs"] = rendered.mixLoudnessLufs;
    out["render"]["loudness_limited"] = rendered.isLoudnessLimited;
    if (rendered.check.isDone) {
        out["mix_check"] = {{"envelope_correlation", rendered.check.envelopeCorrelation},
                            {"largest_offset_ms", rendered.check.largestOffsetSeconds * 1000.0},
                            {"mix_seconds", rendered.check.mixSeconds}};
    }
    if (!rendered.previewFile.empty()) out["preview"] = rendered.previewFile;
    out["removed"] = rendered.removedFiles;
    out["cuts"] = rendered.cutFiles;
    out["alignment"] = rendered.alignmentText;
    if (options.isOgg) out["oggs"] = rendered.oggFiles;
}

// The whole run as JSON: the chart, K-Midi.mid, the tables, the keysounds and the checks.
nlohmann::json convertJson(const ConvertOptions& options, const MIDIREAD& state, TerminalProgressOps& ops,
                           const KeysoundOutcome& keysounds, const ChartChecks& checks) {
    nlohmann::json out;
    out["chart"] = pathToUtf8(checks.chartPath);
    out["kmidi"] = pathToUtf8(state.OutputFolder / kKeysoundMidiName);
    out["keysounds"] = keysoundsJson(state, options.track);
    out["background_notes"] = state.backgroundNoteCount;
    out["background_tracks"] = state.backgroundTracks;
    out["background_track_notes"] = state.backgroundTrackNoteCount;
    if (state.backgroundChordCount > 0)
        out["background_chords"] = {{"objects", state.backgroundChordCount},
                                    {"notes", state.backgroundChordNoteCount}};
    out["merged_keysounds"] = {{"count", state.mergedKeysoundCount},
                               {"largest_velocity_change", state.largestVelocityChange},
                               {"largest_length_change", state.largestLength192Change}};
    out["cut_table"] = cutTableJson(state);
    if (keysounds.cut) {
        out["cuts"] = nlohmann::json::array();
        for (const auto& name : keysounds.cut->cutFiles) out["cuts"].push_back(name);
        out["alignment"] = keysounds.cut->alignmentText;
        if (options.isOgg) {
            out["oggs"] = nlohmann::json::array();
            for (const auto& name : keysounds.cut->oggFiles) out["oggs"].push_back(name);
        }
    }
    if (keysounds.rendered) addRenderJson(out, options, *keysounds.rendered);
    if (checks.checked) out["check"] = chartCheckJson(checks.chartPath, *checks.checked);
    if (!state.chartNames.empty()) {
        out["charts"] = nlohmann::json::array();
        for (const std::string& name : state.chartNames)
            out["charts"].push_back(pathToUtf8(state.OutputFolder / pathFromUtf8(name)));
    }
    if (!state.bmsonNames.empty()) {
        out["bmson"] = nlohmann::json::array();
        for (const std::string& name : state.bmsonNames)
            out["bmson"].push_back(pathToUtf8(state.OutputFolder / pathFromUtf8(name)));
    }
    if (!checks.ladderChecks.empty()) {
        out["ladder_checks"] = nlohmann::json::array();
        for (const auto& [path, report] : checks.ladderChecks)
            out["ladder_checks"].push_back(chartCheckJson(path, report));
    }
    out["messages"] = messagesJson(ops);
    return out;
}

// The one-step render's part of the summary line.
void printRenderSummary(const ConvertOptions& options, const PipelineReport& rendered) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f", rendered.audioSeconds);
    if (rendered.methodUsed == RenderMethod::Isolated) {
        std::cout << "；用 " << renderedInstrumentText(rendered) << " 逐个渲染了 " << rendered.cutFiles.size()
                  << " 个K音，共 " << seconds << " 秒音频（" << rendered.workersUsed << " 个线程）";
        if (options.isOgg) std::cout << "，编码 " << rendered.oggFiles.size() << " 个OGG";
        std::cout << "；" << loudnessSummary(rendered, options.loudnessLufs);
        if (const std::string repeats = repeatCodesText(rendered); !repeats.empty())
            std::cout << "；" << repeats;
        if (rendered.tailsCapped > 0)
            std::cout << "；" << rendered.tailsCapped << " 个K音的余音在 " << options.tailCapSeconds
                      << " 秒处截止";
    } else {
        std::cout << "；用 " << renderedInstrumentText(rendered) << " 渲染了 " << seconds << " 秒音频，切割 "
                  << rendered.cutFiles.size() << " 个K音文件";
        if (options.isOgg) std::cout << "，编码 " << rendered.oggFiles.size() << " 个OGG";
        std::cout << "（" << rendered.alignmentText << "）；"
                  << loudnessSummary(rendered, options.loudnessLufs);
    }
    if (rendered.check.isDone) {
        std::cout << "；" << mixCheckText(rendered);
    } else if (!rendered.check.message.empty()) {
        std::cout << "；未能核对谱面混音：" << rendered.check.message;
    }
    if (!rendered.previewFile.empty()) std::cout << "；预览 " << rendered.previewFile;
    if (!rendered.removedFiles.empty())
        std::cout << "；已删除 " << rendered.removedFiles.size() << " 个 WAV 文件（--keep-wav 可保留）";
}

// The whole run as text: the messages, one summary line, then the checks.
void printConvertText(const ConvertOptions& options, const MIDIREAD& state, TerminalProgressOps& ops,
                      const KeysoundOutcome& keysounds, const ChartChecks& checks) {
    printMessages(ops);  // warnings about what players cannot read
    std::cout << convertedSummary(state);
    if (keysounds.cut) {
        std::cout << "；已切割 " << keysounds.cut->cutFiles.size() << " 个K音文件（"
                  << keysounds.cut->alignmentText << "）";
        if (options.isOgg) std::cout << "，编码 " << keysounds.cut->oggFiles.size() << " 个OGG";
    }
    if (keysounds.rendered) printRenderSummary(options, *keysounds.rendered);
    // Ends the summary line that the pieces above have built up, so that the check reports start
    // on a line of their own.
    std::cout << '\n';
    if (checks.checked) printChartCheck(checks.chartPath, *checks.checked);
    for (const auto& [path, report] : checks.ladderChecks) printChartCheck(path, report);
}

// The output folder of a run, made with its missing parents when it does not exist; the folders
// made are removed again at the end when the run left nothing in them.
class OutputFolderMaker {
  public:
    OutputFolderMaker() = default;
    OutputFolderMaker(const OutputFolderMaker&) = delete;
    OutputFolderMaker& operator=(const OutputFolderMaker&) = delete;
    ~OutputFolderMaker() {
        std::error_code ignored;
        // Nearest first: a folder that holds anything stays, and so do the ones above it.
        for (const auto& folder : m_made) {
            if (!std::filesystem::is_empty(folder, ignored) || !std::filesystem::remove(folder, ignored))
                break;
        }
    }

    // Why the folder cannot be made, or an empty text when it exists now.
    std::string make(const std::filesystem::path& folder) {
        std::error_code error;
        if (std::filesystem::is_directory(folder, error)) return {};
        std::vector<std::filesystem::path> missing;
        auto at = folder.lexically_normal();
        if (!at.has_filename()) at = at.parent_path();  // "out/" is the folder "out"
        for (; !at.empty() && !std::filesystem::exists(at, error); at = at.parent_path()) {
            missing.push_back(at);
            if (at == at.parent_path()) break;
        }
        if (!std::filesystem::create_directories(folder, error) && error) {
            return "无法创建输出目录 " + pathToUtf8(folder) + "：" + describeError(error);
        }
        if (!std::filesystem::is_directory(folder, error))
            return "无法创建输出目录 " + pathToUtf8(folder) + "：它已存在，但不是目录";
        m_made = std::move(missing);
        return {};
    }

  private:
    std::vector<std::filesystem::path> m_made;  // the folders this run made, nearest first
};

}  // namespace

void ConvertRunOps::setProgressPos(ProgressBarId bar, int32_t value) {
    HeadlessWindowOps::setProgressPos(bar, value);
    if (bar != ProgressBarId::Settings) return;
    const auto& b = this->bar(bar);
    const double span = static_cast<double>(b.max) - b.min;
    show("转换", span > 0 ? (value - b.min) / span : 1.0);
}

// The settings read, the folder made and held, the file opened, the track converted, the
// keysounds made, the charts checked.
int runConversion(const ConvertOptions& options, const std::optional<RenderInstrument>& chosenInstrument,
                  ConvertRunOps& ops, std::ostream& err, ConvertRun& run) {
    Outcome<ConversionRequest> request = readConversionRequest(dialogTextsOf(options));
    if (!request) {
        err << refusedSettingText(options.command, request.refusal()) << '\n';
        return request.exitCode();
    }
    MIDIREAD& state = run.state;
    state.OutputFolder = pathFromUtf8(options.outputFolder);
    OutputFolderMaker folderMaker;
    if (const std::string problem = folderMaker.make(state.OutputFolder); !problem.empty()) {
        err << problem << '\n';
        return 1;
    }
    // The folder is this run's from the chart to the last keysound.
    FolderLock lock;
    if (const std::string busy = holdOutputFolder(lock, state.OutputFolder); !busy.empty()) {
        err << busy << '\n';
        return 1;
    }
    const bool isOpened = openMidiFile(state, ops, options.midiPath, err);
    if (stopSignal() != 0) return stoppedBySignal(ops, err);
    if (!isOpened) return 1;
    run.track = options.shouldChooseTrack ? leadTrackOf(state) : options.track;
    if (options.shouldChooseTrack && run.track == 0) {
        err << "“" << options.midiPath << "” 中没有音符，没有可转换的音轨\n";
        return 1;
    }
    if (state.trackHasNotes(run.track))
        run.trackNotes = state.trackNoteCounts[static_cast<size_t>(run.track - 1)];
    ConvertOptions chosen = options;
    chosen.track = run.track;
    if (!chooseChartOptions(chosen, state, request->chart, err)) return kCommandLineErrorExitCode;
    ops.setSelectionMark(ListId::TrackTable, run.track - 1);
    const ChartOptions& start = request->chart;
    // The one-step run: what can be checked is, before the first write; then it writes into a
    // folder of its own and lands there only when it finished.
    StagedOutput staged;
    if (options.isRender) {
        const std::string renderProblem =
            renderSettingsProblem(pathFromUtf8(options.soundFont), kDefaultRenderGain,
                                  chosenInstrument ? &*chosenInstrument : nullptr);
        if (!renderProblem.empty()) {
            err << renderProblem << "。没有写入任何文件。\n";
            return 1;
        }
        std::string message;
        if (!staged.begin(state, message)) {
            err << message << '\n';
            return 1;
        }
    }
    if (const auto stopped = convertTrack(state, ops, *request, err, staged)) return *stopped;

    if (options.isRender) {
        if (const std::string otherSong = otherSongProblem(state, staged.landingFolder());
            !otherSong.empty()) {
            err << otherSong << '\n';
            return 1;
        }
        if (const auto stopped =
                renderKeysounds(options, state, ops, start, chosenInstrument, staged, run.keysounds, err))
            return *stopped;
        std::string message;
        if (!staged.land(state, message)) {
            err << message << '\n';
            return 1;
        }
        if (!run.keysounds.rendered->wavPath.empty())
            run.keysounds.rendered->wavPath = state.OutputFolder / run.keysounds.rendered->wavPath.filename();
    } else if (!options.wavPath.empty()) {
        if (const auto stopped = cutRecording(options, state, ops, start, run.keysounds, err))
            return *stopped;
    }
    run.checks = checkCharts(state, run.keysounds.rendered.has_value());
    return 0;
}

namespace {

// convert: check the options, run the conversion, report.
int runConvert(const ConvertOptions& options) {
    installStopSignals();
    std::optional<RenderInstrument> chosenInstrument;
    if (const auto refused = refuseOptions(options, chosenInstrument)) return *refused;
    TerminalProgressOps ops;
    ConvertRun run;
    if (const int failed = runConversion(options, chosenInstrument, ops, std::cerr, run); failed != 0)
        return failed;
    const int exitCode = checkedExitCode(run.checks, run.keysounds.rendered.has_value());
    if (options.isJson) {
        printJson(convertJson(options, run.state, ops, run.keysounds, run.checks));
        return exitCode;
    }
    printConvertText(options, run.state, ops, run.keysounds, run.checks);
    return exitCode;
}

}  // namespace

void addConversionOptions(CLI::App& command, ConvertOptions& options, CLI::Option* render) {
    DialogTexts& texts = options.texts;
    const auto needsRender = [render](CLI::Option* option) {
        if (render != nullptr) option->needs(render);
    };
    const auto byDefault = [](const std::string& text) { return "（默认 \"" + text + "\"）"; };
    command.add_option("--prefix", texts.prefix, "K音名" + byDefault(texts.prefix));
    command.add_option("--first-code", texts.firstCode,
                       "K列表开始位置，两个字符 0-9/A-Z" + byDefault(texts.firstCode));
    command.add_option("--gap", texts.gap, "K音间空隙，K-Midi.mid 的 tick 数" + byDefault(texts.gap));
    command.add_option("--bpm", options.bpm, "自定义 K-Midi.mid 的 BPM（勾选“自定义”）");
    CLI::Option* longNotes = command.add_flag("--long-notes", texts.isLongNotes, "生成面条（长音符）");
    command
        .add_option("--min-length", texts.minLength,
                    "面条最小长度，以 1/192 小节计" + byDefault(texts.minLength))
        ->needs(longNotes);
    command.add_flag("--percussion", texts.isPercussion,
                     "打击乐器：每个音符开始处一个物件，K音按音高和力度区分");
    CLI::Option* headers =
        command.add_flag("--headers", options.hasHeaders,
                         "写入播放器需要的 #PLAYER、#TITLE、#ARTIST、#BPM（与 --render 一起时默认写入）");
    command.add_flag("--no-headers", options.hasNoHeaders, "不写这些头部行")->excludes(headers);
    needsRender(command.add_option("--soundfont", options.soundFont,
                                   "渲染用的 SoundFont（.sf2/.sf3，默认 FluidR3 GM）"));
    needsRender(command.add_option("--program", options.program,
                                   "渲染用的音色号 0-127，或 drums、drums:N；默认为音轨自己的乐器"));
    command.add_flag(
        "--ogg", options.isOgg,
        "把K音编码成 OGG（名字与谱面的 #WAV 相同），并写出 preview.ogg；WAV 随后删除，除非 --keep-wav");
    needsRender(command.add_flag("--via-kmidi", options.isViaKeysoundMidi,
                                 "改用旧方法：整体渲染 K-Midi.mid 再切割（默认每个K音单独渲染）"));
    needsRender(command.add_flag(
        "--dry", options.isDry,
        "不加混响和合唱：K音和核对用的直接渲染都不用 FluidSynth 的效果（默认按各声道的效果发送量加上）"));
    needsRender(
        command.add_option("--tail-cap", options.tailCapSeconds, "每个K音松开后余音的最长秒数（默认 10）")
            ->check(FiniteRange(0.01, kMaxTailCapSeconds)));
    needsRender(command
                    .add_option("--loudness", options.loudnessLufs,
                                "把整首歌的响度调到这个 LUFS 值（如 -12），峰值仍不超过 -1 dBFS")
                    ->check(FiniteRange(-70.0, 0.0)));
    command.add_flag("--keep-wav", options.isKeepWav, "与 --ogg 一起时保留切好的 WAV 文件和录音");
    command.add_option("--genre", options.genre, "#GENRE 的文字（默认不写）");
    command
        .add_option("--rank", options.rank,
                    "#RANK 判定宽度 0-" + std::to_string(kLargestRank) + "（默认 " +
                        std::to_string(kDefaultRank) + "）")
        ->check(CLI::Range(0, kLargestRank));
    command
        .add_option(
            "--encoding", options.encoding,
            "谱面文字的编码：auto（默认：纯 ASCII 照写，Shift_JIS 写得下就用 Shift_JIS，否则用带 BOM 的 "
            "UTF-8）、utf8 或 sjis（Shift_JIS，写不下的字符会被拒绝）")
        ->check(CLI::IsMember({"auto", "utf8", "sjis"}));
    command
        .add_option("--format", options.format,
                    "谱面格式：bms（默认）、bmson（bmson 1.0.0，同样的K音和时间）或 both（两种都写）")
        ->check(CLI::IsMember({"bms", "bmson", "both"}));
    command
        .add_option("--lead-in", options.leadIn,
                    "谱面整体后移的小节数，让第一个音符前有准备时间（与 --render 一起时默认 1，否则 0）")
        ->check(CLI::Range(0, kLargestLeadInMeasures));
    command
        .add_option(
            "--meter", options.meter,
            "小节的划分：midi（按 MIDI 的拍号，与 --render 一起时默认）或 4/4（每小节四拍，否则默认）")
        ->check(CLI::IsMember({"midi", "4/4"}));
    command
        .add_option("--difficulties", texts.difficulties,
                    "写出 N 张共用K音的谱面（1-" + std::to_string(kLargestLadder) +
                        "），从简单到完整，并写入 #DIFFICULTY、#PLAYLEVEL、#TOTAL")
        ->check(CLI::Range(1, kLargestLadder));
    std::vector<std::string> layoutNames;
    for (const KeyLayout& layout : keyLayouts()) layoutNames.emplace_back(layout.name);
    command
        .add_option("--layout", texts.layout,
                    "键位：parts（默认，设置窗口的七列）、7k、7k+scratch、5k、9k（写成 .pms）、14k（双人）")
        ->check(CLI::IsMember(layoutNames));
    command
        .add_option("--placement", texts.placement,
                    "音符分配到键的方式：pitch-mod（音高除以列数的余数）或 contour（随旋律走向；parts "
                    "以外的键位默认）")
        ->check(CLI::IsMember({std::string(placementName(PlacementId::PitchMod)),
                               std::string(placementName(PlacementId::Contour))}));
    command.add_option("--background", options.background,
                       "背景音轨：all（其他所有有音符的音轨）、none 或音轨号列表如 3,5-7；"
                       "与 --render 一起时默认 all，否则默认 none");
    command.add_flag("--merge-chords", options.mergesChords,
                     "背景音轨中同一乐器、同一位置开始、长度相同的音符合成一个和弦K音（一个对象），"
                     "K音和对象都更少；默认每个音符一个K音");
    command.add_option("--max-keysounds", texts.maxKeysounds,
                       "谱面最多的K音数，0 到 " + std::to_string(kLargestBase62Code) +
                           "；超过时合并同一乐器、同一音高的相近K音（默认 0：编号能容纳多少就多少）");
    command
        .add_option("--base", options.codeBase, "编号的进制：36（默认，01-ZZ）或 62（#BASE 62，0-9A-Za-z）")
        ->check(CLI::IsMember({36, 62}));
}

void registerConvertCommand(CLI::App& app, CommandResult& result) {
    auto options = std::make_shared<ConvertOptions>();
    CLI::App* command = app.add_subcommand(
        "convert",
        "把一个音轨转换成 BMS 谱面并写出 K-Midi.mid（与设置窗口的“开始”相同，选项即窗口中填写的文字）");
    command->add_option("MIDI", options->midiPath, kMidiArgumentHelp)->required();
    command->add_option("TRACK", options->track, kTrackArgumentHelp)->required();
    command->add_option("--out", options->outputFolder, "输出目录（不存在时创建）")->required();
    command->add_option("--title", options->title,
                        "#TITLE 的文字（默认为第一个音轨的名称，没有时为 MIDI 文件名）");
    command->add_option("--artist", options->artist,
                        "#ARTIST 的文字（默认为 MIDI 文件的版权信息，没有时为空）");
    CLI::Option* wav =
        command->add_option("--wav", options->wavPath, "转换后切割这个由 K-Midi.mid 渲染的 WAV 文件");
    command->add_option("--align", options->alignment, "录音从哪里开始：first-note、tick0 或 auto（默认）")
        ->check(CLI::IsMember({"first-note", "tick0", "auto"}))
        ->needs(wav);
    CLI::Option* render = command->add_flag(
        "--render", options->isRender,
        "转换后用 FluidSynth 渲染 K-Midi.mid，切割成K音（一步得到可玩的文件夹），再检查写出的谱面");
    render->excludes(wav);
    addConversionOptions(*command, *options, render);
    command
        ->add_option("--jobs", options->jobs,
                     "渲染、切割和编码 OGG 同时用的线程数（默认为本进程可以使用的 CPU 数）")
        ->check(CLI::Range(1, 1024));
    command->add_flag("--json", options->isJson, "以 JSON 输出谱面、K-Midi.mid、K音表和切割表");
    command->callback([options, &result] { result.exitCode = runConvert(*options); });
}

}  // namespace sorivanta::cli
