#pragma once
// What a keysound file is and how long it plays, from its headers alone: the RIFF chunks of a
// WAV, the first and last pages of an Ogg Vorbis or Opus file.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace sorivanta {

enum class SoundFileKind {
    Wav,
    Ogg,
    OtherAudio,  // FLAC or MP3: players may read it; its length is not read here
    Unreadable,  // cannot be opened, or not a sound file players read
};

struct SoundFileProbe {
    SoundFileKind kind = SoundFileKind::Unreadable;
    int64_t bytes = 0;
    std::optional<double> seconds;  // when the headers tell it
    std::string problem;            // for Unreadable: the reason, to follow the file's name
};

SoundFileProbe probeSoundFile(const std::filesystem::path& path);

}  // namespace sorivanta
