#pragma once
// Rows and columns of one report list: texts kept as the bytes the logic passed (decoded for
// display only when shown), per-column headers and alignment, and the check state of each row.

#include <QAbstractTableModel>
#include <QString>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace sorivanta {

class ReportListModel : public QAbstractTableModel {
    Q_OBJECT

  public:
    explicit ReportListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Inserts a column at position (clamped to the end); false for a negative position.
    bool addColumn(int position, const QString& header, Qt::Alignment alignment);
    // Inserts a row at row (clamped to 0..count) with text in column 0.
    void insertRow(int32_t row, const std::string& text);
    void setCellText(int32_t row, int32_t column, const std::string& text);
    void clearRows();
    int32_t count() const { return static_cast<int32_t>(m_rows.size()); }
    std::string cellText(int32_t row, int32_t column) const;

    // row -1: every row at once.
    void setChecked(int32_t row, bool checked);
    bool isChecked(int32_t row) const;
    // Check boxes are drawn only when the list has the check-box style.
    void setCheckBoxesShown(bool shown);

    // While deferred, added rows are stored without telling the view; ending it refreshes the
    // view once, so a hidden list fills quickly.
    void setDeferred(bool deferred);

  private:
    // A cell holds a decimal number as the number itself and any other text as a range of
    // m_text, so a row of a long listing costs a few bytes and no heap string of its own.
    struct Cell {
        uint64_t value = 0;   // the number, or where the text starts in m_text
        uint32_t length = 0;  // bytes of text; kNumberCell for a number
    };
    static constexpr uint32_t kNumberCell = UINT32_MAX;
    static constexpr size_t kInlineCells = 3;  // the event list's columns; more go to moreCells
    struct Row {
        std::array<Cell, kInlineCells> cells{};
        std::vector<Cell> moreCells;
        uint64_t checkStamp = 0;  // when the row's own check state was last written
        bool checked = false;
    };
    struct Column {
        QString header;
        Qt::Alignment alignment = Qt::AlignLeft;
    };

    static Cell* cellOf(Row& row, size_t column, bool grow);
    static const Cell* cellOf(const Row& row, size_t column);
    Cell makeCell(const std::string& text);
    std::string textOf(const Cell& cell) const;

    std::vector<Row> m_rows;
    std::string m_text;  // the texts of every cell, one after the other
    std::vector<Column> m_columns;
    uint64_t m_checkClock = 0;
    uint64_t m_allCheckedStamp = 0;  // when every row was written at once
    bool m_allCheckedValue = false;
    bool m_areCheckBoxesShown = false;
    bool m_isDeferred = false;
    bool m_hasDeferredChanges = false;
};

}  // namespace sorivanta
