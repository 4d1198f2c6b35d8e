// What a desktop user does without thinking: the keyboard paths through the menus and the
// settings dialog, on the real windows with scripted dialogs.

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>

#include "DesktopFixture.h"
#include "ui/qt/About.h"
#include "ui/qt/Configfrm.h"

using namespace sorivanta;
using namespace sorivanta::test;

namespace {

void activate(QWidget& window) {
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
}

QString openMenuName() {
    QWidget* popup = QApplication::activePopupWidget();
    return popup ? popup->objectName() : QString();
}

void closeMenus() {
    while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
}

// "Alt+F" or "F10" as QTest presses it.
void press(QWidget* target, const QString& keys) {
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
};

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
    QTest::newRow("from one open menu to another") << "Alt+F Alt+O"
                                                   << "Others";
    QTest::newRow("arrow to the next menu") << "F10 Right"
                                            << "Tool";
}

void EverydayUseTest::menuKeysOpenTheirMenus() {
    QFETCH(QString, keys);
    QFETCH(QString, menu);
    DesktopFixture desktop;
    activate(desktop.main());
    for (const QString& key : keys.split(' ')) {
        QWidget* target = QApplication::activePopupWidget();
        press(target ? target : &desktop.main(), key);
    }
    QCOMPARE(openMenuName(), menu);
    closeMenus();
}

void EverydayUseTest::lettersChooseMenuItems_data() {
    QTest::addColumn<QString>("menuKey");
    QTest::addColumn<QString>("letter");
    QTest::addColumn<QString>("action");  // the item that must run; empty: none
    QTest::newRow("About") << "Alt+O"
                           << "A"
                           << "mAbout";
    QTest::newRow("Open") << "Alt+F"
                          << "O"
                          << "Open";
    QTest::newRow("change output folder") << "Alt+S"
                                          << "D"
                                          << "SetOutFolder";
    QTest::newRow("SoundFont") << "Alt+S"
                               << "F"
                               << "SoundFont";
    QTest::newRow("player headers") << "Alt+S"
                                    << "H"
                                    << "PlayerHeaders";
    QTest::newRow("a disabled item stays unchosen") << "Alt+T"
                                                    << "K"
                                                    << "";
    QTest::newRow("a letter no item has") << "Alt+O"
                                          << "Q"
                                          << "";
}

void EverydayUseTest::lettersChooseMenuItems() {
    QFETCH(QString, menuKey);
    QFETCH(QString, letter);
    QFETCH(QString, action);
    DesktopFixture desktop;
    activate(desktop.main());
    QList<QAction*> items = desktop.main().findChildren<QAction*>();
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    for (QAction* item : items) spies.push_back(std::make_unique<QSignalSpy>(item, &QAction::triggered));

    press(&desktop.main(), menuKey);
    QVERIFY(QApplication::activePopupWidget());
    press(QApplication::activePopupWidget(), letter);
    QCoreApplication::processEvents();
    QStringList chosen;
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (spies[static_cast<size_t>(i)]->count() > 0) chosen << items[i]->objectName();
    }
    QCOMPARE(chosen, action.isEmpty() ? QStringList() : QStringList{action});
    if (action == "mAbout") QVERIFY(desktop.windows.loadedAbout()->isVisible());
    if (!action.isEmpty()) QCOMPARE(openMenuName(), QString());  // the menus closed
    closeMenus();
}

void EverydayUseTest::settingsDialogKeys() {
    DesktopFixture desktop;
    desktop.logic.convert();
    Configfrm& dialog = desktop.windows.configfrm();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QSignalSpy starts(&dialog, &Configfrm::startClicked);
    QLineEdit* prefix = dialog.findChild<QLineEdit*>("Text5");
    prefix->setFocus();

    QTest::keyClick(prefix, Qt::Key_Return);
    QCOMPARE(starts.count(), 1);
    QTest::keyClick(prefix, Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(starts.count(), 2);
    dialog.command1()->setEnabled(false);  // as during a conversion
    QTest::keyClick(prefix, Qt::Key_Return);
    QCOMPARE(starts.count(), 2);
    dialog.command1()->setEnabled(true);

    dialog.show();
    QTest::keyClick(prefix, Qt::Key_Escape);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(desktop.windows.loadedConfigfrm(), &dialog);  // hidden, its settings kept
}

QTEST_MAIN(EverydayUseTest)
#include "everyday_use_test.moc"
