// The windows as a user works them on a real X server under a real window manager: the mouse
// and the keys come from the X server (xdotool), not from calls into the widgets, so they wait
// in the same queue as a user's. 取消 clicked in every step of a render stops it at once and
// keeps only whole files; after a refused setting the cursor is in the field named; on a small
// or a scaled screen every window lies within it. run-with-window-manager.sh gives the test a
// display of its own; with SORIVANTA_SCREENSHOTS=FOLDER it saves a picture at each check.

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCompleter>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <cstring>
#include <functional>

#include "DesktopFixture.h"
#include "render/KeysoundRenderer.h"
#include "render/OggEncoder.h"
#include "ui/qt/About.h"
#include "ui/qt/Configfrm.h"
#include "ui/qt/Progressfrm.h"
#include "ui/qt/TrackInfo.h"
#include "window_manager/OnScreenDesktop.h"

using namespace sorivanta;
using namespace sorivanta::test;

namespace {

// How soon after the click a run must have stopped.
constexpr qint64 kStopMillis = 1000;

bool canRender() {
    return isRenderAvailable() && std::filesystem::is_regular_file(defaultSoundFontPath());
}

// A long string melody of many distinct notes: every step of the render takes a few seconds,
// so a click lands inside the step it aims at.
Bytes longSong(uint32_t noteTicks) {
    TrackBuilder tempo;
    tempo.tempo(0, 500000).end(0);
    TrackBuilder melody;
    melody.name(0, "Strings").program(0, 48);
    // The same length, 432 measures, however long each note is.
    for (uint32_t repeat = 0; repeat < 2880 / noteTicks; ++repeat) {
        for (uint8_t velocity = 40; velocity <= 120; velocity += 16) {
            for (uint8_t pitch = 40; pitch < 88; ++pitch)
                melody.noteOn(0, pitch, velocity).noteOff(noteTicks, pitch);
        }
    }
    melody.end(0);
    return midiFile({tempo, melody}, 480);
}

// True once a step's label shows it past its start ("12%", "3/288"): the synthesiser has its
// SoundFont loaded, which no stop can cut short.
bool isUnderWay(const QString& label) {
    static const QRegularExpression done("(\\d+)(%|/\\d+)$");
    const QRegularExpressionMatch match = done.match(label);
    return match.hasMatch() && match.captured(1).toInt() > 0;
}

// Runs xdotool with the arguments on the X server, without waiting for it.
void xdotool(const QStringList& arguments) {
    QProcess::startDetached("xdotool", arguments);
}

// Types text into the focused field through the X server, as a user does: the keys of the
// keyboard for ASCII, and each run of other characters committed whole, as an input method
// commits a word (here through the clipboard: xdotool can type such characters only by
// rebinding a key for each, which the window reads too late now and then). Returns once the
// field shows it all.
void typeAsUser(const QLineEdit& field, const QString& text) {
    const QString before = field.text();
    int at = 0;
    while (at < text.size()) {
        const bool isAscii = text.at(at).unicode() < 0x80;
        int end = at;
        while (end < text.size() && (text.at(end).unicode() < 0x80) == isAscii) ++end;
        const QString run = text.mid(at, end - at);
        if (isAscii) {
            QProcess::execute("xdotool", {"type", "--delay", "20", run});
        } else {
            QGuiApplication::clipboard()->setText(run);
            QProcess::execute("xdotool", {"key", "ctrl+v"});
        }
        at = end;
        const QString soFar = before + text.left(at);
        // The next run waits until this one has arrived, so the clipboard still holds it.
        (void)QTest::qWaitFor([&] { return field.text() == soFar; }, 5000);
    }
}

// The window that has the X server's keyboard focus, 0 while it has none.
WId xFocusWindow() {
    QProcess query;
    query.start("xdotool", {"getwindowfocus"});
    query.waitForFinished();
    return query.readAllStandardOutput().trimmed().toULongLong();
}

// True once the window manager shows the window: it names it a normal window, which a window
// just shown again after being hidden is only a moment after Qt shows it.
bool isShownByWindowManager(const QWidget& window) {
    QProcess query;
    query.start("xprop", {"-id", QString::number(window.winId()), "WM_STATE"});
    query.waitForFinished();
    return query.readAllStandardOutput().contains("window state: Normal");
}

// A real click at the middle of the widget, in the X server's pixels from where the X server
// has its window now: the window manager may have placed it since Qt last heard.
void clickOnScreen(const QWidget& widget) {
    const qreal scale = widget.devicePixelRatioF();
    const QWidget& window = *widget.window();
    const QPoint centre = widget.mapTo(&window, widget.rect().center()) * scale;
    xdotool({"mousemove", "--window", QString::number(window.winId()), QString::number(centre.x()),
             QString::number(centre.y()), "click", "1"});
}

// Closes every message box as soon as it is shown, with its text noted; so a run that was not
// stopped shows its summary and goes on instead of waiting for a click.
class MessageBoxCloser {
  public:
    MessageBoxCloser() {
        m_poll.setInterval(20);
        QObject::connect(&m_poll, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                texts << box->text();
                box->done(QMessageBox::Ok);
            }
        });
        m_poll.start();
    }
    QStringList texts;

  private:
    QTimer m_poll;
};

