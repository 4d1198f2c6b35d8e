#include "ui/qt/MIANFORM.h"

#include <QFontMetrics>
#include <QActionGroup>
#include <QCloseEvent>
#include <QDockWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>
#include <QUrl>
#include <algorithm>

#include "ui/qt/ChartPreviewPanel.h"
#include "ui/qt/ChartPreviewView.h"
#include "ui/qt/DesktopStyle.h"
#include "ui/qt/ListView.h"
#include "ui/qt/MenuKeys.h"
#include "ui/qt/ScreenFit.h"

namespace sorivanta {

namespace {

// Resizes of the client area run the resize rules of the window that owns it.
class ResizeWatcher : public QObject {
  public:
    ResizeWatcher(QObject* parent, std::function<void()> onResize)
        : QObject(parent), m_onResize(std::move(onResize)) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize) m_onResize();
        return QObject::eventFilter(watched, event);
    }

  private:
    std::function<void()> m_onResize;
};

// Keeps a right-button press from selecting the row under it: the track menu sets the role of
// that row, and selecting it would make it the played track instead.
class RightPressKeepsSelection : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
            if (static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

// The first local MIDI file among the dropped ones; empty when there is none.
QString droppedMidiFile(const QMimeData* data) {
    if (!data || !data->hasUrls()) return {};
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile()) continue;
        const QString path = url.toLocalFile();
        const QString suffix = QFileInfo(path).suffix().toLower();
        if (suffix == "mid" || suffix == "midi") return path;
    }
    return {};
}

// Gap between the output folder's text and the buttons beside it, in pixels.
constexpr int kOutputFolderGapPixels = 8;
// The preview docked beside the table is at least this wide, its lanes still readable.
constexpr int kNarrowestPreviewPixels = 200;

}  // namespace

