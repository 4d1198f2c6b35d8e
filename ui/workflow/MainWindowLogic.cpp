#include "ui/workflow/MainWindowLogic.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <new>

#include "chart/Base36.h"
#include "chart/Conversion.h"
#include "chart/DifficultyLadder.h"
#include "chart/KeyLayout.h"
#include "chart/SongFolder.h"
#include "chart/StartSequence.h"
#include "chart/WrittenCharts.h"
#include "keysound/TrackInstrument.h"
#include "keysound/WavCutter.h"
#include "midi/FileIo.h"
#include "midi/InstrumentNames.h"
#include "midi/MidiFile.h"
#include "platform/WorkerPool.h"
#include "render/IsolatedPipeline.h"
#include "render/KeysoundPipeline.h"
#include "render/KeysoundRenderer.h"
#include "render/OggEncoder.h"
#include "render/RenderSettings.h"
#include "render/StagedOutput.h"
#include "song/TrackTable.h"

namespace sorivanta {

namespace {

// Seconds with one decimal, the same in every locale (the windows set the user's C locale).
std::string secondsText(double seconds) {
    char buffer[32];
    // The overload that reports errors by value is used, so a number whose fixed form needs more
    // than the 32 characters of the buffer ends as "?" instead of a cut-off figure.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed, 1);
    return result.ec == std::errc{} ? std::string(buffer, result.ptr) : std::string("?");
}

// What the one-step render made, for the message at its end.
std::string isolatedSummary(const PipelineReport& report) {
    char figures[240];
    // The gain is a linear factor turned into decibels: 2.0 prints as +6.0 dB and 0.5 as -6.0 dB,
    // the plus sign coming from the format. snprintf bounds the text to the buffer.
    std::snprintf(figures, sizeof figures, "整体增益 %+.1f dB，最响处峰值 %.1f dBFS，响度 %.1f LUFS。\n",
                  20.0 * std::log10(report.chartGain), report.mixPeakDbfs, report.mixLoudnessLufs);
    std::string summary = "已逐个渲染 " + std::to_string(report.cutFiles.size()) + " 个K音文件。\n音色：" +
                          renderedInstrumentText(report) + "。\n" + figures;
    if (const std::string repeats = repeatCodesText(report); !repeats.empty()) summary += repeats + "。\n";
    if (const std::string check = mixCheckText(report); !check.empty()) summary += check + "。\n";
    if (!report.oggFiles.empty())
        summary += "已生成 " + std::to_string(report.oggFiles.size()) + " 个 OGG 文件。\n";
    if (!report.previewFile.empty()) summary += "已生成预览 " + report.previewFile + "。\n";
    if (!report.removedFiles.empty())
        summary += "已删除 " + std::to_string(report.removedFiles.size()) + " 个 WAV 文件。\n";
    return summary + report.alignmentText;
}

std::string countText(size_t count) {
    return std::to_string(count);
}

// What a stopped cut left: "已切割 N 个K音文件，其中 M 个已生成 OGG 文件。".
std::string keptFilesText(size_t cutCount, size_t oggCount) {
    return "已切割 " + countText(cutCount) + " 个K音文件，其中 " + countText(oggCount) +
           " 个已生成 OGG 文件。";
}

// One line per chart a ladder wrote, easiest first: "Song [BEGINNER].bms：BEGINNER，2 级";
// nothing for a single chart, which the summary names already.
std::string writtenChartsText(const MIDIREAD& state) {
    if (state.chartNames.size() < 2 || !state.writtenCharts) return {};
    std::string text;
    for (const WrittenChart& chart : state.writtenCharts->charts) {
        text += "\n" + chart.name + "：" + (chart.subtitle.empty() ? std::string("?") : chart.subtitle) +
                "，" + (chart.playLevel > 0 ? std::to_string(chart.playLevel) : std::string("?")) + " 级";
    }
    return text;
}

// The charts of the last conversion in the output folder, the full one last.
std::vector<std::filesystem::path> writtenChartPaths(const MIDIREAD& state) {
    std::vector<std::filesystem::path> paths;
    for (const std::string& name : state.chartNames) paths.push_back(state.OutputFolder / pathFromUtf8(name));
    if (paths.empty()) paths.push_back(state.OutputFolder / pathFromUtf8(state.BmsName));
    return paths;
}

bool isFolder(const std::filesystem::path& path) {
    std::error_code error;
    // The error_code overload reports an unreachable or missing path as false instead of throwing,
    // so a remembered folder that has since gone just means the dialog gets no initial folder.
    return !path.empty() && std::filesystem::is_directory(path, error);
}

}  // namespace

void MainWindowView::showWrittenCharts(const std::shared_ptr<const WrittenCharts>& charts,
                                       const std::filesystem::path& folder, int32_t track) {
    std::vector<std::filesystem::path> paths;
    for (const WrittenChart& chart : charts->charts) paths.push_back(folder / pathFromUtf8(chart.name));
    showChartPreview(paths, track);
}

MainWindowLogic::MainWindowLogic(MIDIREAD& state, WindowOps& windows, MainWindowView& view,
                                 PlatformServices& services, SettingsStore* store)
    : m_state(state), m_view(view), m_services(services), m_guarded(*this, windows), m_store(store) {
    m_keysoundSettings.soundFontPath = defaultSoundFontPath();
}

void MainWindowLogic::GuardedOps::setCommandEnabled(MainCommand command, bool enabled) {
    // The request is recorded even during a run, when the window still shows the command as
    // disabled. If a conversion asks for WavCut halfway through, the button stays grey until the
    // last BusyScope ends and applyAll shows the stored request.
    m_isCommandRequested[static_cast<size_t>(command)] = enabled;
    m_windows.setCommandEnabled(command, enabled && !m_logic.isBusy());
}

void MainWindowLogic::GuardedOps::setStartEnabled(bool enabled) {
    m_isStartRequested = enabled;
    m_windows.setStartEnabled(enabled && !m_logic.isBusy());
}

// Called when the busy state flips, because a request made earlier was filtered with the old
// state. It changes only what the windows show and leaves the stored requests alone.
void MainWindowLogic::GuardedOps::applyAll() {
    const bool isIdle = !m_logic.isBusy();
    for (auto command : {MainCommand::ToBMS, MainCommand::WavCut, MainCommand::Command1}) {
        m_windows.setCommandEnabled(command, m_isCommandRequested[static_cast<size_t>(command)] && isIdle);
    }
    m_windows.setStartEnabled(m_isStartRequested && isIdle);
}

MainWindowLogic::BusyScope::BusyScope(MainWindowLogic& logic) : m_logic(logic) {
    // Only the outermost scope acts, so a nested run neither clears a pending cancel nor flickers
    // the commands. The depth is raised before applyAll, which reads isBusy() and would otherwise
    // leave the commands enabled.
    if (m_logic.m_busyDepth++ == 0) {
        m_logic.m_isCancelRequested = false;
        m_logic.m_view.setBusy(true);
        m_logic.m_guarded.applyAll();
    }
}

MainWindowLogic::BusyScope::~BusyScope() {
    // The depth drops first so that applyAll sees an idle state. A close requested during the run
    // is only scheduled here, since the functions of the run are still on the call stack while
    // this destructor executes.
    if (--m_logic.m_busyDepth == 0) {
        m_logic.m_view.setBusy(false);
        m_logic.m_guarded.applyAll();
        if (m_logic.m_isClosePending) m_logic.m_view.closeMainWindowLater();
    }
}

void MainWindowLogic::loadMainWindow() {
    m_state.settings.LongNoteThreshold = ConversionSettings{}.LongNoteThreshold;
    m_guarded.setCommandEnabled(MainCommand::Command1, false);
    m_guarded.setCommandEnabled(MainCommand::ToBMS, false);
    m_guarded.setCommandEnabled(MainCommand::WavCut, false);
    if (m_store) {
        m_remembered = m_store->load();
        if (m_remembered.soundFontPath) m_keysoundSettings.soundFontPath = *m_remembered.soundFontPath;
        // A build without the encoder cannot keep a tick it cannot honour.
        m_keysoundSettings.shouldEncodeOgg = m_remembered.shouldEncodeOgg && isOggAvailable();
        m_keysoundSettings.hasPlayerHeaders = m_remembered.hasPlayerHeaders;
        m_keysoundSettings.shouldKeepWav = m_remembered.shouldKeepWav;
        m_keysoundSettings.jobs = std::max(0, m_remembered.jobs);
        m_view.showChartChoices(m_remembered.chartChoices);
        if (m_remembered.windowWidth > 0 && m_remembered.windowHeight > 0)
            m_view.restoreWindowSize(m_remembered.windowWidth, m_remembered.windowHeight);
    }
    m_view.showKeysoundSettings(m_keysoundSettings);
    m_view.showRecentFiles(m_remembered.recentFiles);
}

bool MainWindowLogic::askOutputFolder() {
    const auto initial =
        isFolder(m_remembered.outputFolder) ? m_remembered.outputFolder : std::filesystem::path();
    const auto folder = m_services.browseFolder(kAskOutputFolderTitle, initial);
    // Cancelling leaves both the current and the remembered folder as they were.
    if (folder.empty()) return false;
    m_state.OutputFolder = folder;
    m_remembered.outputFolder = folder;
    remember();
    m_view.showOutputFolder(folder);
    return true;
}

void MainWindowLogic::open() {
    if (isBusy()) return;
    const auto initial =
        isFolder(m_remembered.midiFolder) ? m_remembered.midiFolder : std::filesystem::path();
    const auto path =
        m_services.openFile(kOpenFileTitle, kMidiFilterDescription, kMidiFilterPattern, initial);
    if (!path) return;
    openPath(*path);
}

void MainWindowLogic::openRecent(size_t index) {
    if (isBusy() || index >= m_remembered.recentFiles.size()) return;
    // A copy, not a reference: the erase below and the reordering in openPath both change the list
    // this entry lives in.
    const auto path = m_remembered.recentFiles[index];
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        // A recent file that has gone says so and leaves the list.
        m_guarded.messageBox("找不到文件 " + pathToUtf8(path) + "，已从最近打开的文件中移除。");
        std::erase(m_remembered.recentFiles, path);
        remember();
        m_view.showRecentFiles(m_remembered.recentFiles);
        return;
    }
    openPath(path);
}

