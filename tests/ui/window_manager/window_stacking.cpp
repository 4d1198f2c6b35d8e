// The windows on a real X server with a real window manager, where stacking is the window
// manager's: every message box opens above the window the user is working in, also above the
// settings dialog that stays on top, and the progress window keeps its place when its frame's
// close button is used during a cut. run-with-window-manager.sh gives it a display of its own.
// With SORIVANTA_SCREENSHOTS=FOLDER it saves a picture of the screen at each check.

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <deque>
#include <functional>

#include "DesktopFixture.h"
#include "window_manager/OnScreenDesktop.h"
#include "midi/MidiFile.h"
#include "ui/qt/Configfrm.h"
#include "ui/qt/Progressfrm.h"
#include "ui/qt/QtPlatformServices.h"

using namespace sorivanta;
using namespace sorivanta::test;

namespace {

// Counts the requests to close that reach a window, before the window answers them.
class CloseRequests : public QObject {
  public:
    int count = 0;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Close) ++count;
        return false;
    }
};

// True once the window manager stacks every shown window of the program.
bool isEveryWindowStacked(const std::vector<WId>& order) {
    const auto windows = QApplication::topLevelWidgets();
    return std::all_of(windows.begin(), windows.end(), [&order](const QWidget* window) {
        return !window->isVisible() || isStacked(order, *window);
    });
}

// The program's shown windows in stacking order, bottom first: "MIANFORM Configfrm QMessageBox".
QString namesBottomToTop(const std::vector<WId>& order) {
    QStringList names;
    for (WId id : order) {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (!window->isVisible() || window->internalWinId() != id) continue;
            names << (window->objectName().isEmpty() ? window->metaObject()->className()
                                                     : window->objectName());
        }
    }
    return names.join(' ');
}

struct SeenBox {
    QString text;
    QString order;  // the windows bottom to top once the box was stacked
};

// Runs action, which should open a message box; once the window manager has stacked it and every
// other shown window, notes the order of the windows and closes the box.
SeenBox watchMessageBox(const std::function<void()>& action, const QString& shotName) {
    SeenBox seen;
    QElapsedTimer clock;
    clock.start();
    int stackedPolls = 0;
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        const auto order = stackingOrder();
        const bool isLate = clock.elapsed() > kStackingTimeoutMillis;
        // A few polls after the box is managed, the window manager has placed it for good.
        if (!isLate && (!isEveryWindowStacked(order) || ++stackedPolls < 6)) return;
        seen.text = box->text();
        seen.order = isLate ? QString("not every window stacked: ") + namesBottomToTop(order)
                            : namesBottomToTop(order);
        saveScreen(shotName);
        poll.stop();
        box->done(QMessageBox::Ok);
    });
    poll.start();
    action();
    return seen;
}

}  // namespace

class WindowStackingTest : public QObject {
    Q_OBJECT

  private slots:
    void messageBoxOpensAboveTheWindowInUse_data();
    void messageBoxOpensAboveTheWindowInUse();
    void progressWindowStaysWhenItsFrameIsClosed();
};

void WindowStackingTest::messageBoxOpensAboveTheWindowInUse_data() {
    QTest::addColumn<QString>("field");  // dialog text box set before Start, or what else is done
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");  // how the box's text begins
    QTest::addColumn<QString>("order");    // shown windows from bottom to top
    const QString overDialog = "MIANFORM Configfrm QMessageBox";
    QTest::newRow("BPM 0") << "TxtTempo"
                           << "0"
                           << "输入有误" << overDialog;
    QTest::newRow("gap abc") << "Text2"
                             << "abc"
                             << "输入有误" << overDialog;
    QTest::newRow("prefix a/b") << "Text5"
                                << "a/b"
                                << "输入有误" << overDialog;
    QTest::newRow("first code 0") << "Text4"
                                  << "0"
                                  << "输入有误" << overDialog;
    // One code left for five pitches, which are never merged: the conversion is refused.
    QTest::newRow("past ZZ") << "Text4"
                             << "ZY"
                             << "这些音轨的音符需要5个K音" << overDialog;
    QTest::newRow("no track selected") << "no row"
                                       << ""
                                       << "请先在音轨表中选择一个音轨" << overDialog;
    QTest::newRow("refused file, dialog shown") << "open format 2"
                                                << "" << kUnsupportedFormatMessage << overDialog;
    QTest::newRow("refused file, main window alone") << "open format 2 alone"
                                                     << "" << kUnsupportedFormatMessage << "MIANFORM QMessageBox";
}

