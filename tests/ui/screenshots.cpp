// Builds the real windows with scripted dialogs, loads a fixture song and saves a picture of
// each window a user sees on the way: ui_screenshots OUTPUT_FOLDER.

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <iostream>

#include "DesktopFixture.h"
#include "render/KeysoundRenderer.h"
#include "ui/qt/About.h"
#include "ui/qt/ChartPreviewPanel.h"
#include "ui/qt/ChartPreviewView.h"
#include "ui/qt/Configfrm.h"
#include "ui/qt/DesktopStyle.h"
#include "ui/qt/PorogrsessBar.h"
#include "ui/qt/Progressfrm.h"
#include "ui/qt/TrackInfo.h"

using namespace sorivanta;
using namespace sorivanta::test;

namespace {

bool save(QWidget& window, const QDir& folder, const QString& name) {
    window.show();
    window.raise();
    QTest::qWait(50);
    const QString path = folder.filePath(name + ".png");
    if (!window.grab().save(path)) {
        std::cerr << "cannot write " << path.toStdString() << "\n";
        return false;
    }
    std::cout << path.toStdString() << "\n";
    return true;
}

// A menu dropped from the main window's menu bar. On a display the picture is of the screen, so
// it shows the window behind; offscreen only the menu itself is drawn.
bool saveMenu(MIANFORM& main, QMenu* menu, const QDir& folder, const QString& name) {
    main.show();
    main.raise();
    main.activateWindow();
    QTest::qWait(50);
    const QRect itemRect = main.menuBar()->actionGeometry(menu->menuAction());
    menu->popup(main.menuBar()->mapToGlobal(itemRect.bottomLeft()));
    QTest::qWait(100);
    const QString path = folder.filePath(name + ".png");
    QPixmap picture;
    if (QGuiApplication::platformName() == "offscreen") {
        picture = menu->grab();
    } else {
        const QRect area = main.frameGeometry().united(menu->geometry());
        picture = main.screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    }
    menu->hide();
    if (!picture.save(path)) {
        std::cerr << "cannot write " << path.toStdString() << "\n";
        return false;
    }
    std::cout << path.toStdString() << "\n";
    return true;
}

// The window after keys pressed as a user presses them ("Alt+S", "F10 Right"), with the menu
// they opened.
bool saveAfterKeys(MIANFORM& main, const QString& keys, const QDir& folder, const QString& name) {
    main.show();
    main.raise();
    main.activateWindow();
    if (!QTest::qWaitForWindowActive(&main)) std::cerr << "the main window did not become active\n";
    for (const QString& key : keys.split(' ')) {
        const QKeyCombination combination = QKeySequence(key)[0];
        QWidget* popup = QApplication::activePopupWidget();
        QTest::keyClick(popup ? popup : &main, combination.key(), combination.keyboardModifiers());
        QTest::qWait(100);
    }
    QWidget* popup = QApplication::activePopupWidget();
    const QString path = folder.filePath(name + ".png");
    QPixmap picture;
    if (QGuiApplication::platformName() == "offscreen") {
        picture = popup ? popup->grab() : main.grab();
    } else {
        const QRect area = popup ? main.frameGeometry().united(popup->geometry()) : main.frameGeometry();
        picture = main.screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    }
    while (QWidget* open = QApplication::activePopupWidget()) open->close();
    if (!picture.save(path)) {
        std::cerr << "cannot write " << path.toStdString() << "\n";
        return false;
    }
    std::cout << path.toStdString() << "\n";
    return true;
}

// The window as the screen shows it (with its frame and docked parts) on a display.
bool saveScreen(QWidget& window, const QDir& folder, const QString& name) {
    window.show();
    window.raise();
    QTest::qWait(150);
    const QString path = folder.filePath(name + ".png");
    const QRect area = window.frameGeometry();
    const QPixmap picture =
        QGuiApplication::platformName() == "offscreen"
            ? window.grab()
            : window.screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    if (!picture.save(path)) {
        std::cerr << "cannot write " << path.toStdString() << "\n";
        return false;
    }
    std::cout << path.toStdString() << "\n";
    return true;
}

// Clicks the first note of the preview (from the bottom) and presses Space to hear it.
void selectAndPlayFirstNote(ChartPreviewView& view) {
    const auto geometry = view.geometry();
    for (size_t lane = 0; lane < view.preview().lanes.size(); ++lane) {
        if (view.preview().lanes[lane].notes.empty()) continue;
        const auto& note = view.preview().lanes[lane].notes.front();
        const int x = geometry.laneLeft(view.preview(), lane) +
                      PreviewGeometry::laneWidth(view.preview().lanes[lane]) / 2;
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(x, geometry.rowForBeat(note.beat) - 2));
        QTest::keyClick(&view, Qt::Key_Space);
        return;
    }
}

// A chart file of the tests shown in the preview on its own, a note selected.
bool savePreviewOf(const std::filesystem::path& chart, const QDir& folder, const QString& name) {
    ChartPreviewPanel panel;
    panel.setWindowTitle("谱面预览 " + qtPath(chart.filename()));
    panel.showChart(chart, {});
    panel.resize(panel.view()->sizeHint().width(), 560);
    panel.show();
    QTest::qWait(50);
    selectAndPlayFirstNote(*panel.view());
    return saveScreen(panel, folder, name);
}

// The last message the scripted services received, as the real message box shows it.
bool saveMessage(DesktopFixture& desktop, const QDir& folder, const QString& name) {
    if (desktop.services.messages.empty()) {
        std::cerr << "no message for " << name.toStdString() << "\n";
        return false;
    }
    QMessageBox box(QMessageBox::NoIcon, kProgramTitle,
                    QString::fromStdString(desktop.services.messages.back()), QMessageBox::Ok,
                    &desktop.main());
    return save(box, folder, name);
}

