#pragma once
// The look shared by every window: fonts sized in pixels (the layouts are in pixels at 96 dots
// per inch), a Simplified Chinese font, and the program icon.

#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QRect>
#include <QString>
#include <QStringList>

#include "ui/qt/WindowLayout.h"

class QApplication;

namespace sorivanta {

// The application font: a Song face where the system has one, else Noto Sans CJK SC; 12 pixels.
QFont desktopFont();
// The 7.5-point Song face of the "<-" button and the first-code text box (10 pixels).
QFont smallSongFont();
// The program icon, and its 32-pixel picture for the About box.
QIcon programIcon();
QPixmap programPicture();

// A rectangle in twips as whole pixels.
inline QRect pixelRect(const TwipsRect& twips) {
    return {pixelsFromTwips(twips.left), pixelsFromTwips(twips.top), pixelsFromTwips(twips.width),
            pixelsFromTwips(twips.height)};
}

// Font, icon and names of the application; call once after the QApplication exists.
void configureApplication(QApplication& app);

// What to tell the user when none of the installed font families covers Simplified Chinese
// (every caption would show as boxes): in English, which any font shows, and in Chinese, with
// the package to install. Empty when a family covers it.
QString missingChineseFontMessage(const QStringList& chineseFamilies);
// The installed families that cover Simplified Chinese.
QStringList installedChineseFamilies();

}  // namespace sorivanta
