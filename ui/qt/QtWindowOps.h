#pragma once
// The window operations on the real Qt windows, and the main-window view the logic drives.
// Owns MIANFORM; Configfrm, TrackInfo, Progressfrm and About are created when first needed.

#include <QElapsedTimer>
#include <QPointer>
#include <memory>

#include "ops/PlatformServices.h"
#include "ops/WindowOps.h"
#include "ui/workflow/MainWindowLogic.h"

namespace sorivanta {

class About;
class Configfrm;
class ListView;
class MIANFORM;
class PorogrsessBar;
class Progressfrm;
class TrackInfo;

// Pending window events are handled at most this often while a loop pumps after every step.
inline constexpr qint64 kPumpIntervalNanos = 5'000'000;
// Most calls between two looks at the clock.
inline constexpr int kMaxCheckStride = 4096;

class QtWindowOps : public WindowOps, public MainWindowView {
  public:
    explicit QtWindowOps(PlatformServices& services);
    ~QtWindowOps() override;
    QtWindowOps(const QtWindowOps&) = delete;
    QtWindowOps& operator=(const QtWindowOps&) = delete;

    // Connects the menus, buttons and lists of every window to the logic's commands.
    void attach(MainWindowLogic& logic);

    MIANFORM& mainWindow() { return *m_main; }
    Configfrm& configfrm();
    TrackInfo& trackInfo();
    Progressfrm& progressfrm();
    About& about();
    // The windows as far as they are loaded now (null when not).
    TrackInfo* loadedTrackInfo() const;
    Configfrm* loadedConfigfrm() const;
    Progressfrm* loadedProgressfrm() const;
    About* loadedAbout() const;

    // WindowOps.
    void DeleteAllItems(ListId list) override;
    int32_t GetItemCount(ListId list) override;
    void InsertItem(ListId list, int32_t row, const std::string& text) override;
    void SetItemText(ListId list, int32_t row, int32_t column, const std::string& text) override;
    void p_ItemChecked(ListId list, int32_t row, bool checked) override;
    int32_t GetSelectionMark(ListId list) override;
    void setListEnabled(ListId list, bool enabled) override;
    void setListVisible(ListId list, bool visible) override;
    void showTrackInfo() override;
    void showConfigfrm() override;
    void hideConfigfrm() override;
    void setStartEnabled(bool enabled) override;
    void setProgressMax(ProgressBarId bar, int32_t value) override;
    void setProgressMin(ProgressBarId bar, int32_t value) override;
    void setProgressPos(ProgressBarId bar, int32_t value) override;
    void showProgressfrm() override;
    void setProgressLabel(const std::string& text) override;
    void hideProgressfrm() override;
    void setCommandEnabled(MainCommand command, bool enabled) override;
    void messageBox(const std::string& text) override;
    std::optional<std::filesystem::path> openFileDialog(const std::string& filterDescription,
                                                        const std::string& filterPattern) override;
    void doEvents() override;
    // How often pending events were handled, for the benchmark's report.
    int64_t eventPumps() const { return m_eventPumps; }

    // MainWindowView.
    void setBusy(bool isBusy) override;
    void placeAndShowConfigfrm() override;
    void showAbout() override;
    void unloadOtherWindows() override;
    void closeMainWindowLater() override;
    void showKeysoundSettings(const KeysoundToolSettings& settings) override;
    void showChartChoices(const ChartChoices& choices) override;
    DialogTexts dialogTexts() override;
    void focusRefusedField(RefusedField field) override;
    std::pair<int32_t, int32_t> windowSize() const override;
    void restoreWindowSize(int32_t width, int32_t height) override;
    void showRecentFiles(const std::vector<std::filesystem::path>& files) override;
    void showOutputFolder(const std::filesystem::path& folder) override;
    void showOpenFile(const std::filesystem::path& file) override;
    void showOutcome(const std::string& text) override;
    void showChartPreview(const std::filesystem::path& chart, int32_t track) override;
    void showChartPreview(const std::vector<std::filesystem::path>& charts, int32_t track) override;
    void showWrittenCharts(const std::shared_ptr<const WrittenCharts>& charts,
                           const std::filesystem::path& folder, int32_t track) override;

  private:
    ListView& list(ListId which);
    PorogrsessBar& bar(ProgressBarId which);
    void lookAtTheClockNextTime();

    PlatformServices& m_services;
    std::unique_ptr<MIANFORM> m_main;
    QPointer<Configfrm> m_configfrm;
    std::optional<ChartChoices> m_chartChoices;  // remembered lists of Configfrm, until it is made
    QPointer<TrackInfo> m_trackInfo;
    QPointer<Progressfrm> m_progressfrm;
    QPointer<About> m_about;
    MainWindowLogic* m_logic = nullptr;
    QElapsedTimer m_pumpClock;  // since events were last handled; invalid: handle them at once
    qint64 m_lastCheckNanos = 0;
    int m_checkStride = 1;
    int m_callsSinceCheck = 0;
    int64_t m_eventPumps = 0;
};

}  // namespace sorivanta