void MainWindowLogic::openPath(const std::filesystem::path& path) {
    if (isBusy()) return;
    m_guarded.DeleteAllItems(ListId::EventList);
    auto& recent = m_remembered.recentFiles;
    {
        BusyScope busy(*this);
        // The paths change only once the file is accepted, so a refused file leaves the current one
        // (its table, its tempo state and the commands) in place for the next conversion.
        // A refused file, or one read only in part, says why.
        if (!openUserMidiFile(m_state, m_guarded, path)) return;
        showOutcome({});
        m_guarded.setListEnabled(ListId::TrackTable, true);
        m_guarded.setCommandEnabled(MainCommand::ToBMS, false);
        m_guarded.setCommandEnabled(MainCommand::WavCut, false);
        m_guarded.setCommandEnabled(MainCommand::Command1, false);
    }
    m_trackRoles.assign(static_cast<size_t>(std::max(0, m_guarded.GetItemCount(ListId::TrackTable))),
                        TrackRole::Unused);
    m_playedRow = -1;
    m_hasChosenRoles = false;
    std::erase(recent, path);
    recent.insert(recent.begin(), path);
    if (recent.size() > kMaxRecentFiles) recent.resize(kMaxRecentFiles);
    m_remembered.midiFolder = path.parent_path();
    remember();
    m_view.showRecentFiles(recent);
    m_view.showOpenFile(path);
    m_view.showChartPreview(std::filesystem::path(), 0);  // the chart on show was another file's
}

