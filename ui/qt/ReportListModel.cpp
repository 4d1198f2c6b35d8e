/*
 * Holds the rows and columns of a report list for Qt's views, compactly enough for long lists. A
 * cell is either a number or a range in one shared text buffer, and is turned back into a string
 * only when it is read. Check marks are ordered by a running clock, so marking all rows costs one
 * write. While changes are deferred, inserts, cell texts and check marks alter the data silently,
 * and ending the deferral announces them with a single model reset.
 */
#include "ui/qt/ReportListModel.h"

#include <algorithm>

#include "midi/DisplayText.h"

namespace sorivanta {

ReportListModel::ReportListModel(QObject* parent) : QAbstractTableModel(parent) {}

// Columns past the inline cells live in moreCells, which grows only on request. Growing may move
// those cells, so a pointer returned earlier must not be kept across a call that grows the row.
ReportListModel::Cell* ReportListModel::cellOf(Row& row, size_t column, bool grow) {
    if (column < kInlineCells) return &row.cells[column];
    const size_t more = column - kInlineCells;
    if (more >= row.moreCells.size()) {
        if (!grow) return nullptr;
        row.moreCells.resize(more + 1);
    }
    return &row.moreCells[more];
}

const ReportListModel::Cell* ReportListModel::cellOf(const Row& row, size_t column) {
    if (column < kInlineCells) return &row.cells[column];
    const size_t more = column - kInlineCells;
    return more < row.moreCells.size() ? &row.moreCells[more] : nullptr;
}

ReportListModel::Cell ReportListModel::makeCell(const std::string& text) {
    // Decimal numbers as the lists show them: digits only, no leading zero, below 10^18.
    const bool isNumber = !text.empty() && text.size() < 19 && (text[0] != '0' || text.size() == 1) &&
                          std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    // At most 18 digits fit in 64 bits, so stoull cannot overflow. "480" is stored as the value
    // 480, while "007" is kept as text because its zeros would be lost on the way back.
    if (isNumber) return Cell{std::stoull(text), kNumberCell};
    if (text.empty()) return Cell{};
    // The value is the offset where the text is about to be appended. The length is capped one
    // below kNumberCell, so that no text can be mistaken for a number.
    Cell cell{m_text.size(), static_cast<uint32_t>(std::min<size_t>(text.size(), kNumberCell - 1))};
    m_text.append(text, 0, cell.length);
    return cell;
}

std::string ReportListModel::textOf(const Cell& cell) const {
    if (cell.length == kNumberCell) return std::to_string(cell.value);
    return m_text.substr(static_cast<size_t>(cell.value), cell.length);
}

int ReportListModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a cell, and cells of a table have no children.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int ReportListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

QVariant ReportListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= count()) return {};
    const auto row = static_cast<size_t>(index.row());
    const auto column = static_cast<size_t>(index.column());
    switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole: {
            const Cell* cell = cellOf(m_rows[row], column);
            // A row holds only the cells it has needed so far; a column beyond them shows as
            // blank.
            if (cell == nullptr) return QString();
            return QString::fromStdString(displayText(textOf(*cell)));
        }
        case Qt::TextAlignmentRole:
            if (column >= m_columns.size()) return {};
            return QVariant::fromValue(m_columns[column].alignment | Qt::AlignVCenter);
        case Qt::CheckStateRole:
            if (!m_areCheckBoxesShown || column != 0) return {};
            return isChecked(index.row()) ? Qt::Checked : Qt::Unchecked;
        default:
            return {};
    }
}

QVariant ReportListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= static_cast<int>(m_columns.size())) {
        return {};
    }
    const auto& column = m_columns[static_cast<size_t>(section)];
    if (role == Qt::DisplayRole) return column.header;
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(column.alignment | Qt::AlignVCenter);
    return {};
}

Qt::ItemFlags ReportListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (m_areCheckBoxesShown && index.column() == 0) result |= Qt::ItemIsUserCheckable;
    return result;
}

bool ReportListModel::addColumn(int position, const QString& header, Qt::Alignment alignment) {
    if (position < 0) return false;
    position = std::min(position, static_cast<int>(m_columns.size()));
    beginInsertColumns({}, position, position);
    m_columns.insert(m_columns.begin() + position, Column{header, alignment});
    // Cells of existing rows move right with their columns.
    for (auto& row : m_rows) {
        const size_t count = kInlineCells + row.moreCells.size();
        // Makes room for one more cell before the shift, so the assignments below never resize the
        // vector while they hold a reference into it.
        cellOf(row, count, true);
        // Runs from the right so that no cell is overwritten before it is copied. With 5 cells and
        // position 2, cells 4, 3 and 2 move to 5, 4 and 3, and then cell 2 is emptied.
        for (size_t c = count; c > static_cast<size_t>(position); --c)
            *cellOf(row, c, true) = *cellOf(row, c - 1, true);
        *cellOf(row, static_cast<size_t>(position), true) = Cell{};
    }
    endInsertColumns();
    return true;
}

