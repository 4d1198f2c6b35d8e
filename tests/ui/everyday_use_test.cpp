// What a desktop user does without thinking: the keyboard paths through the menus and the
// settings dialog, files dropped and reopened, settings remembered from one run to the next, on
// the real windows with scripted dialogs.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>

#include "DesktopFixture.h"
#include "midi/FileIo.h"
#include "support/FileFingerprint.h"
#include "ui/qt/About.h"
#include "ui/qt/Configfrm.h"
#include "ui/qt/DesktopStyle.h"
#include "ui/qt/PorogrsessBar.h"

using namespace sorivanta;
using namespace sorivanta::test;

namespace {

// A widget takes menu keys and keyboard focus as a user's window does when it is the active one,
// so the helper shows and raises it and then waits until the window system reports it active.
void activate(QWidget& window) {
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
}

// Gives the object name, not the caption, of the popup on top, or an empty string when no popup is
// open. Tests use the empty result to prove that the menus have closed.
QString openMenuName() {
    QWidget* popup = QApplication::activePopupWidget();
    return popup ? popup->objectName() : QString();
}

// Closing one popup can leave another one beneath it, so the active popup is asked for again after
// each close until there is none.
void closeMenus() {
    while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
}

// "Alt+F" or "F10" as QTest presses it.
void press(QWidget* target, const QString& keys) {
    // The text must hold one combination, because the first element of the sequence is the one
    // pressed. "Alt+F" becomes Key_F with the Alt modifier, and a bare "A" becomes Key_A with
    // none.
    const QKeySequence sequence(keys);
    const QKeyCombination combination = sequence[0];
    QTest::keyClick(target, combination.key(), combination.keyboardModifiers());
}

}  // namespace

class EverydayUseTest : public QObject {
    Q_OBJECT

  private slots:
    void menuKeysOpenTheirMenus_data();
    void menuKeysOpenTheirMenus();
    void lettersChooseMenuItems_data();
    void lettersChooseMenuItems();
    void settingsDialogKeys();
    void chartListsReachTheConversion();
    void settingsAreRememberedBetweenRuns();
    void longNotesAndTheWindowSizeAreRemembered();
    void recentFilesReopen();
    void droppedMidiFileOpens_data();
    void droppedMidiFileOpens();
    void windowShowsTheFolderAndTheFile();
    void secondSongGoesToAFolderOfItsOwn();
    void longTrackNameEndsInAnEllipsis();
    void settingsBarIsEmptyBeforeAConversion();
    void keysoundRowNamesTheConvertedInstrument_data();
    void keysoundRowNamesTheConvertedInstrument();
    void missingChineseFontIsReported();
};

// The menu column holds object names, so an entry must match the name set on the menu in the
// window and not the caption a user reads.
void EverydayUseTest::menuKeysOpenTheirMenus_data() {
    QTest::addColumn<QString>("keys");  // pressed in order; a menu may be open before the last
    QTest::addColumn<QString>("menu");
    QTest::newRow("Alt+F") << "Alt+F"
                           << "File";
    QTest::newRow("Alt+T") << "Alt+T"
                           << "Tool";
    QTest::newRow("Alt+S") << "Alt+S"
                           << "Sething";
    QTest::newRow("Alt+O") << "Alt+O"
                           << "Others";
    QTest::newRow("F10 reaches the menu bar") << "F10"
                                              << "File";
    // Two presses in one row: the first opens File, and the second arrives while File is still
    // open and must replace it with Others.
    QTest::newRow("from one open menu to another") << "Alt+F Alt+O"
                                                   << "Others";
    QTest::newRow("arrow to the next menu") << "F10 Right"
                                            << "Tool";
}

// Plays the row's keys one after another and then compares the one menu left on top.
void EverydayUseTest::menuKeysOpenTheirMenus() {
    QFETCH(QString, keys);
    QFETCH(QString, menu);
    DesktopFixture desktop;
    activate(desktop.main());
    // "Alt+F Alt+O" splits at the space into two presses, and "F10 Right" likewise; a row without
    // a space is a single press.
    for (const QString& key : keys.split(' ')) {
        // Looked up before each press, because an earlier key may have opened a menu, and an open
        // popup is what receives the keyboard. Without one, the key goes to the main window.
        QWidget* target = QApplication::activePopupWidget();
        press(target ? target : &desktop.main(), key);
    }
    QCOMPARE(openMenuName(), menu);
    closeMenus();
}