// Every file of the folder as a player would read it: no temporary file, every WAV as long as its
// header says, every OGG ended by its last page.
QString unfinishedFile(const std::filesystem::path& folder) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.find(".tmp") != std::string::npos) return QString::fromStdString(name);
        const std::string bytes = readText(entry.path());
        if (name.ends_with(".wav")) {
            uint32_t riffSize = 0;
            if (bytes.size() < 44) return QString::fromStdString(name);
            std::memcpy(&riffSize, bytes.data() + 4, 4);
            if (riffSize + 8 != bytes.size()) return QString::fromStdString(name);
        }
        if (name.ends_with(".OGG") || name.ends_with(".ogg")) {
            const size_t lastPage = bytes.rfind("OggS");
            if (lastPage == std::string::npos || lastPage + 5 >= bytes.size() ||
                (static_cast<uint8_t>(bytes[lastPage + 5]) & 0x04) == 0)
                return QString::fromStdString(name);
        }
    }
    return {};
}

// Waits until the window manager has framed the window and every fit has settled.
void waitFramed(QWidget& window) {
    (void)QTest::qWaitForWindowExposed(&window);
    QElapsedTimer clock;
    clock.start();
    while (window.frameGeometry() == window.geometry() && clock.elapsed() < kStackingTimeoutMillis)
        QTest::qWait(20);
    QTest::qWait(300);
}

// "MIANFORM 10,20 700x480 outside 0,0 800x500" for every shown window whose frame leaves the
// screen's available area; empty when all lie within.
QString windowsOffScreen() {
    QStringList off;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible() || window->windowType() == Qt::Popup || window->windowType() == Qt::ToolTip)
            continue;
        const QRect frame = window->frameGeometry();
        const QRect area = window->screen()->availableGeometry();
        // A window not yet mapped has no size on the screen.
        if (frame.isEmpty() || area.contains(frame)) continue;
        const QString name =
            window->objectName().isEmpty() ? window->metaObject()->className() : window->objectName();
        off << QString("%1 %2,%3 %4x%5 outside %6,%7 %8x%9")
                   .arg(name)
                   .arg(frame.x())
                   .arg(frame.y())
                   .arg(frame.width())
                   .arg(frame.height())
                   .arg(area.x())
                   .arg(area.y())
                   .arg(area.width())
                   .arg(area.height());
    }
    return off.join("; ");
}

// Runs action, which opens a modal dialog of type Dialog; once the window manager has framed it,
// notes which windows leave the screen, saves a picture and closes it.
template <typename Dialog>
QString offScreenWhileModal(const std::function<void()>& action, const QString& shotName) {
    QString seen = "no dialog";
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        poll.stop();
        waitFramed(*dialog);
        seen = windowsOffScreen();
        saveScreen(shotName);
        dialog->reject();
    });
    poll.start();
    action();
    return seen;
}

}  // namespace

class WindowUseTest : public QObject {
    Q_OBJECT

  private slots:
    void clickOnCancelStopsEveryStep_data();
    void clickOnCancelStopsEveryStep();
    void refusedFieldGetsTheCursor_data();
    void refusedFieldGetsTheCursor();
    void everyWindowLiesWithinTheScreen();
    void typedFolderIsTheOneChosen_data();
    void typedFolderIsTheOneChosen();
};

