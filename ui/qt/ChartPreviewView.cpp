#include "ui/qt/ChartPreviewView.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <climits>
#include <cmath>

#include "ui/qt/ChartPainter.h"

namespace sorivanta {

namespace {

constexpr double kZoomStep = 1.25;       // one wheel notch with Ctrl
constexpr double kScrollNotchBeats = 2;  // one wheel notch without

}  // namespace

ChartPreviewView::ChartPreviewView(QWidget* parent) : QAbstractScrollArea(parent) {
    setObjectName("ChartPreview");
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Qt then skips erasing the background, so paintChartPreview has to cover the whole exposed
    // rectangle.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        // setRange can clamp the value and fire this signal halfway through a relayout; recording
        // that position would lose the beat a resize is meant to keep.
        if (!m_isRelayingOut) m_bottomBeat = geometry().bottomBeat;
        viewport()->update();
    });
}

QSize ChartPreviewView::sizeHint() const {
    PreviewGeometry geometry;
    return {geometry.widthPixels(m_preview) + verticalScrollBar()->sizeHint().width() + 2 * frameWidth(),
            400};
}

void ChartPreviewView::setPreview(ChartPreview preview) {
    m_preview = std::move(preview);
    // The old hit indexes the replaced preview's lanes and notes and could be out of range in the
    // new one.
    m_selected.reset();
    m_pixelsPerBeat = PreviewGeometry::kDefaultPixelsPerBeat;
    m_isRelayingOut = true;
    updateScrollRange();
    m_isRelayingOut = false;
    scrollToBottomBeat(0);
    // The lanes may differ in number, so the parent layout has to ask for sizeHint again.
    updateGeometry();
    viewport()->update();
}

// The hit must belong to the current preview, as listeners index with it unchecked. No hit clears
// the selection, and the signal goes out even when nothing changed.
void ChartPreviewView::select(std::optional<PreviewHit> hit) {
    m_selected = hit;
    viewport()->update();
    emit noteSelected(hit);
}

double ChartPreviewView::contentHeight() const {
    // 16 beats at 48 pixels take 768 + 32 + 1 = 801 rows; the extra one is the row of the end beat
    // itself.
    return m_preview.endBeat() * m_pixelsPerBeat + 2 * PreviewGeometry::kPaddingPixels + 1;
}

PreviewGeometry ChartPreviewView::geometry() const {
    PreviewGeometry geometry;
    geometry.pixelsPerBeat = m_pixelsPerBeat;
    geometry.heightPixels = viewport()->height();
    // Scroll value 0 shows the chart's end at the top; the bottom row of the content is its start.
    // A chart shorter than the view keeps its start at the bottom.
    const double slack = std::max(0.0, geometry.heightPixels - contentHeight());
    const double topContentRow = verticalScrollBar()->value() - slack;
    const double bottomPaddingRow =
        topContentRow + geometry.heightPixels - 1 - PreviewGeometry::kPaddingPixels;
    // With those 801 rows, a 401-row viewport and scroll value 400, the bottom padding row is
    // content row 784, 768 below the end beat's row, so bottomBeat is 16 - 768 / 48 = 0.
    geometry.bottomBeat =
        m_preview.endBeat() - (bottomPaddingRow - PreviewGeometry::kPaddingPixels) / m_pixelsPerBeat;
    return geometry;
}

void ChartPreviewView::updateScrollRange() {
    const int visible = viewport()->height();
    // A chart of a thousand measures a thousand measures long, fully zoomed in, still fits an int.
    const double rows = std::min(std::ceil(contentHeight()), static_cast<double>(INT_MAX / 2));
    // The cap above comes before this cast because converting a double too large for int is
    // undefined. 801 rows in a 401-row viewport give a range of 0 to 400.
    const int range = std::max(0, static_cast<int>(rows) - visible);
    verticalScrollBar()->setRange(0, range);
    verticalScrollBar()->setPageStep(std::max(visible, 1));
    verticalScrollBar()->setSingleStep(std::max(1, static_cast<int>(m_pixelsPerBeat)));
}

