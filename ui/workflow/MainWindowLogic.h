#pragma once
// What the main window's commands do, without any window toolkit: start-up, Open, the track
// table's clicks, Convert, Start, Cut, render and cut, "<-", the output folder, the keysound
// settings, About and closing. The windows
// call these; the logic reaches the windows through WindowOps and MainWindowView and the modal
// dialogs through PlatformServices, so the whole workflow runs under test with scripted ones.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "chart/ConversionRequest.h"
#include "chart/StartSequence.h"
#include "keysound/TrackInstrument.h"
#include "ops/PlatformServices.h"
#include "ops/SettingsStore.h"
#include "ops/WindowOps.h"
#include "render/KeysoundPipeline.h"
#include "song/MIDIREAD.h"

namespace sorivanta {

class StagedOutput;

// What the 设置(S) menu holds for the keysound tools, for the whole run.
struct KeysoundToolSettings {
    std::filesystem::path soundFontPath;  // the built-in render's SoundFont; the default until chosen
    bool shouldEncodeOgg = false;         // encode every cut keysound to OGG, after either cut
    bool hasPlayerHeaders = false;        // the chart gets #PLAYER, #TITLE, #ARTIST and #BPM
    bool shouldKeepWav = false;           // with OGG: keep the WAV files of the one-step render
    int32_t jobs = 0;                     // workers of the render and the OGG encoding; 0: one per core
    // How the one-step render makes the keysounds; the K-Midi.mid render and cut stays reachable.
    RenderMethod renderMethod = RenderMethod::Isolated;
};

// The window side of the main window beyond the window operations the core uses.
class MainWindowView {
  public:
    virtual ~MainWindowView() = default;
    // A load, listing, conversion or cut starts (true) or ends (false); Open and Change output
    // folder are offered only while nothing runs.
    virtual void setBusy(bool isBusy) = 0;
    // Configfrm centred on MIANFORM, shown not modal, kept above other windows.
    virtual void placeAndShowConfigfrm() = 0;
    virtual void showAbout() = 0;
    // Unloads Progressfrm, Configfrm, TrackInfo and About, in that order.
    virtual void unloadOtherWindows() = 0;
    // Closes MIANFORM once control is back in the event loop (after a stopped run unwound).
    virtual void closeMainWindowLater() = 0;
    // Shows the keysound settings in the 设置(S) menu: the SoundFont and the two ticks.
    virtual void showKeysoundSettings(const KeysoundToolSettings& settings) = 0;
    // 文件(F) lists these MIDI files, newest first.
    virtual void showRecentFiles(const std::vector<std::filesystem::path>& files) = 0;
    // Configfrm's lists, budget and base as remembered from the last conversion.
    virtual void showChartChoices(const ChartChoices& choices) = 0;
    // Configfrm's texts, ticks and lists as the user left them.
    virtual DialogTexts dialogTexts() = 0;
    // MIANFORM's size without what the docked preview added, and the size to start at (kept
    // within the screen).
    virtual std::pair<int32_t, int32_t> windowSize() const = 0;
    virtual void restoreWindowSize(int32_t width, int32_t height) = 0;
    // After a refused setting: Configfrm in front, the cursor in the field that holds it, its
    // text selected. Nothing for a refusal about no field.
    virtual void focusRefusedField(RefusedField field) = 0;
    // The window shows the OutputFolder, and names the user's open MIDI file in its title.
    virtual void showOutputFolder(const std::filesystem::path& folder) = 0;
    virtual void showOpenFile(const std::filesystem::path& file) = 0;
    // The status line says how the last command ended; an empty text clears it.
    virtual void showOutcome(const std::string& text) = 0;
    // The chart a conversion wrote, beside the table, with the 1-based track it came from; an
    // empty path hides it.
    virtual void showChartPreview(const std::filesystem::path& chart, int32_t track) = 0;
    // Every chart a conversion wrote, easiest first and the full chart last, with a choice among
    // them; the default shows the full chart alone.
    virtual void showChartPreview(const std::vector<std::filesystem::path>& charts, int32_t track) {
        showChartPreview(charts.empty() ? std::filesystem::path() : charts.back(), track);
    }
    // The same charts as the conversion held them when it wrote them into folder: the preview
    // shows them without reading the files back. The default reads them.
    virtual void showWrittenCharts(const std::shared_ptr<const WrittenCharts>& charts,
                                   const std::filesystem::path& folder, int32_t track);
};

// What a track of the open file does in the next conversion: the played track is the selected
// row; background tracks sound from channel 01; the others are left out.
enum class TrackRole { Unused, Played, Background };
// The track table's column that shows each row's role: "弹奏", "背景" or nothing.
inline constexpr int32_t kTrackRoleColumn = 5;
inline constexpr const char* kPlayedRoleText = "弹奏";
inline constexpr const char* kBackgroundRoleText = "背景";

// Asked when MIANFORM is closed while a run goes on.
inline constexpr const char* kStopRunQuestion = "正在运行，要停止并关闭程序吗？已完成的文件会保留。";
inline constexpr const char* kAskOutputFolderTitle = "请选择输出目录";
inline constexpr const char* kOpenFileTitle = "打开文件";
inline constexpr const char* kMidiFilterDescription = "MIDI(*.mid)";
inline constexpr const char* kMidiFilterPattern = "*.mid";
inline constexpr const char* kSoundFontTitle = "选择音色库";
inline constexpr const char* kSoundFontFilterDescription = "SoundFont(*.sf2 *.sf3)";
inline constexpr const char* kSoundFontFilterPattern = "*.sf2 *.sf3";

class MainWindowLogic {
  public:
    // With a store, the output folder, the last MIDI folder, the recent files and the keysound
    // settings are remembered from one run to the next; without one nothing is.
    MainWindowLogic(MIDIREAD& state, WindowOps& windows, MainWindowView& view, PlatformServices& services,
                    SettingsStore* store = nullptr);
    MainWindowLogic(const MainWindowLogic&) = delete;
    MainWindowLogic& operator=(const MainWindowLogic&) = delete;

