// The main window driven as a user drives it: menus, buttons and track-table clicks on the real
// windows and the real conversions, with scripted dialogs.

#include <QCheckBox>
#include <QCloseEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>

#include "DesktopFixture.h"
#include "core/cli_test_runner.h"
#include "keysound/KeysoundMidi.h"
#include "midi/FileIo.h"
#include "ui/qt/About.h"
#include "ui/qt/Configfrm.h"
#include "ui/qt/Progressfrm.h"
#include "ui/qt/TrackInfo.h"

using namespace sorivanta;
using namespace sorivanta::test;

namespace {

// The enable states of the table that guides the user: ListView2, ToBMS, WavCut, "<-".
QString enableStates(DesktopFixture& desktop) {
    // QString::arg writes a bool as 1 or 0, so the result is one line such as "ListView2=1 ToBMS=0
    // WavCut=0 Command1=0". A failed comparison then prints all four states at once.
    MIANFORM& main = desktop.main();
    return QString("ListView2=%1 ToBMS=%2 WavCut=%3 Command1=%4")
        .arg(main.listView2()->isEnabled())
        .arg(main.toBmsAction()->isEnabled())
        .arg(main.wavCutAction()->isEnabled())
        .arg(main.command1()->isEnabled());
}

// Builds the expected side for enableStates(). The two format strings must stay identical,
// character for character, or every comparison fails whatever the widgets do.
QString states(bool list, bool toBms, bool wavCut, bool back) {
    return QString("ListView2=%1 ToBMS=%2 WavCut=%3 Command1=%4").arg(list).arg(toBms).arg(wavCut).arg(back);
}

// A keysound WAV with a canonical header whose data size matches its bytes.
bool isWholeWav(const std::filesystem::path& path) {
    const std::string bytes = readText(path);
    // A canonical header takes 44 bytes. A shorter file, an empty one included, is rejected here,
    // and that keeps the reads of bytes 40 to 43 inside the string.
    if (bytes.size() < 44) return false;
    // The step through uint8_t stops a byte of 0x80 or more from being sign-extended and spilling
    // ones into the higher bytes of the sum.
    const auto byte = [&bytes](size_t i) { return uint32_t(uint8_t(bytes[i])); };
    // The size is stored little-endian. Bytes 0x10 0x27 0x00 0x00 give 16 + 39 x 256 = 10000, so
    // the whole file must be 10044 bytes long. A file cut short or with bytes after its data fails
    // the equality.
    const uint32_t dataBytes = byte(40) | byte(41) << 8 | byte(42) << 16 | byte(43) << 24;
    return bytes.size() == size_t{44} + dataBytes;
}

// The name must match exactly, extension included. The folder is listed anew on each call, so the
// answer holds for the moment of the call only.
bool hasFile(const DesktopFixture& desktop, const std::string& name) {
    const auto files = desktop.outputFiles();
    return std::find(files.begin(), files.end(), name) != files.end();
}

}  // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

  private slots:
    void loadShowsCaptionsMenusAndColumns();
    void startUpCancelEndsTheProgram();
    void enableStatesFollowTheWorkflow();
    void refusedFileKeepsTheCurrentFile();
    void partlyReadFileSaysSoAndLoads();
    void settingsDialogEnablingRules_data();
    void settingsDialogEnablingRules();
    void startWithTheDefaults();
    void startWithTheDefaultsWritesTheChartByteForByte();
    void startSaysHowManyNotesWentToTheBackground();
    void settingsSurviveClosingTheDialog();
    void startWithAOneCharacterFirstCode();
    void windowAndCommandLineRefuseAlike_data();
    void windowAndCommandLineRefuseAlike();
    void windowAndCommandLineAcceptAlike_data();
    void windowAndCommandLineAcceptAlike();
    void startWithNoTrackSelected();
    void doubleClickListsTheTrackEvents();
    void doubleClickWithoutSelectionDoesNothing();
    void doubleClickListsWithTheDialogsFirstCode();
    void closedTrackWindowLoadsAgain();
    void commandsAreRefusedWhileARunIsBusy();
    void closingDuringARunStopsItSafely_data();
    void closingDuringARunStopsItSafely();
    void closingDuringARunAndSayingNoLetsItFinish();
    void progressWindowCancelStopsTheCut();
    void openingAFileLeavesTheKeysoundState();
    void closingUnloadsTheOtherWindows();
    void outputFolderCommands();
    void aboutBoxShowsAndHides();
    void chineseFileNameGivesAChineseChartName();
};

// Checks the state right after start-up, before any file is opened: the output folder is already
// chosen, the table is enabled, and the three commands that need a file or a selection are off.
void MainWindowTest::loadShowsCaptionsMenusAndColumns() {
    DesktopFixture desktop;
    MIANFORM& main = desktop.main();
    QVERIFY(desktop.askedFolder);
    QCOMPARE(desktop.services.folderTitles, std::vector<std::string>{"请选择输出目录"});
    QCOMPARE(desktop.state.OutputFolder, desktop.output.path());
    // The threshold is 23 before any settings dialog is read. startWithTheDefaults() gets the same
    // 23 from the dialog's default text "24", so the two starting points have to agree.
    QCOMPARE(desktop.state.settings.LongNoteThreshold, 23);
    QCOMPARE(main.windowTitle(), QString("Sorivanta v1.1-beta"));
    QCOMPARE(enableStates(desktop), states(true, false, false, false));
    QVERIFY(main.openAction()->isEnabled());
    QVERIFY(main.setOutFolderAction()->isEnabled());
    QVERIFY(main.aboutAction()->isEnabled());
    QVERIFY(main.command2()->isEnabled());

    struct MenuItem {
        const char* name;
        const char* caption;
        QKeySequence shortcut;
    };
    // The captions are compared with their trailing blanks, so trimming one in the window breaks
    // the test. The empty QKeySequence asserts that the About entry has no shortcut.
    const MenuItem items[] = {{"Open", "打开  ", QKeySequence("Ctrl+O")},
                              {"WavCut", "切割     ", QKeySequence("Ctrl+K")},
                              {"ToBMS", "转换到BMS  ", QKeySequence("Ctrl+T")},
                              {"SetOutFolder", "改变输出目录  ", QKeySequence("Ctrl+D")},
                              {"mAbout", "关于(A) ... ", QKeySequence()}};
    for (const auto& item : items) {
        // Actions are looked up by object name, which makes these names part of what the window
        // must keep. The QVERIFY2 before the comparisons stops a null pointer from being used and
        // prints the name that was not found.
        auto* action = main.findChild<QAction*>(item.name);
        QVERIFY2(action, item.name);
        QCOMPARE(action->text(), QString(item.caption));
        QCOMPARE(action->shortcut(), item.shortcut);
    }
    QStringList menuTitles;
    // The menu bar returns its actions in display order, so the comparison below fixes the order
    // of the menus as well as their titles.
    for (QAction* menu : main.menuBar()->actions()) menuTitles << menu->text();
    QCOMPARE(menuTitles, QStringList({"文件(F)", "工具(T)", "设置(S)", "其它(O)"}));
    QCOMPARE(main.findChild<QPushButton*>("Command1")->text(), QString("<-"));
    QCOMPARE(main.findChild<QPushButton*>("Command2")->text(), QString("打开输出目录"));

    QHeaderView* header = desktop.trackTable().view()->horizontalHeader();
    // The first column has an empty header text on purpose of the comparison: it is checked like
    // the others. Widths and headers are matched by index, so the two arrays must be changed
    // together.
    const QStringList headers{"", "音符数", "音轨名", "乐器种类", "乐器"};
    const int widths[] = {70, 60, 120, 90, 340};
    for (int column = 0; column < 5; ++column) {
        QCOMPARE(desktop.trackTable().model()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString(),
                 headers[column]);
        QCOMPARE(header->sectionSize(column), widths[column]);
    }
    // The role column shows whole without scrolling: it stands before the instrument's names.
    QCOMPARE(desktop.trackTable()
                 .model()
                 ->headerData(kTrackRoleColumn, Qt::Horizontal, Qt::DisplayRole)
                 .toString(),
             QString("用途"));
    // The viewport position is where the column starts on screen and the section size is its
    // width. Their sum is the right edge, which must not pass the viewport's own width.
    QVERIFY(header->sectionViewportPosition(kTrackRoleColumn) + header->sectionSize(kTrackRoleColumn) <=
            desktop.trackTable().view()->viewport()->width());
}