// Each row opens one menu and presses one letter in it. The names in the last column are the
// object names of the actions, compared with the actions that really fired.
void EverydayUseTest::lettersChooseMenuItems_data() {
    QTest::addColumn<QString>("menuKey");
    QTest::addColumn<QString>("letter");
    QTest::addColumn<QString>("action");  // the item that must run; empty: none
    // clang-format off
    QTest::newRow("About")                          << "Alt+O" << "A" << "mAbout";
    QTest::newRow("Open")                           << "Alt+F" << "O" << "Open";
    QTest::newRow("change output folder")           << "Alt+S" << "D" << "SetOutFolder";
    QTest::newRow("SoundFont")                      << "Alt+S" << "F" << "SoundFont";
    QTest::newRow("player headers")                 << "Alt+S" << "H" << "PlayerHeaders";
    QTest::newRow("keep WAV")                       << "Alt+S" << "W" << "KeepWav";
    // In a fresh window with no file open the letter reaches a menu item that cannot run, so the
    // expected result is the same as for a letter without an item.
    QTest::newRow("a disabled item stays unchosen") << "Alt+T" << "K" << "";
    QTest::newRow("a letter no item has")           << "Alt+O" << "Q" << "";
    // clang-format on
}

// Watches all the actions of the main window at once, so a letter that runs the wrong item, or a
// second one beside the right one, fails as surely as a letter that runs nothing.
void EverydayUseTest::lettersChooseMenuItems() {
    QFETCH(QString, menuKey);
    QFETCH(QString, letter);
    QFETCH(QString, action);
    DesktopFixture desktop;
    activate(desktop.main());
    // The search is recursive, so it also finds the actions that belong to the menus. The list is
    // taken once, because the spies below are matched to it by position.
    QList<QAction*> items = desktop.main().findChildren<QAction*>();
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    // A QSignalSpy cannot be copied, so the vector holds it by pointer. The spies have to exist
    // before the first key is pressed, or a signal would go uncounted.
    for (QAction* item : items) spies.push_back(std::make_unique<QSignalSpy>(item, &QAction::triggered));

    press(&desktop.main(), menuKey);
    QVERIFY(QApplication::activePopupWidget());
    press(QApplication::activePopupWidget(), letter);
    // Delivers what the key press has posted before the spies are read.
    QCoreApplication::processEvents();
    QStringList chosen;
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (spies[static_cast<size_t>(i)]->count() > 0) chosen << items[i]->objectName();
    }
    // Compares the whole list: one name for a row that names an action, an empty list for the rows
    // that expect none.
    QCOMPARE(chosen, action.isEmpty() ? QStringList() : QStringList{action});
    if (action == "mAbout") QVERIFY(desktop.windows.loadedAbout()->isVisible());
    if (!action.isEmpty()) QCOMPARE(openMenuName(), QString());  // the menus closed
    // The rows that choose nothing may leave their menu open, and an open popup would take the
    // keys meant for what follows.
    closeMenus();
}

// The dialog's lists for players' charts: a layout other than the seven lanes follows the
// melody, and the number of charts writes the easier ones beside the full one.
void EverydayUseTest::chartListsReachTheConversion() {
    DesktopFixture desktop;
    const auto song = desktop.writeInput("Song.mid", melodySong());
    desktop.openFile(song);
    // Row 1 is the melody; the track before it in the table carries no notes to play. A selected
    // row is what the conversion item works on.
    DesktopFixture::clickRow(desktop.trackTable(), 1);
    desktop.main().toBmsAction()->trigger();
    Configfrm& dialog = desktop.windows.configfrm();
    QComboBox* layout = dialog.comboBox(SettingsChoice::Combo1);
    QCOMPARE(layout->currentText(), QString("原样七列"));
    QCOMPARE(dialog.comboBox(SettingsChoice::Combo2)->currentText(), QString("音高取余"));
    // One press of Down moves the list from its first entry to its second, through the same path
    // as a user's key and not through setCurrentIndex.
    QTest::keyClick(layout, Qt::Key_Down);  // 7键, as the keyboard chooses it
    QCOMPARE(layout->currentText(), QString("7键"));
    // Nothing here touched Combo2: its change from 音高取余 to 跟随旋律 follows from the new layout in
    // Combo1.
    QCOMPARE(dialog.comboBox(SettingsChoice::Combo2)->currentText(), QString("跟随旋律"));
    // Index 2 is the entry "3", so three charts are expected: the two easier files checked below
    // and Song.bms, which carries the subtitle ANOTHER.
    dialog.comboBox(SettingsChoice::Combo3)->setCurrentIndex(2);
    desktop.clickStart();
    const auto files = desktop.outputFiles();
    QVERIFY(std::find(files.begin(), files.end(), "Song [NORMAL].bms") != files.end());
    QVERIFY(std::find(files.begin(), files.end(), "Song [HYPER].bms") != files.end());
    const std::string chart = readText(desktop.output.path() / "Song.bms");
    QVERIFY(chart.find("#SUBTITLE ANOTHER\r\n") != std::string::npos);
    // In BMS channel numbering 19 is the seventh key and 16 is the scratch lane. With 7键 the chart
    // therefore has notes in 19 and none in 16.
    QVERIFY(chart.find("19:") != std::string::npos);
    QVERIFY(chart.find("16:") == std::string::npos);
}

