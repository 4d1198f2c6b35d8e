/*
 * Turns the main window's clicks into work on the shared state: loading a MIDI file, listing a
 * track, converting and cutting. A handler that does such work returns at once while busy, then
 * holds a BusyScope and hands m_guarded to the worker function in place of the raw window
 * operations. The guard remembers which buttons the worker wants enabled but keeps them off during
 * the run. When the outermost scope ends, those wishes reach the window, and a close asked for
 * meanwhile is passed on.
 */
#include "ui/MainWindowLogic.h"

#include "chart/StartSequence.h"
#include "keysound/WavCutter.h"
#include "midi/FileIo.h"
#include "midi/MidiFile.h"

namespace sorivanta {

namespace {
constexpr int32_t kInitialLongNoteThreshold = 23;
}

MainWindowLogic::MainWindowLogic(MIDIREAD& state, WindowOps& windows, MainWindowView& view,
                                 PlatformServices& services)
    : m_state(state), m_windows(windows), m_view(view), m_services(services), m_guarded(*this, windows) {}

// The wish is stored even while busy, when the window itself is told false. If a run enables
// WavCut halfway, the button comes on when applyAll repeats the wish at the end.
void MainWindowLogic::GuardedOps::setCommandEnabled(MainCommand command, bool enabled) {
    m_isCommandRequested[static_cast<size_t>(command)] = enabled;
    m_windows.setCommandEnabled(command, enabled && !m_logic.isBusy());
}

void MainWindowLogic::GuardedOps::setStartEnabled(bool enabled) {
    m_isStartRequested = enabled;
    m_windows.setStartEnabled(enabled && !m_logic.isBusy());
}

// Reads isBusy(), so m_busyDepth must already have its new value when this is called.
void MainWindowLogic::GuardedOps::applyAll() {
    const bool isIdle = !m_logic.isBusy();
    for (auto command : {MainCommand::ToBMS, MainCommand::WavCut, MainCommand::Command1}) {
        m_windows.setCommandEnabled(command, m_isCommandRequested[static_cast<size_t>(command)] && isIdle);
    }
    m_windows.setStartEnabled(m_isStartRequested && isIdle);
}

MainWindowLogic::BusyScope::BusyScope(MainWindowLogic& logic) : m_logic(logic) {
    // Scopes may nest: only the step from 0 to 1 locks the window, and only the step back to 0 in
    // the destructor unlocks it.
    if (m_logic.m_busyDepth++ == 0) {
        m_logic.m_view.setBusy(true);
        m_logic.m_guarded.applyAll();
    }
}

MainWindowLogic::BusyScope::~BusyScope() {
    if (--m_logic.m_busyDepth == 0) {
        m_logic.m_view.setBusy(false);
        m_logic.m_guarded.applyAll();
        // The handler that owns this scope is still on the stack here, so the close is asked for
        // later, not done at once.
        if (m_logic.m_isClosePending) m_logic.m_view.closeMainWindowLater();
    }
}

void MainWindowLogic::loadMainWindow() {
    m_state.settings.LongNoteThreshold = kInitialLongNoteThreshold;
    m_guarded.setCommandEnabled(MainCommand::Command1, false);
    m_guarded.setCommandEnabled(MainCommand::ToBMS, false);
    m_guarded.setCommandEnabled(MainCommand::WavCut, false);
}

bool MainWindowLogic::askOutputFolder() {
    const auto folder = m_services.browseFolder(kAskOutputFolderTitle);
    if (folder.empty()) return false;
    m_state.OutputFolder = folder;
    return true;
}

// The event list is emptied before the load is tried, so it is cleared even when the file is then
// refused.
void MainWindowLogic::open() {
    if (isBusy()) return;
    const auto path = m_services.openFile(kOpenFileTitle, kMidiFilterDescription, kMidiFilterPattern);
    if (!path) return;
    m_guarded.DeleteAllItems(ListId::EventList);
    BusyScope busy(*this);
    // The paths change only once the file is accepted, so a refused file leaves the current one
    // (its table, its tempo state and the commands) in place for the next conversion.
    if (!LoadMidiFile(m_state, m_guarded, *path)) return;
    // UserMidiPath keeps the user's own choice; back() copies it over MidiPath before loading
    // again.
    m_state.UserMidiPath = *path;
    m_state.BmsName = BmsFileName(pathToUtf8(*path));
    m_state.MidiPath = *path;
    m_guarded.setListEnabled(ListId::TrackTable, true);
    m_guarded.setCommandEnabled(MainCommand::ToBMS, false);
    m_guarded.setCommandEnabled(MainCommand::WavCut, false);
    m_guarded.setCommandEnabled(MainCommand::Command1, false);
}

// Needs no busy check, because the guard holds the wish back until the run ends.
void MainWindowLogic::rowClicked(int32_t /*row*/) {
    m_guarded.setCommandEnabled(MainCommand::ToBMS, true);
}

void MainWindowLogic::rowDoubleClicked(int32_t row) {
    if (isBusy() || row < 0) return;
    BusyScope busy(*this);
    ListTrack(m_state, m_guarded, row);
}

void MainWindowLogic::convert() {
    if (isBusy()) return;
    m_view.placeAndShowConfigfrm();
}

void MainWindowLogic::start() {
    if (isBusy()) return;
    BusyScope busy(*this);
    runStart(m_state, m_guarded);
}

void MainWindowLogic::cut() {
    if (isBusy()) return;
    BusyScope busy(*this);
    WavCut(m_state, m_guarded);
}

void MainWindowLogic::back() {
    if (isBusy()) return;
    BusyScope busy(*this);
    m_guarded.DeleteAllItems(ListId::TrackTable);
    m_guarded.setListEnabled(ListId::TrackTable, true);
    m_state.MidiPath = m_state.UserMidiPath;
    LoadMidiFile(m_state, m_guarded, m_state.MidiPath);
    m_guarded.setCommandEnabled(MainCommand::Command1, false);
    m_guarded.setCommandEnabled(MainCommand::WavCut, false);
}

void MainWindowLogic::openOutputFolder() {
    m_services.openFolder(m_state.OutputFolder);
}

// Barred while busy so that the folder can't change under a running job.
void MainWindowLogic::changeOutputFolder() {
    if (isBusy()) return;
    const auto folder = m_services.browseFolder(kAskOutputFolderTitle);
    if (!folder.empty()) m_state.OutputFolder = folder;
}

void MainWindowLogic::about() {
    m_view.showAbout();
}

// Returns true when the window may close now. During a run it only records the stop and the
// pending close, which ~BusyScope picks up.
bool MainWindowLogic::requestClose() {
    if (isBusy()) {
        m_isStopRequested = true;
        m_isClosePending = true;
        return false;
    }
    m_view.unloadOtherWindows();
    return true;
}

}  // namespace sorivanta