    // The window operations handed to the core: the real ones, except that the commands a run
    // must not start again stay disabled while it runs, and a close stops the run.
    WindowOps& ops() { return m_guarded; }

    // Main window load: long-note threshold 23; "<-", ToBMS and WavCut disabled; the remembered
    // settings shown.
    void loadMainWindow();
    // Start-up question for the OutputFolder, asked at every start; it opens in the remembered
    // folder, so confirming it is one key. False when the user cancelled (the program ends).
    bool askOutputFolder();

    // Open: the dialog opens where the last MIDI file was opened from.
    void open();
    // Opens path as Open does after its dialog: from the recent files or a file dropped on the
    // window. Refused while a run is busy.
    void openPath(const std::filesystem::path& path);
    void openRecent(size_t index);
    void rowClicked(int32_t row);
    // The track table's context menu: a row becomes background or is left out; or every other
    // track with notes becomes background. The played track is the selected row.
    void setTrackRole(int32_t row, TrackRole role);
    void setOtherTracksBackground();
    TrackRole trackRole(int32_t row) const;
    void rowDoubleClicked(int32_t row);
    void convert();  // ToBMS: shows Configfrm
    void start();    // Configfrm's Start button
    void cut();      // WavCut; then encodes OGG when ticked and says what was made
    // Renders K-Midi.mid with the chosen SoundFont, cuts it (and encodes OGG when ticked) and says
    // what was made. With a track selected in the file's table it first converts the whole song:
    // the selected track played, the background tracks (every other track with notes unless the
    // user set the roles) on channel 01.
    void renderAndCut();
    void back();  // "<-"
    // After a command ran out of memory: its windows closed, the reason shown.
    void reportOutOfMemory();
    void openOutputFolder();
    void changeOutputFolder();
    void about();
    // The 设置(S) items of the keysound tools; refused while a run is busy.
    void chooseSoundFont();
    // Ticking it without an OGG encoder built in shows why and leaves it unticked.
    void setOggEncoding(bool isTicked);
    void setPlayerHeaders(bool isTicked);
    // Progressfrm's 取消: the run stops at its next safe point, as when MIANFORM closes, and keeps
    // what it finished; the program goes on.
    void cancelRun();
    void setKeepWav(bool isTicked);
    // 设置(S) > 并行数: how many workers render and encode (0: one per core); refused while busy.
    void setJobs(int32_t jobs);
    void setRenderMethod(RenderMethod method);
    // The user closes MIANFORM. True: close now (the other windows are unloaded). False: a run
    // is still going; the user is asked whether to stop it, and on 是 it is told to stop and the
    // window closes as soon as it has unwound.
    bool requestClose();

    bool isBusy() const { return m_busyDepth > 0; }
    bool isStopRequested() const { return m_isStopRequested; }
    const MIDIREAD& state() const { return m_state; }
    const KeysoundToolSettings& keysoundSettings() const { return m_keysoundSettings; }
    const RememberedSettings& remembered() const { return m_remembered; }

  private:
    // Forwards every operation to the real windows; keeps the enable states the core and the
    // commands ask for, and shows them as disabled while a run is busy.
    class GuardedOps : public WindowOps {
      public:
        GuardedOps(MainWindowLogic& logic, WindowOps& windows) : m_logic(logic), m_windows(windows) {}

