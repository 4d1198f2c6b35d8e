#pragma once
// MIANFORM: the main window with its menus, the "<-" and "打开输出目录" buttons and the track
// table ListView2. It only lays itself out and reports what the user chose; the commands
// themselves are wired to the main-window logic by QtWindowOps.

#include <QMainWindow>
#include <QStringList>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "song/MIDIREAD.h"
#include "ui/qt/WindowLayout.h"

class QAction;
class QDockWidget;
class QLabel;
class QMenu;
class QPushButton;

namespace sorivanta {

class ChartPreviewPanel;
class ListView;

inline constexpr const char* kProgramTitle = "Sorivanta v1.1-beta";
// The worker counts 设置(S) > 并行数 offers; 0: one per core.
inline constexpr int kJobChoices[] = {0, 1, 2, 4, 8, 16};

class MIANFORM : public QMainWindow {
    Q_OBJECT

  public:
    explicit MIANFORM(QWidget* parent = nullptr);

    ListView* listView2() const { return m_listView2; }
    QPushButton* command1() const { return m_command1; }
    QPushButton* command2() const { return m_command2; }
    QAction* openAction() const { return m_open; }
    QAction* wavCutAction() const { return m_wavCut; }
    QAction* toBmsAction() const { return m_toBms; }
    QAction* setOutFolderAction() const { return m_setOutFolder; }
    QAction* aboutAction() const { return m_about; }
    // The keysound tools: render and cut beside cutting; SoundFont, OGG and player headers.
    QAction* renderCutAction() const { return m_renderCut; }
    // 其它(O) > 谱面预览: shows the preview again once the user closed it; ticked while it shows,
    // offered once a conversion has written a chart.
    QAction* previewAction() const { return m_previewAction; }
    QAction* soundFontAction() const { return m_soundFont; }
    QAction* encodeOggAction() const { return m_encodeOgg; }
    QAction* playerHeadersAction() const { return m_playerHeaders; }
    QMenu* fileMenu() const { return m_fileMenu; }
    QAction* keepWavAction() const { return m_keepWav; }
    QMenu* toolMenu() const { return m_toolMenu; }
    QMenu* settingsMenu() const { return m_settingsMenu; }
    // 设置(S) > 并行数: its items, 0 for one worker per core; the one in use is ticked.
    QMenu* jobsMenu() const { return m_jobsMenu; }
    void showJobs(int jobs);

    // The output folder between the two buttons, shortened in its middle; the tip has it whole.
    QLabel* outputFolderLabel() const { return m_outputFolderLabel; }
    void setOutputFolder(const QString& folder);
    // The status line under the table says how the last command ended (where a conversion wrote
    // its chart), shortened at its end to the window's width; the tip has it whole.
    QLabel* statusLabel() const { return m_statusLabel; }
    // "打开输出目录" beside the status line, shown while it says something.
    QLabel* outputFolderLink() const { return m_outputFolderLink; }
    QString statusText() const { return m_statusText; }
    void setStatusText(const QString& text);
    // 文件(F) lists these files under Open, numbered from 1; an empty list shows none.
    void setRecentFiles(const QStringList& files);
    QList<QAction*> recentFileActions() const { return m_recentFiles; }
    // The title names the open file before the program's name; empty: the program's name alone.
    void setOpenFileName(const QString& name);

    // The chart preview beside the track table: shown (the window widened to keep the table's
    // size, as far as the screen allows) with the chart, hidden for an empty path. trackText
    // names the chart's track. The user may resize, float or close it.
    void showChartPreview(const std::filesystem::path& chart, const QString& trackText);
    // A ladder's charts, easiest first, the full one shown.
    void showChartPreview(const std::vector<std::filesystem::path>& charts, const QString& trackText);
    // The charts a conversion wrote into folder, as it held them.
    void showWrittenCharts(const std::shared_ptr<const WrittenCharts>& charts,
                           const std::filesystem::path& folder, const QString& trackText);
    QDockWidget* chartPreviewDock() const { return m_previewDock; }
    // The window's size without the width the docked preview added.
    QSize sizeWithoutPreview() const { return size() - QSize(m_widenedForPreview, 0); }
    ChartPreviewPanel* chartPreview() const { return m_preview; }

    // Asked before the window closes; false keeps it open (a run is still stopping).
    void setCloseGuard(std::function<bool()> guard) { m_closeGuard = std::move(guard); }

    // Outer size in twips that the resize rules see for the current client area.
    int32_t outerWidthTwips() const;
    int32_t outerHeightTwips() const;

  signals:
    void recentFileChosen(int index);
    // The track table's context menu: row becomes background (or is left out); or every other
    // track with notes becomes background.
    void trackRoleChosen(int row, bool isBackground);
    void otherTracksBackgroundChosen();
    // A MIDI file dropped on the window.
    void fileDropped(const QString& path);
    void jobsChosen(int jobs);

  protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    void buildMenus();
    void applyResizeRules();
    void placeOutputFolderLabel();
    // clientBefore: the client area's size before the preview took its part of it.
    void widenForPreview(QSize clientBefore);
    // The dock shown, once the panel shows a chart.
    void showPreviewDock();
    void narrowAfterPreview();

    QWidget* m_client = nullptr;
    QPushButton* m_command1 = nullptr;
    QPushButton* m_command2 = nullptr;
    ListView* m_listView2 = nullptr;
    QLabel* m_outputFolderLabel = nullptr;
    QDockWidget* m_previewDock = nullptr;
    ChartPreviewPanel* m_preview = nullptr;
    int m_widenedForPreview = 0;  // pixels the docked preview added to the window's width
    QSize m_clientBeforePreview;  // the client area before the preview last took its part
    QString m_outputFolder;
    QLabel* m_statusLabel = nullptr;
    QLabel* m_outputFolderLink = nullptr;
    QString m_statusText;
    QList<QAction*> m_recentFiles;
    QAction* m_recentSeparator = nullptr;
    QMenu* m_fileMenu = nullptr;
    QMenu* m_toolMenu = nullptr;
    QMenu* m_settingsMenu = nullptr;
    QMenu* m_jobsMenu = nullptr;
    QMenu* m_othersMenu = nullptr;
    QAction* m_open = nullptr;
    QAction* m_wavCut = nullptr;
    QAction* m_toBms = nullptr;
    QAction* m_setOutFolder = nullptr;
    QAction* m_about = nullptr;
    QAction* m_renderCut = nullptr;
    QAction* m_previewAction = nullptr;
    QAction* m_soundFont = nullptr;
    QAction* m_encodeOgg = nullptr;
    QAction* m_playerHeaders = nullptr;
    QAction* m_keepWav = nullptr;
    std::function<bool()> m_closeGuard;
};

}  // namespace sorivanta