// The spy's count runs on through the whole test, so each check is a running total: 1 after
// Return, 2 after the keypad, 4 after the two other widgets, and still 4 while the button is
// disabled.
void EverydayUseTest::settingsDialogKeys() {
    DesktopFixture desktop;
    // Asks the logic for the conversion directly, which brings up the dialog without choosing a
    // track first; this test is about the dialog's keys and not about a result.
    desktop.logic.convert();
    Configfrm& dialog = desktop.windows.configfrm();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QSignalSpy starts(&dialog, &Configfrm::startClicked);
    QLineEdit* prefix = dialog.findChild<QLineEdit*>("Text5");
    prefix->setFocus();

    QTest::keyClick(prefix, Qt::Key_Return);
    QCOMPARE(starts.count(), 1);
    // The keypad's Enter is a key code of its own, distinct from Return, and it arrives with the
    // keypad modifier, so it needs a check of its own.
    QTest::keyClick(prefix, Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(starts.count(), 2);
    // From a check box and from the button itself too, once each.
    for (QWidget* focus : {static_cast<QWidget*>(dialog.findChild<QCheckBox*>("Check2")),
                           static_cast<QWidget*>(dialog.command1())}) {
        // The button is the delicate case: it has the focus and is also what Return starts
        // elsewhere in the dialog, so one press must not count twice.
        focus->setFocus();
        QTest::keyClick(focus, Qt::Key_Return);
    }
    QCOMPARE(starts.count(), 4);
    dialog.command1()->setEnabled(false);  // as during a conversion
    // Return must respect the disabled button; otherwise a key could start a second conversion
    // while one is running.
    QTest::keyClick(prefix, Qt::Key_Return);
    QCOMPARE(starts.count(), 4);
    dialog.command1()->setEnabled(true);

    // Makes sure the dialog is on screen, so that the check after Escape sees a real change from
    // visible to hidden.
    dialog.show();
    QTest::keyClick(prefix, Qt::Key_Escape);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(desktop.windows.loadedConfigfrm(), &dialog);  // hidden, its settings kept
}

void EverydayUseTest::longNotesAndTheWindowSizeAreRemembered() {
    TempDir config("sorivanta-ui-remembered");
    const auto settingsFile = config.path() / "Sorivanta.ini";
    {
        DesktopFixture first(settingsFile);
        first.main().resize(760, 520);
        first.openFile(first.writeInput("Song.mid", melodySong()));
        DesktopFixture::clickRow(first.trackTable(), 1);
        first.main().toBmsAction()->trigger();
        first.windows.configfrm().checkBox(SettingsCheck::Check1)->click();
        first.clickStart();
        QVERIFY(first.main().chartPreviewDock()->isVisible());  // the window grew by the preview
        QVERIFY(first.main().close());
    }
    DesktopFixture second(settingsFile);
    // The size the user gave it, without the preview's part.
    QCOMPARE(second.main().size(), QSize(760, 520));
    Configfrm& dialog = second.windows.configfrm();
    QVERIFY(dialog.checkBox(SettingsCheck::Check1)->isChecked());
    QVERIFY(dialog.textBox(SettingsText::Text1)->isEnabled());
    QVERIFY(!dialog.checkBox(SettingsCheck::Check3)->isEnabled());
}

void EverydayUseTest::settingsAreRememberedBetweenRuns() {
    TempDir config("sorivanta-ui-remembered");
    TempDir chosenFolder("sorivanta-ui-chosen");
    const auto settingsFile = config.path() / "Sorivanta.ini";
    std::filesystem::path song;
    std::filesystem::path soundFont;
    {
        DesktopFixture first(settingsFile);
        // Nothing remembered yet: the question opens nowhere in particular, as it always did.
        QCOMPARE(first.services.folderStarts, std::vector<std::filesystem::path>{{}});
        QCOMPARE(first.services.fileQuestions.size(), size_t{0});
        first.main().openAction()->trigger();  // cancelled
        QCOMPARE(first.services.fileQuestions.back().initialFolder, std::filesystem::path());

        first.services.queueFolder(chosenFolder.path());
        first.main().setOutFolderAction()->trigger();
        QCOMPARE(first.services.folderStarts.back(), first.output.path());  // opens at the current one
        song = chosenFolder.path() / "歌曲.mid";
        writeFile(song, melodySong());
        first.openFile(song);
        soundFont = chosenFolder.path() / "Piano.sf2";
        writeFile(soundFont, Bytes{'R', 'I', 'F', 'F'});
        first.services.queueOpenFile(soundFont);
        first.main().soundFontAction()->trigger();
        first.main().playerHeadersAction()->trigger();
        // The dialog's lists for players' charts, its budget and its base, from a conversion.
        DesktopFixture::clickRow(first.trackTable(), 1);
        first.main().toBmsAction()->trigger();
        Configfrm& dialog = first.windows.configfrm();
        dialog.comboBox(SettingsChoice::Combo1)->setCurrentIndex(1);
        dialog.comboBox(SettingsChoice::Combo3)->setCurrentIndex(2);
        dialog.findChild<QLineEdit*>("TxtBudget")->setText("500");
        dialog.findChild<QCheckBox*>("Check4")->setChecked(true);
        first.clickStart();
    }
    DesktopFixture second(settingsFile);
    QCOMPARE(second.services.folderStarts, std::vector<std::filesystem::path>{chosenFolder.path()});
    QCOMPARE(second.logic.keysoundSettings().soundFontPath, soundFont);
    QVERIFY(second.logic.keysoundSettings().hasPlayerHeaders);
    QVERIFY(second.main().playerHeadersAction()->isChecked());
    QCOMPARE(second.main().recentFileActions().size(), 1);
    QCOMPARE(second.main().recentFileActions().front()->text(), QString("1 歌曲.mid"));
    second.main().openAction()->trigger();
    QCOMPARE(second.services.fileQuestions.back().initialFolder, chosenFolder.path());
    Configfrm& dialog = second.windows.configfrm();
    QCOMPARE(dialog.comboBox(SettingsChoice::Combo1)->currentText(), QString("7键"));
    QCOMPARE(dialog.comboBox(SettingsChoice::Combo2)->currentIndex(), 0);
    QCOMPARE(dialog.comboBox(SettingsChoice::Combo3)->currentText(), QString("3"));
    QCOMPARE(dialog.findChild<QLineEdit*>("TxtBudget")->text(), QString("500"));
    QVERIFY(dialog.findChild<QCheckBox*>("Check4")->isChecked());
    // The dialog's own texts start at their defaults, as every run.
    QCOMPARE(dialog.findChild<QLineEdit*>("Text2")->text(), QString::fromStdString(DialogTexts{}.gap));

    // A remembered folder that has gone is not offered.
    const auto gone = chosenFolder.path() / "gone";
    std::filesystem::create_directory(gone);
    second.services.queueFolder(gone);
    second.main().setOutFolderAction()->trigger();
    std::filesystem::remove(gone);
    DesktopFixture third(settingsFile);
    QCOMPARE(third.services.folderStarts, std::vector<std::filesystem::path>{{}});
}

// Follows the order of the recent list through four openings, a reopening from the list and a file
// that has vanished.
void EverydayUseTest::recentFilesReopen() {
    DesktopFixture desktop;
    const auto first = desktop.writeInput("First.mid", melodySong("One"));
    const auto second = desktop.writeInput("Second.mid", melodySong("Two"));
    desktop.openFile(first);
    desktop.openFile(second);
    desktop.openFile(first);  // already listed: moves to the top
    // After the four openings the list has gone from First, to Second and First, to First and
    // Second, and back to Second and First, with no file in it twice.
    desktop.openFile(second);
    // The captions are collected anew at each call, because the actions change whenever a file is
    // opened or removed.
    auto captions = [&desktop] {
        QStringList texts;
        for (QAction* action : desktop.main().recentFileActions()) texts << action->text();
        return texts;
    };
    QCOMPARE(captions(), QStringList({"1 Second.mid", "2 First.mid"}));
    // The caption shows only the file name, so the tooltip is where the full path can be told.
    QCOMPARE(desktop.main().recentFileActions().back()->toolTip(), qtPath(first));

    // The last entry is First.mid, so reopening it must also bring it to the top again.
    desktop.main().recentFileActions().back()->trigger();
    QCoreApplication::processEvents();
    QCOMPARE(desktop.state.MidiPath, first);
    // Column 2 holds the track name. "One" was written into First.mid alone, so the table really
    // shows the reopened file.
    QCOMPARE(desktop.trackTable().GetItemText(1, 2), std::string("One"));
    QCOMPARE(captions(), QStringList({"1 First.mid", "2 Second.mid"}));

    // A file that has gone says why and leaves the list; the open file stays.
    std::filesystem::remove(second);
    desktop.main().recentFileActions().back()->trigger();
    QCoreApplication::processEvents();
    // The whole message list is compared, so the earlier openings must have reported nothing.
    QCOMPARE(desktop.services.messages,
             std::vector<std::string>{"找不到文件 " + pathToUtf8(second) + "，已从最近打开的文件中移除。"});
    QCOMPARE(desktop.state.MidiPath, first);
    QCOMPARE(captions(), QStringList({"1 First.mid"}));
}

void EverydayUseTest::droppedMidiFileOpens_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("isOpened");
    QTest::newRow("a .mid file") << "Song.mid" << true;
    QTest::newRow("upper-case .MIDI") << "旧歌.MIDI" << true;
    QTest::newRow("not a MIDI file") << "Notes.txt" << false;
}

