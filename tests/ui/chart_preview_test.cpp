// The chart preview: the picture `sorivanta-cli preview --png` draws compared by pixel with the
// notes the chart holds, and the preview in the window (scroll, zoom, a click, hearing a note).

#include <QComboBox>
#include <QDockWidget>
#include <QImage>
#include <QLabel>
#include <QProcess>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include "DesktopFixture.h"
#include "chart/BmsChart.h"
#include "chart/KeysoundFiles.h"
#include "chart/StartSequence.h"
#include "midi/FileIo.h"
#include "song/TrackTable.h"
#include "support/FileFingerprint.h"
#include "ui/headless/HeadlessWindowOps.h"
#include "ui/qt/ChartPainter.h"
#include "ui/qt/ChartPreviewPanel.h"
#include "ui/qt/ChartPreviewView.h"
#include "ui/qt/KeysoundPlayer.h"

using namespace sorivanta;
using namespace sorivanta::test;

namespace {

// Long notes both ways (#LNTYPE 1 on channels 52 and 59, #LNOBJ on channel 13), a scratch, a
// tempo change, and a second measure one and a half measures long (beats 4 to 10).
const std::filesystem::path kLongNoteChart = SORIVANTA_TEST_DATA_DIR "/preview/long-notes.bms";
// Background keysounds on three lines of each measure, and a few notes among them.
const std::filesystem::path kBackgroundChart = SORIVANTA_TEST_DATA_DIR "/preview/background.bms";

struct CliRun {
    int exitCode = -1;
    QString err;
};

CliRun runCli(const QStringList& arguments) {
    QProcess process;
    // As from a plain terminal or a script: no desktop session's runtime folder.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("XDG_RUNTIME_DIR");
    process.setProcessEnvironment(environment);
    process.start(SORIVANTA_CLI_PATH, arguments);
    process.waitForFinished(60000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardError())};
}

// Where the picture puts each lane: the first player's scratch, keys 1 to 7, the background.
int laneIndex(const std::string& channel) {
    static const std::vector<std::string> order{"16", "11", "12", "13", "14", "15", "18", "19"};
    if (channel == "01") return 8;
    std::string plain = channel;
    if (plain[0] == '5') plain[0] = '1';  // long notes of the first player's lanes
    const auto it = std::find(order.begin(), order.end(), plain);
    return it == order.end() ? -1 : static_cast<int>(it - order.begin());
}

int laneCentre(int lane) {
    using G = PreviewGeometry;
    if (lane == 0) return G::kMarginLeftPixels + G::kScratchWidthPixels / 2;
    if (lane == 8)
        return G::kMarginLeftPixels + G::kScratchWidthPixels + 7 * G::kKeyWidthPixels +
               G::kBackgroundGapPixels + G::kBackgroundWidthPixels / 2;
    return G::kMarginLeftPixels + G::kScratchWidthPixels + (lane - 1) * G::kKeyWidthPixels +
           G::kKeyWidthPixels / 2;
}

PreviewLaneKind kindOf(int lane) {
    if (lane == 0) return PreviewLaneKind::Scratch;
    if (lane == 8) return PreviewLaneKind::Background;
    return lane % 2 == 0 ? PreviewLaneKind::BlueKey : PreviewLaneKind::WhiteKey;
}

// Rows where the column at x shows a note's bar, as runs from bottom to top: the bottom row of
// each run of the colour.
std::vector<int> barBottoms(const QImage& image, int x, QRgb colour) {
    std::vector<int> bottoms;
    for (int y = image.height() - 1; y >= 0; --y) {
        const bool isBar = image.pixel(x, y) == colour;
        const bool below = y + 1 < image.height() && image.pixel(x, y + 1) == colour;
        if (isBar && !below) bottoms.push_back(y);
    }
    return bottoms;
}

}  // namespace

class ChartPreviewTest : public QObject {
    Q_OBJECT

  private slots:
    void pictureHoldsEveryNoteAtItsLaneAndTime_data();
    void pictureHoldsEveryNoteAtItsLaneAndTime();
    void measuresOptionDrawsOnlyThoseMeasures();
    void previewCommandRefusals_data();
    void previewCommandRefusals();
    void windowPreviewScrollsZoomsAndDescribes();
    void previewFindsKeysoundsAsCheckAndMixDo();
    void keysoundPlayProblems_data();
    void keysoundPlayProblems();
    void conversionShowsThePreviewBesideTheTable();
    void aLadderIsListedAndChosenInThePreview();
    void thePreviewGivesItsWidthBackWhenHidden();
    void aClosedPreviewComesBackFromTheMenu();
    void heldPreviewIsTheChartReadBack_data();
    void heldPreviewIsTheChartReadBack();
};

