// The report-list control: columns, rows, check states and the three events as the user
// raises them with mouse and keyboard.

#include <QHeaderView>
#include <QImage>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include "DesktopFixture.h"
#include "ui/qt/ListView.h"
#include "ui/qt/ReportListModel.h"

using sorivanta::ColumnAlign;
using sorivanta::ListView;
using sorivanta::test::DesktopFixture;

namespace {

// A shown list of three columns and rows "r0".."r(n-1)".
struct ShownList {
    // Columns are added before rows, so each "r" text has column 0 to land in. The fixed 400 by
    // 300 size leaves free space under a handful of rows, which the click below the rows relies
    // on.
    explicit ShownList(int rows) {
        list.resize(400, 300);
        list.ColumnAdd(0, "A", 100);
        list.ColumnAdd(1, "B", 100);
        list.ColumnAdd(2, "C", 100);
        list.SetExtendedListViewStyleEx(sorivanta::kListStyleGridLines | sorivanta::kListStyleFullRowSelect,
                                        0);
        for (int i = 0; i < rows; ++i) list.InsertItem(list.GetItemCount(), "r" + std::to_string(i));
        list.show();
        // Mouse and key events need a window that is on screen and laid out, so construction waits
        // for exposure before a test starts to click.
        QVERIFY(QTest::qWaitForWindowExposed(&list));
    }
    // The spies and references in the tests point into this member, so the ShownList has to stay
    // in scope until the last check.
    ListView list;
};

}  // namespace

class ListViewTest : public QObject {
    Q_OBJECT

  private slots:
    void columnsTakeHeaderWidthAndAlignment();
    void rowsAreInsertedAtTheirIndexAndTextsSet();
    void everyCellGivesBackTheTextItWasGiven_data();
    void everyCellGivesBackTheTextItWasGiven();
    void checkingEveryRowAtOnce();
    void clickRaisesItemClickOnceAndSetsTheMark();
    void keyboardMovesRaiseItemClickForTheNewRow();
    void doubleClickBelowTheRowsReportsTheMark();
    void columnHeaderClick();
    void hiddenListFillsAndShowsAllRows();
    void disabledListTakesNoClicks();
    void disabledListDrawsItsRowsAsReadably();
    void extendedStyleCombinesBits();
};

void ListViewTest::columnsTakeHeaderWidthAndAlignment() {
    ListView list;
    QVERIFY(list.ColumnAdd(0, "Zero", 70, ColumnAlign::Right));
    QVERIFY(list.ColumnAdd(1, "One", 60, ColumnAlign::Right));
    // With two columns present, index 9 lands at position 2, which is where the header check below
    // looks for "Last". A negative index is refused instead of clamped, so the count stays at 3.
    QVERIFY(list.ColumnAdd(9, "Last", 50));  // beyond the end: appended
    QVERIFY(!list.ColumnAdd(-1, "None", 50));
    auto* model = list.model();
    QCOMPARE(model->columnCount(), 3);
    QCOMPARE(model->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QString("Zero"));
    QCOMPARE(model->headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(), QString("Last"));
    QCOMPARE(list.view()->horizontalHeader()->sectionSize(0), 70);
    QCOMPARE(list.view()->horizontalHeader()->sectionSize(1), 60);
    // Column 0 is left-aligned whatever is asked.
    const auto alignment = [model](int column) {
        // The role may carry vertical flags too. The mask keeps only the horizontal part, so the
        // comparison holds whatever vertical alignment is set.
        return Qt::Alignment(model->headerData(column, Qt::Horizontal, Qt::TextAlignmentRole).toInt()) &
               Qt::AlignHorizontal_Mask;
    };
    QCOMPARE(alignment(0), Qt::Alignment(Qt::AlignLeft));
    QCOMPARE(alignment(1), Qt::Alignment(Qt::AlignRight));
}

void ListViewTest::rowsAreInsertedAtTheirIndexAndTextsSet() {
    ListView list;
    list.ColumnAdd(0, "A", 50);
    list.ColumnAdd(1, "B", 50);
    list.InsertItem(0, "second");
    // Inserting at 0 again pushes "second" down to row 1.
    list.InsertItem(0, "first");
    list.InsertItem(99, "third");  // past the end: appended
    list.SetItemText(2, 1, "x");
    // Row 7 does not exist. The write must neither fail nor create rows, which the count of 3
    // confirms.
    list.SetItemText(7, 1, "ignored");
    QCOMPARE(list.GetItemCount(), 3);
    QCOMPARE(list.GetItemText(0, 0), std::string("first"));
    QCOMPARE(list.GetItemText(1, 0), std::string("second"));
    QCOMPARE(list.GetItemText(2, 1), std::string("x"));
    // Bytes that are not UTF-8 are shown decoded from GB18030.
    list.SetItemText(0, 1, "\xD2\xF4\xB9\xEC");
    QCOMPARE(list.model()->data(list.model()->index(0, 1), Qt::DisplayRole).toString(), QString("音轨"));
    list.DeleteAllItems();
    QCOMPARE(list.GetItemCount(), 0);
}

