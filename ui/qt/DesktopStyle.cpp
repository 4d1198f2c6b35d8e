#include "ui/qt/DesktopStyle.h"

#include <QApplication>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QLocale>
#include <QStringList>
#include <QTranslator>

// Resources of the static Qt library are registered by hand.
static void initDesktopResources() {
    Q_INIT_RESOURCE(desktop);
}

namespace sorivanta {

namespace {

const QStringList& songFamilies() {
    // The Song face of the original layout where present; Noto Sans CJK SC renders the same
    // characters on systems without it (Debian: fonts-noto-cjk).
    static const QStringList families{"SimSun",
                                      "宋体",
                                      "NSimSun",
                                      "Noto Sans CJK SC",
                                      "Noto Sans SC",
                                      "Source Han Sans SC",
                                      "WenQuanYi Micro Hei",
                                      "Droid Sans Fallback"};
    return families;
}

}  // namespace

QFont desktopFont() {
    QFont font;
    font.setFamilies(songFamilies());
    font.setPixelSize(12);
    return font;
}

QFont smallSongFont() {
    QFont font = desktopFont();
    font.setPixelSize(10);
    return font;
}

QIcon programIcon() {
    initDesktopResources();
    QIcon icon;
    for (int size : {16, 32, 48, 256})
        icon.addFile(QString(":/sorivanta/icon-%1.png").arg(size), QSize(size, size));
    return icon;
}

QPixmap programPicture() {
    initDesktopResources();
    return QPixmap(":/sorivanta/icon-32.png");
}

void configureApplication(QApplication& app) {
    initDesktopResources();
    QApplication::setApplicationName("Sorivanta");
    QApplication::setFont(desktopFont());
    app.setWindowIcon(programIcon());
    // Qt's own dialogs (file and folder choosers, message box buttons) in Simplified Chinese
    // like the rest of the program, where the Qt translations are installed.
    auto* translator = new QTranslator(&app);
    if (translator->load(QLocale(QLocale::Chinese, QLocale::China), "qtbase", "_",
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QApplication::installTranslator(translator);
    }
}

QString missingChineseFontMessage(const QStringList& chineseFamilies) {
    if (!chineseFamilies.isEmpty()) return {};
    return "No font for Chinese characters is installed, so the texts of this program cannot be shown.\n"
           "On Debian or Ubuntu install one with: sudo apt-get install fonts-noto-cjk\n\n"
           "未找到可显示中文的字体，本程序的文字无法正常显示。\n"
           "在 Debian 或 Ubuntu 上可以这样安装：sudo apt-get install fonts-noto-cjk";
}

QStringList installedChineseFamilies() {
    return QFontDatabase::families(QFontDatabase::SimplifiedChinese);
}

}  // namespace sorivanta