void MainWindowLogic::rowClicked(int32_t row) {
    // There is no busy check, because GuardedOps only records the request while a run is going and
    // shows it afterwards.
    m_guarded.setCommandEnabled(MainCommand::ToBMS, true);
    if (m_guarded.isRequested(MainCommand::WavCut)) return;  // the table shows K-Midi.mid
    m_playedRow = row;
    showTrackRoles();
}

void MainWindowLogic::setTrackRole(int32_t row, TrackRole role) {
    if (isBusy() || row < 0 || static_cast<size_t>(row) >= m_trackRoles.size() ||
        m_guarded.isRequested(MainCommand::WavCut))
        return;
    // Played is derived from the clicked row and is not stored, so asking for it here stores
    // Unused instead. Setting any role also stops renderAndCut from filling in its own defaults.
    m_trackRoles[static_cast<size_t>(row)] = role == TrackRole::Played ? TrackRole::Unused : role;
    m_hasChosenRoles = true;
    showTrackRoles();
}

void MainWindowLogic::setOtherTracksBackground() {
    if (isBusy() || m_guarded.isRequested(MainCommand::WavCut)) return;
    for (size_t row = 0; row < m_trackRoles.size(); ++row) {
        const auto track = static_cast<int32_t>(row) + 1;
        // The played track is no background of its own, also once the window is back at the song.
        const bool isOther = static_cast<int32_t>(row) != m_playedRow && m_state.trackHasNotes(track);
        m_trackRoles[row] = isOther ? TrackRole::Background : TrackRole::Unused;
    }
    m_hasChosenRoles = true;
    showTrackRoles();
}