// The same MIDI bytes are written under every name, so whether the drop is taken depends on the
// file's extension and not on its content.
void EverydayUseTest::droppedMidiFileOpens() {
    QFETCH(QString, name);
    QFETCH(bool, isOpened);
    DesktopFixture desktop;
    const auto path = desktop.writeInput(name.toStdString(), melodySong());
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(qtPath(path))});
    const QPoint centre = desktop.main().rect().center();
    QDragEnterEvent enter(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // Both events are delivered synchronously, and the MIME data on the stack outlives them.
    QCoreApplication::sendEvent(&desktop.main(), &enter);
    QCOMPARE(enter.isAccepted(), isOpened);
    // The drop is sent even when the drag was refused, so the drop itself must turn away Notes.txt
    // too.
    QDropEvent drop(QPointF(centre), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&desktop.main(), &drop);
    QCoreApplication::processEvents();
    QCOMPARE(desktop.state.MidiPath, isOpened ? path : std::filesystem::path());
    // The two rows are the two tracks of the song; a refused file leaves the table empty.
    QCOMPARE(desktop.trackTable().GetItemCount(), isOpened ? 2 : 0);
}

// Checks the folder label's text, tooltip and place between the buttons, through a change of
// folder and of window width, and then the title and the recording question after a conversion.
void EverydayUseTest::windowShowsTheFolderAndTheFile() {
    DesktopFixture desktop;
    MIANFORM& main = desktop.main();
    QLabel* folder = main.outputFolderLabel();
    QCOMPARE(folder->toolTip(), qtPath(desktop.output.path()));
    QVERIFY(folder->text().startsWith("输出目录："));
    // Between the two buttons, touching neither.
    QVERIFY(folder->geometry().left() > main.command1()->geometry().right());
    QVERIFY(folder->geometry().right() < main.command2()->geometry().left());
    QCOMPARE(folder->y(), main.command1()->y());

    const QSize designed = main.size();
    desktop.services.queueFolder(desktop.input.path());
    main.setOutFolderAction()->trigger();
    // The tooltip keeps the full path, even when the label itself has to shorten it.
    QCOMPARE(folder->toolTip(), qtPath(desktop.input.path()));
    main.resize(400, main.height());  // too narrow for the whole path: shortened in its middle
    QCoreApplication::processEvents();
    // U+2026 is the ellipsis character, the sign that the path was cut to fit.
    QVERIFY(folder->text().contains(QChar(0x2026)));
    QVERIFY(folder->geometry().right() < main.command2()->geometry().left());
    // Back to the first size, so the narrow window does not affect the checks that follow.
    main.resize(designed);

    const auto song = desktop.writeInput("Song.mid", melodySong());
    desktop.convertMelody(song);
    QCOMPARE(main.windowTitle(), QString("Song.mid - Sorivanta v1.1-beta"));  // K-Midi.mid is shown
    main.wavCutAction()->trigger();                                           // cancelled
    QCOMPARE(desktop.services.fileQuestions.back().filterPattern, std::string("*.wav"));
    // The output folder was changed to the input folder above, so the song and the output now lie
    // in the same directory, where this question opens.
    QCOMPARE(desktop.services.fileQuestions.back().initialFolder, desktop.input.path());
}

