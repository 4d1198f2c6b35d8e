#include "ui/qt/QtWindowOps.h"

#include <QAction>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <new>

#include "ui/qt/About.h"
#include "ui/qt/Configfrm.h"
#include "ui/qt/ListView.h"
#include "ui/qt/MIANFORM.h"
#include "ui/qt/PorogrsessBar.h"
#include "ui/qt/Progressfrm.h"
#include "ui/qt/QtPlatformServices.h"
#include "ui/qt/ScreenFit.h"
#include "ui/qt/TrackInfo.h"

namespace sorivanta {

namespace {

// Widest the SoundFont's file name is shown in its menu item.
constexpr int kSoundFontNameWidthPixels = 260;

// Centres a window on its owner, outer sizes, as far as the window system reports frames.
void centreOn(QWidget& window, const QWidget& owner) {
    const QRect ownerFrame = owner.frameGeometry();
    const QRect own = window.frameGeometry();
    window.move(ownerFrame.left() + (ownerFrame.width() - own.width()) / 2,
                ownerFrame.top() + (ownerFrame.height() - own.height()) / 2);
}

void showOnTop(QWidget& window) {
    window.show();
    window.raise();
}

// The frame of a window is known only once it is shown, so it is centred again after showing;
// an owner near the screen's edge does not push it off the screen.
void centreShowOnTop(QWidget& window, const QWidget& owner) {
    centreOn(window, owner);
    showOnTop(window);
    centreOn(window, owner);
    fitOnScreen(window);
}

// Runs an action after each event of one type that the widget gets in the next few seconds.
class WhileSettling : public QObject {
  public:
    WhileSettling(QWidget& widget, QEvent::Type type, std::function<void()> action)
        : QObject(&widget), m_type(type), m_action(std::move(action)) {
        widget.installEventFilter(this);
        QTimer::singleShot(2000, this, [this] { deleteLater(); });
    }

  protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        if (event->type() == m_type) QTimer::singleShot(0, this, m_action);
        return false;
    }

  private:
    QEvent::Type m_type;
    std::function<void()> m_action;
};

// A command of the logic as a slot: memory that runs out on its way is reported there and not
// thrown into the window system, which cannot carry an exception through its event loop.
template <typename... Arguments, typename Command>
auto guarded(MainWindowLogic& logic, Command command) {
    return [&logic, command](Arguments... arguments) {
        try {
            command(arguments...);
        } catch (const std::bad_alloc&) {
            logic.reportOutOfMemory();
        }
    };
}

}  // namespace

QtWindowOps::QtWindowOps(PlatformServices& services)
    : m_services(services), m_main(std::make_unique<MIANFORM>()) {
    keepWindowsOnScreen();
}

QtWindowOps::~QtWindowOps() = default;

