#pragma once
// The look shared by every window: fonts sized in pixels (the layouts are in pixels at 96 dots
// per inch), a Simplified Chinese font, and the program icon.

#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QRect>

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

}  // namespace sorivanta
