#include "ui/qt/ChartPreviewPanel.h"

#include <QComboBox>
#include <QLabel>
#include <QVBoxLayout>

#include "chart/BmsChart.h"
#include "chart/KeysoundFiles.h"
#include "midi/FileIo.h"
#include "midi/MidiPrimitives.h"
#include "ui/qt/ChartPreviewView.h"
#include "ui/qt/KeysoundPlayer.h"
#include "ui/qt/QtPlatformServices.h"

namespace sorivanta {

namespace {

// Shown while no note is selected: what the panel does.
const char* const kPreviewHint = "单击音符查看K音；空格或双击试听";

}  // namespace

ChartPreviewPanel::ChartPreviewPanel(QWidget* parent) : QWidget(parent) {
    setObjectName("ChartPreviewPanel");
    m_view = new ChartPreviewView(this);
    m_info = new QLabel(this);
    m_info->setObjectName("KeysoundInfo");
    m_info->setTextFormat(Qt::PlainText);
    m_info->setWordWrap(true);
    m_info->setMinimumHeight(3 * m_info->fontMetrics().height());
    m_info->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_info->setText(kPreviewHint);
    m_player = new KeysoundPlayer(this);
    // A ladder's charts, easiest first; hidden for a single chart.
    m_difficulty = new QComboBox(this);
    m_difficulty->setObjectName("DifficultyChoice");
    m_difficulty->setVisible(false);
    connect(m_difficulty, &QComboBox::activated, this, [this](int index) {
        if (index >= 0) showChoice(static_cast<size_t>(index));
    });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_difficulty);
    layout->addWidget(m_view, 1);
    layout->addWidget(m_info);

    connect(m_view, &ChartPreviewView::noteSelected, this, &ChartPreviewPanel::describe);
    connect(m_view, &ChartPreviewView::playRequested, this, [this](PreviewHit hit) { play(hit); });
}

bool ChartPreviewPanel::showWrittenCharts(const std::shared_ptr<const WrittenCharts>& charts,
                                          const std::filesystem::path& folder, const QString& trackText) {
    m_written = charts;
    m_charts.clear();
    m_difficulty->clear();
    m_trackText = trackText;
    for (const WrittenChart& chart : charts->charts) {
        m_charts.push_back(folder / pathFromUtf8(chart.name));
        // As the chart's #SUBTITLE and #PLAYLEVEL say, the file's name where it has none.
        QString label = chart.subtitle.empty() ? qtPath(m_charts.back().filename())
                                               : QString::fromStdString(chart.subtitle);
        if (chart.playLevel > 0) label += QString("  %1 级").arg(chart.playLevel);
        m_difficulty->addItem(label);
    }
    m_difficulty->setVisible(m_charts.size() > 1);
    if (m_charts.empty()) return false;
    m_difficulty->setCurrentIndex(static_cast<int>(m_charts.size()) - 1);
    return showChoice(m_charts.size() - 1);
}

bool ChartPreviewPanel::showChoice(size_t index) {
    if (index >= m_charts.size()) return false;
    if (!m_written || !m_written->charts[index].hasBody()) return showChart(m_charts[index], m_trackText);
    m_folder = m_charts[index].parent_path();
    m_view->setPreview(buildChartPreview(*m_written, m_written->charts[index]));
    m_info->setText(kPreviewHint);
    return true;
}

bool ChartPreviewPanel::showCharts(const std::vector<std::filesystem::path>& charts,
                                   const QString& trackText) {
    m_written.reset();
    m_charts = charts;
    m_difficulty->clear();
    for (const auto& chart : charts) {
        // "BEGINNER  2 级", from the chart's own headers; the file's name where it has none.
        std::string message;
        const auto read = readBmsChartFile(chart, message);
        const BmsHeader* subtitle = read ? read->header("SUBTITLE") : nullptr;
        const BmsHeader* level = read ? read->header("PLAYLEVEL") : nullptr;
        QString label = subtitle ? QString::fromStdString(subtitle->value) : qtPath(chart.filename());
        if (level) label += QString("  %1 级").arg(QString::fromStdString(level->value));
        m_difficulty->addItem(label);
    }
    m_difficulty->setVisible(charts.size() > 1);
    if (charts.empty()) return false;
    // The full chart, the last, as the conversion names it.
    m_difficulty->setCurrentIndex(static_cast<int>(charts.size()) - 1);
    return showChart(charts.back(), trackText);
}