void QtWindowOps::attach(MainWindowLogic& logic) {
    m_logic = &logic;
    MIANFORM& main = *m_main;
    QObject::connect(main.openAction(), &QAction::triggered, &main,
                     guarded(logic, [&logic] { logic.open(); }));
    QObject::connect(main.wavCutAction(), &QAction::triggered, &main,
                     guarded(logic, [&logic] { logic.cut(); }));
    QObject::connect(main.toBmsAction(), &QAction::triggered, &main, [&logic] { logic.convert(); });
    QObject::connect(main.setOutFolderAction(), &QAction::triggered, &main,
                     [&logic] { logic.changeOutputFolder(); });
    QObject::connect(main.aboutAction(), &QAction::triggered, &main, [&logic] { logic.about(); });
    QObject::connect(main.renderCutAction(), &QAction::triggered, &main,
                     guarded(logic, [&logic] { logic.renderAndCut(); }));
    QObject::connect(main.soundFontAction(), &QAction::triggered, &main,
                     [&logic] { logic.chooseSoundFont(); });
    // triggered, not toggled: only the user's ticks reach the logic, not the ticks it shows.
    QObject::connect(main.encodeOggAction(), &QAction::triggered, &main,
                     [&logic](bool isTicked) { logic.setOggEncoding(isTicked); });
    QObject::connect(main.playerHeadersAction(), &QAction::triggered, &main,
                     [&logic](bool isTicked) { logic.setPlayerHeaders(isTicked); });
    QObject::connect(main.keepWavAction(), &QAction::triggered, &main,
                     [&logic](bool isTicked) { logic.setKeepWav(isTicked); });
    QObject::connect(main.command1(), &QPushButton::clicked, &main,
                     guarded(logic, [&logic] { logic.back(); }));
    QObject::connect(main.command2(), &QPushButton::clicked, &main, [&logic] { logic.openOutputFolder(); });
    QObject::connect(main.listView2(), &ListView::HItemClick, &main,
                     [&logic](int32_t row) { logic.rowClicked(row); });
    QObject::connect(main.listView2(), &ListView::HItemDBClick, &main,
                     guarded<int32_t>(logic, [&logic](int32_t row) { logic.rowDoubleClicked(row); }));
    QObject::connect(&main, &MIANFORM::trackRoleChosen, &main, [&logic](int row, bool isBackground) {
        logic.setTrackRole(row, isBackground ? TrackRole::Background : TrackRole::Unused);
    });
    QObject::connect(&main, &MIANFORM::jobsChosen, &main, [&logic](int jobs) { logic.setJobs(jobs); });
    QObject::connect(&main, &MIANFORM::otherTracksBackgroundChosen, &main,
                     [&logic] { logic.setOtherTracksBackground(); });
    QObject::connect(&main, &MIANFORM::recentFileChosen, &main, guarded<int>(logic, [&logic](int index) {
        logic.openRecent(static_cast<size_t>(index));
    }));
    // Opened once the drop has returned to the window system, so the load's pumps run freely.
    QObject::connect(
        &main, &MIANFORM::fileDropped, &main,
        guarded<const QString&>(logic, [&logic](const QString& path) { logic.openPath(fsPath(path)); }),
        Qt::QueuedConnection);
    main.setCloseGuard([&logic] { return logic.requestClose(); });
    if (m_configfrm) {
        QObject::connect(m_configfrm, &Configfrm::startClicked, m_configfrm,
                         guarded(logic, [&logic] { logic.start(); }));
    }
    if (m_progressfrm) {
        QObject::connect(m_progressfrm, &Progressfrm::cancelClicked, m_progressfrm,
                         [&logic] { logic.cancelRun(); });
    }
}

Configfrm& QtWindowOps::configfrm() {
    if (!m_configfrm) {
        m_configfrm = new Configfrm(m_main.get());
        if (m_chartChoices) m_configfrm->restoreChoices(*m_chartChoices);
        if (m_logic) {
            MainWindowLogic* logic = m_logic;
            QObject::connect(m_configfrm, &Configfrm::startClicked, m_configfrm, [logic] { logic->start(); });
        }
    }
    return *m_configfrm;
}

TrackInfo& QtWindowOps::trackInfo() {
    if (!m_trackInfo) m_trackInfo = new TrackInfo(m_main.get());
    return *m_trackInfo;
}

Progressfrm& QtWindowOps::progressfrm() {
    if (!m_progressfrm) {
        m_progressfrm = new Progressfrm(m_main.get());
        if (m_logic) {
            MainWindowLogic* logic = m_logic;
            QObject::connect(m_progressfrm, &Progressfrm::cancelClicked, m_progressfrm,
                             [logic] { logic->cancelRun(); });
        }
    }
    return *m_progressfrm;
}

About& QtWindowOps::about() {
    if (!m_about) m_about = new About(m_main.get());
    return *m_about;
}

TrackInfo* QtWindowOps::loadedTrackInfo() const {
    return m_trackInfo;
}
Configfrm* QtWindowOps::loadedConfigfrm() const {
    return m_configfrm;
}
Progressfrm* QtWindowOps::loadedProgressfrm() const {
    return m_progressfrm;
}
About* QtWindowOps::loadedAbout() const {
    return m_about;
}

ListView& QtWindowOps::list(ListId which) {
    return which == ListId::TrackTable ? *m_main->listView2() : *trackInfo().listView1();
}