void ChartPreviewTest::pictureHoldsEveryNoteAtItsLaneAndTime_data() {
    QTest::addColumn<QString>("chart");  // a chart file; "demo" converts the demo song's melody
    QTest::newRow("the demo song's chart") << "demo";
    QTest::newRow("long notes") << qtPath(kLongNoteChart);
    QTest::newRow("background keysounds") << qtPath(kBackgroundChart);
}

void ChartPreviewTest::pictureHoldsEveryNoteAtItsLaneAndTime() {
    QFETCH(QString, chart);
    TempDir folder("sorivanta-preview");
    auto chartPath = folder.path() / "chart.bms";
    if (chart == "demo") {
        const CliRun convert = runCli({"convert", SORIVANTA_DEMO_MIDI, "2", "--out", qtPath(folder.path())});
        QCOMPARE(convert.exitCode, 0);
        chartPath = folder.path() / "demo.bms";
    } else {
        chartPath = fsPath(chart);
    }
    const auto pngPath = folder.path() / "chart.png";
    const CliRun preview = runCli({"preview", qtPath(chartPath), "--png", qtPath(pngPath)});
    QVERIFY2(preview.exitCode == 0, qPrintable(preview.err));
    const QImage image(qtPath(pngPath));
    QVERIFY(!image.isNull());

    const BmsChart read = readBmsChart(readText(chartPath));
    std::map<int, std::vector<const BmsObject*>> byLane;
    for (const auto& object : read.objects) {
        const int lane = laneIndex(object.channel);
        if (lane >= 0) byLane[lane].push_back(&object);
    }
    QVERIFY(!byLane.empty());
    const PreviewGeometry geometry = pictureGeometry(buildChartPreview(read), 0, 1000);
    QCOMPARE(image.height(), geometry.heightPixels);
    for (auto& [lane, objects] : byLane) {
        // Every bar of the lane's colour is one of its objects, at the object's row; where
        // objects share a row (background lines) they share a bar.
        std::vector<int> expected;
        for (const BmsObject* object : objects) expected.push_back(geometry.rowForBeat(object->beat));
        std::sort(expected.begin(), expected.end(), std::greater<>());
        expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
        const QRgb colour = noteColour(kindOf(lane)).rgb();
        QVERIFY2(barBottoms(image, laneCentre(lane), colour) == expected,
                 qPrintable(QString("lane %1").arg(lane)));
        // The bars keep inside their lane: its edge column has none.
        const int halfWidth =
            (lane == 0 ? PreviewGeometry::kScratchWidthPixels : PreviewGeometry::kKeyWidthPixels) / 2;
        QVERIFY(image.pixel(laneCentre(lane) - halfWidth, expected.front() - 1) != colour);
    }
    if (chartPath == kLongNoteChart) {
        // The held bodies between heads and tails: channel 52 from beat 0 to 3, the #LNOBJ note
        // of channel 13 from 0 to 2, channel 59 from beat 10 to 13.2.
        const QRgb blue = longNoteBodyColour(PreviewLaneKind::BlueKey).rgb();
        const QRgb white = longNoteBodyColour(PreviewLaneKind::WhiteKey).rgb();
        QCOMPARE(image.pixel(laneCentre(2), geometry.rowForBeat(1.5)), blue);
        QCOMPARE(image.pixel(laneCentre(3), geometry.rowForBeat(1.0)), white);
        QCOMPARE(image.pixel(laneCentre(7), geometry.rowForBeat(11.5)), white);
        QVERIFY(image.pixel(laneCentre(3), geometry.rowForBeat(2.5)) != white);  // it ended
        QVERIFY(image.pixel(laneCentre(2), geometry.rowForBeat(3.5)) != blue);
    }
}