void WindowUseTest::clickOnCancelStopsEveryStep_data() {
    QTest::addColumn<QString>("step");  // how Progressfrm's label begins in that step
    QTest::addColumn<bool>("withOgg");
    QTest::addColumn<int>("noteTicks");  // longer notes, longer keysounds to encode
    // Few workers: each step lasts long enough, on a busy machine or a fast one, for the click to
    // land inside it; the writing, the shortest step, has one.
    QTest::addColumn<int>("jobs");
    QTest::newRow("render") << "正在逐个渲染" << false << 720 << 2;
    QTest::newRow("write") << "正在写出K音" << false << 2880 << 1;
    // Short notes: the keysounds are written long before the song played straight through,
    // many more notes, is rendered for the comparison, which then goes on by itself.
    QTest::newRow("check against the song") << "正在核对谱面与 MIDI" << false << 240 << 2;
    QTest::newRow("OGG") << "正在生成 OGG" << true << 2880 << 2;
}

void WindowUseTest::clickOnCancelStopsEveryStep() {
    QFETCH(QString, step);
    QFETCH(bool, withOgg);
    QFETCH(int, noteTicks);
    QFETCH(int, jobs);
    if (!canRender()) QSKIP("FluidSynth or the default SoundFont is not installed");
    if (withOgg && !isOggAvailable()) QSKIP("built without the OGG encoder");
    Desktop desktop;
    if (withOgg) desktop.logic.setOggEncoding(true);
    desktop.logic.setJobs(jobs);
    desktop.open(desktop.writeInput("Long.mid", longSong(static_cast<uint32_t>(noteTicks))));
    DesktopFixture::clickRow(*desktop.windows.mainWindow().listView2(), 1);
    Progressfrm& progress = desktop.windows.progressfrm();

    // Once the step shows, the pointer moves to 取消 and clicks, as the X server delivers it.
    QElapsedTimer sinceClick;
    QString labelAtCancel;
    qint64 cancelSeenAfter = -1;
    QObject::connect(&progress, &Progressfrm::cancelClicked, &progress, [&] {
        labelAtCancel = progress.label1()->text();
        cancelSeenAfter = sinceClick.elapsed();
    });
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const QString label = progress.label1()->text();
        if (!progress.isVisible() || !label.startsWith(step) || !isUnderWay(label) ||
            !isShownByWindowManager(progress))
            return;
        poll.stop();
        saveScreen("cancel-" + QString(QTest::currentDataTag()).replace(' ', '-'));
        sinceClick.start();
        clickOnScreen(*progress.command1());
    });
    poll.start();
    MessageBoxCloser boxes;
    desktop.logic.renderAndCut();  // the whole song from the selected track, as 渲染并切割 runs it
    const qint64 stoppedAfter = sinceClick.isValid() ? sinceClick.elapsed() : -1;

    QVERIFY2(sinceClick.isValid(), "the step was never shown");
    QVERIFY2(labelAtCancel.startsWith(step), qPrintable("取消 was seen during: " + labelAtCancel));
    QVERIFY2(stoppedAfter < kStopMillis, qPrintable(QString("stopped %1 ms after the click, seen after %2 ms")
                                                        .arg(stoppedAfter)
                                                        .arg(cancelSeenAfter)));
    QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join('\n')));
    QVERIFY2(desktop.windows.mainWindow().statusText().startsWith("已取消"),
             qPrintable(desktop.windows.mainWindow().statusText()));
    QVERIFY(!progress.isVisible());
    // The one-step run writes beside the output folder and lands only when it finishes: a
    // cancelled run leaves the folder as it was, here empty.
    QCOMPARE(unfinishedFile(desktop.output.path()), QString());
    QVERIFY(std::filesystem::is_empty(desktop.output.path()));
}