PorogrsessBar& QtWindowOps::bar(ProgressBarId which) {
    return which == ProgressBarId::Settings ? *configfrm().progressBar() : *progressfrm().progressBar();
}

void QtWindowOps::DeleteAllItems(ListId which) {
    // An event list that is not loaded has no rows to delete.
    if (which == ListId::EventList && !m_trackInfo) return;
    list(which).DeleteAllItems();
}

int32_t QtWindowOps::GetItemCount(ListId which) {
    if (which == ListId::EventList && !m_trackInfo) return 0;
    return list(which).GetItemCount();
}

void QtWindowOps::InsertItem(ListId which, int32_t row, const std::string& text) {
    list(which).InsertItem(row, text);
}

void QtWindowOps::SetItemText(ListId which, int32_t row, int32_t column, const std::string& text) {
    list(which).SetItemText(row, column, text);
}

void QtWindowOps::p_ItemChecked(ListId which, int32_t row, bool checked) {
    list(which).p_ItemChecked(row, checked);
}

int32_t QtWindowOps::GetSelectionMark(ListId which) {
    if (which == ListId::EventList && !m_trackInfo) return -1;
    return list(which).GetSelectionMark();
}

void QtWindowOps::setListEnabled(ListId which, bool enabled) {
    list(which).Enabled(enabled);
}

void QtWindowOps::setListVisible(ListId which, bool visible) {
    list(which).setListVisible(visible);
}

void QtWindowOps::showTrackInfo() {
    showOnTop(trackInfo());
}

DialogTexts QtWindowOps::dialogTexts() {
    return configfrm().texts();
}

void QtWindowOps::showConfigfrm() {
    showOnTop(configfrm());
}

void QtWindowOps::hideConfigfrm() {
    if (m_configfrm) m_configfrm->hide();
}

void QtWindowOps::setStartEnabled(bool enabled) {
    configfrm().command1()->setEnabled(enabled);
}

std::pair<int32_t, int32_t> QtWindowOps::windowSize() const {
    const QSize size = m_main->sizeWithoutPreview();
    return {size.width(), size.height()};
}

void QtWindowOps::restoreWindowSize(int32_t width, int32_t height) {
    m_main->resize(width, height);
    if (m_main->isVisible()) fitOnScreen(*m_main);
}

void QtWindowOps::focusRefusedField(RefusedField refused) {
    // The lists of the chart frame cannot hold a wrong choice; the rest are text boxes.
    static constexpr std::pair<RefusedField, SettingsText> kFields[] = {
        {RefusedField::MinLength, SettingsText::Text1},
        {RefusedField::Bpm, SettingsText::TxtTempo},
        {RefusedField::Gap, SettingsText::Text2},
        {RefusedField::FirstCode, SettingsText::Text4},
        {RefusedField::Prefix, SettingsText::Text5},
        {RefusedField::MaxKeysounds, SettingsText::TxtBudget}};
    const auto* found = std::find_if(std::begin(kFields), std::end(kFields),
                                     [refused](const auto& each) { return each.first == refused; });
    if (found == std::end(kFields)) return;
    Configfrm& dialog = configfrm();
    QPointer<QLineEdit> field = dialog.textBox(found->second);
    if (!dialog.isVisible()) dialog.show();
    dialog.raise();
    dialog.activateWindow();
    auto select = [field] {
        if (!field) return;
        field->setFocus(Qt::OtherFocusReason);
        field->selectAll();
    };
    select();
    // The window manager hands the focus back once the message box has gone, and the dialog's
    // own focus may move on the way: the field is chosen again once control is back in the loop
    // and when the dialog is next activated.
    QTimer::singleShot(0, field, select);
    new WhileSettling(dialog, QEvent::WindowActivate, select);
    new WhileSettling(*field, QEvent::FocusIn, [field] {
        if (field && field->hasFocus() && !field->hasSelectedText()) field->selectAll();
    });
}

void QtWindowOps::setProgressMax(ProgressBarId which, int32_t value) {
    bar(which).Max(value);
}