// Builds the objects by hand instead of using DesktopFixture, because the fixture comes up with an
// output folder already chosen and this test needs the question to be cancelled.
void MainWindowTest::startUpCancelEndsTheProgram() {
    MIDIREAD state;
    ScriptedPlatformServices services;  // nothing scripted: the folder picker is cancelled
    QtWindowOps windows(services);
    // The same QtWindowOps object fills two of the constructor's parameters. The logic needs the
    // windows to exist first, so the link back from the windows to the logic is made afterwards
    // with attach(), before the main window is loaded.
    MainWindowLogic logic(state, windows, windows, services);
    windows.attach(logic);
    logic.loadMainWindow();
    // A cancelled picker is reported as false, and the state keeps its empty folder instead of
    // receiving some default.
    QVERIFY(!logic.askOutputFolder());
    QVERIFY(state.OutputFolder.empty());
}

void MainWindowTest::enableStatesFollowTheWorkflow() {
    DesktopFixture desktop;
    const auto song = desktop.writeInput("Song.mid", melodySong());
    const auto format2 = desktop.writeInput("Two.mid", midiFile({TrackBuilder().end()}, 480, 2));

    desktop.openFile(song);
    QCOMPARE(desktop.services.fileQuestions.back().title, std::string("打开文件"));
    QCOMPARE(desktop.services.fileQuestions.back().filterDescription, std::string("MIDI(*.mid)"));
    QCOMPARE(desktop.services.fileQuestions.back().filterPattern, std::string("*.mid"));
    QCOMPARE(desktop.trackTable().GetItemCount(), 2);
    QCOMPARE(enableStates(desktop), states(true, false, false, false));

    DesktopFixture::clickRow(desktop.trackTable(), 1);
    QCOMPARE(enableStates(desktop), states(true, true, false, false));

    desktop.main().toBmsAction()->trigger();
    Configfrm* dialog = desktop.windows.loadedConfigfrm();
    QVERIFY(dialog && dialog->isVisible());
    const QPoint mainCentre = desktop.main().frameGeometry().center();
    const QPoint dialogCentre = dialog->frameGeometry().center();
    QVERIFY(qAbs(mainCentre.x() - dialogCentre.x()) <= 1 && qAbs(mainCentre.y() - dialogCentre.y()) <= 1);
    QCOMPARE(enableStates(desktop), states(true, true, false, false));

    desktop.clickStart();
    QVERIFY(hasFile(desktop, "Song.bms"));
    QVERIFY(hasFile(desktop, kKeysoundMidiName));
    QVERIFY(!dialog->isVisible());
    QCOMPARE(desktop.trackTable().GetItemCount(), 1);  // K-Midi.mid has one track
    QCOMPARE(enableStates(desktop), states(false, false, true, true));

    desktop.openFile(format2);  // refused in the keysound state: nothing changes
    QCOMPARE(desktop.services.messages.back(),
             "本程序只支持格式0和格式1文件：" + pathToUtf8(format2) + " 是格式2的 MIDI 文件");
    QCOMPARE(enableStates(desktop), states(false, false, true, true));
    QCOMPARE(desktop.state.MidiPath, desktop.output.path() / kKeysoundMidiName);

    const auto wav = desktop.writeInput("render.wav", silentWav(60));
    desktop.services.queueOpenFile(wav);
    desktop.main().wavCutAction()->trigger();
    QCoreApplication::processEvents();
    QCOMPARE(desktop.services.fileQuestions.back().filterDescription, std::string("WAVE(*.wav)"));
    const int keysounds = desktop.state.KeysoundCount();
    QVERIFY(keysounds > 0);
    int wavFiles = 0;
    for (const auto& name : desktop.outputFiles()) wavFiles += name.ends_with(".wav") ? 1 : 0;
    QCOMPARE(wavFiles, keysounds);
    Progressfrm* progress = desktop.windows.loadedProgressfrm();
    QVERIFY(progress && !progress->isVisible());
    QVERIFY(progress->label1()->text().startsWith(QString("K音总数 %1个  以切K音 %1个").arg(keysounds)));
    QCOMPARE(enableStates(desktop), states(false, false, true, true));

    QTest::mouseClick(desktop.main().command1(), Qt::LeftButton);
    QCOMPARE(desktop.trackTable().GetItemCount(), 2);
    QCOMPARE(desktop.state.MidiPath, song);
    QCOMPARE(desktop.state.BmsName, std::string("Song.bms"));
    QCOMPARE(enableStates(desktop), states(true, false, false, false));

    DesktopFixture::clickRow(desktop.trackTable(), 0);
    QCOMPARE(enableStates(desktop), states(true, true, false, false));
}

