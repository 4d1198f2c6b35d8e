#pragma once
// Finds the file a #WAV (or #PREVIEW) name stands for in a chart's folder as players find it:
// check, mix and the window's preview all look through it, so they agree on every name.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace sorivanta {

struct KeysoundFileMatch {
    std::optional<std::filesystem::path> path;  // the file found; none when missing or outside
    bool isOutsideFolder = false;  // the name climbs out of the chart's folder (..) or is absolute
};

// True for a name that reaches outside the chart's folder: an absolute path, a drive letter or
// a ".." step. Such a file is never read: a chart from elsewhere must not reach other files.
bool reachesOutsideFolder(std::string_view name);

// Names match without regard to case (players run on Windows, whose file names have none), "\"
// separates folders as "/", and a missing .wav or .ogg is found under the other of the two
// extensions, as players look. Folders keep their case. Each folder is listed once.
class KeysoundFileFinder {
  public:
    // The folder of the chart file; an empty folder (a chart named without one) is the current one.
    explicit KeysoundFileFinder(const std::filesystem::path& chartFolder);

    KeysoundFileMatch find(std::string_view name);

  private:
    std::optional<std::filesystem::path> findInside(std::string_view name);
    const std::map<std::string, std::filesystem::path>& filesOf(const std::filesystem::path& folder);

    std::filesystem::path m_folder;
    std::map<std::string, std::map<std::string, std::filesystem::path>> m_listings;
};

// The extension of a file name in lower case (".ogg"): what decides a keysound's decoder.
std::string lowerExtension(const std::filesystem::path& path);

// One name looked up in a folder of its own: the file found, or none.
std::optional<std::filesystem::path> findKeysoundFile(const std::filesystem::path& folder,
                                                      std::string_view name);

}  // namespace sorivanta