void ChartPreviewTest::measuresOptionDrawsOnlyThoseMeasures() {
    TempDir folder("sorivanta-preview");
    const auto chartPath = folder.path() / "长条.bms";
    std::filesystem::copy_file(kLongNoteChart, chartPath);
    const auto pngPath = folder.path() / "第1小节.png";
    const CliRun run = runCli({"preview", qtPath(chartPath), "--png", qtPath(pngPath), "--measures", "1-1"});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QCOMPARE(run.err, QString());  // a picture written is all the command has to say
    const QImage image(qtPath(pngPath));
    // Measure 1 is 1.5 measures long (6 beats): its rows and the padding, no more.
    QCOMPARE(image.height(), 6 * 48 + 2 * PreviewGeometry::kPaddingPixels + 1);
    // Its three notes in lane 2 (blue), nothing of measure 0's.
    QCOMPARE(barBottoms(image, laneCentre(2), noteColour(PreviewLaneKind::BlueKey).rgb()).size(), size_t{3});
    QVERIFY(barBottoms(image, laneCentre(0), noteColour(PreviewLaneKind::Scratch).rgb()).empty());
}

void ChartPreviewTest::previewCommandRefusals_data() {
    QTest::addColumn<QString>("chart");  // a chart of the test data; empty: no such file
    QTest::addColumn<QString>("measures");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("says");
    QTest::addColumn<QString>(
        "png");  // empty: out.png beside the chart; "chart": the chart; else a node's kind
    QTest::newRow("backwards range") << "long-notes.bms"
                                     << "2-1" << 2 << "--measures 应为 A-B"
                                     << "";
    QTest::newRow("not a number") << "long-notes.bms"
                                  << "one" << 2 << "--measures 应为 A-B"
                                  << "";
    QTest::newRow("past the chart's end") << "long-notes.bms"
                                          << "3" << 1 << "只有 3 个小节"
                                          << "";
    QTest::newRow("too tall for one picture") << "long-measure.bms"
                                              << "1" << 1 << "的图片高于 32000 像素"
                                              << "";
    QTest::newRow("missing chart") << ""
                                   << "" << 1 << "无法读取谱面"
                                   << "";
    QTest::newRow("empty file") << "empty.bms"
                                << "" << 1 << "中没有任何物件（这个文件是空文件），没有画出图片"
                                << "";
    QTest::newRow("UTF-16 chart") << "utf16.bms"
                                  << "" << 1 << "（这个文件是 UTF-16 编码的文本"
                                  << "";
    QTest::newRow("no chart at all") << "garbage.bms"
                                     << "" << 1 << "（这个文件不是BMS谱面"
                                     << "";
    QTest::newRow("the chart itself") << "long-notes.bms"
                                      << "" << 1 << "：它就是要画的谱面文件"
                                      << "chart";
    QTest::newRow("a character device") << "long-notes.bms"
                                        << "" << 1 << "这不是普通文件"
                                        << "character device";
    QTest::newRow("a FIFO") << "long-notes.bms"
                            << "" << 1 << "这不是普通文件"
                            << "fifo";
    QTest::newRow("a folder") << "long-notes.bms"
                              << "" << 1 << "这是一个目录"
                              << "folder";
}

void ChartPreviewTest::previewCommandRefusals() {
    QFETCH(QString, chart);
    QFETCH(QString, measures);
    QFETCH(int, exitCode);
    QFETCH(QString, says);
    QFETCH(QString, png);
    TempDir folder("sorivanta-preview");
    auto chartPath = folder.path() / "chart.bms";
    if (!chart.isEmpty())
        std::filesystem::copy_file(
            std::filesystem::path(SORIVANTA_TEST_DATA_DIR "/preview") / chart.toStdString(), chartPath);
    std::filesystem::path pngPath = folder.path() / "out.png";
    mode_t pngType = 0;
    TempDir nodes("sorivanta-preview-nodes");
    if (png == "chart") {
        pngPath = chartPath;
        pngType = S_IFREG;
    }
    for (const SpecialNode& node : makeSpecialNodes(nodes.path())) {
        if (png.toStdString() == node.kind) {
            pngPath = node.path;
            pngType = node.type;
        }
    }
    if (!png.isEmpty() && pngType == 0) QSKIP("this node cannot be made here (devices need root)");
    const std::string chartBefore = sha256Of(chartPath);
    QStringList arguments{"preview", qtPath(chartPath), "--png", qtPath(pngPath)};
    if (!measures.isEmpty()) arguments << "--measures" << measures;
    const CliRun run = runCli(arguments);
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(run.err.contains(says), qPrintable(run.err));
    QVERIFY(!std::filesystem::exists(folder.path() / "out.png"));
    QCOMPARE(sha256Of(chartPath), chartBefore);
    QCOMPARE(fileTypeOf(pngPath), pngType);
}