bool ChartPreviewPanel::showChart(const std::filesystem::path& chart, const QString& trackText) {
    std::string message;
    const auto read = readBmsChartFile(chart, message);
    if (!read) {
        // An empty preview leaves no note to hit, so the folder and track text kept from the
        // previous chart are not used.
        m_view->setPreview({});
        m_info->setText(QString::fromStdString(message));
        return false;
    }
    m_folder = chart.parent_path();
    m_trackText = trackText;
    m_view->setPreview(buildChartPreview(*read));
    // setPreview drops the selection without emitting noteSelected, so the label has to be reset
    // here.
    m_info->setText(kPreviewHint);
    return true;
}

std::filesystem::path ChartPreviewPanel::keysoundFile(const PreviewHit& hit) const {
    const auto& note = m_view->preview().lanes[hit.lane].notes[hit.note];
    const auto& names = m_view->preview().keysoundNames;
    const auto it = names.find(note.value);
    if (it == names.end()) return {};
    // The cut .wav, found as check and mix find keysounds (any letter case); the sound player
    // plays WAV only, so the .ogg the lookup may offer instead is not taken.
    const std::string wavName = cutWavName(it->second);
    const KeysoundFileMatch match = KeysoundFileFinder(m_folder).find(wavName);
    if (match.isOutsideFolder) return {};
    if (match.path && lowerExtension(*match.path) == ".wav") return *match.path;
    return m_folder / pathFromUtf8(wavName);
}

QString ChartPreviewPanel::description(const PreviewHit& hit) const {
    const ChartPreview& preview = m_view->preview();
    const PreviewLane& lane = preview.lanes[hit.lane];
    const PreviewNote& note = lane.notes[hit.note];
    const auto it = preview.keysoundNames.find(note.value);
    if (it == preview.keysoundNames.end())
        return QString("编号 %1 没有 #WAV 定义（第 %2 行）")
            .arg(QString::fromLatin1(note.code.data(), 2))
            .arg(note.line);
    const QString name = QString::fromStdString(it->second);
    QString text = QString("K音 %1（#WAV%2）").arg(name, QString::fromLatin1(note.code.data(), 2));
    const KeysoundNameParts parts = parseKeysoundName(it->second);
    QStringList details;
    if (parts.pitch)
        details
            << QString("音高 %1（%2）").arg(*parts.pitch).arg(QString::fromStdString(NoteName(*parts.pitch)));
    if (parts.length192nds) details << QString("长度 %1/192 小节").arg(*parts.length192nds);
    if (parts.velocity) details << QString("力度 %1").arg(*parts.velocity);
    if (!m_trackText.isEmpty()) details << m_trackText;
    if (!details.isEmpty()) text += "\n" + details.join("  ");
    const QString where = lane.kind == PreviewLaneKind::Background
                              ? "背景"
                              : QString("通道 %1").arg(QString::fromStdString(lane.channel));
    text += QString("\n%1  %2 秒%3").arg(where).arg(note.seconds, 0, 'f', 2).arg(note.isLong ? "  长条" : "");
    return text;
}

void ChartPreviewPanel::describe(std::optional<PreviewHit> hit) {
    m_info->setText(hit ? description(*hit) : QString(kPreviewHint));
}

QString ChartPreviewPanel::play(const PreviewHit& hit) {
    const auto file = keysoundFile(hit);
    const QString problem = file.empty() ? QString("这个音符没有K音文件") : m_player->play(file);
    // An empty problem means that playing began. The description is built anew, so repeated plays
    // do not pile up status lines.
    m_info->setText(description(hit) + "\n" +
                    (problem.isEmpty() ? "正在试听 " + qtPath(file.filename()) : problem));
    return problem;
}

}  // namespace sorivanta