void WindowStackingTest::messageBoxOpensAboveTheWindowInUse() {
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QString, message);
    QFETCH(QString, order);
    Desktop desktop;
    const auto format2 = desktop.writeInput("Two.mid", midiFile({TrackBuilder().end()}, 480, 2));
    desktop.open(desktop.writeInput("Song.mid", melodySong()));
    QCOMPARE(desktop.windows.mainWindow().listView2()->GetItemCount(), 2);
    if (field != "no row") DesktopFixture::clickRow(*desktop.windows.mainWindow().listView2(), 1);

    std::function<void()> action;
    if (field == "open format 2 alone") {
        action = [&] { desktop.open(format2); };
    } else {
        desktop.logic.convert();
        Configfrm& dialog = desktop.windows.configfrm();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        if (field == "TxtTempo") dialog.checkBox(SettingsCheck::Check2)->click();
        if (auto* box = dialog.findChild<QLineEdit*>(field)) box->setText(text);
        action = field == "open format 2" ? std::function<void()>([&] { desktop.open(format2); })
                                          : std::function<void()>([&] { dialog.command1()->click(); });
    }
    const QString shotName =
        QString(QTest::currentDataTag()).replace(QRegularExpression("[^A-Za-z0-9]+"), "-");
    const SeenBox seen = watchMessageBox(action, shotName);
    QVERIFY2(seen.text.startsWith(message), qPrintable(seen.text));
    QCOMPARE(seen.order, order);
}

void WindowStackingTest::progressWindowStaysWhenItsFrameIsClosed() {
    Desktop desktop;
    desktop.open(desktop.writeInput("Song.mid", melodySong()));
    DesktopFixture::clickRow(*desktop.windows.mainWindow().listView2(), 1);
    desktop.logic.convert();
    desktop.windows.configfrm().command1()->click();
    QVERIFY(desktop.state.KeysoundCount() > 0);

    // At the cut's first pump of window events the user closes the progress window from its frame.
    QString during;
    QMetaObject::invokeMethod(
        &desktop.windows.mainWindow(),
        [&] {
            Progressfrm& progress = desktop.windows.progressfrm();
            QElapsedTimer clock;
            clock.start();
            while (!isStacked(stackingOrder(), progress) && clock.elapsed() < kStackingTimeoutMillis)
                QTest::qWait(50);
            CloseRequests closes;
            progress.installEventFilter(&closes);
            const QString id = QString("0x%1").arg(progress.internalWinId(), 0, 16);
            QProcess::execute("wmctrl", {"-i", "-c", id});
            // The window manager asks the window to close; the window has answered once it is asked.
            clock.restart();
            while (closes.count == 0 && clock.elapsed() < kStackingTimeoutMillis) QTest::qWait(20);
            progress.removeEventFilter(&closes);
            saveScreen("progress-window-close-asked");
            during = QString("asked=%1 visible=%2 stacked=%3")
                         .arg(closes.count > 0)
                         .arg(progress.isVisible())
                         .arg(isStacked(stackingOrder(), progress));
        },
        Qt::QueuedConnection);
    desktop.services.files.push_back(desktop.writeInput("render.wav", silentWav(60)));
    const SeenBox summary = watchMessageBox([&] { desktop.logic.cut(); }, "cut-finished");
    QVERIFY2(summary.text.startsWith("已切割"), qPrintable(summary.text));
    QCOMPARE(during, QString("asked=1 visible=1 stacked=1"));
    int wavFiles = 0;
    for (const auto& entry : std::filesystem::directory_iterator(desktop.output.path()))
        wavFiles += entry.path().extension() == ".wav" ? 1 : 0;
    QCOMPARE(wavFiles, desktop.state.KeysoundCount());
}

QTEST_MAIN(WindowStackingTest)
#include "window_stacking.moc"