void ListViewTest::everyCellGivesBackTheTextItWasGiven_data() {
    QTest::addColumn<QString>("text");
    // These texts probe the border between number and text. "007" must not come back as "7", and
    // 18446744073709551615 is the largest unsigned 64-bit value, so the column digit appended by
    // the test pushes it past that range. The empty text becomes a bare digit in columns 1 to 3.
    for (const char* text : {"0", "12", "007", "-3", "18446744073709551615", "999999999999999999", "1 2", "",
                             "Cannel=0 Num=60 C4 Vol=100", "音轨 01"})
        QTest::newRow(text) << QString::fromUtf8(text);
}

void ListViewTest::everyCellGivesBackTheTextItWasGiven() {
    // Numbers are kept as numbers and other texts in the list's one store: either way a cell,
    // in the inline columns or beyond them, and after a column is inserted before it, reads back.
    QFETCH(QString, text);
    const std::string bytes = text.toStdString();
    ListView list;
    for (int c = 0; c < 5; ++c) list.ColumnAdd(c, "C", 50);
    list.InsertItem(0, bytes);
    for (int c = 1; c < 5; ++c) list.SetItemText(0, c, bytes + std::to_string(c));
    // Column 4 already holds the text with "4" appended, so this also covers overwriting: for "12"
    // the cell goes from "124" to "12".
    list.SetItemText(0, 4, bytes);
    QCOMPARE(list.GetItemText(0, 0), bytes);
    QCOMPARE(list.GetItemText(0, 2), bytes + "2");
    QCOMPARE(list.GetItemText(0, 4), bytes);
    // Inserting at 1 moves the later cells right by one: old column 2 is read at 3 and old column
    // 4 at 5, while the new column 1 starts empty.
    list.ColumnAdd(1, "new", 50);
    QCOMPARE(list.GetItemText(0, 1), std::string());
    QCOMPARE(list.GetItemText(0, 3), bytes + "2");
    QCOMPARE(list.GetItemText(0, 5), bytes);
}

void ListViewTest::checkingEveryRowAtOnce() {
    ListView list;
    list.ColumnAdd(0, "A", 50);
    for (int i = 0; i < 4; ++i) list.InsertItem(i, "row");
    // One row is ticked first so that index -1, meaning every row, meets mixed states. It must set
    // them all, not toggle them.
    list.p_ItemChecked(1, true);
    list.p_ItemChecked(-1, true);
    for (int i = 0; i < 4; ++i) QVERIFY(list.p_ItemChecked(i));
    list.p_ItemChecked(2, false);
    QVERIFY(!list.p_ItemChecked(2));
    QVERIFY(list.p_ItemChecked(3));
    list.InsertItem(4, "new");
    QVERIFY(!list.p_ItemChecked(4));  // a new row starts clear
    // Again a mixed start: rows 0, 1 and 3 are ticked, 2 and 4 are clear.
    list.p_ItemChecked(-1, false);
    for (int i = 0; i < 5; ++i) QVERIFY(!list.p_ItemChecked(i));
}

void ListViewTest::clickRaisesItemClickOnceAndSetsTheMark() {
    ShownList shown(5);
    ListView& list = shown.list;
    // The spy is attached before the first click, so its count covers every selection made in this
    // test.
    QSignalSpy clicks(&list, &ListView::HItemClick);
    QCOMPARE(list.GetSelectionMark(), -1);
    DesktopFixture::clickRow(list, 2);
    QCOMPARE(clicks.count(), 1);
    QCOMPARE(clicks.at(0).at(0).toInt(), 2);
    QCOMPARE(list.GetSelectionMark(), 2);
    DesktopFixture::clickRow(list, 2);  // already selected: no new selection
    QCOMPARE(clicks.count(), 1);
    list.p_ItemChecked(-1, true);  // ticked rows still report their selection
    DesktopFixture::clickRow(list, 4);
    QCOMPARE(clicks.count(), 2);
    QCOMPARE(clicks.at(1).at(0).toInt(), 4);
}

void ListViewTest::keyboardMovesRaiseItemClickForTheNewRow() {
    ShownList shown(5);
    ListView& list = shown.list;
    // This click puts the selection on row 1 and comes before the spy exists, so the spy records
    // only what the key press raises.
    DesktopFixture::clickRow(list, 1);
    QSignalSpy clicks(&list, &ListView::HItemClick);
    QTest::keyClick(list.view(), Qt::Key_Down);
    QCOMPARE(clicks.count(), 1);
    QCOMPARE(clicks.at(0).at(0).toInt(), 2);
    QCOMPARE(list.GetSelectionMark(), 2);
}