        void DeleteAllItems(ListId list) override { m_windows.DeleteAllItems(list); }
        int32_t GetItemCount(ListId list) override { return m_windows.GetItemCount(list); }
        void InsertItem(ListId list, int32_t row, const std::string& text) override {
            m_windows.InsertItem(list, row, text);
        }
        void SetItemText(ListId list, int32_t row, int32_t column, const std::string& text) override {
            m_windows.SetItemText(list, row, column, text);
        }
        void p_ItemChecked(ListId list, int32_t row, bool checked) override {
            m_windows.p_ItemChecked(list, row, checked);
        }
        int32_t GetSelectionMark(ListId list) override { return m_windows.GetSelectionMark(list); }
        void setListEnabled(ListId list, bool enabled) override { m_windows.setListEnabled(list, enabled); }
        void setListVisible(ListId list, bool visible) override { m_windows.setListVisible(list, visible); }
        void showTrackInfo() override { m_windows.showTrackInfo(); }
        void showConfigfrm() override { m_windows.showConfigfrm(); }
        void hideConfigfrm() override { m_windows.hideConfigfrm(); }
        void setStartEnabled(bool enabled) override;
        void setProgressMax(ProgressBarId bar, int32_t value) override {
            m_windows.setProgressMax(bar, value);
        }
        void setProgressMin(ProgressBarId bar, int32_t value) override {
            m_windows.setProgressMin(bar, value);
        }
        void setProgressPos(ProgressBarId bar, int32_t value) override {
            m_windows.setProgressPos(bar, value);
        }
        void showProgressfrm() override { m_windows.showProgressfrm(); }
        void setProgressLabel(const std::string& text) override {
            m_windows.setProgressLabel(m_logic.shownText(text));
        }
        void hideProgressfrm() override { m_windows.hideProgressfrm(); }
        void setCommandEnabled(MainCommand command, bool enabled) override;
        void messageBox(const std::string& text) override { m_windows.messageBox(m_logic.shownText(text)); }
        // The rendered WAV is asked for where K-Midi.mid was written: in the OutputFolder.
        std::optional<std::filesystem::path> openFileDialog(const std::string& filterDescription,
                                                            const std::string& filterPattern) override {
            return m_logic.m_services.openFile(kOpenFileTitle, filterDescription, filterPattern,
                                               m_logic.m_state.OutputFolder);
        }
        void doEvents() override { m_windows.doEvents(); }
        bool isStopRequested() override {
            return m_logic.m_isStopRequested || m_logic.m_isCancelRequested || m_windows.isStopRequested();
        }

        // Shows every command as its requested state allows while busy or not.
        void applyAll();
        bool isRequested(MainCommand command) const {
            return m_isCommandRequested[static_cast<size_t>(command)];
        }

      private:
        MainWindowLogic& m_logic;
        WindowOps& m_windows;
        std::array<bool, 3> m_isCommandRequested{};  // ToBMS, WavCut, Command1 as last asked for
        bool m_isStartRequested = true;
    };

    // Marks a run for its lifetime; runs may nest (a conversion loads K-Midi.mid).
    class BusyScope {
      public:
        explicit BusyScope(MainWindowLogic& logic);
        ~BusyScope();
        BusyScope(const BusyScope&) = delete;
        BusyScope& operator=(const BusyScope&) = delete;

      private:
        MainWindowLogic& m_logic;
    };

    // A text as the user reads it: while a one-step run writes into its own hidden folder, the
    // files it names are where they will land, and none is said to be kept before they have.
    // Every message, progress label and status line goes through it.
    std::string shownText(const std::string& text) const;
    void showOutcome(const std::string& text) { m_view.showOutcome(shownText(text)); }
    // The folder the user chose, also while a one-step run writes into its own.
    const std::filesystem::path& outputFolder() const;
    // Start's conversion of the selected track, inside a run that is already busy.
    void convertSelectedTrack();
    // 渲染并切割's render, cut and OGG inside its run, and where the files land after the one-step
    // conversion. False when they did not land: the window goes back to the song and notLanded
    // is its status line.
    bool renderCutEncodeStep(bool isOneStep, StagedOutput& staged, std::string& notLanded);
    // True when 取消, not a close of MIANFORM, stopped the current run.
    bool isCancelled() const;
    // The instrument of the track the last conversion read, from the bytes it read; none when
    // it read none. In the keysound state the one row of K-Midi.mid names it.
    std::optional<TrackInstrument> convertedInstrument() const;
    void showConvertedInstrument(const TrackInstrument& instrument);
    // The role column of every row of the open file's table.
    void showTrackRoles();
    // The charts of the last conversion in the preview, as the conversion held them.
    void showWrittenChartsPreview();
    // The request of Start: the dialog's settings, with the headers and the background tracks of
    // the menu and the track table. Refused with the message of the first text that cannot be used.
    Outcome<ConversionRequest> startRequest();
    // Writes the remembered settings to the store, when there is one.
    void remember();
    void rememberKeysoundSettings();

    MIDIREAD& m_state;
    MainWindowView& m_view;
    PlatformServices& m_services;
    GuardedOps m_guarded;
    int m_busyDepth = 0;
    bool m_isStopRequested = false;
    bool m_isCancelRequested = false;  // for the current run only
    bool m_isClosePending = false;
    KeysoundToolSettings m_keysoundSettings;
    SettingsStore* m_store = nullptr;
    RememberedSettings m_remembered;
    std::vector<TrackRole> m_trackRoles;  // per row of the open file's table; Played never stored
    int32_t m_playedRow = -1;
    bool m_hasChosenRoles = false;  // the user set a role since the file was opened
    const StagedOutput* m_staged = nullptr;  // the one-step run's own folder while it runs
};

}  // namespace sorivanta
