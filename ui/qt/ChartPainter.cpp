#include "ui/qt/ChartPainter.h"

#include <QFont>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace sorivanta {

namespace {

constexpr QRgb kMeasureLine = qRgb(150, 150, 150);
constexpr QRgb kBeatLine = qRgb(58, 58, 58);
constexpr QRgb kLaneEdge = qRgb(70, 70, 70);
constexpr QRgb kTempoMark = qRgb(255, 140, 40);
constexpr QRgb kMeasureText = qRgb(200, 200, 200);
constexpr QRgb kSelection = qRgb(255, 230, 0);

int rowOf(const PreviewGeometry& geometry, double beat) {
    return geometry.rowForBeat(beat);
}

QFont labelFont() {
    QFont font;
    font.setFamilies({"DejaVu Sans Mono", "Noto Sans Mono", "monospace"});
    font.setPixelSize(11);
    return font;
}

void paintNote(QPainter& painter, const PreviewNote& note, PreviewLaneKind kind, int left, int width,
               const PreviewGeometry& geometry) {
    const int bottom = rowOf(geometry, note.beat);
    const int height = PreviewGeometry::kNoteHeightPixels;
    if (note.isLong) {
        const int top = rowOf(geometry, note.endBeat);
        // The held body between the head and the tail, a little narrower than the bars.
        painter.fillRect(QRect(left + 4, top, width - 8, bottom - top + 1), longNoteBodyColour(kind));
        painter.fillRect(QRect(left + 1, top - height + 1, width - 2, height), noteColour(kind));
    }
    painter.fillRect(QRect(left + 1, bottom - height + 1, width - 2, height), noteColour(kind));
}

}  // namespace

QColor noteColour(PreviewLaneKind kind) {
    switch (kind) {
        case PreviewLaneKind::Scratch:
            return QColor(230, 50, 50);
        case PreviewLaneKind::BlueKey:
            return QColor(70, 140, 255);
        case PreviewLaneKind::Background:
            return QColor(120, 200, 120);
        case PreviewLaneKind::WhiteKey:
            break;
    }
    return QColor(240, 240, 240);
}

QColor longNoteBodyColour(PreviewLaneKind kind) {
    return noteColour(kind).darker(220);
}

QColor previewBackgroundColour() {
    return QColor(24, 24, 24);
}

QColor laneBackgroundColour(PreviewLaneKind kind) {
    return kind == PreviewLaneKind::Background ? QColor(30, 36, 30) : QColor(10, 10, 10);
}