MIANFORM::MIANFORM(QWidget* parent) : QMainWindow(parent) {
    setObjectName("MIANFORM");
    setWindowTitle(kProgramTitle);

    m_client = new QWidget(this);
    m_client->setObjectName("MIANFORMClient");
    setCentralWidget(m_client);

    m_command1 = new QPushButton("<-", m_client);
    m_command1->setObjectName("Command1");
    m_command1->setGeometry(pixelRect(kMainCommand1));
    m_command1->setFont(smallSongFont());

    m_command2 = new QPushButton("打开输出目录", m_client);
    m_command2->setObjectName("Command2");
    m_command2->setGeometry(pixelRect(kMainCommand2));

    m_listView2 = new ListView(m_client);
    m_listView2->setObjectName("ListView2");
    m_listView2->setGeometry(pixelRect(kMainListView2));
    // The track table's columns, widths in pixels.
    m_listView2->ColumnAdd(0, QString(), 70);
    m_listView2->ColumnAdd(1, "音符数", 60);
    m_listView2->ColumnAdd(2, "音轨名", 120);
    m_listView2->ColumnAdd(3, "乐器种类", 90);
    m_listView2->ColumnAdd(4, "乐器", 340);
    // Beyond the original columns: what the track does in the next conversion.
    m_listView2->ColumnAdd(5, "用途", 50);
    // Shown before 乐器, whose names rarely fill their column: at the end it lay past the table's
    // right edge, so a role set from the track menu could not be seen without scrolling.
    m_listView2->view()->horizontalHeader()->moveSection(5, 4);
    m_listView2->SetExtendedListViewStyleEx(kListStyleGridLines | kListStyleFullRowSelect, 0);
    QTableView* table = m_listView2->view();
    table->setContextMenuPolicy(Qt::CustomContextMenu);
    table->viewport()->installEventFilter(new RightPressKeepsSelection(table));
    connect(table, &QWidget::customContextMenuRequested, this, [this, table](const QPoint& at) {
        const QModelIndex index = table->indexAt(at);
        if (!index.isValid() || !m_listView2->Enabled()) return;
        QMenu menu(this);
        QAction* background = menu.addAction("设为背景音轨");
        QAction* unused = menu.addAction("不使用这个音轨");
        menu.addSeparator();
        QAction* others = menu.addAction("其他音轨都设为背景");
        QAction* chosen = menu.exec(table->viewport()->mapToGlobal(at));
        if (chosen == background || chosen == unused) emit trackRoleChosen(index.row(), chosen == background);
        if (chosen == others) emit otherTracksBackgroundChosen();
    });
    // A name too long for its column ends in "…"; the cell's tip holds it whole.
    m_listView2->view()->setTextElideMode(Qt::ElideRight);

    m_outputFolderLabel = new QLabel(m_client);
    m_outputFolderLabel->setObjectName("OutputFolderLabel");
    m_outputFolderLabel->setTextFormat(Qt::PlainText);
    placeOutputFolderLabel();

    buildMenus();
    setAcceptDrops(true);

    m_statusLabel = new QLabel(this);
    m_statusLabel->setObjectName("StatusLabel");
    m_statusLabel->setTextFormat(Qt::PlainText);
    // Its width is the status bar's, not its text's: a long text is shortened to fit.
    m_statusLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_statusLabel->installEventFilter(new ResizeWatcher(this, [this] { setStatusText(m_statusText); }));
    statusBar()->addWidget(m_statusLabel, 1);
    m_outputFolderLink = new QLabel("<a href=\"folder\">打开输出目录</a>", this);
    m_outputFolderLink->setObjectName("OutputFolderLink");
    m_outputFolderLink->setTextFormat(Qt::RichText);
    m_outputFolderLink->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    m_outputFolderLink->setVisible(false);
    // The same command as the button: the button's click is what the logic is wired to.
    connect(m_outputFolderLink, &QLabel::linkActivated, this, [this] { m_command2->click(); });
    statusBar()->addPermanentWidget(m_outputFolderLink);

    // The chart preview docks to the right of the table once a conversion has written a chart.
    m_previewDock = new QDockWidget("谱面预览", this);
    m_previewDock->setObjectName("ChartPreviewDock");
    m_previewDock->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
                               QDockWidget::DockWidgetFloatable);
    m_preview = new ChartPreviewPanel(m_previewDock);
    m_previewDock->setWidget(m_preview);
    addDockWidget(Qt::RightDockWidgetArea, m_previewDock);
    m_previewDock->hide();
    // The menu item shows and hides it as its frame's close button does, and shows which holds.
    connect(m_previewAction, &QAction::triggered, this, [this](bool isTicked) {
        if (isTicked) {
            showPreviewDock();
        } else {
            m_previewDock->close();
        }
    });
    // Hidden or floated, the preview gives its width back; docked again, it takes it.
    connect(m_previewDock, &QDockWidget::visibilityChanged, this, [this](bool isVisible) {
        m_previewAction->setChecked(isVisible);
        if (!isVisible)
            QMetaObject::invokeMethod(
                this, [this] { narrowAfterPreview(); }, Qt::QueuedConnection);
    });
    connect(m_previewDock, &QDockWidget::topLevelChanged, this, [this](bool isFloating) {
        QMetaObject::invokeMethod(
            this,
            [this, isFloating] {
                if (isFloating) {
                    narrowAfterPreview();
                } else {
                    widenForPreview(m_clientBeforePreview);
                }
            },
            Qt::QueuedConnection);
    });

    m_client->installEventFilter(new ResizeWatcher(this, [this] { applyResizeRules(); }));
    move(pixelsFromTwips(kMainClient.left), pixelsFromTwips(kMainClient.top));
    // The client area keeps its designed size between the menu bar and the status line.
    resize(pixelsFromTwips(kMainClient.width), pixelsFromTwips(kMainClient.height) +
                                                   menuBar()->sizeHint().height() +
                                                   statusBar()->sizeHint().height());
}