TrackRole MainWindowLogic::trackRole(int32_t row) const {
    // The played row wins over its stored role. The row >= 0 test matters because m_playedRow is
    // -1 when nothing is selected, and a query for row -1 must not come back as Played.
    if (row == m_playedRow && row >= 0) return TrackRole::Played;
    if (row < 0 || static_cast<size_t>(row) >= m_trackRoles.size()) return TrackRole::Unused;
    return m_trackRoles[static_cast<size_t>(row)];
}

void MainWindowLogic::showTrackRoles() {
    // The table and the roles can differ in length, as the converted file's table has its own row
    // count while the roles still belong to the user's file. The smaller count keeps both accesses
    // in range.
    const int32_t rows = std::min<int32_t>(m_guarded.GetItemCount(ListId::TrackTable),
                                           static_cast<int32_t>(m_trackRoles.size()));
    for (int32_t row = 0; row < rows; ++row) {
        const TrackRole role = trackRole(row);
        m_guarded.SetItemText(ListId::TrackTable, row, kTrackRoleColumn,
                              role == TrackRole::Played       ? kPlayedRoleText
                              : role == TrackRole::Background ? kBackgroundRoleText
                                                              : "");
    }
}

Outcome<ConversionRequest> MainWindowLogic::startRequest() {
    const DialogTexts texts = m_view.dialogTexts();
    Outcome<ConversionRequest> request = readConversionRequest(texts);
    if (!request) return request;
    ChartOptions& chart = request->chart;
    chart.headers.isEnabled = m_keysoundSettings.hasPlayerHeaders;
    if (chart.headers.isEnabled) chart.headers.rank = kDefaultRank;
    chart.shouldKeepCharts = true;  // the preview shows them
    // With OGG keysounds the chart names the preview clip made beside them.
    if (m_keysoundSettings.shouldEncodeOgg) chart.headers.preview = kPreviewFileName;
    const int32_t played = m_guarded.GetSelectionMark(ListId::TrackTable);
    for (size_t row = 0; row < m_trackRoles.size(); ++row) {
        if (static_cast<int32_t>(row) != played && m_trackRoles[row] == TrackRole::Background)
            chart.backgroundTracks.push_back(static_cast<int32_t>(row) + 1);
    }
    // The choices that passed are the next run's starting point.
    const auto& layouts = keyLayouts();
    const auto layout = std::find_if(layouts.begin(), layouts.end(),
                                     [&chart](const KeyLayout& each) { return each.id == chart.layout; });
    const ChartChoices chosen{static_cast<int32_t>(layout - layouts.begin()),
                              chart.placement == PlacementId::Contour ? 1 : 0,
                              chart.difficulties > 1 ? chart.difficulties - 1 : 0,
                              texts.maxKeysounds,
                              chart.codeBase == 62,
                              texts.isLongNotes};
    if (chosen != m_remembered.chartChoices) {
        m_remembered.chartChoices = chosen;
        remember();
    }
    return request;
}

void MainWindowLogic::rowDoubleClicked(int32_t row) {
    if (isBusy() || row < 0) return;
    BusyScope busy(*this);
    // The listing takes the dialog's first code as a conversion would.
    ConversionRequest listing;
    listing.firstCode = m_view.dialogTexts().firstCode;
    ListTrack(m_state, m_guarded, row, listing);
}

void MainWindowLogic::convert() {
    if (isBusy()) return;
    m_view.placeAndShowConfigfrm();
}

void MainWindowLogic::start() {
    if (isBusy()) return;
    BusyScope busy(*this);
    convertSelectedTrack();
}