void MainWindowTest::refusedFileKeepsTheCurrentFile() {
    DesktopFixture desktop;
    const auto song = desktop.writeInput("Song.mid", melodySong("First"));
    desktop.openFile(song);
    DesktopFixture::clickRow(desktop.trackTable(), 1);
    DesktopFixture::doubleClickRow(desktop.trackTable(), 1);
    QVERIFY(desktop.windows.loadedTrackInfo()->listView1()->GetItemCount() > 0);
    const auto tempoBefore = desktop.state.TempoList.size();
    const auto directoryBefore = desktop.state.TrackDirectory.size();

    // Each refusal says why, as the command line does.
    const std::pair<std::filesystem::path, std::string> refusals[] = {
        {desktop.writeInput("Two.mid", midiFile({TrackBuilder().end()}, 480, 2)),
         "本程序只支持格式0和格式1文件：%"},
        {desktop.writeInput("Text.mid", Bytes{'n', 'o', 't', ' ', 'M', 'I', 'D', 'I'}),
         "不是可读取的 MIDI 文件："},
        {desktop.writeInput("Empty.mid", Bytes{}), "不是可读取的 MIDI 文件："},
        {desktop.input.path() / "missing.mid", "MIDI 文件不存在："},
    };
    for (const auto& [refused, reason] : refusals) {
        desktop.services.messages.clear();
        desktop.openFile(refused);
        std::string expected = reason.ends_with("：") ? reason + pathToUtf8(refused) : reason;
        if (const size_t at = expected.find('%'); at != std::string::npos)
            expected.replace(at, 1, pathToUtf8(refused) + " 是格式2的 MIDI 文件");
        QCOMPARE(desktop.services.messages, std::vector<std::string>{expected});
        QCOMPARE(desktop.state.UserMidiPath, song);
        QCOMPARE(desktop.state.MidiPath, song);
        QCOMPARE(desktop.state.BmsName, std::string("Song.bms"));
        QCOMPARE(desktop.state.TempoList.size(), tempoBefore);
        QCOMPARE(desktop.state.TrackDirectory.size(), directoryBefore);
        QCOMPARE(desktop.trackTable().GetItemCount(), 2);
        QCOMPARE(desktop.trackTable().GetItemText(1, 2), std::string("First"));
        QCOMPARE(enableStates(desktop), states(true, true, false, false));
        QCOMPARE(desktop.windows.loadedTrackInfo()->listView1()->GetItemCount(), 0);
    }
    // The next conversion still reads the file on screen.
    desktop.main().toBmsAction()->trigger();
    desktop.clickStart();
    QVERIFY(hasFile(desktop, "Song.bms"));
}

// A file with fewer tracks than its header announces is not refused: the user gets a message, and
// the tracks that could be read are loaded.
void MainWindowTest::partlyReadFileSaysSoAndLoads() {
    DesktopFixture desktop;
    // A conversion runs first so that the status line holds text. The last check of the test can
    // then show that opening a file clears it.
    desktop.convertMelody(desktop.writeInput("Song.mid", melodySong()));
    QVERIFY(desktop.main().statusText().startsWith("已转换音轨 2"));
    // Five tracks announced, four there.
    std::vector<TrackBuilder> tracks(4);
    // Each track holds one note that starts at delta 0 and ends 96 ticks later. The tracks are
    // complete in themselves, so only the track count in the header disagrees with the content.
    for (auto& track : tracks) track.noteOn(0, 60, 100).noteOff(96, 60).end();
    // The last argument overrides the announced track count: the header says 5 while four tracks
    // are written.
    const auto cut = desktop.writeInput("Cut.mid", midiFile(tracks, 96, 1, 5));
    desktop.openFile(cut);
    QCOMPARE(desktop.services.messages,
             std::vector<std::string>{"MIDI 文件不完整，只读取了一部分：" + pathToUtf8(cut) +
                                      "（文件头说有 5 个音轨，只读到 4 个）"});
    QCOMPARE(desktop.trackTable().GetItemCount(), 4);
    QCOMPARE(desktop.state.MidiPath, cut);
    // Opening also leaves the keysound state that the conversion had entered, just as a complete
    // file does.
    QCOMPARE(enableStates(desktop), states(true, false, false, false));
    QVERIFY(desktop.main().statusText().isEmpty());  // the last conversion's line is gone
}

// Each row clicks check boxes and lists which of four controls are enabled afterwards. The digits
// in the first column are the number in the box's object name, so "1 2" clicks Check1 and then
// Check2.
void MainWindowTest::settingsDialogEnablingRules_data() {
    QTest::addColumn<QString>("clicks");   // check boxes clicked in order
    QTest::addColumn<QString>("enabled");  // Check1 Check3 Text1 TxtTempo afterwards
    QTest::newRow("on load") << ""
                             << "1 1 0 0";
    // Check1 and Check3 exclude each other. Turning Check1 on disables Check3 and opens Text1, and
    // a second click undoes both.
    QTest::newRow("long notes") << "1"
                                << "1 0 1 0";
    QTest::newRow("long notes off again") << "1 1"
                                          << "1 1 0 0";
    // The reverse direction: Check3 on disables Check1. Text1 stays disabled because it belongs to
    // Check1.
    QTest::newRow("percussion") << "3"
                                << "0 1 0 0";
    QTest::newRow("percussion off again") << "3 3"
                                          << "1 1 0 0";
    // Check2 affects TxtTempo alone, so it can be combined with long notes, as the last row shows.
    QTest::newRow("custom BPM") << "2"
                                << "1 1 0 1";
    QTest::newRow("custom BPM off again") << "2 2"
                                          << "1 1 0 0";
    QTest::newRow("long notes and custom BPM") << "1 2"
                                               << "1 0 1 1";
}

void MainWindowTest::settingsDialogEnablingRules() {
    QFETCH(QString, clicks);
    QFETCH(QString, enabled);
    DesktopFixture desktop;
    // The dialog is opened without a MIDI file, which is enough here because the enabling rules
    // depend on the check boxes only.
    desktop.logic.convert();
    Configfrm& dialog = desktop.windows.configfrm();
    // SkipEmptyParts matters for the "on load" row. Splitting its empty string would otherwise
    // give one empty part, and the lookup would search for a box named just "Check".
    for (const QString& box : clicks.split(' ', Qt::SkipEmptyParts)) {
        // Real mouse clicks are used because a disabled box ignores them, while setChecked() would
        // change it all the same.
        QTest::mouseClick(dialog.findChild<QCheckBox*>("Check" + box), Qt::LeftButton);
    }
    const QString actual = QString("%1 %2 %3 %4")
                               .arg(dialog.findChild<QCheckBox*>("Check1")->isEnabled())
                               .arg(dialog.findChild<QCheckBox*>("Check3")->isEnabled())
                               .arg(dialog.findChild<QLineEdit*>("Text1")->isEnabled())
                               .arg(dialog.findChild<QLineEdit*>("TxtTempo")->isEnabled());
    QCOMPARE(actual, enabled);
}

