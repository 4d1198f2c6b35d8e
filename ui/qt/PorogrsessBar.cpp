#include "ui/qt/PorogrsessBar.h"

#include <QEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QShowEvent>
#include <algorithm>
#include <cmath>

namespace sorivanta {

namespace {
constexpr double kPi = 3.1415926;    // the shading's own value of pi
constexpr double kShadeLevel = 160;  // grey level of the middle row; blue is always 160
}  // namespace

PorogrsessBar::PorogrsessBar(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

int32_t PorogrsessBar::fillEndFor(int64_t pos) const {
    // Equal bounds give no scale: the bar stays empty.
    if (m_max == m_min) return kNoFill;
    const double fraction = (static_cast<double>(pos) - m_min) / (static_cast<double>(m_max) - m_min);
    // Ends far outside the control draw the same as ends just outside it; clamping keeps the
    // conversion to an integer defined for any Pos.
    const double end = std::clamp(fraction * (width() - 1), -2.0, static_cast<double>(width()) + 2.0);
    return static_cast<int32_t>(std::nearbyint(end));  // halves to even
}

void PorogrsessBar::redrawForPos() {
    const int32_t end = fillEndFor(m_pos);
    rememberSameEndRange(end);
    if (!m_isImageStale && end == m_drawnEnd) return;  // the same picture: nothing to redraw
    renderImage(end);
    repaint();
}

void PorogrsessBar::rememberSameEndRange(int32_t end) {
    // The end is monotonic in Pos, so the values giving this end form one range around Pos.
    int64_t low = INT32_MIN;
    int64_t high = m_pos;
    while (low < high) {
        const int64_t middle = low + (high - low) / 2;
        if (fillEndFor(middle) == end) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    m_sameEndLow = low;
    low = m_pos;
    high = INT32_MAX;
    while (low < high) {
        const int64_t middle = low + (high - low + 1) / 2;
        if (fillEndFor(middle) == end) {
            low = middle;
        } else {
            high = middle - 1;
        }
    }
    m_sameEndHigh = high;
}

void PorogrsessBar::renderImage(int32_t end) {
    const int w = std::max(width(), 1);
    const int h = std::max(height(), 1);
    if (m_image.size() != QSize(w, h)) m_image = QImage(w, h, QImage::Format_RGB32);
    m_image.fill(palette().color(QPalette::Base));
    m_drawnEnd = end;
    m_isImageStale = false;
    if (end == kNoFill) return;

    const int last = h - 3;
    for (int y = 0; y <= last; ++y) {
        const double angle = static_cast<double>(y) / h * kPi;
        const int c = static_cast<int>(std::nearbyint(std::sin(angle) * kShadeLevel));
        const QRgb colour = qRgb(c, c, static_cast<int>(kShadeLevel));
        // A line from column 1 towards the end column, the end itself not drawn; a line of no
        // length draws nothing.
        int from = 1;
        int to = 1;
        if (end > 1) {
            to = end - 1;
        } else if (end < 1) {
            from = end + 1;
        } else {
            continue;
        }
        from = std::max(from, 0);
        to = std::min(to, w - 1);
        auto* line = reinterpret_cast<QRgb*>(m_image.scanLine(y + 1));
        for (int x = from; x <= to; ++x) line[x] = colour;
    }
}

void PorogrsessBar::clear() {
    m_isCleared = true;
    m_isImageStale = true;
    forgetSameEndRange();
    update();
}

void PorogrsessBar::paintEvent(QPaintEvent*) {
    if (m_isImageStale || m_image.size() != size()) renderImage(m_isCleared ? kNoFill : fillEnd());
    QPainter painter(this);
    painter.drawImage(0, 0, m_image);
}

void PorogrsessBar::resizeEvent(QResizeEvent* event) {
    if (event->size() != m_image.size()) {
        m_isImageStale = true;
        forgetSameEndRange();
    }
    QWidget::resizeEvent(event);
}

void PorogrsessBar::showEvent(QShowEvent* event) {
    // Showing draws the bar afresh, so Max and Min written while it was hidden take effect.
    m_isImageStale = true;
    forgetSameEndRange();
    QWidget::showEvent(event);
}

void PorogrsessBar::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) {
        m_isImageStale = true;
        forgetSameEndRange();
    }
    QWidget::changeEvent(event);
}

}  // namespace sorivanta