void MIANFORM::buildMenus() {
    auto* bar = menuBar();
    // Captions exactly as the program has always shown them, without access keys.
    m_fileMenu = bar->addMenu("文件(F)");
    m_fileMenu->setObjectName("File");
    m_open = m_fileMenu->addAction("打开  ");
    m_open->setObjectName("Open");
    m_open->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    m_recentSeparator = m_fileMenu->addSeparator();
    m_recentSeparator->setVisible(false);
    m_fileMenu->setToolTipsVisible(true);  // a recent file's tip is its whole path

    m_toolMenu = bar->addMenu("工具(T)");
    m_toolMenu->setObjectName("Tool");
    m_wavCut = m_toolMenu->addAction("切割     ");
    m_wavCut->setObjectName("WavCut");
    m_wavCut->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
    m_renderCut = m_toolMenu->addAction("渲染并切割  ");
    m_renderCut->setObjectName("RenderCut");
    m_renderCut->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    m_toolMenu->addSeparator()->setObjectName("DD");
    m_toBms = m_toolMenu->addAction("转换到BMS  ");
    m_toBms->setObjectName("ToBMS");
    m_toBms->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));

    m_settingsMenu = bar->addMenu("设置(S)");
    m_settingsMenu->setObjectName("Sething");
    m_setOutFolder = m_settingsMenu->addAction("改变输出目录  ");
    m_setOutFolder->setObjectName("SetOutFolder");
    m_setOutFolder->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
    m_settingsMenu->addSeparator();
    // The SoundFont item's caption names the current file once the logic has shown it.
    m_soundFont = m_settingsMenu->addAction("选择音色库...");
    m_soundFont->setObjectName("SoundFont");
    m_soundFont->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    m_encodeOgg = m_settingsMenu->addAction("切割后生成 OGG  ");
    m_encodeOgg->setObjectName("EncodeOgg");
    m_encodeOgg->setCheckable(true);
    m_encodeOgg->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
    m_playerHeaders = m_settingsMenu->addAction("写入头部信息(#TITLE/#BPM)  ");
    m_playerHeaders->setObjectName("PlayerHeaders");
    m_playerHeaders->setCheckable(true);
    m_playerHeaders->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
    m_playerHeaders->setToolTip("在 #LNTYPE 01 之后写入 #PLAYER 1、#TITLE、#ARTIST 和 #BPM");
    m_keepWav = m_settingsMenu->addAction("生成 OGG 后保留 WAV  ");
    m_keepWav->setObjectName("KeepWav");
    m_keepWav->setCheckable(true);
    m_keepWav->setToolTip("渲染并切割生成 OGG 后，保留每个K音的 WAV 文件和录音");
    // How many workers render and encode: one per core, or fewer to leave the machine room.
    m_jobsMenu = m_settingsMenu->addMenu("并行数");
    m_jobsMenu->setObjectName("JobsMenu");
    m_jobsMenu->menuAction()->setObjectName("Jobs");
    auto* jobs = new QActionGroup(m_jobsMenu);
    for (const int count : kJobChoices) {
        QAction* action =
            m_jobsMenu->addAction(count == 0 ? QString("自动（每个核心一个）") : QString::number(count));
        action->setObjectName(QString("Jobs%1").arg(count));
        action->setCheckable(true);
        action->setData(count);
        jobs->addAction(action);
        connect(action, &QAction::triggered, this, [this, count] { emit jobsChosen(count); });
    }
    // The full SoundFont path and the header lines show as tool tips.
    m_settingsMenu->setToolTipsVisible(true);

    m_othersMenu = bar->addMenu("其它(O)");
    m_othersMenu->setObjectName("Others");
    m_previewAction = m_othersMenu->addAction("谱面预览  ");
    m_previewAction->setObjectName("ShowPreview");
    m_previewAction->setCheckable(true);
    m_previewAction->setEnabled(false);  // until a conversion has written a chart
    m_othersMenu->addSeparator();
    m_about = m_othersMenu->addAction("关于(A) ... ");
    m_about->setObjectName("mAbout");

    // Alt plus the letter of a caption's "(F)" opens its menu; in an open menu a letter chooses
    // an item: the letter of its Ctrl shortcut, and the "(A)" of 关于.
    auto* keys = new MenuKeys(*this);
    keys->addMenu(m_fileMenu, 'F');
    keys->addMenu(m_toolMenu, 'T');
    keys->addMenu(m_settingsMenu, 'S');
    keys->addMenu(m_othersMenu, 'O');
    MenuKeys::setAccessKey(m_open, 'O');
    MenuKeys::setAccessKey(m_wavCut, 'K');
    MenuKeys::setAccessKey(m_renderCut, 'R');
    MenuKeys::setAccessKey(m_toBms, 'T');
    MenuKeys::setAccessKey(m_previewAction, 'P');
    MenuKeys::setAccessKey(m_setOutFolder, 'D');
    MenuKeys::setAccessKey(m_soundFont, 'F');
    MenuKeys::setAccessKey(m_encodeOgg, 'G');
    MenuKeys::setAccessKey(m_playerHeaders, 'H');
    MenuKeys::setAccessKey(m_keepWav, 'W');
    MenuKeys::setAccessKey(m_about, 'A');
}

