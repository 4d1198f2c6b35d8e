#pragma once
// What the desktop application remembers between runs, and where it keeps it. The Qt side
// keeps it with QSettings; without a store nothing is remembered.

#include <filesystem>
#include <optional>
#include <vector>

namespace sorivanta {

struct RememberedSettings {
    std::filesystem::path outputFolder;              // the last OutputFolder chosen
    std::filesystem::path midiFolder;                // where the last MIDI file was opened from
    std::vector<std::filesystem::path> recentFiles;  // MIDI files opened, newest first
    std::optional<std::filesystem::path> soundFontPath;
    bool shouldEncodeOgg = false;
    bool hasPlayerHeaders = false;
    bool shouldKeepWav = false;
};

inline constexpr size_t kMaxRecentFiles = 8;

class SettingsStore {
  public:
    virtual ~SettingsStore() = default;
    virtual RememberedSettings load() = 0;
    virtual void save(const RememberedSettings& settings) = 0;
};

}  // namespace sorivanta
