#pragma once
// The real windows of the application wired to the real logic, with scripted platform services
// and an output folder of its own: what main() builds, minus the modal dialogs.

#include <QAbstractItemView>
#include <QAction>
#include <QCoreApplication>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ScriptedPlatformServices.h"
#include "song/MIDIREAD.h"
#include "support/MidiBuilder.h"
#include "ui/qt/Configfrm.h"
#include "ui/qt/ListView.h"
#include "ui/qt/MIANFORM.h"
#include "ui/qt/QtPlatformServices.h"
#include "ui/qt/QtSettingsStore.h"
#include "ui/qt/QtWindowOps.h"
#include "ui/qt/ReportListModel.h"
#include "ui/workflow/MainWindowLogic.h"

namespace sorivanta::test {

// A two-track song: a tempo track and a melody of a few distinct notes.
inline Bytes melodySong(const std::string& trackName = "Melody") {
    TrackBuilder tempo;
    tempo.tempo(0, 500000).end(0);
    TrackBuilder melody;
    melody.name(0, trackName).program(0, 40);
    const uint8_t pitches[] = {60, 62, 64, 65, 67, 60, 62, 64};
    for (uint8_t pitch : pitches) melody.noteOn(0, pitch, 100).noteOff(240, pitch);
    melody.end(0);
    return midiFile({tempo, melody}, 480);
}

// A canonical 44-byte-header WAV of 44.1 kHz 16-bit stereo silence, seconds long.
inline Bytes silentWav(double seconds) {
    const auto dataBytes = static_cast<uint32_t>(seconds * 176400) / 4 * 4;
    Bytes out{'R', 'I', 'F', 'F'};
    auto le = [&out](uint32_t value, int count) {
        for (int i = 0; i < count; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    };
    le(dataBytes + 36, 4);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    le(16, 4);
    le(1, 2);
    le(2, 2);
    le(44100, 4);
    le(176400, 4);
    le(4, 2);
    le(16, 2);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    le(dataBytes, 4);
    out.resize(out.size() + dataBytes, 0);
    return out;
}

class DesktopFixture {
  public:
    // Remembers its settings in settingsFile, by default one of its own that no other run sees:
    // the tests never read or write the user's settings.
    explicit DesktopFixture(std::filesystem::path settingsFile = {})
        : settingsPath(settingsFile.empty() ? config.path() / "Sorivanta.ini" : std::move(settingsFile)),
          store(qtPath(settingsPath)),
          windows(services),
          logic(state, windows, windows, services, &store) {
        windows.attach(logic);
        logic.loadMainWindow();
        windows.mainWindow().show();
        services.queueFolder(output.path());
        askedFolder = logic.askOutputFolder();
        QCoreApplication::processEvents();
    }
    ~DesktopFixture() { QCoreApplication::processEvents(); }

    MIANFORM& main() { return windows.mainWindow(); }
    ListView& trackTable() { return *main().listView2(); }

    std::filesystem::path writeInput(const std::string& name, const Bytes& bytes) {
        const auto path = input.path() / name;
        writeFile(path, bytes);
        return path;
    }

    // File > Open with the dialog answering path.
    void openFile(const std::filesystem::path& path) {
        services.queueOpenFile(path);
        main().openAction()->trigger();
        QCoreApplication::processEvents();
    }

    // A click on the settings dialog's 开始.
    void clickStart() {
        QTest::mouseClick(windows.configfrm().command1(), Qt::LeftButton);
        QCoreApplication::processEvents();
    }

    // Opens the song, clicks its melody row and starts a conversion with the dialog as it is.
    void convertMelody(const std::filesystem::path& song) {
        openFile(song);
        clickRow(trackTable(), 1);
        main().toBmsAction()->trigger();
        clickStart();
    }

    // A click on a row of a report list, as the mouse gives it.
    static void clickRow(ListView& list, int row) {
        QTableView* view = list.view();
        const QRect cell = view->visualRect(view->model()->index(row, 0));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
    }
    static void doubleClickAt(ListView& list, QPoint point) {
        QTableView* view = list.view();
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, point);
    }
    static void doubleClickRow(ListView& list, int row) {
        QTableView* view = list.view();
        clickRow(list, row);
        doubleClickAt(list, view->visualRect(view->model()->index(row, 0)).center());
    }

    std::vector<std::string> outputFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(output.path())) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    TempDir output{"sorivanta-ui-out"};
    TempDir input{"sorivanta-ui-in"};
    TempDir config{"sorivanta-ui-config"};
    std::filesystem::path settingsPath;
    QtSettingsStore store;
    MIDIREAD state;
    ScriptedPlatformServices services;
    QtWindowOps windows;
    MainWindowLogic logic;
    bool askedFolder = false;
};

}  // namespace sorivanta::test
