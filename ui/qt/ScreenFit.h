#pragma once
// Keeps every window of the program on the screen it opens on: its frame within the screen's
// available area, shrunk where it is larger, whatever the screen's size and scale.

#include <QMargins>
#include <QRect>

class QWidget;

namespace sorivanta {

// The available area of the screen the window is on (or its owner's, or the primary one).
QRect availableArea(const QWidget& window);
// What the window manager adds around the window; before it has framed the window, what it added
// around another shown window of the program.
QMargins frameMargins(const QWidget& window);
// Shrinks the window where its frame would be larger than the available area, then moves its
// frame inside that area. A window inside the area is left as it is.
void fitOnScreen(QWidget& window);
// Fits every top-level window of the program when it is shown, and again while the window
// manager frames it; once per application, however often it is called.
void keepWindowsOnScreen();

}  // namespace sorivanta
