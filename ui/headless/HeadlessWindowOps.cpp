#include "ui/headless/HeadlessWindowOps.h"

namespace sorivanta {

HeadlessWindowOps::List& HeadlessWindowOps::listRef(ListId which) {
    return m_lists[static_cast<size_t>(which)];
}

const HeadlessWindowOps::List& HeadlessWindowOps::list(ListId which) const {
    return m_lists[static_cast<size_t>(which)];
}

HeadlessWindowOps::Bar& HeadlessWindowOps::barRef(ProgressBarId which) {
    return m_bars[static_cast<size_t>(which)];
}

const HeadlessWindowOps::Bar& HeadlessWindowOps::bar(ProgressBarId which) const {
    return m_bars[static_cast<size_t>(which)];
}

// Only the content and the selection go; the enabled and visible flags keep their values.
void HeadlessWindowOps::DeleteAllItems(ListId which) {
    auto& l = listRef(which);
    l.rows.clear();
    l.checked.clear();
    l.selectionMark = -1;
}

int32_t HeadlessWindowOps::GetItemCount(ListId which) {
    return static_cast<int32_t>(listRef(which).rows.size());
}

void HeadlessWindowOps::InsertItem(ListId which, int32_t row, const std::string& text) {
    auto& l = listRef(which);
    // A row out of range means append: with 3 rows, both -1 and 7 become 3.
    if (row < 0 || row > static_cast<int32_t>(l.rows.size())) row = static_cast<int32_t>(l.rows.size());
    l.rows.insert(l.rows.begin() + row, std::vector<std::string>{text});
    // rows and checked must grow together, since one index serves both.
    l.checked.insert(l.checked.begin() + row, false);
}

void HeadlessWindowOps::SetItemText(ListId which, int32_t row, int32_t column, const std::string& text) {
    auto& l = listRef(which);
    if (row < 0 || row >= static_cast<int32_t>(l.rows.size()) || column < 0) return;
    auto& cells = l.rows[static_cast<size_t>(row)];
    // Missing cells are filled in as empty: writing column 3 of a row with one cell makes four,
    // with columns 1 and 2 blank.
    if (cells.size() <= static_cast<size_t>(column)) cells.resize(static_cast<size_t>(column) + 1);
    cells[static_cast<size_t>(column)] = text;
}

void HeadlessWindowOps::p_ItemChecked(ListId which, int32_t row, bool checked) {
    auto& l = listRef(which);
    // Row -1 stands for every row; other rows out of range are ignored.
    if (row == -1) {
        for (size_t i = 0; i < l.checked.size(); ++i) l.checked[i] = checked;
    } else if (row >= 0 && row < static_cast<int32_t>(l.checked.size())) {
        l.checked[static_cast<size_t>(row)] = checked;
    }
}

int32_t HeadlessWindowOps::GetSelectionMark(ListId which) {
    return listRef(which).selectionMark;
}

void HeadlessWindowOps::setListEnabled(ListId which, bool enabled) {
    listRef(which).isEnabled = enabled;
}

void HeadlessWindowOps::setListVisible(ListId which, bool visible) {
    listRef(which).isVisible = visible;
}

void HeadlessWindowOps::setProgressPos(ProgressBarId which, int32_t value) {
    auto& b = barRef(which);
    b.pos = value;
    // Counts every write, even one that repeats the value, and pos isn't held within min and max.
    ++b.posWrites;
}

void HeadlessWindowOps::setCommandEnabled(MainCommand command, bool enabled) {
    m_commands[static_cast<size_t>(command)] = enabled;
}

bool HeadlessWindowOps::isCommandEnabled(MainCommand command) const {
    return m_commands[static_cast<size_t>(command)];
}

std::optional<std::filesystem::path> HeadlessWindowOps::openFileDialog(const std::string& filterDescription,
                                                                       const std::string& filterPattern) {
    m_lastFilter = {filterDescription, filterPattern};
    auto result = std::move(m_nextOpenFile);
    // Moving from an optional leaves it engaged, so it needs the reset. Without it the next dialog
    // would not report a cancel.
    m_nextOpenFile.reset();
    return result;
}

void HeadlessWindowOps::doEvents() {
    // Counted before the hook runs, so the hook sees its own call included in eventPumps().
    ++m_eventPumps;
    if (m_onEvents) m_onEvents();
}

}  // namespace sorivanta
