#pragma once
// Rows and columns of one report list: texts kept as the bytes the logic passed (decoded for
// display only when shown), per-column headers and alignment, and the check state of each row.

#include <QAbstractTableModel>
#include <QString>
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
    struct Row {
        std::vector<std::string> cells;
        bool checked = false;
        uint64_t checkStamp = 0;  // when the row's own check state was last written
    };
    struct Column {
        QString header;
        Qt::Alignment alignment = Qt::AlignLeft;
    };

    std::vector<Row> m_rows;
    std::vector<Column> m_columns;
    uint64_t m_checkClock = 0;
    uint64_t m_allCheckedStamp = 0;  // when every row was written at once
    bool m_allCheckedValue = false;
    bool m_areCheckBoxesShown = false;
    bool m_isDeferred = false;
    bool m_hasDeferredChanges = false;
};

}  // namespace sorivanta
