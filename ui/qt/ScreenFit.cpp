#include "ui/qt/ScreenFit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QHash>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <algorithm>

namespace sorivanta {

namespace {

// After a window is shown, the window manager frames and places it; moves and resizes in that
// time are fitted again, later ones are the user's.
constexpr qint64 kFramingMillis = 1500;

bool isFittedWindow(const QWidget* widget) {
    if (!widget || !widget->isWindow()) return false;
    const Qt::WindowType type = widget->windowType();
    return type != Qt::Popup && type != Qt::ToolTip && type != Qt::SplashScreen && type != Qt::Desktop;
}

class ScreenFitter : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type != QEvent::Show && type != QEvent::Move && type != QEvent::Resize) return false;
        auto* window = qobject_cast<QWidget*>(watched);
        if (!isFittedWindow(window)) return false;
        if (type == QEvent::Show) {
            if (!m_shownAt.contains(window))
                connect(window, &QObject::destroyed, this, [this, window] { m_shownAt.remove(window); });
            m_shownAt[window].start();
        } else {
            const auto shown = m_shownAt.constFind(window);
            if (shown == m_shownAt.cend() || shown->elapsed() > kFramingMillis) return false;
        }
        // Once the event has been handled: the window's own show or resize comes first. The
        // window manager's frame may arrive later without a move, so a shown window is looked
        // at again a few times while it is being framed.
        QPointer<QWidget> guard(window);
        auto fit = [guard] {
            if (guard && guard->isVisible()) fitOnScreen(*guard);
        };
        QTimer::singleShot(0, this, fit);
        if (type == QEvent::Show) {
            for (const int millis : {100, 300, 700, static_cast<int>(kFramingMillis)})
                QTimer::singleShot(millis, this, fit);
        }
        return false;
    }

  private:
    QHash<QWidget*, QElapsedTimer> m_shownAt;
};

}  // namespace

QRect availableArea(const QWidget& window) {
    QScreen* screen = window.screen();
    if (!screen && window.parentWidget()) screen = window.parentWidget()->screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

QMargins frameMargins(const QWidget& window) {
    const QRect frame = window.frameGeometry();
    const QRect inner = window.geometry();
    const QMargins own(inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
                       frame.bottom() - inner.bottom());
    if (!own.isNull()) return own;
    for (const QWidget* other : QApplication::topLevelWidgets()) {
        if (other == &window || !other->isVisible() || !isFittedWindow(other)) continue;
        const QRect otherFrame = other->frameGeometry();
        const QRect otherInner = other->geometry();
        const QMargins margins(otherInner.left() - otherFrame.left(), otherInner.top() - otherFrame.top(),
                               otherFrame.right() - otherInner.right(),
                               otherFrame.bottom() - otherInner.bottom());
        if (!margins.isNull()) return margins;
    }
    return {};
}

void fitOnScreen(QWidget& window) {
    const QRect area = availableArea(window);
    if (area.isEmpty()) return;
    const QMargins margins = frameMargins(window);
    const QSize room(area.width() - margins.left() - margins.right(),
                     area.height() - margins.top() - margins.bottom());
    const QSize size = window.size();
    const QSize fitted =
        size.boundedTo(room).expandedTo(window.minimumSize()).boundedTo(window.maximumSize());
    if (fitted != size) window.resize(fitted);
    // The frame's top left, so that the whole frame lies inside the area.
    const QSize frameSize = fitted.grownBy(margins);
    const QPoint frameTopLeft = window.frameGeometry().topLeft();
    const int left = std::clamp(frameTopLeft.x(), area.left(),
                                std::max(area.left(), area.right() + 1 - frameSize.width()));
    const int top = std::clamp(frameTopLeft.y(), area.top(),
                               std::max(area.top(), area.bottom() + 1 - frameSize.height()));
    if (QPoint(left, top) != frameTopLeft) window.move(left, top);
}

void keepWindowsOnScreen() {
    static QPointer<ScreenFitter> fitter;
    if (fitter || !qApp) return;
    fitter = new ScreenFitter(qApp);
    qApp->installEventFilter(fitter);
}

}  // namespace sorivanta