void ChartPreviewTest::windowPreviewScrollsZoomsAndDescribes() {
    TempDir folder("sorivanta-preview");
    const auto chartPath = folder.path() / "chart.bms";
    std::filesystem::copy_file(kLongNoteChart, chartPath);
    ChartPreviewPanel panel;
    panel.resize(400, 500);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QVERIFY(panel.showChart(chartPath, "音轨 02"));
    ChartPreviewView& view = *panel.view();
    QCOMPARE(view.geometry().bottomBeat, 0.0);  // from the chart's start

    // A click on the first note of lane 1 (beat 0): its keysound described.
    QWidget* viewport = view.viewport();
    const int firstRow = view.geometry().rowForBeat(0) - 2;
    QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(laneCentre(1), firstRow));
    QVERIFY(view.selected().has_value());
    const QString info = panel.infoLabel()->text();
    QVERIFY2(info.contains("K音 A60-48-100.OGG（#WAV01）"), qPrintable(info));
    QVERIFY2(info.contains("音高 60（C4）  长度 48/192 小节  力度 100  音轨 02"), qPrintable(info));
    // Between notes nothing is selected.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(laneCentre(4), firstRow));
    QVERIFY(!view.selected().has_value());

    // Ctrl+wheel zooms in about the pointer; the beat under it stays there.
    const QPoint pointer(laneCentre(2), 200);
    const double beatUnder = view.geometry().beatForY(pointer.y());
    QWheelEvent zoom(pointer, viewport->mapToGlobal(pointer), {}, QPoint(0, 120), Qt::NoButton,
                     Qt::ControlModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(viewport, &zoom);
    QVERIFY(view.pixelsPerBeat() > PreviewGeometry::kDefaultPixelsPerBeat);
    QVERIFY(qAbs(view.geometry().yForBeat(beatUnder) - pointer.y()) <= 1.0);
    // The wheel scrolls forward through the chart.
    const double bottomBefore = view.geometry().bottomBeat;
    QWheelEvent scroll(pointer, viewport->mapToGlobal(pointer), {}, QPoint(0, -120), Qt::NoButton,
                       Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(viewport, &scroll);
    QWheelEvent back(pointer, viewport->mapToGlobal(pointer), {}, QPoint(0, 240), Qt::NoButton,
                     Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(viewport, &back);
    QVERIFY(view.geometry().bottomBeat > bottomBefore);

    // Space plays the selected note: there is no cut keysound file yet, and the line says so.
    view.setPixelsPerBeat(PreviewGeometry::kDefaultPixelsPerBeat, 0);
    view.scrollToBottomBeat(0);
    QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(laneCentre(1), view.geometry().rowForBeat(0) - 2));
    QVERIFY(view.selected().has_value());
    QCOMPARE(panel.keysoundFile(*view.selected()), folder.path() / "A60-48-100.wav");
    QTest::keyClick(&view, Qt::Key_Space);
    QVERIFY2(
        panel.infoLabel()->text().endsWith("还没有K音文件 A60-48-100.wav：请先切割（或渲染并切割）后再试听"),
        qPrintable(panel.infoLabel()->text()));
}

// The preview plays the file check and mix find for a note's #WAV name: another letter case,
// the cut .wav of an .OGG name; never one outside the chart's folder.
void ChartPreviewTest::previewFindsKeysoundsAsCheckAndMixDo() {
    TempDir folder("sorivanta-preview");
    const auto chartPath = folder.path() / "chart.bms";
    std::filesystem::copy_file(kLongNoteChart, chartPath);
    writeFile(folder.path() / "a60-48-100.WAV", silentWav(0.1));
    ChartPreviewPanel panel;
    panel.resize(400, 500);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QVERIFY(panel.showChart(chartPath, "音轨 02"));
    ChartPreviewView& view = *panel.view();
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {},
                      QPoint(laneCentre(1), view.geometry().rowForBeat(0) - 2));
    QVERIFY(view.selected().has_value());
    const auto file = panel.keysoundFile(*view.selected());
    QCOMPARE(file, folder.path() / "a60-48-100.WAV");
    QCOMPARE(findKeysoundFile(folder.path(), "A60-48-100.OGG"), std::optional(file));
}

