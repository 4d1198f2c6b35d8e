#pragma once
// ListView: the report-list control that the windows place like any other control. A table
// view in report style fills it; the operations and events keep the names and meaning the
// windows and the logic rely on. Rows and columns are 0-based.

#include <QWidget>
#include <cstdint>
#include <string>

class QTableView;

namespace sorivanta {

class ReportListModel;

// Extended style bits as the windows pass them.
inline constexpr int32_t kListStyleGridLines = 0x1;
inline constexpr int32_t kListStyleCheckBoxes = 0x4;
inline constexpr int32_t kListStyleFullRowSelect = 0x20;

// Column alignment as the windows pass it.
enum class ColumnAlign : int32_t { Left = 0, Right = 1, Center = 2 };

class ListView : public QWidget {
    Q_OBJECT

  public:
    explicit ListView(QWidget* parent = nullptr);

    // Inserts a column with its header text and width in pixels; column 0 is always
    // left-aligned. lIcon is accepted for the interface's sake: the lists carry no images.
    bool ColumnAdd(int32_t lIndex, const QString& sText, int32_t lWidth,
                   ColumnAlign eAlign = ColumnAlign::Left, int32_t lIcon = -1);
    // New style := (current AND NOT lStyleNot) OR lStyle.
    void SetExtendedListViewStyleEx(int32_t lStyle, int32_t lStyleNot);
    int32_t extendedStyle() const { return m_extendedStyle; }

    void InsertItem(int32_t I, const std::string& ItemText);
    void SetItemText(int32_t I, int32_t iSubItem, const std::string& pszText);
    std::string GetItemText(int32_t I, int32_t iSubItem) const;
    int32_t GetItemCount() const;
    void DeleteAllItems();
    int32_t GetSelectionMark() const { return m_selectionMark; }
    void SetSelectionMark(int32_t I) { m_selectionMark = I; }
    void p_ItemChecked(int32_t lItem, bool bChecked);  // lItem -1: every row
    bool p_ItemChecked(int32_t lItem) const;
    void Enabled(bool nEnabled);
    bool Enabled() const { return m_isEnabled; }
    // Hiding the list also defers its redraw until it is shown again.
    void setListVisible(bool visible);

    QTableView* view() const { return m_view; }
    ReportListModel* model() const { return m_model; }

  signals:
    void HItemClick(int32_t lItem);     // a row became selected; it is now the selection mark
    void HItemDBClick(int32_t lItem);   // a double click anywhere: the selection mark, -1 if none
    void HColumnClick(int32_t Column);  // a click on a column header

  private:
    void applyExtendedStyle();

    ReportListModel* m_model = nullptr;
    QTableView* m_view = nullptr;
    int32_t m_extendedStyle = 0;
    int32_t m_selectionMark = -1;
    bool m_isEnabled = true;
};

}  // namespace sorivanta