void MainWindowTest::startWithTheDefaultsWritesTheChartByteForByte() {
    // Two tempos, the second one that two decimals round, and three notes of one measure.
    TrackBuilder tempo;
    tempo.tempo(0, 500000).tempo(960, 504003).end(0);
    TrackBuilder melody;
    melody.name(0, "Melody");
    for (uint8_t pitch : std::initializer_list<uint8_t>{60, 62, 64})
        melody.noteOn(0, pitch, 100).noteOff(480, pitch);
    melody.end(0);
    DesktopFixture desktop;
    desktop.convertMelody(desktop.writeInput("Song.mid", midiFile({tempo, melody}, 480)));
    QVERIFY(desktop.services.messages.empty());

    auto line = [](const std::string& head, const std::vector<std::pair<size_t, std::string>>& objects) {
        std::string chars(384, '0');
        for (const auto& [slot, code] : objects) chars.replace(slot * 2, 2, code);
        return "#000" + head + ":" + chars + "\r\n";
    };
    const std::string expected =
        "#LNTYPE 01\r\n\r\n\r\n#BPM01 120.00\r\n#BPM02 119.05\r\n\r\n\r\n"
        "#WAV01 A60-48-100.OGG\r\n#WAV02 A62-48-100.OGG\r\n#WAV03 A64-48-100.OGG\r\n\r\n\r\n" +
        line("16", {}) + line("11", {{96, "03"}}) + line("12", {}) + line("13", {}) +
        line("14", {{0, "01"}}) + line("15", {}) + line("18", {{48, "02"}}) + "\r\n" +
        line("08", {{0, "01"}}) + "\r\n" + line("08", {{96, "02"}}) + "\r\n\r\n";
    QCOMPARE(readText(desktop.output.path() / "Song.bms"), expected);
}

// Reads the default texts of the dialog, converts without touching them and checks what reached
// the settings, the chart and the status line.
void MainWindowTest::startWithTheDefaults() {
    DesktopFixture desktop;
    // configfrm() hands out the dialog even before any command has shown it, while
    // loadedConfigfrm() gives null as long as it is not loaded. Tests that must not cause loading
    // use the second.
    Configfrm& dialog = desktop.windows.configfrm();
    const std::pair<const char*, const char*> defaults[] = {
        {"Text4", "00"}, {"Text5", "A"}, {"Text1", "24"}, {"TxtTempo", "0"}, {"Text2", "100"}};
    for (const auto& [name, text] : defaults)
        QCOMPARE(dialog.findChild<QLineEdit*>(name)->text(), QString(text));

    desktop.convertMelody(desktop.writeInput("Song.mid", melodySong()));
    // The box shows "24" and the setting holds 23, one less than the text.
    QCOMPARE(desktop.state.settings.LongNoteThreshold, 23);
    QCOMPARE(desktop.state.settings.KeysoundGap, 100);
    QCOMPARE(desktop.state.settings.LongNoteMode, int16_t{0});
    QCOMPARE(desktop.state.settings.PercussionMode, int16_t{0});
    QCOMPARE(desktop.state.settings.CustomBpm, int16_t{0});
    // A successful conversion raises no message box. Its result is told in the status line only.
    QVERIFY(desktop.services.messages.empty());
    const std::string chart = readText(desktop.output.path() / "Song.bms");
    QVERIFY(chart.find("#WAV01 A60-") != std::string::npos);  // first code 00 + 1, prefix A
    // The status line says where the chart is.
    QCOMPARE(desktop.main().statusText().toStdString(),
             "已转换音轨 2：" + std::to_string(desktop.state.KeysoundCount()) + " 个K音；谱面 " +
                 pathToUtf8(desktop.output.path() / "Song.bms") + "；K音MIDI " +
                 pathToUtf8(desktop.output.path() / "K-Midi.mid"));
    QVERIFY(!dialog.isVisible());
    // Start is disabled during a run, as commandsAreRefusedWhileARunIsBusy() checks, and has to be
    // enabled again for the next conversion.
    QVERIFY(dialog.command1()->isEnabled());
}

void MainWindowTest::startSaysHowManyNotesWentToTheBackground() {
    DesktopFixture desktop;
    TrackBuilder tempo;
    tempo.tempo(0, 500000).end(0);
    TrackBuilder chord;  // nine notes at one slot: two find no lane
    for (uint8_t pitch = 60; pitch <= 68; ++pitch) chord.noteOn(0, pitch, 100);
    for (uint8_t pitch = 60; pitch <= 68; ++pitch) chord.noteOff(pitch == 60 ? 240 : 0, pitch);
    desktop.convertMelody(desktop.writeInput("Song.mid", midiFile({tempo, chord.end(0)}, 480)));
    QVERIFY(desktop.services.messages.empty());
    QCOMPARE(
        desktop.main().statusText().toStdString(),
        "已转换音轨 2：9 个K音，2 个音符没有空闲的按键轨道，放在了背景声道01（照常发声，不用按键）；谱面 " +
            pathToUtf8(desktop.output.path() / "Song.bms") + "；K音MIDI " +
            pathToUtf8(desktop.output.path() / "K-Midi.mid"));
    // Too long for the window's width, the line keeps its beginning (what was done) and its end
    // (where the files are); how much of the paths stays depends on how long the temporary
    // folder's name is.
    const QString shown = desktop.main().statusLabel()->text();
    QVERIFY2(shown.size() < desktop.main().statusText().size(), qPrintable(shown));
    QVERIFY2(shown.startsWith("已转换音轨 2：9 个K音") && shown.endsWith("/K-Midi.mid"), qPrintable(shown));
}

void MainWindowTest::settingsSurviveClosingTheDialog() {
    DesktopFixture desktop;
    desktop.logic.convert();
    Configfrm& dialog = desktop.windows.configfrm();
    dialog.findChild<QLineEdit*>("Text5")->setText("鼓");
    QTest::mouseClick(dialog.findChild<QCheckBox*>("Check1"), Qt::LeftButton);
    dialog.close();  // the frame button
    QVERIFY(!dialog.isVisible());
    desktop.logic.convert();
    QCOMPARE(desktop.windows.loadedConfigfrm(), &dialog);
    QVERIFY(dialog.isVisible());
    QCOMPARE(desktop.windows.dialogTexts().prefix, std::string("鼓"));
    QVERIFY(desktop.windows.dialogTexts().isLongNotes);
    QVERIFY(dialog.findChild<QLineEdit*>("Text1")->isEnabled());
}