void QtWindowOps::setProgressMin(ProgressBarId which, int32_t value) {
    bar(which).Min(value);
}

void QtWindowOps::setProgressPos(ProgressBarId which, int32_t value) {
    bar(which).Pos(value);
    if (which == ProgressBarId::Cut) lookAtTheClockNextTime();
}

void QtWindowOps::showProgressfrm() {
    Progressfrm& window = progressfrm();
    const bool isOpening = !window.isVisible();
    centreShowOnTop(window, *m_main);
    // The window in use while a run goes on: Space or Enter on 取消 stops it. Later stages of
    // the same run leave the focus where the user put it.
    if (isOpening) {
        window.activateWindow();
        window.command1()->setFocus(Qt::ActiveWindowFocusReason);
    }
}

void QtWindowOps::setProgressLabel(const std::string& text) {
    progressfrm().setLabelText(QString::fromStdString(text));
    lookAtTheClockNextTime();
}

void QtWindowOps::lookAtTheClockNextTime() {
    // Progressfrm's steps come far apart (a keysound, a stage's share): the stride that a fast
    // loop before them grew to would leave their clicks waiting for thousands of steps.
    m_checkStride = 1;
    m_callsSinceCheck = 0;
}

void QtWindowOps::hideProgressfrm() {
    if (m_progressfrm) m_progressfrm->hide();
}

void QtWindowOps::setCommandEnabled(MainCommand command, bool enabled) {
    switch (command) {
        case MainCommand::ToBMS:
            m_main->toBmsAction()->setEnabled(enabled);
            break;
        case MainCommand::WavCut:
            m_main->wavCutAction()->setEnabled(enabled);
            break;
        case MainCommand::Command1:
            m_main->command1()->setEnabled(enabled);
            break;
    }
    // Rendering and cutting is offered where cutting is, and where a track can be converted
    // first: then it converts the whole song.
    m_main->renderCutAction()->setEnabled(m_main->wavCutAction()->isEnabled() ||
                                          m_main->toBmsAction()->isEnabled());
}

void QtWindowOps::messageBox(const std::string& text) {
    m_services.messageBox(text);
}

std::optional<std::filesystem::path> QtWindowOps::openFileDialog(const std::string& filterDescription,
                                                                 const std::string& filterPattern) {
    return m_services.openFile(kOpenFileTitle, filterDescription, filterPattern, {});
}

void QtWindowOps::doEvents() {
    // The loops call this after every MIDI event. Pending events are handled at most every few
    // milliseconds, and even the clock is read only every m_checkStride calls: the stride adapts
    // so that the clock is looked at a few times per interval, whatever one step costs.
    if (++m_callsSinceCheck < m_checkStride) return;
    m_callsSinceCheck = 0;
    if (!m_pumpClock.isValid()) {
        ++m_eventPumps;
        QCoreApplication::processEvents();
        m_pumpClock.start();
        m_lastCheckNanos = 0;
        return;
    }
    const qint64 now = m_pumpClock.nsecsElapsed();
    const qint64 sinceCheck = now - m_lastCheckNanos;
    m_lastCheckNanos = now;
    if (sinceCheck < kPumpIntervalNanos / 16) {
        m_checkStride = std::min(m_checkStride * 2, kMaxCheckStride);
    } else if (sinceCheck > kPumpIntervalNanos / 4) {
        m_checkStride = std::max(m_checkStride / 2, 1);
    }
    if (now < kPumpIntervalNanos) return;
    ++m_eventPumps;
    QCoreApplication::processEvents();
    m_pumpClock.start();
    m_lastCheckNanos = 0;
}

void QtWindowOps::setBusy(bool isBusy) {
    m_main->openAction()->setEnabled(!isBusy);
    m_main->setOutFolderAction()->setEnabled(!isBusy);
    // A run reads the keysound settings when it starts; they change only between runs.
    m_main->soundFontAction()->setEnabled(!isBusy);
    m_main->encodeOggAction()->setEnabled(!isBusy);
    m_main->playerHeadersAction()->setEnabled(!isBusy);
    m_main->keepWavAction()->setEnabled(!isBusy);
    m_main->jobsMenu()->setEnabled(!isBusy);
    // A run handles pending events at its first step, so a close waiting since before it stops it.
    if (isBusy) {
        m_pumpClock.invalidate();
        m_checkStride = 1;
        m_callsSinceCheck = 0;
    }
}

