#pragma once
// The program's windows on a real X server with a real window manager: what main() builds, with
// real message boxes and scripted file and folder choices, and what the window manager says.
// run-with-window-manager.sh gives the test a display of its own.

#include <QApplication>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <algorithm>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "DesktopFixture.h"
#include "ui/qt/DesktopStyle.h"
#include "ui/qt/QtPlatformServices.h"

namespace sorivanta::test {

// How long the window manager may take to manage and stack a new window.
constexpr int kStackingTimeoutMillis = 10000;

// Real message boxes; the file and folder choices answer from a script.
class OnScreenServices : public QtPlatformServices {
  public:
    std::optional<std::filesystem::path> openFile(const std::string&, const std::string&, const std::string&,
                                                  const std::filesystem::path&) override {
        if (files.empty()) return std::nullopt;
        auto answer = files.front();
        files.pop_front();
        return answer;
    }
    std::filesystem::path browseFolder(const std::string&, const std::filesystem::path&) override {
        return folder;
    }
    // The real dialogs, as the program shows them.
    std::optional<std::filesystem::path> realOpenFile(const std::string& title) {
        return QtPlatformServices::openFile(title, kMidiFilterDescription, kMidiFilterPattern, folder);
    }
    std::filesystem::path realBrowseFolder(const std::string& title) {
        return QtPlatformServices::browseFolder(title, folder);
    }
    bool openFolder(const std::filesystem::path&) override { return true; }

    std::deque<std::filesystem::path> files;
    std::filesystem::path folder;
};

// The application as main() sets it up: its font, its icon, Qt's own dialogs in Chinese.
inline bool configureOnce() {
    static const bool isConfigured = [] {
        configureApplication(*qApp);
        return true;
    }();
    return isConfigured;
}

// What main() builds, on the screen.
struct Desktop {
    Desktop() : isConfigured(configureOnce()), windows(services), logic(state, windows, windows, services) {
        services.setOwner(&windows.mainWindow());
        services.folder = output.path();
        windows.attach(logic);
        logic.loadMainWindow();
        windows.mainWindow().show();
        logic.askOutputFolder();
        (void)QTest::qWaitForWindowExposed(&windows.mainWindow());
    }
    std::filesystem::path writeInput(const std::string& name, const Bytes& bytes) {
        const auto path = input.path() / name;
        writeFile(path, bytes);
        return path;
    }
    void open(const std::filesystem::path& path) {
        services.files.push_back(path);
        logic.open();
    }

    bool isConfigured;
    TempDir output{"sorivanta-wm-out"};
    TempDir input{"sorivanta-wm-in"};
    MIDIREAD state;
    OnScreenServices services;
    QtWindowOps windows;
    MainWindowLogic logic;
};

// Client windows from the bottom of the stack to its top, as the window manager keeps them.
inline std::vector<WId> stackingOrder() {
    QProcess xprop;
    xprop.start("xprop", {"-root", "_NET_CLIENT_LIST_STACKING"});
    if (!xprop.waitForFinished(5000)) return {};
    const QString list = QString::fromLatin1(xprop.readAllStandardOutput()).section('#', 1);
    std::vector<WId> ids;
    for (const QString& item : list.split(',', Qt::SkipEmptyParts)) {
        bool isNumber = false;
        const WId id = item.trimmed().toULongLong(&isNumber, 0);
        if (isNumber) ids.push_back(id);
    }
    return ids;
}

inline bool isStacked(const std::vector<WId>& order, const QWidget& window) {
    return std::find(order.begin(), order.end(), window.internalWinId()) != order.end();
}

inline void saveScreen(const QString& name) {
    const QString folder = qEnvironmentVariable("SORIVANTA_SCREENSHOTS");
    if (folder.isEmpty()) return;
    QGuiApplication::primaryScreen()->grabWindow(0).save(folder + "/" + name + ".png");
}

}  // namespace sorivanta::test
