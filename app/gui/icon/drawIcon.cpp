// Draws the program icon (the PNG files in ui/qt/resources) with QPainter: seven chart lanes
// with falling notes under a stylised keysound wave. Run: drawIcon OUTPUT_FOLDER, which writes
// icon-SIZE.png at the resource sizes; or drawIcon --hicolor FOLDER SIZE..., which writes
// FOLDER/SIZExSIZE/apps/sorivanta.png for the desktop's icon theme.

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace {

QImage drawIcon(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / 64.0, size / 64.0);

    QLinearGradient background(0, 0, 0, 64);
    background.setColorAt(0, QColor(36, 52, 140));
    background.setColorAt(1, QColor(10, 16, 60));
    painter.setPen(Qt::NoPen);
    painter.setBrush(background);
    painter.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);

    // Seven lanes; white and blue keys alternate as on a chart.
    const double laneWidth = 6.4;
    for (int lane = 0; lane < 7; ++lane) {
        const double x = 9.6 + lane * laneWidth;
        painter.setBrush(QColor(255, 255, 255, lane % 2 == 0 ? 34 : 18));
        painter.drawRect(QRectF(x, 22, laneWidth - 0.8, 32));
    }
    const struct {
        int lane;
        double top;
    } notes[] = {{0, 44}, {2, 36}, {3, 48}, {5, 30}, {6, 42}, {1, 26}};
    for (const auto& note : notes) {
        painter.setBrush(note.lane % 2 == 0 ? QColor(250, 250, 250) : QColor(120, 190, 255));
        painter.drawRoundedRect(QRectF(9.6 + note.lane * laneWidth, note.top, laneWidth - 0.8, 3.2), 1, 1);
    }
    // Judgement line.
    painter.setBrush(QColor(255, 90, 80));
    painter.drawRect(QRectF(8, 54, 48, 2));

    // A keysound wave across the top.
    QPainterPath wave;
    wave.moveTo(9, 14);
    for (int i = 0; i <= 46; ++i) {
        const double t = i / 46.0;
        const double envelope = (1 - t) * (1 - t);
        wave.lineTo(9 + i, 14 - 7 * envelope * std::sin(t * 6.2831853 * 4));
    }
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(255, 210, 90), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(wave);
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QStringList arguments = QGuiApplication::arguments();
    if (arguments.size() > 2 && arguments.at(1) == "--hicolor") {
        const QDir theme(arguments.at(2));
        for (qsizetype i = 3; i < arguments.size(); ++i) {
            const int size = arguments.at(i).toInt();
            const QString folder = QString("%1x%1/apps").arg(size);
            if (size <= 0 || !theme.mkpath(folder)) return 1;
            if (!drawIcon(size).save(theme.filePath(folder + "/sorivanta.png"))) return 1;
        }
        return 0;
    }
    const QDir folder(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString("."));
    for (int size : {16, 32, 48, 256}) {
        if (!drawIcon(size).save(folder.filePath(QString("icon-%1.png").arg(size)))) return 1;
    }
    return 0;
}
