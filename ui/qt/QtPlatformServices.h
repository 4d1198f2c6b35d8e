#pragma once
// The platform services on Qt: file dialogs, the folder picker, message boxes and the file
// manager. Each dialog belongs to the window the user is working in and opens above it.

#include <QPointer>
#include <QWidget>

#include "ops/PlatformServices.h"

namespace sorivanta {

class QtPlatformServices : public PlatformServices {
  public:
    // The owner of the dialogs when no other window of the program is in use; may be set after
    // construction, once the main window exists.
    void setOwner(QWidget* owner) { m_owner = owner; }
    // The window a dialog opened now belongs to: a shown window that stays on top (the settings
    // dialog, the progress window), the active one first; else the active window; else the owner.
    QWidget* dialogOwner() const;

    std::optional<std::filesystem::path> openFile(const std::string& title,
                                                  const std::string& filterDescription,
                                                  const std::string& filterPattern,
                                                  const std::filesystem::path& initialFolder) override;
    std::filesystem::path browseFolder(const std::string& title,
                                       const std::filesystem::path& initialFolder) override;
    void messageBox(const std::string& text) override;
    bool askYesNo(const std::string& text) override;
    bool openFolder(const std::filesystem::path& folder) override;

  private:
    QPointer<QWidget> m_owner;
};

// Path conversions between Qt's UTF-16 and std::filesystem, through UTF-8.
QString qtPath(const std::filesystem::path& path);
std::filesystem::path fsPath(const QString& path);

}  // namespace sorivanta