void QtWindowOps::placeAndShowConfigfrm() {
    Configfrm& dialog = configfrm();
    // Nothing runs when it is opened: the last conversion's full bar would say otherwise.
    dialog.progressBar()->clear();
    centreShowOnTop(dialog, *m_main);
    dialog.activateWindow();
}

void QtWindowOps::showAbout() {
    showOnTop(about());
}

void QtWindowOps::unloadOtherWindows() {
    // Deleted once control is back in the event loop: a button of one of them may still be
    // on the call stack.
    for (QWidget* window :
         std::initializer_list<QWidget*>{m_progressfrm, m_configfrm, m_trackInfo, m_about}) {
        if (!window) continue;
        window->hide();
        window->deleteLater();
    }
}

void QtWindowOps::closeMainWindowLater() {
    MIANFORM* main = m_main.get();
    QMetaObject::invokeMethod(
        main, [main] { main->close(); }, Qt::QueuedConnection);
}

void QtWindowOps::showChartChoices(const ChartChoices& choices) {
    // The dialog takes them when it is made; one already made takes them now.
    m_chartChoices = choices;
    if (m_configfrm) m_configfrm->restoreChoices(choices);
}

void QtWindowOps::showKeysoundSettings(const KeysoundToolSettings& settings) {
    MIANFORM& main = *m_main;
    // The caption names the file; a long name is shortened in the middle, the tip has the path.
    const QString path = qtPath(settings.soundFontPath);
    const QString name = qtPath(settings.soundFontPath.filename());
    const QString shownName = QFontMetrics(main.settingsMenu()->font())
                                  .elidedText(name, Qt::ElideMiddle, kSoundFontNameWidthPixels);
    std::error_code error;
    const bool isPresent = std::filesystem::is_regular_file(settings.soundFontPath, error);
    main.soundFontAction()->setText(
        QString("选择音色库（%1%2）...").arg(shownName, isPresent ? "" : "，未找到"));
    main.soundFontAction()->setToolTip(path);
    main.encodeOggAction()->setChecked(settings.shouldEncodeOgg);
    main.playerHeadersAction()->setChecked(settings.hasPlayerHeaders);
    main.keepWavAction()->setChecked(settings.shouldKeepWav);
    main.showJobs(settings.jobs);
}

void QtWindowOps::showRecentFiles(const std::vector<std::filesystem::path>& files) {
    QStringList paths;
    for (const auto& file : files) paths << qtPath(file);
    m_main->setRecentFiles(paths);
}

void QtWindowOps::showOutputFolder(const std::filesystem::path& folder) {
    m_main->setOutputFolder(qtPath(folder));
}

void QtWindowOps::showOpenFile(const std::filesystem::path& file) {
    m_main->setOpenFileName(qtPath(file.filename()));
}

void QtWindowOps::showOutcome(const std::string& text) {
    m_main->setStatusText(QString::fromStdString(text));
}

void QtWindowOps::showChartPreview(const std::filesystem::path& chart, int32_t track) {
    showChartPreview(chart.empty() ? std::vector<std::filesystem::path>{} : std::vector{chart}, track);
}

namespace {

// "音轨 02": the track a chart came from; empty when unknown.
QString trackText(int32_t track) {
    return track > 0 ? QString("音轨 %1").arg(track, 2, 10, QChar('0')) : QString();
}

}  // namespace

void QtWindowOps::showChartPreview(const std::vector<std::filesystem::path>& charts, int32_t track) {
    m_main->showChartPreview(charts, trackText(track));
}

void QtWindowOps::showWrittenCharts(const std::shared_ptr<const WrittenCharts>& charts,
                                    const std::filesystem::path& folder, int32_t track) {
    m_main->showWrittenCharts(charts, folder, trackText(track));
}

}  // namespace sorivanta