void ChartPreviewTest::keysoundPlayProblems_data() {
    QTest::addColumn<bool>("isFile");
    QTest::addColumn<bool>("isBuiltIn");
    QTest::addColumn<bool>("hasDevice");
    QTest::addColumn<QString>("problem");
    QTest::newRow("plays") << true << true << true << "";
    QTest::newRow("no output device") << true << true << false << "没有可用的音频输出设备，无法试听K音";
    QTest::newRow("no audio in the build") << true << false << false << "本程序编译时没有 Qt Multimedia";
    QTest::newRow("not cut yet") << false << true << true << "还没有K音文件 A60-48-100.wav";
}

void ChartPreviewTest::keysoundPlayProblems() {
    QFETCH(bool, isFile);
    QFETCH(bool, isBuiltIn);
    QFETCH(bool, hasDevice);
    QFETCH(QString, problem);
    TempDir folder("sorivanta-preview");
    const auto wav = folder.path() / "A60-48-100.wav";
    if (isFile) writeFile(wav, silentWav(0.1));
    const QString said = keysoundPlayProblem(wav, isBuiltIn, hasDevice);
    QCOMPARE(said.isEmpty(), problem.isEmpty());
    if (!problem.isEmpty()) QVERIFY2(said.startsWith(problem), qPrintable(said));
}

void ChartPreviewTest::conversionShowsThePreviewBesideTheTable() {
    DesktopFixture desktop;
    MIANFORM& main = desktop.main();
    QVERIFY(!main.chartPreviewDock()->isVisible());
    const int tableWidth = main.listView2()->width();
    const auto song = desktop.writeInput("Song.mid", melodySong());
    desktop.convertMelody(song);
    QCoreApplication::processEvents();
    QVERIFY(main.chartPreviewDock()->isVisible());
    QCOMPARE(main.listView2()->width(), tableWidth);  // the window grew by the preview
    const BmsChart chart = readBmsChart(readText(desktop.output.path() / "Song.bms"));
    size_t keyObjects = 0;
    for (const auto& object : chart.objects) keyObjects += laneIndex(object.channel) >= 0 ? 1 : 0;
    QCOMPARE(main.chartPreview()->view()->preview().noteCount(), keyObjects);
    desktop.logic.back();  // the user's file again: the chart still is its chart
    QVERIFY(main.chartPreviewDock()->isVisible());
    // Closed by the user and shown by the next conversion, it does not widen the window again.
    main.chartPreviewDock()->close();
    const int windowWidth = main.width();
    DesktopFixture::clickRow(desktop.trackTable(), 1);
    main.toBmsAction()->trigger();
    desktop.clickStart();
    QVERIFY(main.chartPreviewDock()->isVisible());
    QCOMPARE(main.width(), windowWidth);
    QCOMPARE(main.listView2()->width(), tableWidth);
    desktop.openFile(song);  // a file opened anew has no chart yet
    QVERIFY(!main.chartPreviewDock()->isVisible());
}

// Sixteenth notes for 16 measures: more than the easiest chart of a ladder keeps.
Bytes ladderSong() {
    TrackBuilder tempo;
    tempo.tempo(0, 500000).end(0);
    TrackBuilder melody;
    melody.name(0, "Melody").program(0, 0);
    for (int bar = 0; bar < 16; ++bar) {
        for (uint8_t step = 0; step < 16; ++step) {
            const auto pitch = static_cast<uint8_t>(60 + (bar * 3 + step * 5) % 24);
            melody.noteOn(0, pitch, 100).noteOff(120, pitch);
        }
    }
    melody.end(0);
    return midiFile({tempo, melody}, 480);
}

