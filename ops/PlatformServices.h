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
    // Modal question with 是 and 否 buttons, 否 the default; true for 是.
    virtual bool askYesNo(const std::string& text) = 0;
    // Shows the folder in the system's file manager without waiting; no shell is involved. False
    // when there is no file manager to start; one that starts and then fails says so itself.
    virtual bool openFolder(const std::filesystem::path& folder) = 0;
};

// What the user is told when no file manager shows the output folder.
inline std::string noFileManagerMessage(const std::string& folderUtf8) {
    return "没有可用的文件管理器来打开输出目录。输出目录是：\n" + folderUtf8;
}

}  // namespace sorivanta
