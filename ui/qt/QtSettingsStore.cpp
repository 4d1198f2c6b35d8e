#include "ui/qt/QtSettingsStore.h"

#include <QSettings>
#include <QSize>
#include <QStringList>

#include "ui/qt/QtPlatformServices.h"

namespace sorivanta {

namespace {

constexpr const char* kOutputFolderKey = "folders/output";
constexpr const char* kMidiFolderKey = "folders/midi";
constexpr const char* kRecentFilesKey = "files/recent";
constexpr const char* kSoundFontKey = "keysounds/soundFont";
constexpr const char* kEncodeOggKey = "keysounds/encodeOgg";
constexpr const char* kPlayerHeadersKey = "chart/playerHeaders";
constexpr const char* kKeepWavKey = "keysounds/keepWav";
constexpr const char* kLayoutKey = "chart/layout";
constexpr const char* kPlacementKey = "chart/placement";
constexpr const char* kChartCountKey = "chart/chartCount";
constexpr const char* kBudgetKey = "chart/keysoundBudget";
constexpr const char* kBase62Key = "chart/base62";
constexpr const char* kLongNotesKey = "chart/longNotes";
constexpr const char* kJobsKey = "keysounds/jobs";
constexpr const char* kWindowSizeKey = "window/size";

}  // namespace

QtSettingsStore::QtSettingsStore()
    : m_settings(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, "Sorivanta",
                                             "Sorivanta")) {}

QtSettingsStore::QtSettingsStore(const QString& iniPath)
    : m_settings(std::make_unique<QSettings>(iniPath, QSettings::IniFormat)) {}

QtSettingsStore::~QtSettingsStore() = default;

RememberedSettings QtSettingsStore::load() {
    RememberedSettings settings;
    settings.outputFolder = fsPath(m_settings->value(kOutputFolderKey).toString());
    settings.midiFolder = fsPath(m_settings->value(kMidiFolderKey).toString());
    for (const QString& file : m_settings->value(kRecentFilesKey).toStringList()) {
        if (!file.isEmpty() && settings.recentFiles.size() < kMaxRecentFiles)
            settings.recentFiles.push_back(fsPath(file));
    }
    const QString soundFont = m_settings->value(kSoundFontKey).toString();
    if (!soundFont.isEmpty()) settings.soundFontPath = fsPath(soundFont);
    settings.shouldEncodeOgg = m_settings->value(kEncodeOggKey, false).toBool();
    settings.hasPlayerHeaders = m_settings->value(kPlayerHeadersKey, false).toBool();
    settings.shouldKeepWav = m_settings->value(kKeepWavKey, false).toBool();
    settings.jobs = m_settings->value(kJobsKey, 0).toInt();
    ChartChoices& chart = settings.chartChoices;
    chart.layoutIndex = m_settings->value(kLayoutKey, 0).toInt();
    chart.placementIndex = m_settings->value(kPlacementKey, 0).toInt();
    chart.chartCountIndex = m_settings->value(kChartCountKey, 0).toInt();
    chart.keysoundBudget = m_settings->value(kBudgetKey, "0").toString().toStdString();
    chart.isBase62 = m_settings->value(kBase62Key, false).toBool();
    chart.isLongNotes = m_settings->value(kLongNotesKey, false).toBool();
    const QSize size = m_settings->value(kWindowSizeKey, QSize()).toSize();
    if (size.isValid()) {
        settings.windowWidth = size.width();
        settings.windowHeight = size.height();
    }
    return settings;
}

void QtSettingsStore::save(const RememberedSettings& settings) {
    m_settings->setValue(kOutputFolderKey, qtPath(settings.outputFolder));
    m_settings->setValue(kMidiFolderKey, qtPath(settings.midiFolder));
    QStringList recent;
    for (const auto& file : settings.recentFiles) recent << qtPath(file);
    m_settings->setValue(kRecentFilesKey, recent);
    if (settings.soundFontPath) {
        m_settings->setValue(kSoundFontKey, qtPath(*settings.soundFontPath));
    } else {
        m_settings->remove(kSoundFontKey);
    }
    m_settings->setValue(kEncodeOggKey, settings.shouldEncodeOgg);
    m_settings->setValue(kPlayerHeadersKey, settings.hasPlayerHeaders);
    m_settings->setValue(kKeepWavKey, settings.shouldKeepWav);
    m_settings->setValue(kJobsKey, settings.jobs);
    m_settings->setValue(kLayoutKey, settings.chartChoices.layoutIndex);
    m_settings->setValue(kPlacementKey, settings.chartChoices.placementIndex);
    m_settings->setValue(kChartCountKey, settings.chartChoices.chartCountIndex);
    m_settings->setValue(kBudgetKey, QString::fromStdString(settings.chartChoices.keysoundBudget));
    m_settings->setValue(kLongNotesKey, settings.chartChoices.isLongNotes);
    if (settings.windowWidth > 0 && settings.windowHeight > 0)
        m_settings->setValue(kWindowSizeKey, QSize(settings.windowWidth, settings.windowHeight));
    m_settings->setValue(kBase62Key, settings.chartChoices.isBase62);
    m_settings->sync();
}

}  // namespace sorivanta