void ChartPreviewView::scrollToBottomBeat(double beat) {
    // The scroll value whose geometry puts beat at the bottom padding row.
    const double rowsFromEnd = (m_preview.endBeat() - beat) * m_pixelsPerBeat;
    // The inverse of geometry() for a chart taller than the view: beat 0 of 16 gives 768 + 16 -
    // 384 = 400. The scroll bar clamps the value, so a beat close to the chart's end lands above
    // the padding row.
    const double value = rowsFromEnd + PreviewGeometry::kPaddingPixels -
                         (viewport()->height() - 1 - PreviewGeometry::kPaddingPixels);
    verticalScrollBar()->setValue(static_cast<int>(std::lround(value)));
}

void ChartPreviewView::setPixelsPerBeat(double pixelsPerBeat, int anchorY) {
    pixelsPerBeat = std::clamp(pixelsPerBeat, kMinPixelsPerBeat, kMaxPixelsPerBeat);
    // Has to be read before m_pixelsPerBeat changes, since geometry() uses the current zoom.
    const double anchorBeat = geometry().beatForY(anchorY);
    m_pixelsPerBeat = pixelsPerBeat;
    m_isRelayingOut = true;
    updateScrollRange();
    m_isRelayingOut = false;
    // The anchor's beat back under the anchor row.
    const double bottomBeat =
        anchorBeat - (viewport()->height() - 1 - PreviewGeometry::kPaddingPixels - anchorY) / m_pixelsPerBeat;
    // An anchor 192 rows above the padding row is 4 beats up at 48 pixels per beat but 2 at 96, so
    // doubling the zoom moves the bottom beat up by 2.
    scrollToBottomBeat(bottomBeat);
    viewport()->update();
}

void ChartPreviewView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    paintChartPreview(painter, m_preview, geometry(), event->rect(), m_selected);
}

void ChartPreviewView::resizeEvent(QResizeEvent* event) {
    // The bottom of the view keeps its beat while the window grows or shrinks.
    QAbstractScrollArea::resizeEvent(event);
    const double bottomBeat = m_bottomBeat;
    m_isRelayingOut = true;
    updateScrollRange();
    m_isRelayingOut = false;
    scrollToBottomBeat(bottomBeat);
}

void ChartPreviewView::wheelEvent(QWheelEvent* event) {
    // Qt reports 120 units for a standard wheel notch; finer devices send less, which gives
    // fractional notches and so smaller steps.
    const double notches = event->angleDelta().y() / 120.0;
    if (notches == 0) return;
    if (event->modifiers() & Qt::ControlModifier) {
        setPixelsPerBeat(m_pixelsPerBeat * std::pow(kZoomStep, notches),
                         static_cast<int>(event->position().y()));
    } else {
        // Up the wheel goes forward in the chart, as time runs upwards.
        const double rows = notches * kScrollNotchBeats * m_pixelsPerBeat;
        // Lower scroll values lie nearer the chart's end, hence the subtraction: one notch up at
        // 48 pixels per beat takes off 96.
        verticalScrollBar()->setValue(verticalScrollBar()->value() - static_cast<int>(std::lround(rows)));
    }
    event->accept();
}

void ChartPreviewView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
    const QPoint point = event->position().toPoint();
    // A click that hits no note passes an empty hit and so clears the selection.
    select(geometry().hitTest(m_preview, point.x(), point.y()));
}

void ChartPreviewView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mouseDoubleClickEvent(event);
    const QPoint point = event->position().toPoint();
    const auto hit = geometry().hitTest(m_preview, point.x(), point.y());
    if (!hit) return;
    // Select before asking to play: the panel's description is written first, and the playing
    // status then replaces it.
    select(hit);
    emit playRequested(*hit);
}

void ChartPreviewView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
        // Space is consumed even with nothing selected; with a modifier held it goes to the base
        // class like other keys.
        if (m_selected) emit playRequested(*m_selected);
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

}  // namespace sorivanta