void paintChartPreview(QPainter& painter, const ChartPreview& preview, const PreviewGeometry& geometry,
                       const QRect& area, std::optional<PreviewHit> selected) {
    painter.save();
    painter.setClipRect(area);
    painter.fillRect(area, previewBackgroundColour());
    const double lowBeat = geometry.beatForY(area.bottom() + PreviewGeometry::kNoteHeightPixels);
    const double highBeat = geometry.beatForY(area.top() - PreviewGeometry::kNoteHeightPixels);

    const size_t laneCount = preview.lanes.size();
    const int lanesRight = laneCount == 0 ? PreviewGeometry::kMarginLeftPixels
                                          : geometry.laneLeft(preview, laneCount - 1) +
                                                PreviewGeometry::laneWidth(preview.lanes.back());
    for (size_t lane = 0; lane < laneCount; ++lane) {
        const int left = geometry.laneLeft(preview, lane);
        const int width = PreviewGeometry::laneWidth(preview.lanes[lane]);
        painter.fillRect(QRect(left, area.top(), width, area.height()),
                         laneBackgroundColour(preview.lanes[lane].kind));
        painter.fillRect(QRect(left, area.top(), 1, area.height()), QColor(kLaneEdge));
        painter.fillRect(QRect(left + width - 1, area.top(), 1, area.height()), QColor(kLaneEdge));
    }

    // Beat lines, then measure lines with their numbers, only those in the area.
    const int lineLeft = PreviewGeometry::kMarginLeftPixels;
    const int32_t measures = preview.measureCount();
    const auto firstMeasure = static_cast<int32_t>(std::max<std::ptrdiff_t>(
        0, std::upper_bound(preview.measureBeats.begin(), preview.measureBeats.end(), lowBeat) -
               preview.measureBeats.begin() - 1));
    painter.setFont(labelFont());
    for (int32_t measure = firstMeasure; measure <= measures; ++measure) {
        const double start = preview.measureBeats[static_cast<size_t>(measure)];
        if (start > highBeat) break;
        if (measure < measures) {
            const double end = preview.measureBeats[static_cast<size_t>(measure) + 1];
            // Only the beats in view: a measure may be up to a thousand measures long.
            const double firstBeat = start + std::max(1.0, std::floor(lowBeat - start));
            const double lastBeat = std::min(end, highBeat + 1);
            for (double beat = firstBeat; beat < lastBeat - 1e-9; beat += 1)
                painter.fillRect(QRect(lineLeft, rowOf(geometry, beat), lanesRight - lineLeft, 1),
                                 QColor(kBeatLine));
        }
        const int row = rowOf(geometry, start);
        painter.fillRect(QRect(lineLeft, row, lanesRight - lineLeft, 1), QColor(kMeasureLine));
        if (measure < measures) {
            painter.setPen(QColor(kMeasureText));
            painter.drawText(QRect(2, row - 14, lineLeft - 6, 14), Qt::AlignRight | Qt::AlignBottom,
                             QString("#%1").arg(measure, 3, 10, QChar('0')));
        }
    }

    // Tempo changes: a line across the lanes and the new tempo beside them.
    painter.setPen(QColor(kTempoMark));
    for (const auto& tempo : preview.tempos) {
        if (tempo.beat < lowBeat || tempo.beat > highBeat) continue;
        const int row = rowOf(geometry, tempo.beat);
        painter.fillRect(QRect(lineLeft, row, lanesRight - lineLeft + 6, 2), QColor(kTempoMark));
        painter.drawText(QRect(lanesRight + 8, row - 14, PreviewGeometry::kMarginRightPixels - 10, 14),
                         Qt::AlignLeft | Qt::AlignBottom, QString("BPM %1").arg(tempo.bpm, 0, 'g', 6));
    }

    for (size_t lane = 0; lane < laneCount; ++lane) {
        const PreviewLane& column = preview.lanes[lane];
        const int left = geometry.laneLeft(preview, lane);
        const int width = PreviewGeometry::laneWidth(column);
        const auto [first, last] = visibleNotes(column, lowBeat, highBeat);
        for (size_t i = first; i < last; ++i)
            paintNote(painter, column.notes[i], column.kind, left, width, geometry);
    }

    if (selected && selected->lane < laneCount &&
        selected->note < preview.lanes[selected->lane].notes.size()) {
        const PreviewNote& note = preview.lanes[selected->lane].notes[selected->note];
        const int left = geometry.laneLeft(preview, selected->lane);
        const int width = PreviewGeometry::laneWidth(preview.lanes[selected->lane]);
        const int bottom = rowOf(geometry, note.beat);
        const int top = rowOf(geometry, note.endBeat) - PreviewGeometry::kNoteHeightPixels + 1;
        painter.setPen(QPen(QColor(kSelection), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRect(left, top - 1, width - 1, bottom - top + 2));
    }
    painter.restore();
}

PreviewGeometry pictureGeometry(const ChartPreview& preview, int32_t firstMeasure, int32_t lastMeasure,
                                double pixelsPerBeat) {
    PreviewGeometry geometry;
    geometry.pixelsPerBeat = pixelsPerBeat;
    const int32_t measures = preview.measureCount();
    firstMeasure = std::clamp(firstMeasure, 0, std::max(measures - 1, 0));
    lastMeasure = std::clamp(lastMeasure, firstMeasure, std::max(measures - 1, 0));
    if (measures <= 0) return geometry;
    geometry.bottomBeat = preview.measureBeats[static_cast<size_t>(firstMeasure)];
    const double top = preview.measureBeats[static_cast<size_t>(lastMeasure) + 1];
    // Past the cap the picture is refused; the clamp keeps the conversion to int defined.
    const double rows = std::min((top - geometry.bottomBeat) * pixelsPerBeat, 2.0 * kMaxPreviewHeightPixels);
    geometry.heightPixels = static_cast<int>(std::ceil(rows)) + 2 * PreviewGeometry::kPaddingPixels + 1;
    return geometry;
}

QImage renderChartPreview(const ChartPreview& preview, int32_t firstMeasure, int32_t lastMeasure,
                          double pixelsPerBeat) {
    if (firstMeasure < 0 || lastMeasure < firstMeasure || firstMeasure >= preview.measureCount()) return {};
    const PreviewGeometry geometry = pictureGeometry(preview, firstMeasure, lastMeasure, pixelsPerBeat);
    if (geometry.heightPixels <= 0 || geometry.heightPixels > kMaxPreviewHeightPixels) return {};
    QImage image(geometry.widthPixels(preview), geometry.heightPixels, QImage::Format_RGB32);
    QPainter painter(&image);
    paintChartPreview(painter, preview, geometry, image.rect());
    return image;
}

}  // namespace sorivanta
