// Window geometry: the layouts in pixels and the resize rules of the main window and the
// track information window.

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "DesktopFixture.h"
#include "ui/qt/Configfrm.h"
#include "ui/qt/PorogrsessBar.h"
#include "ui/qt/Progressfrm.h"
#include "ui/qt/TrackInfo.h"

using namespace sorivanta;
using namespace sorivanta::test;

class WindowsLayoutTest : public QObject {
    Q_OBJECT

  private slots:
    void mainWindowResize_data();
    void mainWindowResize();
    void mainWindowTooLowKeepsTheTableHeight();
    void trackInfoListFollowsTheWindow_data();
    void trackInfoListFollowsTheWindow();
    void settingsDialogLayout_data();
    void settingsDialogLayout();
    void settingsFramesHoldTheirControls_data();
    void settingsFramesHoldTheirControls();
    void progressWindowLayout();
};

void WindowsLayoutTest::mainWindowResize_data() {
    QTest::addColumn<QSize>("client");
    QTest::addColumn<QRect>("table");
    QTest::addColumn<int>("command2Left");
    // Client 681 x 409 pixels, the designed size: the table fills it below the buttons, and
    // "打开输出目录" keeps 400 units (plus the frame) from the right edge.
    QTest::newRow("designed size") << QSize(681, 409) << QRect(0, 32, 681, 377) << 525;
    QTest::newRow("wider and taller") << QSize(1000, 600) << QRect(0, 32, 1000, 568) << 844;
    QTest::newRow("narrow") << QSize(300, 200) << QRect(0, 32, 300, 168) << 144;
}

void WindowsLayoutTest::mainWindowResize() {
    QFETCH(QSize, client);
    QFETCH(QRect, table);
    QFETCH(int, command2Left);
    DesktopFixture desktop;
    MIANFORM& main = desktop.main();
    main.resize(client + QSize(0, main.height() - main.centralWidget()->height()));
    QCoreApplication::processEvents();
    QCOMPARE(main.centralWidget()->size(), client);
    QCOMPARE(main.listView2()->geometry(), table);
    QCOMPARE(main.command2()->geometry(), QRect(command2Left, 6, 137, 20));
    QCOMPARE(main.command1()->geometry(), QRect(8, 6, 49, 20));
}

void WindowsLayoutTest::mainWindowTooLowKeepsTheTableHeight() {
    DesktopFixture desktop;
    MIANFORM& main = desktop.main();
    const int menuHeight = main.height() - main.centralWidget()->height();
    main.resize(700, menuHeight + 400);
    QCoreApplication::processEvents();
    QCOMPARE(main.listView2()->height(), 368);
    // 31 pixels of client give an outer height of 1255 units, below 1270: the height stays.
    main.resize(700, menuHeight + 31);
    QCoreApplication::processEvents();
    QCOMPARE(main.centralWidget()->height(), 31);
    QCOMPARE(main.listView2()->height(), 368);
    QCOMPARE(main.listView2()->width(), 700);
    // 32 pixels give exactly 1270: still not above it.
    main.resize(700, menuHeight + 32);
    QCoreApplication::processEvents();
    QCOMPARE(main.listView2()->height(), 368);
    main.resize(700, menuHeight + 33);
    QCoreApplication::processEvents();
    QCOMPARE(main.listView2()->height(), 1);
}

void WindowsLayoutTest::trackInfoListFollowsTheWindow_data() {
    QTest::addColumn<QSize>("window");
    QTest::newRow("designed size") << QSize(690, 370);
    QTest::newRow("larger") << QSize(900, 500);
    QTest::newRow("small") << QSize(120, 60);
}

void WindowsLayoutTest::trackInfoListFollowsTheWindow() {
    QFETCH(QSize, window);
    DesktopFixture desktop;
    TrackInfo& info = desktop.windows.trackInfo();
    info.show();
    info.resize(window);
    QCoreApplication::processEvents();
    QCOMPARE(info.size(), window);
    QCOMPARE(info.listView1()->geometry(), QRect(QPoint(0, 0), window));
}