int32_t MIANFORM::outerWidthTwips() const {
    return twipsFromPixels(m_client->width()) + kMainFrameWidthTwips;
}

int32_t MIANFORM::outerHeightTwips() const {
    return twipsFromPixels(m_client->height()) + kMainFrameHeightTwips;
}

void MIANFORM::applyResizeRules() {
    const MainWindowLayout previous{twipsFromPixels(m_listView2->width()),
                                    twipsFromPixels(m_listView2->height()), twipsFromPixels(m_command2->x())};
    const MainWindowLayout next = resizeMainWindow(outerWidthTwips(), outerHeightTwips(), previous,
                                                   twipsFromPixels(m_command2->width()));
    m_listView2->resize(pixelsFromTwips(next.listWidthTwips), pixelsFromTwips(next.listHeightTwips));
    m_command2->move(pixelsFromTwips(next.command2LeftTwips), m_command2->y());
    placeOutputFolderLabel();
}

void MIANFORM::setStatusText(const QString& text) {
    m_statusText = text;
    m_statusLabel->setToolTip(text);
    // A line too long is shortened before where the files are (its end: "；谱面 …；K音MIDI …", or
    // else its last part), which stays whole while a third of the width is left for what was
    // done at its beginning; else in its middle. A ladder's charts have a line each.
    const int width = std::max(0, m_statusLabel->contentsRect().width());
    const QFontMetrics metrics = m_statusLabel->fontMetrics();
    auto fitted = [&](const QString& line) {
        if (metrics.horizontalAdvance(line) <= width) return line;
        for (const qsizetype cut : {line.indexOf("；谱面 "), line.lastIndexOf("；")}) {
            if (cut <= 0) continue;
            const QString tail = line.mid(cut);
            const int room = width - metrics.horizontalAdvance(tail);
            if (room >= width / 3) return metrics.elidedText(line.left(cut), Qt::ElideRight, room) + tail;
        }
        return metrics.elidedText(line, Qt::ElideMiddle, width);
    };
    QStringList lines = text.split('\n');
    for (QString& line : lines) line = fitted(line);
    m_statusLabel->setText(lines.join('\n'));
    // Where the files are, one click away, once a command has said what it wrote.
    if (m_outputFolderLink) m_outputFolderLink->setVisible(!text.isEmpty());
}

void MIANFORM::placeOutputFolderLabel() {
    const int left = m_command1->geometry().right() + 1 + kOutputFolderGapPixels;
    const int width = std::max(0, m_command2->x() - kOutputFolderGapPixels - left);
    m_outputFolderLabel->setGeometry(left, m_command1->y(), width, m_command1->height());
    const QString text = m_outputFolder.isEmpty() ? QString() : "输出目录：" + m_outputFolder;
    m_outputFolderLabel->setText(m_outputFolderLabel->fontMetrics().elidedText(text, Qt::ElideMiddle, width));
}

void MIANFORM::setOutputFolder(const QString& folder) {
    m_outputFolder = folder;
    m_outputFolderLabel->setToolTip(folder);
    placeOutputFolderLabel();
}

