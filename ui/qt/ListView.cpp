#include "ui/qt/ListView.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMouseEvent>
#include <QPalette>
#include <QTableView>
#include <QVBoxLayout>
#include <functional>

#include "ui/qt/ReportListModel.h"

namespace sorivanta {

namespace {

// The list window: reports a double click wherever it lands, also below the last row.
class ReportTableView : public QTableView {
  public:
    using QTableView::QTableView;
    std::function<void()> onDoubleClick;

  protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        QTableView::mouseDoubleClickEvent(event);
        // Runs after the table's own handling; the callback is empty until the list's constructor
        // sets it.
        if (onDoubleClick) onDoubleClick();
    }
};

Qt::Alignment toQtAlignment(ColumnAlign align) {
    switch (align) {
        case ColumnAlign::Right:
            return Qt::AlignRight;
        case ColumnAlign::Center:
            return Qt::AlignHCenter;
        case ColumnAlign::Left:
            break;
    }
    return Qt::AlignLeft;
}

}  // namespace

ListView::ListView(QWidget* parent) : QWidget(parent) {
    m_model = new ReportListModel(this);
    auto* table = new ReportTableView(this);
    m_view = table;
    m_view->setModel(m_model);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setWordWrap(false);
    m_view->setTextElideMode(Qt::ElideNone);
    m_view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_view->verticalHeader()->hide();
    m_view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_view->verticalHeader()->setDefaultSectionSize(m_view->fontMetrics().height() + 2);
    m_view->horizontalHeader()->setStretchLastSection(false);
    m_view->horizontalHeader()->setSectionsClickable(true);
    m_view->horizontalHeader()->setHighlightSections(false);
    m_view->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_view->horizontalHeader()->setMinimumSectionSize(1);
    m_view->setCornerButtonEnabled(false);
    // A disabled list takes no clicks but stays as readable as an enabled one: the rows it shows
    // then (K-Midi.mid's after a conversion) and the captions over them are what the user reads
    // next.
    QPalette palette = m_view->palette();
    for (const auto role : {QPalette::Text, QPalette::WindowText, QPalette::Base, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, palette.color(QPalette::Active, role));
    m_view->setPalette(palette);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);

    table->onDoubleClick = [this] { emit HItemDBClick(m_selectionMark); };
    connect(m_view->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int section) { emit HColumnClick(section); });
    connect(m_view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& selected, const QItemSelection&) {
                // Only a row that was not selected before counts; it becomes the selection mark.
                const auto indexes = selected.indexes();
                if (indexes.isEmpty()) return;
                const int32_t row = indexes.first().row();
                m_selectionMark = row;
                emit HItemClick(row);
            });
    applyExtendedStyle();
}

bool ListView::ColumnAdd(int32_t lIndex, const QString& sText, int32_t lWidth, ColumnAlign eAlign,
                         int32_t /*lIcon*/) {
    // An index past the end appends: with 3 columns, 9 becomes 3.
    const int position = std::min<int>(lIndex, m_model->columnCount());
    const Qt::Alignment alignment = position == 0 ? Qt::AlignLeft : toQtAlignment(eAlign);
    if (!m_model->addColumn(position, sText, alignment)) return false;
    m_view->horizontalHeader()->resizeSection(position, lWidth);
    return true;
}

void ListView::SetExtendedListViewStyleEx(int32_t lStyle, int32_t lStyleNot) {
    // Bits are removed before they are added, so a bit in both arguments ends up set. From 0x21,
    // adding 0x4 and removing 0x20 gives 0x5.
    m_extendedStyle = (m_extendedStyle & ~lStyleNot) | lStyle;
    applyExtendedStyle();
}

void ListView::applyExtendedStyle() {
    m_view->setShowGrid((m_extendedStyle & kListStyleGridLines) != 0);
    m_view->setSelectionBehavior((m_extendedStyle & kListStyleFullRowSelect) != 0
                                     ? QAbstractItemView::SelectRows
                                     : QAbstractItemView::SelectItems);
    m_model->setCheckBoxesShown((m_extendedStyle & kListStyleCheckBoxes) != 0);
}

void ListView::InsertItem(int32_t I, const std::string& ItemText) {
    m_model->insertRow(I, ItemText);
}

void ListView::SetItemText(int32_t I, int32_t iSubItem, const std::string& pszText) {
    m_model->setCellText(I, iSubItem, pszText);
}

std::string ListView::GetItemText(int32_t I, int32_t iSubItem) const {
    return m_model->cellText(I, iSubItem);
}

int32_t ListView::GetItemCount() const {
    return m_model->count();
}

void ListView::DeleteAllItems() {
    m_model->clearRows();
    // Reset by hand, because the selection handler ignores an empty selection and would leave the
    // mark on a row that is gone.
    m_selectionMark = -1;
}

void ListView::p_ItemChecked(int32_t lItem, bool bChecked) {
    m_model->setChecked(lItem, bChecked);
}

bool ListView::p_ItemChecked(int32_t lItem) const {
    return m_model->isChecked(lItem);
}

void ListView::Enabled(bool nEnabled) {
    // Remembers what was asked for; the widget's own state also turns disabled with its parent.
    m_isEnabled = nEnabled;
    setEnabled(nEnabled);
}

void ListView::setListVisible(bool visible) {
    // When showing, deferral ends before the table becomes visible. Only the inner table is
    // hidden, so this widget keeps its place.
    m_model->setDeferred(!visible);
    m_view->setVisible(visible);
}

}  // namespace sorivanta
