/*
 * Gives menus keyboard access through two routes that meet in openMenu. Shortcuts on the main
 * window open a menu while none is showing, and an event filter on each added menu handles the
 * letters typed while it is open. Item letters are stored on the actions themselves, so they work
 * only in menus passed to addMenu.
 */
#include "ui/qt/MenuKeys.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>

namespace sorivanta {

namespace {

constexpr const char* kAccessKeyProperty = "sorivantaAccessKey";

}  // namespace

MenuKeys::MenuKeys(QMainWindow& window) : QObject(&window), m_window(window) {
    auto* f10 = new QShortcut(QKeySequence(Qt::Key_F10), &window);
    connect(f10, &QShortcut::activated, this, [this] {
        if (m_firstMenu) openMenu(m_firstMenu);
    });
}

void MenuKeys::addMenu(QMenu* menu, QChar letter) {
    if (!m_firstMenu) m_firstMenu = menu;
    m_menus.append({menu, letter.toUpper()});
    // Qt's key codes for A to Z equal the uppercase character codes, so 'f' must become 'F' (0x46,
    // Qt::Key_F) before the cast.
    auto* shortcut = new QShortcut(QKeySequence(Qt::ALT | Qt::Key(letter.toUpper().unicode())), &m_window);
    connect(shortcut, &QShortcut::activated, this, [this, menu] { openMenu(menu); });
    menu->installEventFilter(this);
}

void MenuKeys::setAccessKey(QAction* action, QChar letter) {
    action->setProperty(kAccessKeyProperty, QVariant::fromValue(letter.toUpper()));
}

QChar MenuKeys::accessKey(const QAction* action) {
    const QVariant key = action->property(kAccessKeyProperty);
    return key.isValid() ? key.value<QChar>() : QChar();
}

void MenuKeys::openMenu(QMenu* menu) {
    // Through the menu bar, so the arrow keys then move between the menus as usual.
    m_window.menuBar()->setActiveAction(menu->menuAction());
    if (!menu->activeAction()) {
        for (QAction* action : menu->actions()) {
            if (!action->isSeparator() && action->isEnabled() && action->isVisible()) {
                menu->setActiveAction(action);
                break;
            }
        }
    }
}

bool MenuKeys::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
    auto* menu = qobject_cast<QMenu*>(watched);
    const auto* key = static_cast<QKeyEvent*>(event);
    // The keypad flag is dropped so that a keypad digit matches like one from the main row; Shift
    // or Ctrl leaves the key to QMenu.
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    if (!menu || (modifiers != Qt::NoModifier && modifiers != Qt::AltModifier) || key->text().size() != 1) {
        return QObject::eventFilter(watched, event);
    }
    const QChar letter = key->text().at(0).toUpper();
    // Menu letters win over item letters here; an Alt letter that no menu has falls through to the
    // items below.
    if (modifiers == Qt::AltModifier) {
        // Alt and a menu's letter moves to that menu from an open one.
        for (const auto& [other, menuLetter] : m_menus) {
            if (menuLetter != letter) continue;
            openMenu(other);
            return true;
        }
    }
    for (QAction* action : menu->actions()) {
        if (accessKey(action) != letter || !action->isEnabled() || !action->isVisible()) continue;
        // Chosen the way Enter chooses it, so the menus close and the action runs as usual.
        menu->setActiveAction(action);
        // This event passes through the filter again, but its text is empty, so the length check
        // hands it to QMenu instead of recursing.
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(menu, &enter);
        return true;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace sorivanta
