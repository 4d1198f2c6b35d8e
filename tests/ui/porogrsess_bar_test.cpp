// The drawn progress bar: which pixels each position paints, in which colours.

#include <QImage>
#include <QTest>

#include "ui/qt/PorogrsessBar.h"

using sorivanta::PorogrsessBar;

namespace {

// grab() renders the widget without it being shown. RGB32 makes every pixel opaque, so pixels can
// be compared directly with the QRgb of a palette colour.
QImage picture(PorogrsessBar& bar) {
    return bar.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The expected background is taken from the widget's palette, so the tests hold under any colour
// scheme whose base colour differs from the fill.
QRgb background(const PorogrsessBar& bar) {
    return bar.palette().color(QPalette::Base).rgb();
}

// Columns of row y that differ from the background.
QList<int> paintedColumns(const QImage& image, int y, QRgb back) {
    QList<int> columns;
    // Scanning from left to right gives the columns in ascending order, as the expected lists are
    // written. Gaps in the fill therefore show up too.
    for (int x = 0; x < image.width(); ++x) {
        if (image.pixel(x, y) != back) columns.append(x);
    }
    return columns;
}

}  // namespace

// The tests set a size and bounds, call Pos() and read the painted pixels back. Size and bounds
// come first, since a position is drawn with the values in force when it is set.
class PorogrsessBarTest : public QObject {
    Q_OBJECT

  private slots:
    void fillFollowsPosition_data();
    void fillFollowsPosition();
    void rowsOfATwentyPixelBarShadeAlongAHalfSine_data();
    void rowsOfATwentyPixelBarShadeAlongAHalfSine();
    void equalBoundsDrawAnEmptyBar();
    void boundsAloneDoNotRedraw();
    void showingRedrawsWithTheCurrentBounds();
    void positionsOutsideTheBoundsAreClipped();
    void everyPositionOfASweepIsDrawn();
};

void PorogrsessBarTest::fillFollowsPosition_data() {
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("firstColumn");  // -1: nothing painted
    QTest::addColumn<int>("lastColumn");
    // 305 pixels wide: the end column is (Pos - Min) / (Max - Min) x 304, not itself drawn.
    QTest::newRow("Pos = Min paints only column 1") << 0 << 100 << 0 << 1 << 1;
    QTest::newRow("Pos = Max reaches column W - 2") << 0 << 100 << 100 << 1 << 303;
    // 50 / 100 x 304 = 152 is the end column, and 151 is the last one painted.
    QTest::newRow("half way") << 0 << 100 << 50 << 1 << 151;
    // 1 / 304 x 304 = 1: the line would start and end at column 1, and as the end is left out
    // nothing remains. With end 0 the line runs one step to the left and still paints its start,
    // column 1.
    QTest::newRow("end at column 1 draws no line") << 0 << 304 << 1 << -1 << -1;
    // (0 - 1) / 999 x 304 is about -0.3, which ends as column 0 and so paints the same as Pos =
    // Min.
    QTest::newRow("initial values: almost empty") << 1 << 1000 << 0 << 1 << 1;
}

void PorogrsessBarTest::fillFollowsPosition() {
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    QFETCH(int, position);
    QFETCH(int, firstColumn);
    QFETCH(int, lastColumn);
    PorogrsessBar bar;
    bar.resize(305, 20);
    bar.Min(minimum);
    bar.Max(maximum);
    bar.Pos(position);
    const QImage image = picture(bar);
    const QRgb back = background(bar);
    QList<int> expected;
    if (firstColumn >= 0) {
        for (int x = firstColumn; x <= lastColumn; ++x) expected.append(x);
    }
    // Rows 0 and 19 stay blank, which leaves a border of one pixel above and below the fill.
    for (int y = 1; y <= 18; ++y) QCOMPARE(paintedColumns(image, y, back), expected);
    QCOMPARE(paintedColumns(image, 0, back), QList<int>());
    QCOMPARE(paintedColumns(image, 19, back), QList<int>());
}

void PorogrsessBarTest::rowsOfATwentyPixelBarShadeAlongAHalfSine_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("grey");  // red and green; blue is always 160
    // round(sin((row - 1) / 20 x pi) x 160): dark blue at the edges, grey in the middle.
    QTest::newRow("first painted row") << 1 << 0;
    QTest::newRow("row 2") << 2 << 25;
    QTest::newRow("row 6") << 6 << 113;
    QTest::newRow("middle row") << 11 << 160;
    // sin(17 / 20 x pi) x 160 is about 72.6, so this row tells rounding (73) from cutting off
    // (72).
    QTest::newRow("last painted row") << 18 << 73;
}