void MainWindowLogic::convertSelectedTrack() {
    const Outcome<ConversionRequest> request = startRequest();
    if (!request) {
        m_guarded.messageBox(request.message());
        m_view.focusRefusedField(request.refusal().field);
        return;
    }
    // A one-step run says what it wrote once it has landed: until then the output folder holds
    // none of it.
    if (runStart(m_state, m_guarded, *request) == ConversionOutcome::Converted && !m_staged)
        showOutcome(convertedSummary(m_state) + writtenChartsText(m_state));
    // In the keysound state the one row of K-Midi.mid names the instrument of the track it
    // came from, not the piano that its own program change reads as.
    if (m_guarded.isRequested(MainCommand::WavCut) && !m_guarded.isStopRequested()) {
        // The walk of the track for its instrument runs on a worker while the preview is built.
        std::optional<TrackInstrument> instrument;
        bool isOutOfMemory = false;
        WorkerPool walk(1);
        walk.start(1, [this, &instrument, &isOutOfMemory](WorkerPool& work) {
            try {
                for (size_t job = 0; work.next(job); work.finished()) instrument = convertedInstrument();
            } catch (const std::bad_alloc&) {
                isOutOfMemory = true;
            }
        });
        // A one-step run's charts are shown once they have landed in the output folder.
        if (!m_staged) showWrittenChartsPreview();
        walk.join();
        // Memory running out on the worker is told as on this thread.
        if (isOutOfMemory) throw std::bad_alloc();
        if (instrument) showConvertedInstrument(*instrument);
    }
}

void MainWindowLogic::showWrittenChartsPreview() {
    // What the conversion held matches the files it wrote as long as it names them all.
    const auto& written = m_state.writtenCharts;
    const bool isHeld =
        written && written->charts.size() == m_state.chartNames.size() &&
        std::equal(m_state.chartNames.begin(), m_state.chartNames.end(), written->charts.begin(),
                   [](const std::string& name, const WrittenChart& chart) { return name == chart.name; });
    if (isHeld) {
        m_view.showWrittenCharts(written, m_state.OutputFolder, m_state.convertedTrack);
    } else {
        m_view.showChartPreview(writtenChartPaths(m_state), m_state.convertedTrack);
    }
}

std::optional<TrackInstrument> MainWindowLogic::convertedInstrument() const {
    // The bytes the conversion read: the user's file is not opened again.
    if (m_state.convertedTrack < 1 || !m_state.convertedFileBytes) return std::nullopt;
    return findTrackInstrument(MidiBytes(*m_state.convertedFileBytes), m_state.convertedTrackEntry);
}

void MainWindowLogic::showConvertedInstrument(const TrackInstrument& instrument) {
    if (m_guarded.GetItemCount(ListId::TrackTable) < 1) return;
    const bool isDrums = instrument.isDrumKit;
    const auto program = static_cast<size_t>(instrument.program & 0x7F);
    m_guarded.SetItemText(ListId::TrackTable, 0, 3, isDrums ? "打击乐器" : FamilyNames()[program / 8]);
    m_guarded.SetItemText(ListId::TrackTable, 0, 4, isDrums ? "Drums 鼓" : InstrumentNames()[program]);
}

