#pragma once
// ChartPreviewView: the chart preview in the window. The wheel scrolls, Ctrl+wheel zooms about
// the pointer, a click selects the note under it; Space or a double-click asks to play the
// selected note's keysound. Only the visible part is drawn.

#include <QAbstractScrollArea>
#include <optional>

#include "ui/preview/ChartPreview.h"

namespace sorivanta {

class ChartPreviewView : public QAbstractScrollArea {
    Q_OBJECT

  public:
    explicit ChartPreviewView(QWidget* parent = nullptr);

    // Shows the preview from its start (the bottom), at the default zoom.
    void setPreview(ChartPreview preview);
    const ChartPreview& preview() const { return m_preview; }
    std::optional<PreviewHit> selected() const { return m_selected; }
    void select(std::optional<PreviewHit> hit);

    // The viewport's layout now: where each beat and lane is drawn.
    PreviewGeometry geometry() const;
    double pixelsPerBeat() const { return m_pixelsPerBeat; }
    // Sets the zoom keeping the beat at viewport row anchorY where it is.
    void setPixelsPerBeat(double pixelsPerBeat, int anchorY);
    // Scrolls so that beat lies at the viewport's bottom padding.
    void scrollToBottomBeat(double beat);

    // As wide as the lanes and their margins.
    QSize sizeHint() const override;

    static constexpr double kMinPixelsPerBeat = 4;
    static constexpr double kMaxPixelsPerBeat = 480;

  signals:
    void noteSelected(std::optional<PreviewHit> hit);
    void playRequested(PreviewHit hit);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void updateScrollRange();
    // Content rows from the chart's end (row 0) down to its start.
    double contentHeight() const;

    ChartPreview m_preview;
    std::optional<PreviewHit> m_selected;
    double m_pixelsPerBeat = PreviewGeometry::kDefaultPixelsPerBeat;
    // The beat at the bottom padding row, as the user last scrolled it: a resize keeps it there.
    double m_bottomBeat = 0;
    bool m_isRelayingOut = false;  // scroll changes of a resize or zoom keep m_bottomBeat
};

}  // namespace sorivanta