void MIANFORM::setRecentFiles(const QStringList& files) {
    qDeleteAll(m_recentFiles);
    m_recentFiles.clear();
    for (int i = 0; i < files.size(); ++i) {
        // "1 Song.mid": the number is the item's key while the menu is open.
        const QString number = QString::number(i + 1);
        auto* action = new QAction(number + " " + QFileInfo(files[i]).fileName(), m_fileMenu);
        action->setObjectName("RecentFile" + number);
        action->setToolTip(files[i]);
        if (i < 9) MenuKeys::setAccessKey(action, number.at(0));
        connect(action, &QAction::triggered, this, [this, i] { emit recentFileChosen(i); });
        m_fileMenu->addAction(action);
        m_recentFiles.append(action);
    }
    m_recentSeparator->setVisible(!files.isEmpty());
}

void MIANFORM::showJobs(int jobs) {
    for (QAction* action : m_jobsMenu->actions()) action->setChecked(action->data().toInt() == jobs);
}

void MIANFORM::setOpenFileName(const QString& name) {
    setWindowTitle(name.isEmpty() ? QString(kProgramTitle) : name + " - " + kProgramTitle);
}

void MIANFORM::showChartPreview(const std::filesystem::path& chart, const QString& trackText) {
    showChartPreview(chart.empty() ? std::vector<std::filesystem::path>{} : std::vector{chart}, trackText);
}

void MIANFORM::showChartPreview(const std::vector<std::filesystem::path>& charts, const QString& trackText) {
    m_previewAction->setEnabled(!charts.empty());
    if (charts.empty()) {
        m_previewDock->hide();
        return;
    }
    m_preview->showCharts(charts, trackText);
    showPreviewDock();
}

void MIANFORM::showWrittenCharts(const std::shared_ptr<const WrittenCharts>& charts,
                                 const std::filesystem::path& folder, const QString& trackText) {
    m_previewAction->setEnabled(charts && !charts->charts.empty());
    if (!charts || charts->charts.empty()) {
        m_previewDock->hide();
        return;
    }
    m_preview->showWrittenCharts(charts, folder, trackText);
    showPreviewDock();
}

void MIANFORM::showPreviewDock() {
    if (m_previewDock->isVisible()) return;
    const QSize before = m_client->size();
    m_previewDock->show();
    widenForPreview(before);
}

void MIANFORM::widenForPreview(QSize clientBefore) {
    if (m_previewDock->isFloating() || !m_previewDock->isVisible() || m_widenedForPreview > 0) return;
    // The preview's own width where the screen has room; on a small screen it may be narrower,
    // and the user can drag it wider.
    const int width = m_preview->view()->sizeHint().width();
    m_previewDock->setMinimumWidth(std::min(width, kNarrowestPreviewPixels));
    resizeDocks({m_previewDock}, {width}, Qt::Horizontal);
    // Larger by what the preview takes, so the table keeps the size it had, up to its designed
    // size, and never past the screen.
    m_clientBeforePreview = clientBefore;
    const QSize before = clientBefore.boundedTo(pixelRect(kMainClient).size());
    layout()->activate();
    const int widthBefore = this->width();
    resize(size() + (before - m_client->size()).expandedTo(QSize(0, 0)));
    fitOnScreen(*this);
    m_widenedForPreview = std::max(0, this->width() - widthBefore);
}

void MIANFORM::narrowAfterPreview() {
    // What the preview added goes again once it is hidden or floats, so no empty strip is left.
    if (m_widenedForPreview <= 0 || (m_previewDock->isVisible() && !m_previewDock->isFloating())) return;
    const int narrower = std::max(minimumWidth(), width() - m_widenedForPreview);
    m_widenedForPreview = 0;
    resize(narrower, height());
}

void MIANFORM::dragEnterEvent(QDragEnterEvent* event) {
    if (!droppedMidiFile(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void MIANFORM::dropEvent(QDropEvent* event) {
    const QString path = droppedMidiFile(event->mimeData());
    if (path.isEmpty()) return;
    event->acceptProposedAction();
    emit fileDropped(path);
}

void MIANFORM::closeEvent(QCloseEvent* event) {
    if (m_closeGuard && !m_closeGuard()) {
        event->ignore();
        return;
    }
    event->accept();
}

}  // namespace sorivanta
