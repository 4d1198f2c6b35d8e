#include "ui/qt/PreviewPicture.h"

#include <QBuffer>
#include <QByteArray>
#include <QGuiApplication>
#include <QImage>
#include <memory>

#include "midi/FileIo.h"
#include "ui/qt/ChartPainter.h"

namespace sorivanta {

namespace {

// Qt's note that it made its own runtime folder is about a desktop session the command line does
// not have; every other message goes on to Qt's own handler.
QtMessageHandler g_qtHandler = nullptr;

void dropRuntimeFolderNote(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtWarningMsg && text.startsWith("QStandardPaths: ")) return;
    if (g_qtHandler) g_qtHandler(type, context, text);
}

}  // namespace

bool writePreviewPicture(const ChartPreview& preview, int32_t firstMeasure, int32_t lastMeasure,
                         const std::filesystem::path& png, std::string& message) {
    // Fonts and painting need a GUI application; the offscreen platform needs no display.
    std::unique_ptr<QGuiApplication> app;
    if (!QGuiApplication::instance()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        g_qtHandler = qInstallMessageHandler(dropRuntimeFolderNote);
        static int argc = 1;
        static char name[] = "sorivanta";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QGuiApplication>(argc, argv);
    }
    const QImage image = renderChartPreview(preview, firstMeasure, lastMeasure);
    if (image.isNull()) {
        message = "小节 " + std::to_string(firstMeasure) + " 到 " + std::to_string(lastMeasure) +
                  " 的图片高于 " + std::to_string(kMaxPreviewHeightPixels) +
                  " 像素；请用 --measures 选一段较短的小节";
        return false;
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    std::error_code error;
    if (!writeFileAtomically(png, std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())),
                             error)) {
        message = "无法写入 " + pathToUtf8(png) + "：" + describeError(error);
        return false;
    }
    return true;
}

}  // namespace sorivanta