void ReportListModel::insertRow(int32_t row, const std::string& text) {
    // A negative row inserts at the top, and one past the end appends.
    row = std::clamp(row, 0, count());
    Row fresh;
    fresh.cells[0] = makeCell(text);
    // The newest stamp makes the row use its own mark rather than an earlier mark for all rows.
    fresh.checkStamp = ++m_checkClock;
    if (m_isDeferred) {
        m_rows.insert(m_rows.begin() + row, std::move(fresh));
        m_hasDeferredChanges = true;
        return;
    }
    beginInsertRows({}, row, row);
    m_rows.insert(m_rows.begin() + row, std::move(fresh));
    endInsertRows();
}

void ReportListModel::setCellText(int32_t row, int32_t column, const std::string& text) {
    // A column without a header is accepted; the row grows to hold its text.
    if (row < 0 || row >= count() || column < 0) return;
    *cellOf(m_rows[static_cast<size_t>(row)], static_cast<size_t>(column), true) = makeCell(text);
    if (m_isDeferred) {
        m_hasDeferredChanges = true;
        return;
    }
    const QModelIndex cell = index(row, column);
    emit dataChanged(cell, cell, {Qt::DisplayRole});
}

std::string ReportListModel::cellText(int32_t row, int32_t column) const {
    if (row < 0 || row >= count() || column < 0) return {};
    const Cell* cell = cellOf(m_rows[static_cast<size_t>(row)], static_cast<size_t>(column));
    return cell != nullptr ? textOf(*cell) : std::string();
}

void ReportListModel::clearRows() {
    beginResetModel();
    m_rows.clear();
    // The buffer only grows while rows exist, even when a cell's text is replaced. It can be
    // emptied here because no cell is left to refer to it.
    m_text.clear();
    // This reset already tells the views everything, even during a deferral, so earlier silent
    // changes need no second one.
    m_hasDeferredChanges = false;
    endResetModel();
}

void ReportListModel::setChecked(int32_t row, bool checked) {
    if (row == -1) {
        // Recorded once for all rows, so marking every row after each insert stays cheap.
        m_allCheckedStamp = ++m_checkClock;
        m_allCheckedValue = checked;
    } else if (row >= 0 && row < count()) {
        auto& target = m_rows[static_cast<size_t>(row)];
        target.checked = checked;
        target.checkStamp = ++m_checkClock;
    } else {
        return;
    }
    // Without check boxes data() gives no check state, so there is nothing to repaint. The mark is
    // still recorded and appears once the boxes are shown.
    if (!m_areCheckBoxesShown || count() == 0) return;
    if (m_isDeferred) {
        m_hasDeferredChanges = true;
        return;
    }
    const int first = row == -1 ? 0 : row;
    const int last = row == -1 ? count() - 1 : row;
    emit dataChanged(index(first, 0), index(last, 0), {Qt::CheckStateRole});
}

bool ReportListModel::isChecked(int32_t row) const {
    if (row < 0 || row >= count()) return false;
    const auto& target = m_rows[static_cast<size_t>(row)];
    // The later mark wins. If three rows have stamps 1 to 3 and all are then ticked at stamp 4,
    // each reads as ticked; unticking one at stamp 5 changes that row alone.
    return target.checkStamp > m_allCheckedStamp ? target.checked : m_allCheckedValue;
}

void ReportListModel::setCheckBoxesShown(bool shown) {
    if (shown == m_areCheckBoxesShown) return;
    // Showing or hiding the boxes changes both the flags and the check state of column 0, so the
    // views read everything again.
    beginResetModel();
    m_areCheckBoxesShown = shown;
    endResetModel();
}

void ReportListModel::setDeferred(bool deferred) {
    if (deferred == m_isDeferred) return;
    m_isDeferred = deferred;
    // A deferral that changed nothing ends without a reset, which would cost the views their
    // selection.
    if (!deferred && m_hasDeferredChanges) {
        beginResetModel();
        m_hasDeferredChanges = false;
        endResetModel();
    }
}

}  // namespace sorivanta
