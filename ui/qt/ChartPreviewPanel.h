#pragma once
// ChartPreviewPanel: the chart preview beside the track table after a conversion, with a line
// that describes the selected note's keysound (name, pitch, length, velocity, track) and plays
// it on Space or a double-click from the cut keysound files beside the chart.

#include <QString>
#include <QWidget>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "ui/preview/ChartPreview.h"

class QComboBox;
class QLabel;

namespace sorivanta {

class ChartPreviewView;
class KeysoundPlayer;

class ChartPreviewPanel : public QWidget {
    Q_OBJECT

  public:
    explicit ChartPreviewPanel(QWidget* parent = nullptr);

    // Reads and shows the chart; its keysound files are looked for in its folder. trackText
    // names the track the chart came from ("音轨 02"), empty when unknown. False (with the
    // reason shown in the panel) when the chart cannot be read.
    bool showChart(const std::filesystem::path& chart, const QString& trackText);
    // The charts of one conversion, easiest first and the full chart last: the full one shown,
    // the others a choice away in the difficulty list above it (hidden for one chart).
    bool showCharts(const std::vector<std::filesystem::path>& charts, const QString& trackText);
    // The charts a conversion wrote into folder, as it held them: none is read back (a bmson
    // chart, which it holds as no channel lines, is).
    bool showWrittenCharts(const std::shared_ptr<const WrittenCharts>& charts,
                           const std::filesystem::path& folder, const QString& trackText);
    QComboBox* difficultyChoice() const { return m_difficulty; }

    ChartPreviewView* view() const { return m_view; }
    QLabel* infoLabel() const { return m_info; }
    // The keysound file a note plays: the cut WAV of its #WAV name.
    std::filesystem::path keysoundFile(const PreviewHit& hit) const;
    // Plays the note's keysound; what it said is in the info line too.
    QString play(const PreviewHit& hit);

  private:
    // Shows the chart of the difficulty list's entry.
    bool showChoice(size_t index);
    void describe(std::optional<PreviewHit> hit);
    QString description(const PreviewHit& hit) const;

    ChartPreviewView* m_view = nullptr;
    QLabel* m_info = nullptr;
    KeysoundPlayer* m_player = nullptr;
    std::filesystem::path m_folder;
    QComboBox* m_difficulty = nullptr;
    std::vector<std::filesystem::path> m_charts;
    std::shared_ptr<const WrittenCharts> m_written;  // the charts of m_charts as held; null: read them
    QString m_trackText;
};

}  // namespace sorivanta