// The first code must have two characters. A single "0" is refused before anything is written, and
// the dialog stays open so that the entry can be corrected.
void MainWindowTest::startWithAOneCharacterFirstCode() {
    DesktopFixture desktop;
    // The text is set before the file is opened. This works because the dialog is kept and its
    // entries are not reset when the conversion command shows it.
    desktop.windows.configfrm().findChild<QLineEdit*>("Text4")->setText("0");
    desktop.convertMelody(desktop.writeInput("Song.mid", melodySong()));
    QCOMPARE(desktop.services.messages,
             std::vector<std::string>{"输入有误：K列表开始位置须为两个字符，每个为 0-9 或 A-Z（00 到 ZZ）"});
    QVERIFY(desktop.outputFiles().empty());
    QVERIFY(desktop.windows.configfrm().isVisible());
    QVERIFY(desktop.windows.configfrm().command1()->isEnabled());
    // A refused start does not enter the keysound state, and the selected track remains ready for
    // another try.
    QCOMPARE(enableStates(desktop), states(true, true, false, false));
}

namespace {

// The dialog set as a user sets it: texts typed into boxes ("Text2=-5") and boxes ticked ("Check2").
void setDialog(Configfrm& dialog, const QStringList& controls) {
    for (const QString& control : controls) {
        const qsizetype equals = control.indexOf('=');
        if (equals < 0) {
            dialog.findChild<QCheckBox*>(control)->setChecked(true);
        } else {
            dialog.findChild<QLineEdit*>(control.left(equals))->setText(control.mid(equals + 1));
        }
    }
}

std::vector<std::string> cliWords(const QStringList& words) {
    std::vector<std::string> out;
    for (const QString& word : words) out.push_back(word.toStdString());
    return out;
}

}  // namespace

void MainWindowTest::windowAndCommandLineRefuseAlike_data() {
    QTest::addColumn<QStringList>("dialog");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("message");
    const QString firstCode = "输入有误：K列表开始位置须为两个字符，每个为 0-9 或 A-Z（00 到 ZZ）";
    const QString minLength = "输入有误：面条最小长度须为 0 到 2147483647 之间的数";
    const QString bpm = "输入有误：自定义BPM须不小于 3.58 且小于 120000000";
    const QString gap = "输入有误：K音间空隙须为 0 到 9999999 之间的整数";
    const QString budget = "输入有误：K音上限须为 0 到 3843 之间的整数（0：编号能容纳多少就多少）";
    QTest::newRow("first code of one character")
        << QStringList{"Text4=0"} << QStringList{"--first-code", "0"} << firstCode;
    QTest::newRow("prefix with a slash")
        << QStringList{"Text5=a/b"} << QStringList{"--prefix", "a/b"}
        << "输入有误：K音名不能含有 / \\ : * ? \" < > | 或控制字符（它是K音文件名的开头）";
    QTest::newRow("negative minimum length")
        << QStringList{"Check1", "Text1=-1"} << QStringList{"--long-notes", "--min-length", "-1"}
        << minLength;
    QTest::newRow("minimum length not a number")
        << QStringList{"Check1", "Text1=x"} << QStringList{"--long-notes", "--min-length", "x"} << minLength;
    QTest::newRow("bpm nan") << QStringList{"Check2", "TxtTempo=nan"} << QStringList{"--bpm", "nan"} << bpm;
    QTest::newRow("bpm inf") << QStringList{"Check2", "TxtTempo=inf"} << QStringList{"--bpm", "inf"} << bpm;
    QTest::newRow("bpm -inf") << QStringList{"Check2", "TxtTempo=-inf"} << QStringList{"--bpm", "-inf"}
                              << bpm;
    QTest::newRow("bpm zero") << QStringList{"Check2", "TxtTempo=0"} << QStringList{"--bpm", "0"} << bpm;
    QTest::newRow("negative gap") << QStringList{"Text2=-5"} << QStringList{"--gap", "-5"} << gap;
    QTest::newRow("negative budget") << QStringList{"TxtBudget=-1"} << QStringList{"--max-keysounds", "-1"}
                                     << budget;
    QTest::newRow("budget past base 62")
        << QStringList{"TxtBudget=3844"} << QStringList{"--max-keysounds", "3844"} << budget;
    // The dialog's order decides which of two bad texts is named.
    QTest::newRow("gap before first code")
        << QStringList{"Text2=x", "Text4=0"} << QStringList{"--gap", "x", "--first-code", "0"} << gap;
}

// The same bad setting, typed into the dialog or given on the command line, is refused with the
// same words and writes nothing; the command line exits 2 and says how to ask for help.
void MainWindowTest::windowAndCommandLineRefuseAlike() {
    QFETCH(QStringList, dialog);
    QFETCH(QStringList, options);
    QFETCH(QString, message);
    DesktopFixture desktop;
    const auto song = desktop.writeInput("Song.mid", melodySong());
    setDialog(desktop.windows.configfrm(), dialog);
    desktop.convertMelody(song);
    QCOMPARE(desktop.services.messages, std::vector<std::string>{message.toStdString()});
    QVERIFY(desktop.outputFiles().empty());
    QVERIFY(desktop.windows.configfrm().command1()->isEnabled());

    TempDir out("sorivanta-ui-cli");
    std::vector<std::string> arguments = {"convert", song.string(), "2", "--out", out.path().string()};
    for (const std::string& word : cliWords(options)) arguments.push_back(word);
    const CliOutput run = runCliWithArguments(arguments);
    QCOMPARE(run.exitCode, 2);
    QCOMPARE(run.err,
             message.toStdString() +
                 "\n用法：sorivanta-cli convert …；运行 “sorivanta-cli convert --help” 查看全部选项\n");
    QVERIFY(std::filesystem::is_empty(out.path()));
}

void MainWindowTest::windowAndCommandLineAcceptAlike_data() {
    QTest::addColumn<QStringList>("dialog");
    QTest::addColumn<QStringList>("options");
    QTest::newRow("budget 0: as many as the codes hold")
        << QStringList{"TxtBudget=0"} << QStringList{"--max-keysounds", "0"};
    QTest::newRow("minimum length 0: every note long")
        << QStringList{"Check1", "Text1=0"} << QStringList{"--long-notes", "--min-length", "0"};
    QTest::newRow("slowest custom bpm")
        << QStringList{"Check2", "TxtTempo=3.58"} << QStringList{"--bpm", "3.58"};
    QTest::newRow("edited texts") << QStringList{"Text4=0Z", "Text5=K-", "Text2=7"}
                                  << QStringList{"--first-code", "0Z", "--prefix", "K-", "--gap", "7"};
}