void ChartPreviewTest::aLadderIsListedAndChosenInThePreview() {
    DesktopFixture desktop;
    MIANFORM& main = desktop.main();
    QVERIFY(!main.outputFolderLink()->isVisible());
    desktop.openFile(desktop.writeInput("Song.mid", ladderSong()));
    DesktopFixture::clickRow(desktop.trackTable(), 1);
    main.toBmsAction()->trigger();
    desktop.windows.configfrm().comboBox(SettingsChoice::Combo3)->setCurrentIndex(2);  // three charts
    desktop.clickStart();
    QCOMPARE(desktop.state.chartNames.size(), size_t{3});

    // The status line has a line for every chart, with the difficulty and level its file declares.
    const QStringList lines = main.statusText().split('\n');
    QCOMPARE(lines.size(), 4);
    QVERIFY(main.outputFolderLink()->isVisible());
    QComboBox* choice = main.chartPreview()->difficultyChoice();
    QVERIFY(choice->isVisible());
    QCOMPARE(choice->count(), 3);
    QCOMPARE(choice->currentIndex(), 2);  // the full chart
    for (size_t i = 0; i < desktop.state.chartNames.size(); ++i) {
        const std::string& name = desktop.state.chartNames[i];
        const BmsChart chart = readBmsChart(readText(desktop.output.path() / pathFromUtf8(name)));
        const QString subtitle = QString::fromStdString(chart.header("SUBTITLE")->value);
        const QString level = QString::fromStdString(chart.header("PLAYLEVEL")->value);
        QCOMPARE(lines[static_cast<int>(i) + 1],
                 QString::fromStdString(name) + "：" + subtitle + "，" + level + " 级");
        QCOMPARE(choice->itemText(static_cast<int>(i)), subtitle + "  " + level + " 级");
    }
    // The easiest chart, chosen in the list, is the one the preview draws: fewer notes on the
    // keys, the rest in the background column.
    auto keyNotes = [&main] {
        const auto& lanes = main.chartPreview()->view()->preview().lanes;
        size_t count = 0;
        for (size_t lane = 0; lane + 1 < lanes.size(); ++lane) count += lanes[lane].notes.size();
        return count;
    };
    const size_t fullNotes = keyNotes();
    QTest::keyClick(choice, Qt::Key_Home);
    QCOMPARE(choice->currentIndex(), 0);
    const size_t easiestNotes = keyNotes();
    QVERIFY2(easiestNotes < fullNotes, qPrintable(QString("%1 %2").arg(easiestNotes).arg(fullNotes)));
    // The link opens the output folder as the button does.
    main.outputFolderLink()->linkActivated("folder");
    QCOMPARE(desktop.services.openedFolders, std::vector<std::filesystem::path>{desktop.output.path()});
}

void ChartPreviewTest::thePreviewGivesItsWidthBackWhenHidden() {
    DesktopFixture desktop;
    MIANFORM& main = desktop.main();
    const int narrow = main.width();
    desktop.convertMelody(desktop.writeInput("Song.mid", melodySong()));
    QCoreApplication::processEvents();
    const int wide = main.width();
    QVERIFY(wide > narrow);
    // Floated, closed or hidden by the next Open: no empty strip is left where it was.
    main.chartPreviewDock()->setFloating(true);
    QCoreApplication::processEvents();
    QCOMPARE(main.width(), narrow);
    main.chartPreviewDock()->setFloating(false);
    QCoreApplication::processEvents();
    QCOMPARE(main.width(), wide);
    main.chartPreviewDock()->close();
    QCoreApplication::processEvents();
    QCOMPARE(main.width(), narrow);
}

// Closed with its frame's button, the preview comes back from 其它(O) > 谱面预览 as it was; the
// item is offered only while there is a chart to show.
void ChartPreviewTest::aClosedPreviewComesBackFromTheMenu() {
    DesktopFixture desktop;
    MIANFORM& main = desktop.main();
    QAction* item = main.previewAction();
    QVERIFY(!item->isEnabled());
    const auto song = desktop.writeInput("Song.mid", melodySong());
    desktop.convertMelody(song);
    QCoreApplication::processEvents();
    QVERIFY(item->isEnabled());
    QVERIFY(item->isChecked());
    const int wide = main.width();
    const size_t notes = main.chartPreview()->view()->preview().noteCount();
    main.chartPreviewDock()->close();
    QCoreApplication::processEvents();
    QVERIFY(!item->isChecked());
    item->trigger();
    QCoreApplication::processEvents();
    QVERIFY(main.chartPreviewDock()->isVisible());
    QVERIFY(item->isChecked());
    QCOMPARE(main.width(), wide);
    QCOMPARE(main.chartPreview()->view()->preview().noteCount(), notes);
    item->trigger();  // and away again
    QCoreApplication::processEvents();
    QVERIFY(!main.chartPreviewDock()->isVisible());
    desktop.openFile(song);  // a file opened anew has no chart to show
    QVERIFY(!item->isEnabled());
}

