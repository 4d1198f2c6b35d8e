#include "ui/qt/QtPlatformServices.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>

#include "midi/FileIo.h"
#include "ui/qt/BfDir.h"
#include "ui/qt/MIANFORM.h"

namespace sorivanta {

QString qtPath(const std::filesystem::path& path) {
    return QString::fromStdString(pathToUtf8(path));
}

std::filesystem::path fsPath(const QString& path) {
    return pathFromUtf8(path.toStdString());
}

std::optional<std::filesystem::path> QtPlatformServices::openFile(
    const std::string& title, const std::string& filterDescription, const std::string& filterPattern,
    const std::filesystem::path& initialFolder) {
    // A description that already names its pattern, as "MIDI(*.mid)" does, is the filter itself.
    QString filter = QString::fromStdString(filterDescription);
    const QString pattern = QString::fromStdString(filterPattern);
    if (!filter.endsWith("(" + pattern + ")")) filter += " (" + pattern + ")";
    const QString folder =
        initialFolder.empty() ? QCoreApplication::applicationDirPath() : qtPath(initialFolder);
    const QString chosen =
        QFileDialog::getOpenFileName(m_owner, QString::fromStdString(title), folder, filter);
    if (chosen.isEmpty()) return std::nullopt;
    return fsPath(chosen);
}

std::filesystem::path QtPlatformServices::browseFolder(const std::string& title,
                                                       const std::filesystem::path& initialFolder) {
    return fsPath(BrowseFolder(m_owner, QString::fromStdString(title), qtPath(initialFolder)));
}

void QtPlatformServices::messageBox(const std::string& text) {
    QMessageBox box(QMessageBox::NoIcon, kProgramTitle, QString::fromStdString(text), QMessageBox::Ok,
                    m_owner);
    box.exec();
}

void QtPlatformServices::openFolder(const std::filesystem::path& folder) {
    // A URL, not a command line: no folder name can change what is run.
    QDesktopServices::openUrl(QUrl::fromLocalFile(qtPath(folder)));
}

}  // namespace sorivanta