void WindowUseTest::refusedFieldGetsTheCursor_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("tick");  // the check box that makes the field count
    QTest::newRow("first code") << "Text4"
                                << "0"
                                << "";
    QTest::newRow("prefix") << "Text5"
                            << "a/b"
                            << "";
    QTest::newRow("long-note length") << "Text1"
                                      << "x"
                                      << "Check1";
    QTest::newRow("custom BPM") << "TxtTempo"
                                << "0"
                                << "Check2";
    QTest::newRow("gap") << "Text2"
                         << "abc"
                         << "";
    QTest::newRow("keysound budget") << "TxtBudget"
                                     << "x"
                                     << "";
}

void WindowUseTest::refusedFieldGetsTheCursor() {
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QString, tick);
    Desktop desktop;
    desktop.open(desktop.writeInput("Song.mid", melodySong()));
    DesktopFixture::clickRow(*desktop.windows.mainWindow().listView2(), 1);
    desktop.logic.convert();
    Configfrm& dialog = desktop.windows.configfrm();
    waitFramed(dialog);
    if (!tick.isEmpty()) dialog.findChild<QCheckBox*>(tick)->click();
    auto* box = dialog.findChild<QLineEdit*>(field);
    QVERIFY(box);
    box->setText(text);

    // The user reads the message and presses Enter, on the X server's keyboard.
    QString message;
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* shown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // The key goes where the X server has the focus, which follows Qt's active window a moment later.
        if (!shown || QApplication::activeWindow() != shown || xFocusWindow() != shown->winId()) return;
        poll.stop();
        message = shown->text();
        saveScreen("refused-" + field);
        xdotool({"key", "Return"});
    });
    poll.start();
    dialog.command1()->click();
    QVERIFY2(message.startsWith("输入有误"), qPrintable(message));

    // The cursor waits in the field, its text selected: the next key replaces it.
    QTRY_VERIFY_WITH_TIMEOUT(QApplication::focusWidget() == box, 3000);
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), &dialog, 3000);
    QTRY_COMPARE_WITH_TIMEOUT(box->selectedText(), text, 3000);
    QCOMPARE(QApplication::focusWidget(), box);
    // Qt names the next active window as soon as the box hides; the keys go where the window
    // manager has put the X focus, which follows a moment later.
    QTRY_COMPARE_WITH_TIMEOUT(xFocusWindow(), dialog.winId(), 3000);
    xdotool({"key", "7"});
    QTRY_COMPARE_WITH_TIMEOUT(box->text(), QString("7"), 3000);
}

void WindowUseTest::everyWindowLiesWithinTheScreen() {
    // Run on a small screen and on a scaled one (SCREEN_SIZE, QT_SCALE_FACTOR); the name says which.
    const QString screen = QString("%1x%2@%3")
                               .arg(QGuiApplication::primaryScreen()->geometry().width())
                               .arg(QGuiApplication::primaryScreen()->geometry().height())
                               .arg(QGuiApplication::primaryScreen()->devicePixelRatio());
    Desktop desktop;
    MIANFORM& main = desktop.windows.mainWindow();
    waitFramed(main);
    QCOMPARE(windowsOffScreen(), QString());
    saveScreen("fit-start-" + screen);

    // The folder question of the start and the Open dialog, as the program shows them.
    QCOMPARE(offScreenWhileModal<QFileDialog>(
                 [&] { desktop.services.realBrowseFolder(kAskOutputFolderTitle); }, "fit-folder-" + screen),
             QString());
    QCOMPARE(offScreenWhileModal<QFileDialog>([&] { desktop.services.realOpenFile(kOpenFileTitle); },
                                              "fit-open-" + screen),
             QString());

    desktop.open(desktop.writeInput("Song.mid", melodySong()));
    DesktopFixture::doubleClickRow(*main.listView2(), 1);
    waitFramed(desktop.windows.trackInfo());
    QCOMPARE(windowsOffScreen(), QString());
    saveScreen("fit-trackinfo-" + screen);
    desktop.windows.trackInfo().hide();
    desktop.logic.about();
    waitFramed(desktop.windows.about());
    QCOMPARE(windowsOffScreen(), QString());
    desktop.windows.about().hide();

    desktop.logic.convert();
    Configfrm& dialog = desktop.windows.configfrm();
    waitFramed(dialog);
    QCOMPARE(windowsOffScreen(), QString());
    saveScreen("fit-settings-" + screen);

    // After a conversion, with the chart preview beside the table.
    MessageBoxCloser boxes;
    dialog.command1()->click();
    QVERIFY(main.chartPreviewDock()->isVisible());
    QTest::qWait(500);
    QCOMPARE(windowsOffScreen(), QString());
    saveScreen("fit-converted-" + screen);

    // The progress window of a cut, and the message at its end.
    QString duringCut = "not seen";
    QMetaObject::invokeMethod(
        &main,
        [&] {
            waitFramed(desktop.windows.progressfrm());
            duringCut = windowsOffScreen();
            saveScreen("fit-cut-progress-" + screen);
        },
        Qt::QueuedConnection);
    desktop.services.files.push_back(desktop.writeInput("render.wav", silentWav(60)));
    desktop.logic.cut();
    QCOMPARE(duringCut, QString());
    QVERIFY2(!boxes.texts.isEmpty() && boxes.texts.back().startsWith("已切割"),
             qPrintable(boxes.texts.join('\n')));
    QCOMPARE(windowsOffScreen(), QString());
}