namespace {

// A waltz that turns to 7/8, three tempos (one of them no whole BPM), held notes across the bar
// lines, chords of four, and a second track to play in the background.
Bytes variedSong() {
    constexpr uint32_t kDivision = 480;
    TrackBuilder tempo;
    tempo.raw({0x00, 0xFF, 0x58, 0x04, 3, 2, 24, 8}).tempo(0, 500000);
    tempo.delta(4 * 3 * kDivision).raw({0xFF, 0x58, 0x04, 7, 3, 24, 8});
    tempo.tempo(kDivision, 461538).tempo(5 * kDivision, 375000).end(8 * kDivision);
    TrackBuilder melody;
    melody.name(0, "Melody").program(0, 0);
    for (int step = 0; step < 48; ++step) {
        const auto pitch = static_cast<uint8_t>(48 + (step * 7) % 30);
        const auto velocity = static_cast<uint8_t>(60 + 20 * (step % 3));
        if (step % 8 == 3) {
            // A chord of four on one slot.
            for (uint8_t k = 0; k < 4; ++k) melody.noteOn(0, static_cast<uint8_t>(pitch + 3 * k), velocity);
            for (uint8_t k = 0; k < 4; ++k)
                melody.noteOff(k == 0 ? kDivision / 2 : 0, static_cast<uint8_t>(pitch + 3 * k));
            continue;
        }
        // Now and then a note held for two beats and a half, over the bar line.
        const uint32_t length = step % 5 == 1 ? 5 * kDivision / 2 : kDivision / 2;
        melody.noteOn(0, pitch, velocity).noteOff(length, pitch);
        if (length > kDivision / 2) melody.delta(0);
    }
    melody.end(0);
    TrackBuilder bass;
    bass.name(0, "Bass").program(0, 33);
    for (int beat = 0; beat < 30; ++beat) {
        const auto pitch = static_cast<uint8_t>(36 + beat % 5);
        bass.noteOn(0, pitch, 90).noteOff(kDivision, pitch);
    }
    bass.end(0);
    return midiFile({tempo, melody, bass}, kDivision);
}

struct HeldCase {
    const char* name;
    bool isLongNotes = false;
    bool isPercussion = false;
    ChartOptions options;
};

std::vector<HeldCase> heldCases() {
    std::vector<HeldCase> cases;
    ChartOptions options;
    options.shouldKeepCharts = true;
    options.backgroundTracks = {3};
    ChartOptions scratch = options;
    scratch.layout = KeyLayoutId::SevenKeysScratch;
    scratch.headers.isEnabled = true;
    cases.push_back({"seven keys and scratch, player headers", false, false, scratch});
    ChartOptions meters = options;
    meters.layout = KeyLayoutId::FourteenKeys;
    meters.meter = MeterMode::Midi;
    meters.leadInMeasures = 2;
    cases.push_back({"long notes on both sides, the song's meters, a lead-in", true, false, meters});
    ChartOptions ladder = options;
    ladder.difficulties = 3;
    cases.push_back({"a ladder of three with long notes", true, false, ladder});
    ChartOptions percussion = options;
    percussion.layout = KeyLayoutId::FiveKeys;
    percussion.codeBase = 62;
    percussion.leadInMeasures = 1;
    cases.push_back({"percussion on five keys, base 62, a lead-in", false, true, percussion});
    ChartOptions both = options;
    both.layout = KeyLayoutId::NineKeys;
    both.placement = PlacementId::Contour;
    both.format = ChartFormat::Both;
    both.meter = MeterMode::Midi;
    both.hasExactBpm = true;
    both.headers.isEnabled = true;
    cases.push_back({"nine keys by contour, exact tempos, with its bmson", false, false, both});
    return cases;
}

}  // namespace

void ChartPreviewTest::heldPreviewIsTheChartReadBack_data() {
    QTest::addColumn<int>("index");
    const auto cases = heldCases();
    for (size_t i = 0; i < cases.size(); ++i) QTest::newRow(cases[i].name) << static_cast<int>(i);
}