// What one accepts the other accepts, and both write the same chart and K-Midi.mid.
void MainWindowTest::windowAndCommandLineAcceptAlike() {
    QFETCH(QStringList, dialog);
    QFETCH(QStringList, options);
    DesktopFixture desktop;
    const auto song = desktop.writeInput("Song.mid", melodySong());
    setDialog(desktop.windows.configfrm(), dialog);
    desktop.convertMelody(song);
    QVERIFY(desktop.services.messages.empty());

    TempDir out("sorivanta-ui-cli");
    std::vector<std::string> arguments = {"convert", song.string(), "2", "--out", out.path().string()};
    for (const std::string& word : cliWords(options)) arguments.push_back(word);
    const CliOutput run = runCliWithArguments(arguments);
    QCOMPARE(run.exitCode, 0);
    for (const char* name : {"Song.bms", "K-Midi.mid"}) {
        const std::string window = readText(desktop.output.path() / name);
        QVERIFY(!window.empty());
        QCOMPARE(readText(out.path() / name), window);
    }
}

void MainWindowTest::startWithNoTrackSelected() {
    DesktopFixture desktop;
    desktop.openFile(desktop.writeInput("Song.mid", melodySong()));
    // The logic is called directly because the menu command is disabled as long as no row is
    // selected.
    desktop.logic.convert();  // no row clicked: no selection mark
    desktop.clickStart();
    QCOMPARE(desktop.services.messages.size(), size_t{1});
    // Only the presence of a text is required, so its wording can change without touching this
    // test.
    QVERIFY(!desktop.services.messages.front().empty());
    QVERIFY(desktop.outputFiles().empty());
    QVERIFY(desktop.windows.configfrm().command1()->isEnabled());
}

// Double-clicking a row opens the track window and fills it with one line for each event of that
// track, in file order.
void MainWindowTest::doubleClickListsTheTrackEvents() {
    DesktopFixture desktop;
    desktop.openFile(desktop.writeInput("Song.mid", melodySong("Tune")));
    DesktopFixture::doubleClickRow(desktop.trackTable(), 1);
    TrackInfo* window = desktop.windows.loadedTrackInfo();
    QVERIFY(window && window->isVisible());
    QCOMPARE(window->windowTitle(), QString("音轨信息"));
    ListView& events = *window->listView1();
    QVERIFY(events.view()->isVisible());
    // Name, program change, eight notes on and off, end of track.
    QCOMPARE(events.GetItemCount(), 1 + 1 + 16 + 1);
    // The count that the list reports and the rows that the Qt model shows come by different ways,
    // so both are compared.
    QCOMPARE(events.view()->model()->rowCount(), events.GetItemCount());
    QCOMPARE(events.GetItemText(1, 1), std::string("Program Change"));
    QCOMPARE(events.GetItemText(1, 2), std::string("Cannel=0 Num=40"));
    // Row 0 is the name, row 1 the program change, row 2 the first note on and row 3 its note off.
    // The first column holds the ticks since the previous event, here the 240 that the note lasts.
    QCOMPARE(events.GetItemText(3, 0), std::string("240"));
    QCOMPARE(events.GetItemText(3, 1), std::string("Note off"));
    const QStringList headers{"Delta-Time", "Event", "Description"};
    const int widths[] = {150, 200, 300};
    for (int column = 0; column < 3; ++column) {
        QCOMPARE(events.model()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString(),
                 headers[column]);
        QCOMPARE(events.view()->horizontalHeader()->sectionSize(column), widths[column]);
    }
}

void MainWindowTest::doubleClickWithoutSelectionDoesNothing() {
    DesktopFixture desktop;
    desktop.openFile(desktop.writeInput("Song.mid", melodySong()));
    ListView& table = desktop.trackTable();
    // Five pixels above the lower edge of the viewport lies empty space below the two rows, so the
    // double click hits no item.
    DesktopFixture::doubleClickAt(table, QPoint(20, table.view()->viewport()->height() - 5));
    // Not even a hidden window may exist: the logic has to stop before it loads one.
    QVERIFY(!desktop.windows.loadedTrackInfo());
}

// The listing checks the dialog's first code as a conversion does, and cares for nothing else in it.
void MainWindowTest::doubleClickListsWithTheDialogsFirstCode() {
    DesktopFixture desktop;
    desktop.openFile(desktop.writeInput("Song.mid", melodySong()));
    Configfrm& dialog = desktop.windows.configfrm();
    dialog.findChild<QLineEdit*>("Text4")->setText("0");
    DesktopFixture::doubleClickRow(desktop.trackTable(), 1);
    QCOMPARE(desktop.services.messages,
             std::vector<std::string>{"输入有误：K列表开始位置须为两个字符，每个为 0-9 或 A-Z（00 到 ZZ）"});
    QCOMPARE(desktop.windows.loadedTrackInfo()->listView1()->GetItemCount(), 0);

    desktop.services.messages.clear();
    dialog.findChild<QLineEdit*>("Text4")->setText("0Z");
    dialog.findChild<QLineEdit*>("Text2")->setText("not a gap");
    DesktopFixture::doubleClickRow(desktop.trackTable(), 1);
    QVERIFY(desktop.services.messages.empty());
    QCOMPARE(desktop.windows.loadedTrackInfo()->listView1()->GetItemCount(), 1 + 1 + 16 + 1);
}

// Unlike the settings dialog, the track window is destroyed when it is closed, so the next double
// click has to build a complete new one.
void MainWindowTest::closedTrackWindowLoadsAgain() {
    DesktopFixture desktop;
    desktop.openFile(desktop.writeInput("Song.mid", melodySong()));
    DesktopFixture::doubleClickRow(desktop.trackTable(), 1);
    // A QPointer turns null when its object is destroyed. A plain pointer would dangle and could
    // not be tested after the close.
    QPointer<TrackInfo> first = desktop.windows.loadedTrackInfo();
    QVERIFY(first);
    first->close();
    // Deletion is only posted by the close. With no event loop running in the test, the deferred
    // deletes have to be sent explicitly, since processEvents() does not deliver them here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!first);
    DesktopFixture::doubleClickRow(desktop.trackTable(), 0);
    TrackInfo* second = desktop.windows.loadedTrackInfo();
    QVERIFY(second && second->isVisible());
    // The columns belong to the window object, so the new window must set them up again before it
    // is filled.
    QCOMPARE(second->listView1()->model()->columnCount(), 3);
    QCOMPARE(second->listView1()->GetItemText(0, 1), std::string("FF"));
}

