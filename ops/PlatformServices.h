#pragma once
// The modal services of the platform that the main window's commands use: file and folder
// choosers, message boxes and the file manager. Qt provides them in the application; tests
// script them so no modal dialog ever waits for a click.

#include <filesystem>
#include <optional>
#include <string>

namespace sorivanta {

class PlatformServices {
  public:
    virtual ~PlatformServices() = default;

    // Open-file dialog with one filter; the file must exist. It opens in initialFolder, or in
    // the program's own folder when that is empty. nullopt when the user cancels.
    virtual std::optional<std::filesystem::path> openFile(const std::string& title,
                                                          const std::string& filterDescription,
                                                          const std::string& filterPattern,
                                                          const std::filesystem::path& initialFolder) = 0;
    // Folder picker (BrowseFolder), opened at initialFolder when that is not empty; an empty
    // path when the user cancels.
    virtual std::filesystem::path browseFolder(const std::string& title,
                                               const std::filesystem::path& initialFolder) = 0;
    // Modal message with one OK button and the application title; text is UTF-8.
    virtual void messageBox(const std::string& text) = 0;
    // Shows the folder in the system's file manager without waiting; no shell is involved.
    virtual void openFolder(const std::filesystem::path& folder) = 0;
};

}  // namespace sorivanta