void PorogrsessBarTest::rowsOfATwentyPixelBarShadeAlongAHalfSine() {
    QFETCH(int, row);
    QFETCH(int, grey);
    PorogrsessBar bar;
    bar.resize(100, 20);
    bar.Min(0);
    bar.Max(10);
    bar.Pos(10);
    const QImage image = picture(bar);
    // At 100 pixels the full bar ends at column 99 and paints up to 98. The first and last painted
    // columns must match, because the shade changes with the row only.
    QCOMPARE(QColor(image.pixel(1, row)), QColor(grey, grey, 160));
    QCOMPARE(QColor(image.pixel(98, row)), QColor(grey, grey, 160));
    QCOMPARE(image.pixel(0, row), background(bar));
    QCOMPARE(image.pixel(99, row), background(bar));
}

// With equal bounds the share (Pos - Min) / (Max - Min) would divide zero by zero. The bar must
// stay empty in every row, without even the single column that Pos = Min paints otherwise.
void PorogrsessBarTest::equalBoundsDrawAnEmptyBar() {
    PorogrsessBar bar;
    bar.resize(50, 20);
    bar.Min(5);
    bar.Max(5);
    bar.Pos(5);
    const QImage image = picture(bar);
    for (int y = 0; y < image.height(); ++y)
        QCOMPARE(paintedColumns(image, y, background(bar)), QList<int>());
}

void PorogrsessBarTest::boundsAloneDoNotRedraw() {
    PorogrsessBar bar;
    bar.resize(101, 20);
    bar.Min(0);
    bar.Max(100);
    bar.Pos(100);
    bar.Max(200);  // would halve the fill, but only the next Pos redraws
    // grab() paints the widget again and still shows the old fill, so the bar keeps the picture
    // made by the last Pos().
    QCOMPARE(paintedColumns(picture(bar), 5, background(bar)).size(), 99);
    bar.Pos(100);
    // 100 / 200 x 100 = 50 is the new end column, leaving columns 1 to 49.
    QCOMPARE(paintedColumns(picture(bar), 5, background(bar)).size(), 49);
}

void PorogrsessBarTest::showingRedrawsWithTheCurrentBounds() {
    PorogrsessBar bar;
    bar.resize(101, 20);
    bar.Min(0);
    bar.Max(100);
    bar.Pos(100);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    QCOMPARE(paintedColumns(picture(bar), 5, background(bar)).size(), 99);
    bar.hide();
    bar.Max(200);  // while hidden: the next show draws half the bar
    // Showing takes the stored position 100 with the new maximum, so no call to Pos() is needed
    // after a hidden change.
    bar.show();
    QCOMPARE(paintedColumns(picture(bar), 5, background(bar)).size(), 49);
}

void PorogrsessBarTest::positionsOutsideTheBoundsAreClipped() {
    PorogrsessBar bar;
    bar.resize(40, 20);
    bar.Min(0);
    bar.Max(10);
    // 2,000,000,000 / 10 x 39 is 7.8 billion, more than a 32-bit integer holds. Here the end lies
    // beyond the widget, so even the last column is painted.
    bar.Pos(2'000'000'000);
    QCOMPARE(paintedColumns(picture(bar), 5, background(bar)).size(), 39);  // columns 1 to 39
    bar.Pos(-2'000'000'000);
    // The end is far to the left, so the line runs from column 1 backwards through column 0 and
    // off the widget.
    QCOMPARE(paintedColumns(picture(bar), 5, background(bar)), QList<int>({0, 1}));
}

void PorogrsessBarTest::everyPositionOfASweepIsDrawn() {
    // 101 pixels from 0 to 100: the end column equals Pos, so Pos p >= 2 paints p - 1 columns,
    // Pos 1 none and Pos 0 column 1 alone; up, down and in jumps.
    PorogrsessBar bar;
    bar.resize(101, 20);
    bar.Min(0);
    bar.Max(100);
    QList<int> positions;
    for (int p = 0; p <= 100; ++p) positions << p;
    // On the way down each picture must lose columns, which fails if the bar paints over its old
    // fill without clearing it first.
    for (int p = 100; p >= 0; --p) positions << p;
    positions << 7 << 93 << 1 << 50 << 0 << 100;
    for (int p : positions) {
        bar.Pos(p);
        const int expected = p >= 2 ? p - 1 : (p == 1 ? 0 : 1);
        QCOMPARE(paintedColumns(picture(bar), 9, background(bar)).size(), expected);
    }
}

QTEST_MAIN(PorogrsessBarTest)
#include "porogrsess_bar_test.moc"