// The preview the window builds from what the conversion held is the one of the file a player
// reads: every note at its lane, beat, time and line with its code, the long notes' ends, the
// measures, the tempos and the keysound names.
void ChartPreviewTest::heldPreviewIsTheChartReadBack() {
    QFETCH(int, index);
    const std::vector<HeldCase> cases = heldCases();
    const HeldCase& held = cases[static_cast<size_t>(index)];
    TempDir folder("sorivanta-held-preview");
    const auto song = folder.path() / "song.mid";
    writeFile(song, variedSong());
    MIDIREAD state;
    state.OutputFolder = folder.path();
    HeadlessWindowOps ops;
    QVERIFY(openUserMidiFile(state, ops, song));
    ops.setSelectionMark(ListId::TrackTable, 1);
    DialogTexts texts;
    texts.isLongNotes = held.isLongNotes;
    texts.isPercussion = held.isPercussion;
    Outcome<ConversionRequest> request = readConversionRequest(texts);
    QVERIFY(request);
    request->chart = held.options;
    QCOMPARE(runStart(state, ops, *request), ConversionOutcome::Converted);
    QVERIFY(state.writtenCharts);
    const WrittenCharts& written = *state.writtenCharts;
    QCOMPARE(written.charts.size(), state.chartNames.size());
    bool hasLongNotes = false;
    bool hasBackground = false;
    for (size_t c = 0; c < written.charts.size(); ++c) {
        const WrittenChart& chart = written.charts[c];
        QCOMPARE(chart.name, state.chartNames[c]);
        QVERIFY(chart.hasBody());
        const BmsChart read = readBmsChart(readText(state.OutputFolder / pathFromUtf8(chart.name)));
        QVERIFY(read.warnings.empty());
        // The song's tempos and, when asked, its meters are in the chart to compare.
        QCOMPARE(read.measureLengths.empty(), held.options.meter == MeterMode::FourFour);
        const ChartPreview fromFile = buildChartPreview(read);
        const ChartPreview fromHeld = buildChartPreview(written, chart);
        const std::string where = chart.name + " ";
        QCOMPARE(fromHeld.keysoundNames, fromFile.keysoundNames);
        QCOMPARE(fromHeld.measureBeats, fromFile.measureBeats);
        QVERIFY(fromFile.tempos.size() >= 3);
        QCOMPARE(fromHeld.tempos.size(), fromFile.tempos.size());
        for (size_t t = 0; t < fromFile.tempos.size(); ++t) {
            QCOMPARE(fromHeld.tempos[t].beat, fromFile.tempos[t].beat);
            QCOMPARE(fromHeld.tempos[t].bpm, fromFile.tempos[t].bpm);
        }
        QCOMPARE(fromHeld.lanes.size(), fromFile.lanes.size());
        for (size_t l = 0; l < fromFile.lanes.size(); ++l) {
            const PreviewLane& lane = fromFile.lanes[l];
            const PreviewLane& heldLane = fromHeld.lanes[l];
            QCOMPARE(heldLane.channel, lane.channel);
            QVERIFY(heldLane.kind == lane.kind);
            QCOMPARE(heldLane.longestBeats, lane.longestBeats);
            QCOMPARE(heldLane.notes.size(), lane.notes.size());
            for (size_t n = 0; n < lane.notes.size(); ++n) {
                const PreviewNote& note = lane.notes[n];
                const PreviewNote& heldNote = heldLane.notes[n];
                const std::string at = where + lane.channel + " note " + std::to_string(n);
                QVERIFY2(heldNote.beat == note.beat && heldNote.endBeat == note.endBeat, at.c_str());
                QVERIFY2(heldNote.isLong == note.isLong && heldNote.value == note.value, at.c_str());
                QVERIFY2(heldNote.code == note.code && heldNote.line == note.line, at.c_str());
                // The seconds come from one sum over the tempos here, over every object there.
                QVERIFY2(std::abs(heldNote.seconds - note.seconds) < 1e-9, at.c_str());
                hasLongNotes = hasLongNotes || note.isLong;
            }
            if (lane.kind == PreviewLaneKind::Background)
                hasBackground = hasBackground || !lane.notes.empty();
        }
    }
    // The song gives every case something to compare beyond plain notes.
    QVERIFY(hasBackground);
    QCOMPARE(hasLongNotes, held.isLongNotes);
}

QTEST_MAIN(ChartPreviewTest)
#include "chart_preview_test.moc"