void ListViewTest::doubleClickBelowTheRowsReportsTheMark() {
    ShownList shown(2);
    ListView& list = shown.list;
    QSignalSpy doubles(&list, &ListView::HItemDBClick);
    // The point is in viewport coordinates, five pixels above the bottom edge. Two rows do not
    // reach that far down, so it hits no row.
    const QPoint belowRows(20, list.view()->viewport()->height() - 5);
    DesktopFixture::doubleClickAt(list, belowRows);
    QCOMPARE(doubles.count(), 1);
    // Nothing has been selected yet, so the mark, and with it the reported row, is -1.
    QCOMPARE(doubles.at(0).at(0).toInt(), -1);
    DesktopFixture::doubleClickRow(list, 1);
    QCOMPARE(doubles.last().at(0).toInt(), 1);
    DesktopFixture::doubleClickAt(list, belowRows);
    QCOMPARE(doubles.last().at(0).toInt(), 1);  // the mark stays on the last selected row
}

void ListViewTest::columnHeaderClick() {
    ShownList shown(1);
    QSignalSpy columns(&shown.list, &ListView::HColumnClick);
    QHeaderView* header = shown.list.view()->horizontalHeader();
    // The header receives mouse input through its viewport. Ten pixels into section 1 keeps the
    // press off the section border, where it could start a resize instead of a click.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(1) + 10, header->height() / 2));
    QCOMPARE(columns.count(), 1);
    QCOMPARE(columns.at(0).at(0).toInt(), 1);
}

void ListViewTest::hiddenListFillsAndShowsAllRows() {
    ShownList shown(0);
    ListView& list = shown.list;
    // Hiding comes before filling, so all 1000 rows arrive while the view is not visible.
    list.setListVisible(false);
    for (int i = 0; i < 1000; ++i) {
        list.InsertItem(list.GetItemCount(), std::to_string(i));
        // The row just appended is the last one, hence the count minus one.
        list.SetItemText(list.GetItemCount() - 1, 2, "text");
    }
    QCOMPARE(list.GetItemCount(), 1000);
    QVERIFY(!list.view()->isVisible());
    list.setListVisible(true);
    QVERIFY(list.view()->isVisible());
    // Read through the view's own model, to show that the visible table, not just the list's
    // count, has the rows. The last of 1000 rows is index 999.
    QCOMPARE(list.view()->model()->rowCount(), 1000);
    QCOMPARE(list.view()->model()->index(999, 2).data().toString(), QString("text"));
}

void ListViewTest::disabledListTakesNoClicks() {
    ShownList shown(3);
    ListView& list = shown.list;
    QSignalSpy clicks(&list, &ListView::HItemClick);
    QSignalSpy doubles(&list, &ListView::HItemDBClick);
    list.Enabled(false);
    DesktopFixture::doubleClickRow(list, 1);
    QCOMPARE(clicks.count(), 0);
    QCOMPARE(doubles.count(), 0);
    // Clicking once more after enabling proves that the zero counts came from the disabled state
    // and not from a spy or click that never worked.
    list.Enabled(true);
    DesktopFixture::clickRow(list, 1);
    QCOMPARE(clicks.count(), 1);
}

void ListViewTest::extendedStyleCombinesBits() {
    ListView list;
    list.SetExtendedListViewStyleEx(0x21, 0);
    QVERIFY(list.view()->showGrid());
    QCOMPARE(list.view()->selectionBehavior(), QAbstractItemView::SelectRows);
    // The first argument adds bits and the second removes them: 0x21 with 0x4 added and 0x1
    // removed gives 0x24. Losing 0x1 is what turns the grid off.
    list.SetExtendedListViewStyleEx(0x4, 0x1);
    QCOMPARE(list.extendedStyle(), 0x24);
    QVERIFY(!list.view()->showGrid());
}

void ListViewTest::disabledListDrawsItsRowsAsReadably() {
    ListView list;
    list.resize(300, 120);
    list.ColumnAdd(0, "音轨", 200);
    list.InsertItem(0, "K-Midi.mid 音轨 01");
    list.show();
    // The darkest pixel of a part of the widget: its text.
    auto darkestIn = [](QWidget* widget, const QRect& part) {
        const QImage image = widget->grab(part).toImage();
        int darkest = 255;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) darkest = std::min(darkest, qGray(image.pixel(x, y)));
        return darkest;
    };
    QTableView* view = list.view();
    auto darkestInRow = [&] { return darkestIn(view->viewport(), view->visualRect(view->model()->index(0, 0))); };
    // The column's caption over the rows.
    QHeaderView* header = view->horizontalHeader();
    auto darkestInCaption = [&] {
        return darkestIn(header->viewport(), QRect(header->sectionViewportPosition(0), 0, header->sectionSize(0),
                                                   header->height()));
    };
    const int enabled = darkestInRow();
    const int enabledCaption = darkestInCaption();
    list.Enabled(false);
    QCOMPARE(darkestInRow(), enabled);
    QVERIFY(enabled < 128);
    QCOMPARE(darkestInCaption(), enabledCaption);
    QVERIFY(enabledCaption < 128);
}

// The macro supplies main() with the application object that widgets need. The class is declared
// in this source file, so the generated moc code is included after it.
QTEST_MAIN(ListViewTest)
#include "list_view_test.moc"
