#pragma once
// MIANFORM: the main window with its menus, the "<-" and "打开输出目录" buttons and the track
// table ListView2. It only lays itself out and reports what the user chose; the commands
// themselves are wired to the main-window logic by QtWindowOps.

#include <QMainWindow>
#include <functional>

#include "ui/qt/WindowLayout.h"

class QAction;
class QMenu;
class QPushButton;

namespace sorivanta {

class ListView;

inline constexpr const char* kProgramTitle = "Sorivanta v1.1-beta";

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
    QAction* soundFontAction() const { return m_soundFont; }
    QAction* encodeOggAction() const { return m_encodeOgg; }
    QAction* playerHeadersAction() const { return m_playerHeaders; }
    QMenu* toolMenu() const { return m_toolMenu; }
    QMenu* settingsMenu() const { return m_settingsMenu; }

    // Asked before the window closes; false keeps it open (a run is still stopping).
    void setCloseGuard(std::function<bool()> guard) { m_closeGuard = std::move(guard); }

    // Outer size in twips that the resize rules see for the current client area.
    int32_t outerWidthTwips() const;
    int32_t outerHeightTwips() const;

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void buildMenus();
    void applyResizeRules();

    QWidget* m_client = nullptr;
    QPushButton* m_command1 = nullptr;
    QPushButton* m_command2 = nullptr;
    ListView* m_listView2 = nullptr;
    QMenu* m_fileMenu = nullptr;
    QMenu* m_toolMenu = nullptr;
    QMenu* m_settingsMenu = nullptr;
    QMenu* m_othersMenu = nullptr;
    QAction* m_open = nullptr;
    QAction* m_wavCut = nullptr;
    QAction* m_toBms = nullptr;
    QAction* m_setOutFolder = nullptr;
    QAction* m_about = nullptr;
    QAction* m_renderCut = nullptr;
    QAction* m_soundFont = nullptr;
    QAction* m_encodeOgg = nullptr;
    QAction* m_playerHeaders = nullptr;
    std::function<bool()> m_closeGuard;
};

}  // namespace sorivanta
