#pragma once
// The window operations that the MIDI reader, the conversions and the keysound tools call:
// the only way the logic reaches a window. The Qt windows and the headless run implement it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace sorivanta {

// The two report lists the logic fills.
enum class ListId {
    TrackTable,  // ListView2 on MIANFORM
    EventList,   // ListView1 on TrackInfo
};

// The two drawn progress bars: PorogrsessBar1 of Configfrm and of Progressfrm.
enum class ProgressBarId { Settings, Cut };

// Commands of MIANFORM whose enable state the logic switches.
enum class MainCommand {
    ToBMS,     // menu item "转换到BMS  "
    WavCut,    // menu item "切割     "
    Command1,  // button "<-"
};

class WindowOps {
  public:
    virtual ~WindowOps() = default;

    // Report lists; rows and columns are 0-based. Texts are raw bytes from the file or
    // UTF-8 from the program; the window decides how to show them.
    virtual void DeleteAllItems(ListId list) = 0;
    virtual int32_t GetItemCount(ListId list) = 0;
    virtual void InsertItem(ListId list, int32_t row, const std::string& text) = 0;
    virtual void SetItemText(ListId list, int32_t row, int32_t column, const std::string& text) = 0;
    virtual void p_ItemChecked(ListId list, int32_t row, bool checked) = 0;  // row -1: every row
    virtual int32_t GetSelectionMark(ListId list) = 0;                       // -1 when none
    virtual void setListEnabled(ListId list, bool enabled) = 0;
    virtual void setListVisible(ListId list, bool visible) = 0;
    virtual void showTrackInfo() = 0;

    // Settings dialog Configfrm; the conversions are given its settings as a request.
    virtual void showConfigfrm() = 0;
    virtual void hideConfigfrm() = 0;
    virtual void setStartEnabled(bool enabled) = 0;  // Configfrm.Command1 "开始"

    // Drawn progress bars: Max and Min only store; Pos repaints at once.
    virtual void setProgressMax(ProgressBarId bar, int32_t value) = 0;
    virtual void setProgressMin(ProgressBarId bar, int32_t value) = 0;
    virtual void setProgressPos(ProgressBarId bar, int32_t value) = 0;

    // Cut progress window Progressfrm.
    virtual void showProgressfrm() = 0;                          // centred on MIANFORM, not modal, on top
    virtual void setProgressLabel(const std::string& text) = 0;  // Progressfrm.Label1
    virtual void hideProgressfrm() = 0;

    // Main window commands.
    virtual void setCommandEnabled(MainCommand command, bool enabled) = 0;

    // Platform services.
    virtual void messageBox(const std::string& text) = 0;  // modal, one OK button, UTF-8 text
    virtual std::optional<std::filesystem::path> openFileDialog(const std::string& filterDescription,
                                                                const std::string& filterPattern) = 0;
    // Lets pending window events run once; cheap enough to call after every MIDI event.
    virtual void doEvents() = 0;
    // True once the user closed the main window during a run: loops stop without writing.
    virtual bool isStopRequested() { return false; }
};

}  // namespace sorivanta