void MainWindowLogic::cut() {
    if (isBusy()) return;
    BusyScope busy(*this);
    const auto recording = askRecording(m_state, m_guarded);
    if (!recording) return;
    CutEncodeOptions options;
    options.shouldEncodeOgg = m_keysoundSettings.shouldEncodeOgg;
    options.shouldWritePreview = chartNamesPreview(m_state);
    // The plain cut keeps the WAV files it cut; 生成 OGG 后保留 WAV is the one-step render's.
    options.shouldKeepWav = true;
    options.ogg.threadCount = m_keysoundSettings.jobs;
    const CutEncodeReport report = cutThenEncode(m_state, m_guarded, *recording, options);
    const std::string cutText = countText(report.cutFiles.size());
    // A refused or stopped cut has already said why (or the user is closing the window); a
    // cancelled one says what it kept.
    if (!report.isCutComplete) {
        if (isCancelled()) showOutcome("已取消切割：已切割 " + cutText + " 个K音文件。");
        return;
    }
    const std::string oggText = countText(report.oggFiles.size());
    const bool isEncodingStopped = report.oggFiles.size() < report.cutFiles.size();
    if (!report.isComplete && report.previewProblem.empty()) {
        if (isEncodingStopped && !report.isCancelled && !m_guarded.isStopRequested()) {
            m_guarded.messageBox(report.message + "\n" +
                                 keptFilesText(report.cutFiles.size(), report.oggFiles.size()));
        }
        if (isEncodingStopped && isCancelled()) {
            showOutcome("已取消 OGG 编码：" +
                               keptFilesText(report.cutFiles.size(), report.oggFiles.size()));
        }
        return;
    }
    if (m_guarded.isStopRequested()) return;
    std::string summary = "已切割 " + cutText + " 个K音文件。";
    if (options.shouldEncodeOgg) summary += "已生成 " + oggText + " 个 OGG 文件。";
    std::string preview;
    if (!report.previewFile.empty()) preview = "\n已生成预览 " + report.previewFile + "。";
    if (!report.previewProblem.empty()) preview = "\n" + report.previewProblem;
    showOutcome(summary);
    m_guarded.messageBox(summary + "\n" + report.alignmentText + preview);
}

void MainWindowLogic::renderAndCut() {
    // Offered where the plain cut is (the keysound state), and where a selected track can be
    // converted first, while nothing runs.
    if (isBusy()) return;
    // From the track table the run converts first: it writes into a folder of its own and lands
    // there only once it finished, so a failed or cancelled run leaves the output folder as it was.
    StagedOutput staged;
    const bool isOneStep = !m_guarded.isRequested(MainCommand::WavCut);
    if (isOneStep) {
        if (!m_guarded.isRequested(MainCommand::ToBMS) || m_guarded.GetSelectionMark(ListId::TrackTable) < 0)
            return;
        // What the render needs is checked before the conversion writes anything.
        if (const std::string problem =
                renderSettingsProblem(m_keysoundSettings.soundFontPath, kDefaultRenderGain);
            !problem.empty()) {
            m_guarded.messageBox(problem + "。没有写入任何文件。");
            return;
        }
        std::string message;
        if (!staged.begin(m_state, message)) {
            m_guarded.messageBox(message);
            return;
        }
        // The whole song: without roles of the user's, every other track with notes plays along.
        if (!m_hasChosenRoles) {
            setOtherTracksBackground();
            m_hasChosenRoles = false;
        }
    }
    // While nothing has landed, what the user reads names the files where they will land.
    struct StagingShown {
        const StagedOutput*& shown;
        ~StagingShown() { shown = nullptr; }
    } stagingShown{m_staged};
    if (staged.isStaging()) m_staged = &staged;
    bool shouldGoBack = false;
    std::string notLanded;  // the status line once the window is back at the song
    {
        // One run from the conversion to the last file: a 取消 pressed at any step stops the rest.
        BusyScope busy(*this);
        if (isOneStep) {
            convertSelectedTrack();
            if (!m_guarded.isRequested(MainCommand::WavCut) || m_guarded.isStopRequested()) {
                staged.abandon(m_state);
                return;
            }
            if (const std::string otherSong = otherSongProblem(m_state, staged.landingFolder());
                !otherSong.empty()) {
                staged.abandon(m_state);
                m_guarded.messageBox(otherSong);
                notLanded = "渲染并切割没有开始：输出目录中已有另一首歌，没有写入任何文件。";
                shouldGoBack = true;
            }
        }
        if (!shouldGoBack) shouldGoBack = !renderCutEncodeStep(isOneStep, staged, notLanded);
    }
    if (!shouldGoBack) return;
    // The conversion's files did not land: the window goes back to the song, as "<-" does.
    back();
    showOutcome(notLanded);
}