// The window refuses a second song's conversion into the first song's folder with the command
// line's words, changes nothing there, and once the user picks another folder the status line
// says where the song went.
void EverydayUseTest::secondSongGoesToAFolderOfItsOwn() {
    DesktopFixture desktop;
    desktop.convertMelody(desktop.writeInput("Song.mid", melodySong()));
    const auto before = folderFingerprint(desktop.output.path());
    QVERIFY(before.size() >= 2);
    desktop.main().command1()->click();  // "<-"
    desktop.convertMelody(desktop.writeInput("Other.mid", melodySong()));
    QVERIFY(!desktop.services.messages.empty());
    const QString refusal = QString::fromStdString(desktop.services.messages.back());
    QVERIFY2(refusal.contains("中已有另一首歌的谱面 Song.bms；这次转换会替换它的 ") &&
                 refusal.contains("K-Midi.mid"),
             qPrintable(refusal));
    QVERIFY2(refusal.contains("设置(S) > 改变输出目录"), qPrintable(refusal));
    QCOMPARE(folderFingerprint(desktop.output.path()), before);

    const auto ownFolder = desktop.output.path() / "Other";
    std::filesystem::create_directory(ownFolder);
    desktop.services.queueFolder(ownFolder);
    desktop.main().setOutFolderAction()->trigger();
    desktop.windows.configfrm().command1()->click();
    QCoreApplication::processEvents();
    QVERIFY(std::filesystem::exists(ownFolder / "Other.bms"));
    const QString status = desktop.main().statusLabel()->toolTip() + desktop.main().statusLabel()->text();
    QVERIFY2(status.contains(qtPath(ownFolder / "Other.bms")), qPrintable(status));
    QCOMPARE(folderFingerprint(desktop.output.path()), before);
}

