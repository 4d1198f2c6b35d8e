/*
 * Opens Qt's folder dialog and returns the choice with the platform's own separators, so C:/Songs
 * becomes C:\Songs on Windows.
 */
#include "ui/qt/BfDir.h"

#include <QDir>
#include <QFileDialog>

namespace sorivanta {

QString BrowseFolder(QWidget* owner, const QString& title, const QString& initialFolder) {
    const QString folder =
        QFileDialog::getExistingDirectory(owner, title, initialFolder, QFileDialog::ShowDirsOnly);
    return folder.isEmpty() ? QString() : QDir::toNativeSeparators(folder);
}

}  // namespace sorivanta
