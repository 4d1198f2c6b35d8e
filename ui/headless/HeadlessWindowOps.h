#pragma once
// Window operations without any window: rows, texts and states kept in memory, messages
// collected. Used by the tests and the command line.

#include <array>
#include <functional>
#include <vector>

#include "ops/WindowOps.h"

namespace sorivanta {

class HeadlessWindowOps : public WindowOps {
  public:
    // rows and checked run in parallel and have the same length. selectionMark is a plain row
    // number, -1 for none, and does not shift when rows are inserted.
    struct List {
        std::vector<std::vector<std::string>> rows;  // each row holds its cells, column 0 first
        std::vector<bool> checked;
        int32_t selectionMark = -1;
        bool isEnabled = true;
        bool isVisible = true;
    };
    // The three values are stored independently, so max, min and pos may be set in any order and
    // none corrects another.
    struct Bar {
        int32_t max = 1000;
        int32_t min = 1;
        int32_t pos = 0;
        int64_t posWrites = 0;
    };

    void DeleteAllItems(ListId list) override;
    int32_t GetItemCount(ListId list) override;
    void InsertItem(ListId list, int32_t row, const std::string& text) override;
    void SetItemText(ListId list, int32_t row, int32_t column, const std::string& text) override;
    void p_ItemChecked(ListId list, int32_t row, bool checked) override;
    int32_t GetSelectionMark(ListId list) override;
    void setListEnabled(ListId list, bool enabled) override;
    void setListVisible(ListId list, bool visible) override;
    void showTrackInfo() override { m_isTrackInfoShown = true; }

    void showConfigfrm() override { m_isConfigfrmShown = true; }
    void hideConfigfrm() override { m_isConfigfrmShown = false; }
    void setStartEnabled(bool enabled) override { m_isStartEnabled = enabled; }

    void setProgressMax(ProgressBarId bar, int32_t value) override { barRef(bar).max = value; }
    void setProgressMin(ProgressBarId bar, int32_t value) override { barRef(bar).min = value; }
    void setProgressPos(ProgressBarId bar, int32_t value) override;

    void showProgressfrm() override { m_isProgressfrmShown = true; }
    void setProgressLabel(const std::string& text) override { m_progressLabel = text; }
    void hideProgressfrm() override { m_isProgressfrmShown = false; }

    void setCommandEnabled(MainCommand command, bool enabled) override;

    // Returns at once, as there is nobody to dismiss a box; the texts pile up in order until
    // clearMessages().
    void messageBox(const std::string& text) override { m_messages.push_back(text); }
    std::optional<std::filesystem::path> openFileDialog(const std::string& filterDescription,
                                                        const std::string& filterPattern) override;
    void doEvents() override;
    bool isStopRequested() override { return m_isStopRequested; }

    // Set-up and inspection for tests and the command line.
    void setSelectionMark(ListId list, int32_t row) { listRef(list).selectionMark = row; }
    // The next open-file dialog returns this path (nullopt: the user cancels).
    void setNextOpenFile(std::optional<std::filesystem::path> path) { m_nextOpenFile = std::move(path); }
    // Called on every doEvents; lets a test act in the middle of a run.
    void setOnEvents(std::function<void()> hook) { m_onEvents = std::move(hook); }
    void requestStop() { m_isStopRequested = true; }

    // The getters that return references show the live object; copy what must survive a later
    // change.
    const List& list(ListId which) const;
    const Bar& bar(ProgressBarId which) const;
    const std::vector<std::string>& messages() const { return m_messages; }
    void clearMessages() { m_messages.clear(); }
    bool isCommandEnabled(MainCommand command) const;
    bool isStartEnabled() const { return m_isStartEnabled; }
    bool isConfigfrmShown() const { return m_isConfigfrmShown; }
    bool isProgressfrmShown() const { return m_isProgressfrmShown; }
    bool isTrackInfoShown() const { return m_isTrackInfoShown; }
    const std::string& progressLabel() const { return m_progressLabel; }
    int64_t eventPumps() const { return m_eventPumps; }
    // Filter of the last open-file dialog: description and pattern.
    const std::pair<std::string, std::string>& lastFilter() const { return m_lastFilter; }

  private:
    // Writable access stays private, so callers outside get lists and bars as const.
    List& listRef(ListId which);
    Bar& barRef(ProgressBarId which);

    std::array<List, 2> m_lists;
    std::array<Bar, 2> m_bars;
    // The braces set all entries to false; without them the values would be indeterminate.
    std::array<bool, 3> m_commands{};
    bool m_isStartEnabled = true;
    bool m_isConfigfrmShown = false;
    bool m_isProgressfrmShown = false;
    bool m_isTrackInfoShown = false;
    bool m_isStopRequested = false;
    std::string m_progressLabel;
    std::vector<std::string> m_messages;
    // Empty until set, so a dialog nobody prepared for counts as cancelled.
    std::optional<std::filesystem::path> m_nextOpenFile;
    std::pair<std::string, std::string> m_lastFilter;
    std::function<void()> m_onEvents;
    int64_t m_eventPumps = 0;
};

}  // namespace sorivanta