void EverydayUseTest::longTrackNameEndsInAnEllipsis() {
    DesktopFixture desktop;
    const std::string name = "A melody whose name is far too long for its column";
    desktop.openFile(desktop.writeInput("Song.mid", melodySong(name)));
    QTableView* view = desktop.trackTable().view();
    // A precondition of the test: the name has to be wider than column 2, or nothing would be
    // shortened.
    QVERIFY(view->fontMetrics().horizontalAdvance(QString::fromStdString(name)) >
            view->horizontalHeader()->sectionSize(2));
    QCOMPARE(view->textElideMode(), Qt::ElideRight);
    const QModelIndex cell = view->model()->index(1, 2);
    // The model still gives the full name, since the view shortens it only while painting. The
    // tooltip can therefore show what the column cannot.
    QCOMPARE(cell.data(Qt::DisplayRole).toString(), QString::fromStdString(name));
    QCOMPARE(cell.data(Qt::ToolTipRole).toString(), QString::fromStdString(name));
}

namespace {

// True when no pixel of the bar differs from its background.
bool isBarEmpty(PorogrsessBar& bar) {
    // Grabbing paints the widget into an image, so the check sees real drawing and does not need
    // the bar to be on screen.
    const QImage picture = bar.grab().toImage();
    const QRgb background = bar.palette().color(QPalette::Base).rgb();
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            // One differing pixel decides, so even a bar that has barely begun counts as not
            // empty.
            if (picture.pixel(x, y) != background) return false;
        }
    }
    return true;
}

}  // namespace

