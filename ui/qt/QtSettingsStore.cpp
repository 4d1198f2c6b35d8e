#include "ui/qt/QtSettingsStore.h"

#include <QSettings>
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
    m_settings->sync();
}

}  // namespace sorivanta
