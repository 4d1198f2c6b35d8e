#pragma once
// Keyboard access to menus whose captions carry no access-key marker: Alt plus the letter in a
// menu's "(F)" opens it, F10 opens the first menu, and a letter given to an item chooses it
// while its menu is open. The captions stay exactly as they are shown.

#include <QChar>
#include <QList>
#include <QObject>
#include <utility>

class QAction;
class QMainWindow;
class QMenu;

namespace sorivanta {

class MenuKeys : public QObject {
    Q_OBJECT

  public:
    explicit MenuKeys(QMainWindow& window);

    // Alt+letter opens menu; the first menu given is the one F10 opens.
    void addMenu(QMenu* menu, QChar letter);
    // The letter chooses action while the menu that holds it is open.
    static void setAccessKey(QAction* action, QChar letter);
    static QChar accessKey(const QAction* action);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void openMenu(QMenu* menu);

    QMainWindow& m_window;
    QMenu* m_firstMenu = nullptr;
    QList<std::pair<QMenu*, QChar>> m_menus;
};

}  // namespace sorivanta
