#pragma once
// What the desktop application remembers between runs, and where it keeps it. The Qt side
// keeps it with QSettings; without a store nothing is remembered.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace sorivanta {

// The settings dialog's choices for players' charts, as indices of its lists, and its 生成面条
// tick; the dialog's own texts and its other ticks start at their defaults every run.
struct ChartChoices {
    int32_t layoutIndex = 0;      // Combo1
    int32_t placementIndex = 0;   // Combo2
    int32_t chartCountIndex = 0;  // Combo3: one chart
    std::string keysoundBudget = "0";
    bool isBase62 = false;     // Check4
    bool isLongNotes = false;  // Check1 "生成面条"

    bool operator==(const ChartChoices&) const = default;
};

struct RememberedSettings {
    std::filesystem::path outputFolder;              // the last OutputFolder chosen
    std::filesystem::path midiFolder;                // where the last MIDI file was opened from
    std::vector<std::filesystem::path> recentFiles;  // MIDI files opened, newest first
    std::optional<std::filesystem::path> soundFontPath;
    bool shouldEncodeOgg = false;
    bool hasPlayerHeaders = false;
    bool shouldKeepWav = false;
    int32_t jobs = 0;  // workers of the render and the OGG encoding; 0: one per core
    ChartChoices chartChoices;
    // MIANFORM's size as the user left it, without the preview's part; 0: its designed size.
    int32_t windowWidth = 0;
    int32_t windowHeight = 0;
};

inline constexpr size_t kMaxRecentFiles = 8;

class SettingsStore {
  public:
    virtual ~SettingsStore() = default;
    virtual RememberedSettings load() = 0;
    virtual void save(const RememberedSettings& settings) = 0;
};

}  // namespace sorivanta
