#include "ui/qt/BfDir.h"

#include <QDir>
#include <QFileDialog>

namespace sorivanta {

QString BrowseFolder(QWidget* owner, const QString& title) {
    const QString folder =
        QFileDialog::getExistingDirectory(owner, title, QString(), QFileDialog::ShowDirsOnly);
    return folder.isEmpty() ? QString() : QDir::toNativeSeparators(folder);
}

}  // namespace sorivanta