bool MainWindowLogic::renderCutEncodeStep(bool isOneStep, StagedOutput& staged, std::string& notLanded) {
    PipelineOptions options;
    options.soundFontPath = m_keysoundSettings.soundFontPath;
    options.shouldEncodeOgg = m_keysoundSettings.shouldEncodeOgg;
    options.method = m_keysoundSettings.renderMethod;
    options.shouldKeepWav = m_keysoundSettings.shouldKeepWav;
    options.renderWorkers = m_keysoundSettings.jobs;
    options.oggThreads = m_keysoundSettings.jobs;
    // The preview goes with the player headers that name it.
    options.shouldWritePreview = options.shouldEncodeOgg && chartNamesPreview(m_state);
    // The pipeline shows every stage in Progressfrm and reports its own failures.
    const PipelineReport report = renderCutEncode(m_state, m_guarded, options);
    if (isOneStep) {
        std::string message;
        if (report.isComplete && !m_guarded.isStopRequested() && staged.land(m_state, message)) {
            // Where the song went: the output folder, no longer the staging one.
            showOutcome(convertedSummary(m_state) + writtenChartsText(m_state));
            // Read from the files: the render may have given repeated keysounds second codes in them.
            m_view.showChartPreview(writtenChartPaths(m_state), m_state.convertedTrack);
        } else {
            const bool wasCancelled = !report.isComplete && isCancelled();
            staged.abandon(m_state);
            // Closing the window says nothing more; 取消 and failures are told.
            if (m_isStopRequested) return true;
            if (!message.empty()) m_guarded.messageBox(message);
            notLanded = std::string(wasCancelled ? "已取消渲染并切割" : "渲染并切割没有完成") +
                        "：输出目录中的文件都没有改变。";
            return false;
        }
    } else if (!report.isComplete && isCancelled()) {
        showOutcome("已取消渲染并切割：" +
                           keptFilesText(report.cutFiles.size(), report.oggFiles.size()));
    }
    if (!report.isComplete || m_guarded.isStopRequested()) return true;
    if (report.methodUsed == RenderMethod::Isolated) {
        m_guarded.messageBox(isolatedSummary(report));
        return true;
    }
    std::string summary = "已渲染并切割 " + countText(report.cutFiles.size()) + " 个K音文件。\n";
    summary += "音色：" + renderedInstrumentText(report) + "；录音 " + pathToUtf8(report.wavPath.filename()) +
               "，" + secondsText(report.audioSeconds) + " 秒。\n";
    if (options.shouldEncodeOgg)
        summary += "已生成 " + countText(report.oggFiles.size()) + " 个 OGG 文件。\n";
    showOutcome(summary.substr(0, summary.find('\n')));
    m_guarded.messageBox(summary + report.alignmentText);
    return true;
}

void MainWindowLogic::back() {
    if (isBusy()) return;
    BusyScope busy(*this);
    m_guarded.DeleteAllItems(ListId::TrackTable);
    m_guarded.setListEnabled(ListId::TrackTable, true);
    // After a conversion the current path can differ from the user's file. It is set back before
    // loading so that the table and the state describe the user's file again.
    m_state.MidiPath = m_state.UserMidiPath;
    LoadMidiFile(m_state, m_guarded, m_state.MidiPath);
    // Withdrawing the WavCut request is what makes the roles editable again. It has to precede any
    // role change, since setTrackRole refuses while the request stands.
    m_guarded.setCommandEnabled(MainCommand::Command1, false);
    m_guarded.setCommandEnabled(MainCommand::WavCut, false);
    // The same file again: the roles the user set stay; no row is selected yet.
    m_playedRow = -1;
    showTrackRoles();
}

void MainWindowLogic::reportOutOfMemory() {
    m_guarded.hideProgressfrm();
    m_guarded.hideConfigfrm();
    m_guarded.messageBox(kOutOfMemoryMessage);
}

void MainWindowLogic::openOutputFolder() {
    if (!m_services.openFolder(outputFolder()))
        m_guarded.messageBox(noFileManagerMessage(pathToUtf8(outputFolder())));
}

std::string MainWindowLogic::shownText(const std::string& text) const {
    return m_staged && m_staged->isStaging() ? m_staged->unlandedMessage(text) : text;
}

const std::filesystem::path& MainWindowLogic::outputFolder() const {
    return m_staged && m_staged->isStaging() ? m_staged->landingFolder() : m_state.OutputFolder;
}

void MainWindowLogic::changeOutputFolder() {
    if (isBusy()) return;
    const auto folder = m_services.browseFolder(kAskOutputFolderTitle, m_state.OutputFolder);
    if (folder.empty()) return;
    m_state.OutputFolder = folder;
    m_remembered.outputFolder = folder;
    remember();
    m_view.showOutputFolder(folder);
}

