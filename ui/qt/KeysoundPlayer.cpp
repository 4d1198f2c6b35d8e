/*
 * Starts a keysound only once a chain of checks has found nothing in the way. play() gathers the
 * build and device facts, passes them to keysoundPlayProblem(), and returns its message unchanged;
 * with no message it drives one sound effect that later calls reuse.
 */
#include "ui/qt/KeysoundPlayer.h"

#include <QUrl>

#include "ui/qt/QtPlatformServices.h"

#ifdef SORIVANTA_HAS_AUDIO
#include <QAudioDevice>
#include <QMediaDevices>
#include <QSoundEffect>
#endif

namespace sorivanta {

QString keysoundPlayProblem(const std::filesystem::path& wav, bool isAudioBuiltIn, bool hasOutputDevice) {
    // With an error code the check does not throw: a path that cannot be examined counts as a
    // missing file.
    std::error_code error;
    if (!std::filesystem::is_regular_file(wav, error)) {
        return QString("还没有K音文件 %1：请先切割（或渲染并切割）后再试听").arg(qtPath(wav.filename()));
    }
    if (!isAudioBuiltIn)
        return "本程序编译时没有 Qt Multimedia，无法试听K音（请安装 qt6-multimedia-dev 后重新编译）";
    if (!hasOutputDevice) return "没有可用的音频输出设备，无法试听K音";
    return {};
}

KeysoundPlayer::KeysoundPlayer(QObject* parent) : QObject(parent) {}

bool KeysoundPlayer::isAudioBuiltIn() {
#ifdef SORIVANTA_HAS_AUDIO
    return true;
#else
    return false;
#endif
}

bool KeysoundPlayer::hasOutputDevice() {
#ifdef SORIVANTA_HAS_AUDIO
    return !QMediaDevices::defaultAudioOutput().isNull();
#else
    return false;
#endif
}

QString KeysoundPlayer::play(const std::filesystem::path& wav) {
    const QString problem = keysoundPlayProblem(wav, isAudioBuiltIn(), hasOutputDevice());
    if (!problem.isEmpty()) return problem;
#ifdef SORIVANTA_HAS_AUDIO
    // Created on first use and owned by this object; later calls keep the output device that was
    // the default then.
    if (!m_effect) m_effect = new QSoundEffect(QMediaDevices::defaultAudioOutput(), this);
    m_effect->stop();
    m_effect->setSource(QUrl::fromLocalFile(qtPath(wav)));
    m_effect->play();
#endif
    return {};
}

}  // namespace sorivanta
