#pragma once
// Plays one keysound file through the system's audio output (Qt Multimedia, where the build has
// it). Where no output device exists, or the build has no audio, it says why instead.

#include <QObject>
#include <QString>
#include <filesystem>

class QSoundEffect;

namespace sorivanta {

class KeysoundPlayer : public QObject {
    Q_OBJECT

  public:
    explicit KeysoundPlayer(QObject* parent = nullptr);

    // Starts playing the WAV file, stopping what played before. Empty when it plays, else the
    // reason it cannot (Simplified Chinese, naming the file).
    QString play(const std::filesystem::path& wav);
    // Whether this build can play at all, and whether the system has an output device now.
    static bool isAudioBuiltIn();
    static bool hasOutputDevice();

  private:
    QSoundEffect* m_effect = nullptr;
};

// Why a keysound cannot be played, before any sound is tried: no such file, no audio in the
// build, no output device. Empty when it can.
QString keysoundPlayProblem(const std::filesystem::path& wav, bool isAudioBuiltIn, bool hasOutputDevice);

}  // namespace sorivanta