void MainWindowLogic::about() {
    m_view.showAbout();
}

void MainWindowLogic::chooseSoundFont() {
    if (isBusy()) return;
    const auto path =
        m_services.openFile(kSoundFontTitle, kSoundFontFilterDescription, kSoundFontFilterPattern,
                            m_keysoundSettings.soundFontPath.parent_path());
    if (path) {
        m_keysoundSettings.soundFontPath = *path;
        rememberKeysoundSettings();
    }
    // Shown after a cancelled dialog too, so the menu agrees with the stored path either way.
    m_view.showKeysoundSettings(m_keysoundSettings);
}

void MainWindowLogic::setOggEncoding(bool isTicked) {
    if (!isBusy()) {
        if (isTicked && !isOggAvailable()) {
            m_guarded.messageBox(oggUnavailableReason());
        } else {
            m_keysoundSettings.shouldEncodeOgg = isTicked;
            rememberKeysoundSettings();
        }
    }
    // The menu shows what holds, also when the tick was refused.
    m_view.showKeysoundSettings(m_keysoundSettings);
}

void MainWindowLogic::setPlayerHeaders(bool isTicked) {
    if (!isBusy()) {
        m_keysoundSettings.hasPlayerHeaders = isTicked;
        rememberKeysoundSettings();
    }
    // Runs even when a busy state refused the change, which puts the menu's tick back to the
    // stored value.
    m_view.showKeysoundSettings(m_keysoundSettings);
}

void MainWindowLogic::remember() {
    if (m_store) m_store->save(m_remembered);
}

void MainWindowLogic::rememberKeysoundSettings() {
    // The SoundFont is remembered once chosen; until then the default of the day applies.
    if (m_keysoundSettings.soundFontPath != defaultSoundFontPath() || m_remembered.soundFontPath)
        m_remembered.soundFontPath = m_keysoundSettings.soundFontPath;
    m_remembered.shouldEncodeOgg = m_keysoundSettings.shouldEncodeOgg;
    m_remembered.hasPlayerHeaders = m_keysoundSettings.hasPlayerHeaders;
    m_remembered.shouldKeepWav = m_keysoundSettings.shouldKeepWav;
    m_remembered.jobs = m_keysoundSettings.jobs;
    remember();
}

void MainWindowLogic::cancelRun() {
    // Only a flag is set. The running work sees it through GuardedOps::isStopRequested, and the
    // next outermost BusyScope clears it, so a cancel without a run would have no effect and is
    // ignored.
    if (isBusy()) m_isCancelRequested = true;
}

bool MainWindowLogic::isCancelled() const {
    // Closing the window takes precedence: if both were requested, the commands leave out their
    // cancel report because the window is about to go.
    return m_isCancelRequested && !m_isStopRequested;
}

void MainWindowLogic::setKeepWav(bool isTicked) {
    if (!isBusy()) {
        m_keysoundSettings.shouldKeepWav = isTicked;
        rememberKeysoundSettings();
    }
    m_view.showKeysoundSettings(m_keysoundSettings);
}

void MainWindowLogic::setJobs(int32_t jobs) {
    if (!isBusy() && jobs >= 0) {
        m_keysoundSettings.jobs = jobs;
        rememberKeysoundSettings();
    }
    m_view.showKeysoundSettings(m_keysoundSettings);
}

void MainWindowLogic::setRenderMethod(RenderMethod method) {
    // Unlike the other keysound settings, the method is not copied to m_remembered, so it lasts
    // for this run of the program only.
    if (!isBusy()) m_keysoundSettings.renderMethod = method;
}

bool MainWindowLogic::requestClose() {
    if (isBusy()) {
        // Asked once; the answer holds until the run has unwound.
        if (!m_isClosePending && !m_services.askYesNo(kStopRunQuestion)) return false;
        m_isStopRequested = true;
        m_isClosePending = true;
        return false;
    }
    // The size the user left the window at, for the next start.
    const auto [width, height] = m_view.windowSize();
    if (m_store && (width != m_remembered.windowWidth || height != m_remembered.windowHeight)) {
        m_remembered.windowWidth = width;
        m_remembered.windowHeight = height;
        remember();
    }
    m_view.unloadOtherWindows();
    return true;
}

}  // namespace sorivanta
