#pragma once
// Draws a chart preview with Qt's painter: the lanes, the measure lines and numbers, the tempo
// changes, and every note whose bar falls in the picture (and no other). The window and the
// command line's PNG draw with it alike.

#include <QColor>
#include <QImage>
#include <QRect>
#include <optional>

#include "ui/preview/ChartPreview.h"

class QPainter;

namespace sorivanta {

// The colour of a note's bar in a lane of that kind (a long note's ends; its body is darker).
QColor noteColour(PreviewLaneKind kind);
QColor longNoteBodyColour(PreviewLaneKind kind);
// The picture's background outside the lanes, and a lane's own.
QColor previewBackgroundColour();
QColor laneBackgroundColour(PreviewLaneKind kind);

// Paints the part of the preview that lies in area (picture coordinates) of a picture laid out
// by geometry; a selected note is outlined.
void paintChartPreview(QPainter& painter, const ChartPreview& preview, const PreviewGeometry& geometry,
                       const QRect& area, std::optional<PreviewHit> selected = std::nullopt);

// Tallest picture renderChartPreview draws, in pixels.
inline constexpr int kMaxPreviewHeightPixels = 32000;

// The measures first to last (inclusive) as one picture, at pixelsPerBeat; a null image when
// the range holds no measure of the chart or the picture would be taller than the cap.
QImage renderChartPreview(const ChartPreview& preview, int32_t firstMeasure, int32_t lastMeasure,
                          double pixelsPerBeat = PreviewGeometry::kDefaultPixelsPerBeat);
// The geometry renderChartPreview lays those measures out with.
PreviewGeometry pictureGeometry(const ChartPreview& preview, int32_t firstMeasure, int32_t lastMeasure,
                                double pixelsPerBeat = PreviewGeometry::kDefaultPixelsPerBeat);

}  // namespace sorivanta