void WindowsLayoutTest::settingsDialogLayout_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::newRow("frame BMS") << "FrameBMS" << QRect(8, 8, 377, 65);
    QTest::newRow("Text4") << "Text4" << QRect(104, 16, 17, 17);
    QTest::newRow("Text5") << "Text5" << QRect(192, 16, 161, 17);
    QTest::newRow("Check1") << "Check1" << QRect(16, 40, 81, 17);
    QTest::newRow("Text1") << "Text1" << QRect(192, 40, 81, 18);
    QTest::newRow("Check3") << "Check3" << QRect(288, 40, 73, 17);
    QTest::newRow("frame MIDI") << "FrameMIDI" << QRect(8, 72, 377, 41);
    QTest::newRow("TxtTempo") << "TxtTempo" << QRect(64, 16, 33, 18);
    QTest::newRow("Check2") << "Check2" << QRect(112, 16, 57, 17);
    QTest::newRow("Text2") << "Text2" << QRect(272, 16, 57, 18);
    QTest::newRow("progress bar") << "PorogrsessBar1" << QRect(8, 120, 305, 20);
    QTest::newRow("Start") << "Command1" << QRect(326, 118, 57, 25);
    // Charts for players, in a frame of their own below.
    QTest::newRow("frame chart") << "FrameChart" << QRect(8, 148, 377, 41);
    QTest::newRow("layout") << "Combo1" << QRect(48, 15, 105, 20);
    QTest::newRow("placement") << "Combo2" << QRect(196, 15, 81, 20);
    QTest::newRow("charts") << "Combo3" << QRect(328, 15, 41, 20);
    // Below the original controls, which keep their places: the keysound budget and the base.
    QTest::newRow("frame budget") << "FrameBudget" << QRect(8, 194, 377, 41);
    QTest::newRow("TxtBudget") << "TxtBudget" << QRect(72, 16, 41, 18);
    QTest::newRow("Check4") << "Check4" << QRect(160, 16, 161, 17);
}

void WindowsLayoutTest::settingsDialogLayout() {
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    DesktopFixture desktop;
    Configfrm& dialog = desktop.windows.configfrm();
    QCOMPARE(dialog.size(), QSize(393, 243));
    QCOMPARE(dialog.windowTitle(), QString("Sorivanta v1.1-beta"));
    auto* widget = dialog.findChild<QWidget*>(name);
    QVERIFY(widget);
    QCOMPARE(widget->geometry(), geometry);
}

void WindowsLayoutTest::settingsFramesHoldTheirControls_data() {
    QTest::addColumn<QString>("frame");
    QTest::newRow("BMS") << "FrameBMS";
    QTest::newRow("MIDI") << "FrameMIDI";
    QTest::newRow("chart") << "FrameChart";
}

void WindowsLayoutTest::settingsFramesHoldTheirControls() {
    // The border runs through the caption, so every control of the frame, from its first row
    // at 16 pixels, lies below the drawn top border and none is crossed by it.
    QFETCH(QString, frame);
    DesktopFixture desktop;
    Configfrm& dialog = desktop.windows.configfrm();
    dialog.show();
    auto* box = dialog.findChild<QGroupBox*>(frame);
    QVERIFY(box);
    const QImage image = box->grab().toImage();
    // The top border as drawn, found in a column right of every control and the caption.
    const int column = box->width() - 8;
    const QRgb background = image.pixel(column, 0);
    int borderRow = -1;
    for (int y = 0; y < image.height() && borderRow < 0; ++y) {
        if (image.pixel(column, y) != background) borderRow = y;
    }
    QVERIFY(borderRow > 0);
    QVERIFY2(borderRow < box->fontMetrics().height(), "the border lies below the caption");
    const auto children = box->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    QVERIFY(!children.isEmpty());
    for (const QWidget* child : children) {
        QVERIFY2(child->geometry().right() < column, qPrintable(child->objectName()));
        QVERIFY2(child->y() > borderRow, qPrintable(child->objectName()));
    }
}

void WindowsLayoutTest::progressWindowLayout() {
    DesktopFixture desktop;
    Progressfrm& window = desktop.windows.progressfrm();
    QCOMPARE(window.windowTitle(), QString("进度"));
    QCOMPARE(window.size(), QSize(347, 72));
    QCOMPARE(window.progressBar()->geometry(), QRect(16, 40, 305, 20));
    window.setLabelText("K音总数 3个  以切K音 1个");
    QCOMPARE(window.label1()->pos(), QPoint(80, 16));
    QVERIFY(window.label1()->width() >=
            window.label1()->fontMetrics().horizontalAdvance(window.label1()->text()));
    QCOMPARE(window.width(), 347);
    // A longer text widens the window so nothing is cut off.
    window.setLabelText("K音总数 300个  以切K音 300个  录音从第一个音符开始，已跳过开头的空隙");
    QVERIFY(window.label1()->geometry().right() < window.width());
    // The next run's short texts fit the window's own width again.
    window.setLabelText("K音总数 3个  以切K音 0个");
    QCOMPARE(window.size(), QSize(347, 72));
}

QTEST_MAIN(WindowsLayoutTest)
#include "windows_layout_test.moc"