// A song with a tempo track, a named melody, a bass and drums, so the table has rows of each kind.
Bytes demoSong() {
    TrackBuilder tempo;
    tempo.name(0, "Tempo").tempo(0, 500000).end(0);
    TrackBuilder melody;
    melody.name(0, "主旋律 Melody").program(0, 0);
    for (uint8_t pitch : {uint8_t{60}, uint8_t{62}, uint8_t{64}, uint8_t{65}, uint8_t{67}, uint8_t{69},
                          uint8_t{71}, uint8_t{72}})
        melody.noteOn(0, pitch, 100).noteOff(240, pitch);
    melody.end(0);
    TrackBuilder bass;
    bass.name(0, "\xB5\xCD\xD2\xF4").program(0, 33, 1);  // a GB18030 name
    for (uint8_t pitch : {uint8_t{36}, uint8_t{43}, uint8_t{36}, uint8_t{43}})
        bass.noteOn(0, pitch, 90, 1).noteOff(480, pitch, 64, 1);
    bass.end(0);
    TrackBuilder drums;
    drums.name(0, "Drums and percussion of the whole song").program(0, 0, 9);  // too long: elided
    for (int i = 0; i < 8; ++i) drums.noteOn(0, i % 2 ? 38 : 36, 110, 9).noteOff(240, i % 2 ? 38 : 36, 64, 9);
    drums.end(0);
    return midiFile({tempo, melody, bass, drums}, 480);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    configureApplication(app);
    const QDir folder(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath());

    DesktopFixture desktop;
    const auto song = desktop.writeInput("Demo Song.mid", demoSong());
    desktop.openFile(song);
    DesktopFixture::clickRow(desktop.trackTable(), 1);
    bool isOk = save(desktop.main(), folder, "main-window");

    // The keyboard paths into the menus.
    isOk = saveAfterKeys(desktop.main(), "Alt+S", folder, "keys-alt-s") && isOk;
    isOk = saveAfterKeys(desktop.main(), "F10 Right", folder, "keys-f10-right") && isOk;
    isOk = saveAfterKeys(desktop.main(), "Alt+F Alt+O", folder, "keys-alt-f-alt-o") && isOk;

    // The settings dialog as the user sees it before Start, and half-way through a conversion.
    desktop.logic.convert();
    Configfrm& dialog = desktop.windows.configfrm();
    isOk = save(dialog, folder, "settings-dialog") && isOk;
    QMetaObject::invokeMethod(
        &dialog, [&] { isOk = save(dialog, folder, "settings-dialog-converting") && isOk; },
        Qt::QueuedConnection);
    dialog.findChild<QPushButton*>("Command1")->click();
    QCoreApplication::processEvents();
    isOk = save(desktop.main(), folder, "main-window-keysounds") && isOk;
    // The chart beside the table, a note selected and asked to play before any cut.
    selectAndPlayFirstNote(*desktop.main().chartPreview()->view());
    isOk = saveScreen(desktop.main(), folder, "main-window-preview") && isOk;
    // Zoomed out two notches about the middle of the view.
    ChartPreviewView& view = *desktop.main().chartPreview()->view();
    view.setPixelsPerBeat(view.pixelsPerBeat() / 1.5625, view.viewport()->height() / 2);
    isOk = saveScreen(desktop.main(), folder, "main-window-preview-zoomed-out") && isOk;

    // The Tool and 设置 menus of the keysound state, with OGG ticked to show a tick.
    isOk = saveMenu(desktop.main(), desktop.main().toolMenu(), folder, "menu-tool") && isOk;
    desktop.main().encodeOggAction()->trigger();
    isOk = saveMenu(desktop.main(), desktop.main().settingsMenu(), folder, "menu-settings") && isOk;
    desktop.main().encodeOggAction()->trigger();

    // The render's progress at its first pump of window events, and what it says when done.
    if (isRenderAvailable()) {
        QMetaObject::invokeMethod(
            &desktop.main(),
            [&] { isOk = save(desktop.windows.progressfrm(), folder, "render-progress") && isOk; },
            Qt::QueuedConnection);
        desktop.main().renderCutAction()->trigger();
        isOk = saveMessage(desktop, folder, "render-message") && isOk;
    }

    // The cut progress, pictured at the cut's first pump of window events.
    desktop.services.queueOpenFile(desktop.writeInput("render.wav", silentWav(30)));
    QMetaObject::invokeMethod(
        &desktop.main(), [&] { isOk = save(desktop.windows.progressfrm(), folder, "cut-progress") && isOk; },
        Qt::QueuedConnection);
    desktop.logic.cut();
    isOk = saveMessage(desktop, folder, "cut-message") && isOk;
    // The cut keysound of the selected note asked to play: it plays, or the line says why not.
    selectAndPlayFirstNote(*desktop.main().chartPreview()->view());
    isOk = saveScreen(desktop.main(), folder, "main-window-preview-after-cut") && isOk;

    desktop.logic.back();
    DesktopFixture::doubleClickRow(desktop.trackTable(), 1);
    isOk = save(desktop.windows.trackInfo(), folder, "track-window") && isOk;

    desktop.logic.about();
    isOk = save(desktop.windows.about(), folder, "about") && isOk;

    isOk = savePreviewOf(SORIVANTA_TEST_DATA_DIR "/preview/long-notes.bms", folder, "preview-long-notes") &&
           isOk;
    isOk = savePreviewOf(SORIVANTA_TEST_DATA_DIR "/preview/background.bms", folder, "preview-background") &&
           isOk;
    return isOk ? 0 : 1;
}