// Looks at the program from inside a running conversion: the commands must be disabled, and calls
// that go past the disabled widgets must be turned down by the logic as well.
void MainWindowTest::commandsAreRefusedWhileARunIsBusy() {
    DesktopFixture desktop;
    const auto song = desktop.writeInput("Song.mid", melodySong());
    desktop.openFile(song);
    DesktopFixture::clickRow(desktop.trackTable(), 1);
    desktop.main().toBmsAction()->trigger();

    // Runs at the conversion's first pump of window events.
    QStringList during;
    // The queued call waits until window events are handled, which happens inside the conversion
    // started by clickStart(). It is posted after the dialog has been opened, so that opening it
    // cannot use the call up too early.
    QMetaObject::invokeMethod(
        &desktop.main(),
        [&desktop, &during] {
            MIANFORM& main = desktop.main();
            // The states are only recorded here and compared after the run, because a failing
            // QCOMPARE would leave just this lambda and not the test.
            during << QString("busy=%1").arg(desktop.logic.isBusy())
                   << QString("Open=%1").arg(main.openAction()->isEnabled())
                   << QString("SetOutFolder=%1").arg(main.setOutFolderAction()->isEnabled())
                   << QString("ToBMS=%1").arg(main.toBmsAction()->isEnabled())
                   << QString("WavCut=%1").arg(main.wavCutAction()->isEnabled())
                   << QString("Command1=%1").arg(main.command1()->isEnabled())
                   << QString("Start=%1").arg(desktop.windows.configfrm().command1()->isEnabled());
            desktop.logic.rowDoubleClicked(1);  // refused: no listing while converting
            desktop.logic.open();               // refused: no dialog
        },
        Qt::QueuedConnection);
    // Opening the song has already asked one question, so the later check compares with this count
    // and not with zero.
    const auto questionsBefore = desktop.services.fileQuestions.size();
    desktop.clickStart();
    // This also proves that the lambda ran at all: if the conversion handled no window events, the
    // list would be empty.
    QCOMPARE(during, QStringList({"busy=1", "Open=0", "SetOutFolder=0", "ToBMS=0", "WavCut=0", "Command1=0",
                                  "Start=0"}));
    QVERIFY(!desktop.windows.loadedTrackInfo());
    QCOMPARE(desktop.services.fileQuestions.size(), questionsBefore);
    // Afterwards the table's keysound state, and Open and Change output folder again.
    QVERIFY(!desktop.logic.isBusy());
    QCOMPARE(enableStates(desktop), states(false, false, true, true));
    QVERIFY(desktop.main().openAction()->isEnabled());
    QVERIFY(desktop.main().setOutFolderAction()->isEnabled());
}

// The four runs that handle window events on their way, each of which can therefore meet a close
// request halfway through.
void MainWindowTest::closingDuringARunStopsItSafely_data() {
    QTest::addColumn<QString>("run");
    QTest::newRow("conversion") << "conversion";
    QTest::newRow("cut") << "cut";
    QTest::newRow("listing") << "listing";
    QTest::newRow("load") << "load";
}

void MainWindowTest::closingDuringARunStopsItSafely() {
    QFETCH(QString, run);
    DesktopFixture desktop;
    const auto song = desktop.writeInput("Song.mid", melodySong());
    if (run != "load") desktop.openFile(song);
    if (run == "cut") desktop.convertMelody(song);
    const auto filesBefore = desktop.outputFiles();
    if (run == "conversion") {
        DesktopFixture::clickRow(desktop.trackTable(), 1);
        desktop.main().toBmsAction()->trigger();
    }
    QPointer<Configfrm> dialog = desktop.windows.loadedConfigfrm();

    // The user closes the main window; the run sees it at its first pump of window events.
    QCoreApplication::postEvent(&desktop.main(), new QCloseEvent);
    if (run == "conversion") {
        desktop.clickStart();
    } else if (run == "cut") {
        desktop.services.queueOpenFile(desktop.writeInput("render.wav", silentWav(60)));
        desktop.main().wavCutAction()->trigger();
    } else if (run == "listing") {
        DesktopFixture::doubleClickRow(desktop.trackTable(), 1);
    } else {
        desktop.openFile(song);
    }
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    QVERIFY(desktop.logic.isStopRequested());
    QCOMPARE(desktop.services.questions, std::vector<std::string>{kStopRunQuestion});
    QVERIFY(!desktop.logic.isBusy());
    QVERIFY(!desktop.main().isVisible());
    QVERIFY(!dialog);
    QVERIFY(!desktop.windows.loadedTrackInfo());
    // Nothing new but whole keysound files: no chart, no K-Midi.mid, no temporary file.
    for (const auto& name : desktop.outputFiles()) {
        if (std::find(filesBefore.begin(), filesBefore.end(), name) != filesBefore.end()) continue;
        QVERIFY2(run == "cut" && name.ends_with(".wav"), name.c_str());
        QVERIFY2(isWholeWav(desktop.output.path() / name), name.c_str());
    }
}

void MainWindowTest::closingDuringARunAndSayingNoLetsItFinish() {
    DesktopFixture desktop;
    desktop.convertMelody(desktop.writeInput("Song.mid", melodySong()));
    desktop.services.queueAnswer(false);
    QCoreApplication::postEvent(&desktop.main(), new QCloseEvent);
    desktop.services.queueOpenFile(desktop.writeInput("render.wav", silentWav(60)));
    desktop.main().wavCutAction()->trigger();
    QCoreApplication::processEvents();

    QCOMPARE(desktop.services.questions, std::vector<std::string>{kStopRunQuestion});
    QVERIFY(!desktop.logic.isStopRequested());
    QVERIFY(desktop.main().isVisible());
    QCOMPARE(desktop.services.messages.size(), size_t{1});
    QVERIFY(desktop.services.messages.back().starts_with("已切割"));
    int cutFiles = 0;
    for (const auto& name : desktop.outputFiles()) cutFiles += name.ends_with(".wav") ? 1 : 0;
    QCOMPARE(cutFiles, desktop.state.KeysoundCount());
    // Idle again, the window closes without a question.
    QVERIFY(desktop.main().close());
    QCOMPARE(desktop.services.questions.size(), size_t{1});
}

