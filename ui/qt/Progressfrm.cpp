#include "ui/qt/Progressfrm.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <algorithm>

#include "ui/qt/DesktopStyle.h"
#include "ui/qt/PorogrsessBar.h"
#include "ui/qt/ScreenFit.h"
#include "ui/qt/WindowLayout.h"

namespace sorivanta {

namespace {

// 取消 at the right end of the label's row, in pixels.
constexpr int kCancelWidth = 57;
constexpr int kCancelHeight = 25;
constexpr int kCancelMargin = 8;

}  // namespace

Progressfrm::Progressfrm(QWidget* parent)
    // Fixed frame with a caption but no system menu: the cut cannot be closed half-way.
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint |
                          Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName("Progressfrm");
    setWindowTitle("进度");
    setFixedSize(pixelsFromTwips(kProgressClient.width), pixelsFromTwips(kProgressClient.height));

    m_bar = new PorogrsessBar(this);
    m_bar->setObjectName("PorogrsessBar1");
    m_bar->setGeometry(pixelRect(kProgressBar));

    m_label1 = new QLabel(this);
    m_label1->setObjectName("Label1");
    m_label1->setGeometry(pixelRect(kProgressLabel));

    m_command1 = new QPushButton("取消", this);
    m_command1->setObjectName("Command1");
    m_command1->setGeometry(width() - kCancelMargin - kCancelWidth, kCancelMargin, kCancelWidth,
                            kCancelHeight);
    connect(m_command1, &QPushButton::clicked, this, &Progressfrm::cancelClicked);
}

void Progressfrm::closeEvent(QCloseEvent* event) {
    event->ignore();
}

void Progressfrm::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_command1->move(width() - kCancelMargin - kCancelWidth, kCancelMargin);
}

void Progressfrm::setLabelText(const QString& text) {
    m_label1->setText(text);
    m_label1->adjustSize();
    // A text longer than the window widens it rather than being cut off or running under 取消;
    // once the texts fit again the window is back to its own width. A shown window keeps its
    // centre and only grows, so 取消 stays where the pointer is while the figures change; it
    // never grows past the screen, where the text is shortened instead.
    const int neededWidth = m_label1->geometry().right() + 1 + kCancelMargin + kCancelWidth + kCancelMargin;
    const int ownWidth = pixelsFromTwips(kProgressClient.width);
    const QMargins frame = frameMargins(*this);
    const int widest = std::max(ownWidth, availableArea(*this).width() - frame.left() - frame.right());
    int newWidth = std::clamp(neededWidth, ownWidth, widest);
    if (isVisible()) newWidth = std::max(newWidth, width());
    if (newWidth != width()) {
        const int shift = (width() - newWidth) / 2;
        setFixedWidth(newWidth);
        if (isVisible()) {
            move(x() + shift, y());
            fitOnScreen(*this);
        }
    }
    const int room = width() - kCancelMargin - kCancelWidth - kCancelMargin - m_label1->x();
    if (m_label1->width() > room) {
        m_label1->setText(m_label1->fontMetrics().elidedText(text, Qt::ElideMiddle, room));
        m_label1->setToolTip(text);
        m_label1->adjustSize();
    } else {
        m_label1->setToolTip({});
    }
    m_label1->repaint();
}

void Progressfrm::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // The next run starts at the window's own width, widened only as its texts need.
    setFixedWidth(pixelsFromTwips(kProgressClient.width));
}

}  // namespace sorivanta