// In the folder question the user types a whole path (the completer's list opens as they type)
// and presses Enter: that folder is the answer, not its parent, a sibling whose name begins the
// same, or the entry the list shows.
void WindowUseTest::typedFolderIsTheOneChosen_data() {
    QTest::addColumn<QString>("wanted");   // under the test's folder; it holds a folder of its own
    QTest::addColumn<QString>("sibling");  // beside it, its name beginning as the wanted one's
    QTest::addColumn<QString>("ending");   // typed after the path
    QTest::newRow("sibling that shares a beginning") << "songs/mine"
                                                     << "songs/minor"
                                                     << "";
    QTest::newRow("name that begins its sibling's") << "songs/mine"
                                                    << "songs/mine-old"
                                                    << "";
    QTest::newRow("trailing slash") << "songs/mine"
                                    << "songs/mine-old"
                                    << "/";
    QTest::newRow("Chinese names") << "歌曲/我的"
                                   << "歌曲/我的旧歌"
                                   << "";
    QTest::newRow("Chinese names, trailing slash") << "歌曲/我的"
                                                   << "歌曲/我的旧歌"
                                                   << "/";
}

void WindowUseTest::typedFolderIsTheOneChosen() {
    QFETCH(QString, wanted);
    QFETCH(QString, sibling);
    QFETCH(QString, ending);
    Desktop desktop;
    TempDir root("sorivanta-wm-folders");
    const auto folder = root.path() / fsPath(wanted);
    std::filesystem::create_directories(folder / "old");
    std::filesystem::create_directories(root.path() / fsPath(sibling));
    const QString path = qtPath(folder) + ending;
    QString typed = "never typed";
    bool wasListShown = false;
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        auto* line = dialog ? dialog->findChild<QLineEdit*>("fileNameEdit") : nullptr;
        if (!line || xFocusWindow() != dialog->winId()) return;
        poll.stop();
        // However it ends, nothing stays open: a box the dialog opened over itself closes first.
        QTimer::singleShot(15000, dialog, [] {
            while (QWidget* modal = QApplication::activeModalWidget()) static_cast<QDialog*>(modal)->reject();
        });
        typeAsUser(*line, path);
        typed = line->text();
        // The list opens once the folder's entries are read, which a busy machine takes a while for.
        const QCompleter* completer = line->completer();
        wasListShown = QTest::qWaitFor(
            [completer] { return completer && completer->popup() && completer->popup()->isVisible(); }, 5000);
        QTest::qWait(300);  // and settles on what was typed
        saveScreen("typed-folder-" + QString(QTest::currentDataTag()).replace(' ', '-'));
        QProcess::execute("xdotool", {"key", "Return"});
    });
    poll.start();
    const auto chosen = desktop.services.realBrowseFolder(kAskOutputFolderTitle);
    QCOMPARE(typed, path);
    QVERIFY2(wasListShown, "the completer's list was not open when Enter was pressed");
    QCOMPARE(qtPath(std::filesystem::weakly_canonical(chosen)),
             qtPath(std::filesystem::weakly_canonical(folder)));
}

QTEST_MAIN(WindowUseTest)
#include "window_use.moc"