void EverydayUseTest::settingsBarIsEmptyBeforeAConversion() {
    DesktopFixture desktop;
    const auto song = desktop.writeInput("Song.mid", melodySong());
    desktop.openFile(song);
    DesktopFixture::clickRow(desktop.trackTable(), 1);
    desktop.main().toBmsAction()->trigger();
    PorogrsessBar& bar = *desktop.windows.configfrm().progressBar();
    QVERIFY(isBarEmpty(bar));
    desktop.clickStart();
    QVERIFY(!bar.isCleared());  // the conversion drew its progress
    bar.show();
    QVERIFY(!isBarEmpty(bar));

    // Returns from the keysounds to the song's table, where the melody must be selected again
    // before another conversion can be set up.
    desktop.logic.back();
    DesktopFixture::clickRow(desktop.trackTable(), 1);
    desktop.main().toBmsAction()->trigger();  // the next conversion has not begun
    // The bar is the same object that was drawn full a moment ago, so opening the dialog must have
    // cleared it.
    QVERIFY(isBarEmpty(bar));
}

// Channels count from 0 here: 9 is MIDI channel 10, the percussion channel of General MIDI, and 1
// is channel 2. Programs count from 0 as well, so 40 is the violin and 33 a bass.
void EverydayUseTest::keysoundRowNamesTheConvertedInstrument_data() {
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("program");
    QTest::newRow("violin") << 0 << 40;
    QTest::newRow("drums") << 9 << 0;
    QTest::newRow("bass on channel 2") << 1 << 33;
}

void EverydayUseTest::keysoundRowNamesTheConvertedInstrument() {
    QFETCH(int, channel);
    QFETCH(int, program);
    DesktopFixture desktop;
    TrackBuilder tempo;
    // 500000 microseconds to a quarter note is 120 beats a minute. With 480 ticks to the quarter,
    // the notes of 240 ticks below last 0.25 s each.
    tempo.tempo(0, 500000).end(0);
    TrackBuilder track;
    const auto ch = static_cast<uint8_t>(channel);
    track.name(0, "Part").program(0, static_cast<uint8_t>(program), ch);
    for (uint8_t pitch : {uint8_t{36}, uint8_t{38}, uint8_t{42}})
        track.noteOn(0, pitch, 100, ch).noteOff(240, pitch, 64, ch);
    track.end(0);
    desktop.openFile(desktop.writeInput("Song.mid", midiFile({tempo, track}, 480)));
    // Both texts are read before the conversion, because afterwards the table holds the single row
    // of K-Midi.mid in place of the song's tracks.
    const std::string family = desktop.trackTable().GetItemText(1, 3);
    const std::string instrument = desktop.trackTable().GetItemText(1, 4);
    // Two empty texts would also compare equal, so the family must be filled before it can serve
    // as the expected value.
    QVERIFY(!family.empty());
    DesktopFixture::clickRow(desktop.trackTable(), 1);
    desktop.main().toBmsAction()->trigger();
    desktop.clickStart();
    QCOMPARE(desktop.trackTable().GetItemCount(), 1);  // K-Midi.mid
    QCOMPARE(desktop.trackTable().GetItemText(0, 3), family);
    QCOMPARE(desktop.trackTable().GetItemText(0, 4), instrument);
}

// With no suitable font family the message must be readable without one, so it comes in English
// and in Chinese, and the install command stands in both halves, hence the count of 2. One usable
// family gives an empty message, meaning nothing to report.
void EverydayUseTest::missingChineseFontIsReported() {
    const QString message = missingChineseFontMessage({});
    QVERIFY(message.contains("No font for Chinese characters"));
    QVERIFY(message.contains("未找到可显示中文的字体"));
    QCOMPARE(message.count("apt-get install fonts-noto-cjk"), 2);
    QCOMPARE(missingChineseFontMessage({"Noto Sans CJK SC"}), QString());
}

// Builds the QApplication that widgets need and runs the slots. The .moc file is included after it
// because the Q_OBJECT class is defined in this .cpp and not in a header.
QTEST_MAIN(EverydayUseTest)
#include "everyday_use_test.moc"
