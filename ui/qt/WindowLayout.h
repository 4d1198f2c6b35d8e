#pragma once
// Window geometry in layout units (twips, 1/1440 inch) and the resize rules of the main window
// and the track information window. Qt-free so the rules are plain arithmetic.

#include <cstdint>

namespace sorivanta {

inline constexpr int32_t kTwipsPerPixel = 15;  // 1440 twips per inch at 96 dots per inch

// Twips to whole pixels, rounded to the nearest pixel.
constexpr int32_t pixelsFromTwips(int32_t twips) {
    return twips >= 0 ? (twips + kTwipsPerPixel / 2) / kTwipsPerPixel
                      : -((-twips + kTwipsPerPixel / 2) / kTwipsPerPixel);
}

constexpr int32_t twipsFromPixels(int32_t pixels) {
    return pixels * kTwipsPerPixel;
}

struct TwipsRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// The rules are written for the outer size of a window with the frame the layout was drawn
// for. Qt reports client sizes, and what a window manager adds differs from one desktop to the
// next, so the outer size is the client size plus the frame these rules assume: with it the
// lists exactly fill the client area, as they were drawn.
inline constexpr int32_t kMainFrameWidthTwips = 120;   // two 4-pixel borders
inline constexpr int32_t kMainFrameHeightTwips = 790;  // caption, menu bar and borders
inline constexpr int32_t kTrackInfoFrameWidthTwips = 100;
inline constexpr int32_t kTrackInfoFrameHeightTwips = 500;

// MIANFORM client area and controls, in twips.
inline constexpr TwipsRect kMainClient{2100, 1995, 10215, 6135};
inline constexpr TwipsRect kMainCommand1{120, 90, 735, 300};
inline constexpr TwipsRect kMainCommand2{7800, 90, 2055, 300};
inline constexpr TwipsRect kMainListView2{0, 480, 10215, 5655};

// TrackInfo client area and its list.
inline constexpr TwipsRect kTrackInfoClient{60, 450, 10350, 5550};
inline constexpr TwipsRect kTrackInfoListView1{0, 0, 10335, 5535};

// Progressfrm and About client areas and controls.
inline constexpr TwipsRect kProgressClient{45, 435, 5205, 1080};
inline constexpr TwipsRect kProgressBar{240, 600, 4575, 300};
inline constexpr TwipsRect kProgressLabel{1200, 240, 90, 180};
inline constexpr TwipsRect kAboutClient{45, 435, 4605, 1035};
inline constexpr TwipsRect kAboutImage{240, 240, 480, 480};
inline constexpr TwipsRect kAboutLabel{1080, 360, 2055, 375};
inline constexpr TwipsRect kAboutCommand1{3480, 240, 975, 375};

struct MainWindowLayout {
    int32_t listWidthTwips = 0;
    int32_t listHeightTwips = 0;
    int32_t command2LeftTwips = 0;
};

// Resize of MIANFORM for its outer size: each element keeps its previous value when its rule
// would give zero or less.
constexpr MainWindowLayout resizeMainWindow(int32_t outerWidthTwips, int32_t outerHeightTwips,
                                            const MainWindowLayout& previous, int32_t command2WidthTwips) {
    MainWindowLayout next = previous;
    if (outerHeightTwips - 1270 > 0) next.listHeightTwips = outerHeightTwips - 1270;
    if (outerWidthTwips - 120 > 0) next.listWidthTwips = outerWidthTwips - 120;
    if (outerWidthTwips - command2WidthTwips - 400 > 0) {
        next.command2LeftTwips = outerWidthTwips - command2WidthTwips - 400;
    }
    return next;
}

struct TrackInfoLayout {
    int32_t listWidthTwips = 0;
    int32_t listHeightTwips = 0;
};

constexpr TrackInfoLayout resizeTrackInfo(int32_t outerWidthTwips, int32_t outerHeightTwips,
                                          const TrackInfoLayout& previous) {
    TrackInfoLayout next = previous;
    if (outerWidthTwips - 100 > 0) next.listWidthTwips = outerWidthTwips - 100;
    if (outerHeightTwips - 500 > 0) next.listHeightTwips = outerHeightTwips - 500;
    return next;
}

}  // namespace sorivanta