// Cancelling from the progress window stops the cut but not the program. The keysounds cut so far
// are kept, and a later cut must work normally.
void MainWindowTest::progressWindowCancelStopsTheCut() {
    DesktopFixture desktop;
    desktop.convertMelody(desktop.writeInput("Song.mid", melodySong()));
    const int keysounds = desktop.state.KeysoundCount();
    const auto filesBefore = desktop.outputFiles();
    const auto wav = desktop.writeInput("render.wav", silentWav(60));

    // At the cut's first pump of window events the frame's close button is tried, then 取消.
    QString during;
    QMetaObject::invokeMethod(
        &desktop.main(),
        [&] {
            Progressfrm& progress = desktop.windows.progressfrm();
            // close() returns false when the window ignores the close event, so "closed=0
            // visible=1" means that the frame button has no effect and the cancel button is the
            // way out.
            const bool isClosed = progress.close();
            during = QString("closed=%1 visible=%2").arg(isClosed).arg(progress.isVisible());
            QCOMPARE(progress.command1()->text(), QString("取消"));
            QTest::mouseClick(progress.command1(), Qt::LeftButton);
        },
        Qt::QueuedConnection);
    desktop.services.queueOpenFile(wav);
    desktop.main().wavCutAction()->trigger();
    QCoreApplication::processEvents();

    QCOMPARE(during, QString("closed=0 visible=1"));
    // In contrast to closing the main window during a run, cancelling leaves the main window open
    // and the logic ready for new commands.
    QVERIFY(!desktop.logic.isBusy());
    QVERIFY(desktop.main().isVisible());
    QVERIFY(!desktop.windows.progressfrm().isVisible());
    QVERIFY(desktop.services.messages.empty());
    int cutFiles = 0;
    for (const auto& name : desktop.outputFiles()) {
        if (std::find(filesBefore.begin(), filesBefore.end(), name) != filesBefore.end()) continue;
        QVERIFY2(name.ends_with(".wav") && isWholeWav(desktop.output.path() / name), name.c_str());
        ++cutFiles;
    }
    // Strictly fewer: the cancel came at the first handling of events, so if all files existed it
    // would have been ignored. None at all is also accepted.
    QVERIFY(cutFiles < keysounds);
    // The status line says what the cancelled cut kept.
    QCOMPARE(desktop.main().statusText(), QString("已取消切割：已切割 %1 个K音文件。").arg(cutFiles));
    QCOMPARE(enableStates(desktop), states(false, false, true, true));

    // The next cut runs to the end.
    desktop.services.queueOpenFile(wav);
    // An earlier cancel must not linger, or this cut would stop at once as well.
    desktop.main().wavCutAction()->trigger();
    // The difference is the full count and no more, so files kept from the cancelled cut are
    // written again under the same names. With 8 keysounds and 3 kept, the folder gains 8 files in
    // total and not 11.
    QCOMPARE(int(desktop.outputFiles().size() - filesBefore.size()), keysounds);
    // A complete cut ends with a message box as well as the status line. The cancelled one showed
    // no message, as checked above.
    QVERIFY(QString::fromStdString(desktop.services.messages.back()).startsWith("已切割"));
    QCOMPARE(desktop.main().statusText(), QString("已切割 %1 个K音文件。").arg(keysounds));
}

// Opening a file is a second way out of the keysound state besides "<-". It even works with the
// same song, which is loaded again with its two tracks and no selection.
void MainWindowTest::openingAFileLeavesTheKeysoundState() {
    DesktopFixture desktop;
    const auto song = desktop.writeInput("Song.mid", melodySong());
    desktop.convertMelody(song);
    QCOMPARE(enableStates(desktop), states(false, false, true, true));
    desktop.openFile(song);
    QCOMPARE(enableStates(desktop), states(true, false, false, false));
    QCOMPARE(desktop.state.MidiPath, song);
    QCOMPARE(desktop.trackTable().GetItemCount(), 2);
}

void MainWindowTest::closingUnloadsTheOtherWindows() {
    DesktopFixture desktop;
    desktop.openFile(desktop.writeInput("Song.mid", melodySong()));
    DesktopFixture::doubleClickRow(desktop.trackTable(), 1);
    // None of these windows is modal: each command returns at once, so all three can be visible
    // together with the main window.
    desktop.main().aboutAction()->trigger();
    desktop.main().toBmsAction()->trigger();
    QPointer<QWidget> windows[] = {desktop.windows.loadedTrackInfo(), desktop.windows.loadedAbout(),
                                   desktop.windows.loadedConfigfrm()};
    for (const auto& window : windows) QVERIFY(window && window->isVisible());
    QVERIFY(desktop.main().close());
    // The close only posts the deletion of the windows. They are gone once these events have been
    // sent, and the QPointers show it by turning null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const auto& window : windows) QVERIFY(!window);
}

void MainWindowTest::outputFolderCommands() {
    DesktopFixture desktop;
    QTest::mouseClick(desktop.main().command2(), Qt::LeftButton);
    QCOMPARE(desktop.services.openedFolders, std::vector<std::filesystem::path>{desktop.output.path()});
    QVERIFY(desktop.services.messages.empty());
    // Without a file manager the user is told so, with the folder to look in.
    desktop.services.hasFileManager = false;
    QTest::mouseClick(desktop.main().command2(), Qt::LeftButton);
    QCOMPARE(desktop.services.messages,
             std::vector<std::string>{noFileManagerMessage(pathToUtf8(desktop.output.path()))});

    desktop.main().setOutFolderAction()->trigger();  // cancelled: the folder stays
    QCOMPARE(desktop.state.OutputFolder, desktop.output.path());
    QCOMPARE(desktop.services.folderTitles.back(), std::string("请选择输出目录"));
    desktop.services.queueFolder(desktop.input.path());
    desktop.main().setOutFolderAction()->trigger();
    QCOMPARE(desktop.state.OutputFolder, desktop.input.path());
}

void MainWindowTest::aboutBoxShowsAndHides() {
    DesktopFixture desktop;
    QCoreApplication::setApplicationVersion("1.1 (0123abc)");
    desktop.main().aboutAction()->trigger();
    About* about = desktop.windows.loadedAbout();
    QVERIFY(about && about->isVisible());
    QCOMPARE(about->windowTitle(), QString("关于"));
    QVERIFY(!about->findChild<QLabel*>("Image1")->pixmap().isNull());
    // The version the entry point set, whole inside the box and clear of the contact line.
    QCOMPARE(about->versionLabel()->text(), QString("版本 1.1 (0123abc)"));
    QVERIFY(about->rect().contains(about->versionLabel()->geometry()));
    QVERIFY(!about->versionLabel()->geometry().intersects(about->label1()->geometry()));
    QVERIFY(about->versionLabel()->sizeHint().width() <= about->versionLabel()->width());
    QTest::mouseClick(about->command1(), Qt::LeftButton);
    QVERIFY(!about->isVisible());
    QCOMPARE(desktop.windows.loadedAbout(), about);  // hidden, still loaded
}

void MainWindowTest::chineseFileNameGivesAChineseChartName() {
    DesktopFixture desktop;
    // The name has a blank and Chinese characters. Only the extension may change between the MIDI
    // file and the chart, both in the state's UTF-8 string and on disk.
    desktop.convertMelody(desktop.writeInput("旋律 歌曲.mid", melodySong("主旋律")));
    QCOMPARE(desktop.state.BmsName, std::string("旋律 歌曲.bms"));
    QVERIFY(hasFile(desktop, "旋律 歌曲.bms"));
}

// QTEST_MAIN supplies main() with an application object, which widgets need. The class is declared
// in a .cpp file, so the moc output has to be included after it.
QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
