#include "ui/qt/QtPlatformServices.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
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

namespace {

bool staysOnTop(const QWidget* window) {
    return window->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
}

bool isShownWindow(const QWidget* window) {
    if (!window || !window->isWindow() || !window->isVisible() || window->isMinimized()) return false;
    const Qt::WindowType type = window->windowType();
    return type != Qt::Popup && type != Qt::ToolTip && type != Qt::SplashScreen;
}

}  // namespace

QWidget* QtPlatformServices::dialogOwner() const {
    QWidget* active = QApplication::activeWindow();
    if (isShownWindow(active) && staysOnTop(active)) return active;
    // A shown window that stays on top would cover a dialog that any other window owns.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (isShownWindow(window) && staysOnTop(window)) return window;
    }
    if (isShownWindow(active)) return active;
    return m_owner;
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
        QFileDialog::getOpenFileName(dialogOwner(), QString::fromStdString(title), folder, filter);
    if (chosen.isEmpty()) return std::nullopt;
    return fsPath(chosen);
}

std::filesystem::path QtPlatformServices::browseFolder(const std::string& title,
                                                       const std::filesystem::path& initialFolder) {
    return fsPath(BrowseFolder(dialogOwner(), QString::fromStdString(title), qtPath(initialFolder)));
}

void QtPlatformServices::messageBox(const std::string& text) {
    QWidget* owner = dialogOwner();
    QMessageBox box(QMessageBox::NoIcon, kProgramTitle, QString::fromStdString(text), QMessageBox::Ok, owner);
    // Above an owner that stays on top also where a window manager does not stack a dialog with
    // its owner.
    if (owner && staysOnTop(owner)) box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.exec();
}

bool QtPlatformServices::askYesNo(const std::string& text) {
    QWidget* owner = dialogOwner();
    QMessageBox box(QMessageBox::Question, kProgramTitle, QString::fromStdString(text), QMessageBox::NoButton,
                    owner);
    QPushButton* yes = box.addButton("是", QMessageBox::YesRole);
    QPushButton* no = box.addButton("否", QMessageBox::NoRole);
    box.setDefaultButton(no);
    box.setEscapeButton(no);
    if (owner && staysOnTop(owner)) box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.exec();
    return box.clickedButton() == yes;
}

bool QtPlatformServices::openFolder(const std::filesystem::path& folder) {
    const QUrl url = QUrl::fromLocalFile(qtPath(folder));
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    // The desktop's opener, watched without waiting: it ends with an error when no file manager
    // takes the folder, which the desktop services would not tell. Arguments, not a command
    // line: no folder name can change what is run.
    const QString opener = QStandardPaths::findExecutable("xdg-open");
    if (opener.isEmpty()) return false;
    auto* process = new QProcess(qApp);
    const std::string shown = pathToUtf8(folder);
    QObject::connect(process, &QProcess::finished, process,
                     [this, process, shown](int code, QProcess::ExitStatus) {
                         process->deleteLater();
                         if (code != 0) messageBox(noFileManagerMessage(shown));
                     });
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [this, process, shown](QProcess::ProcessError error) {
                         if (error != QProcess::FailedToStart) return;
                         process->deleteLater();
                         messageBox(noFileManagerMessage(shown));
                     });
    process->start(opener, {url.toString()});
    return true;
#else
    return QDesktopServices::openUrl(url);
#endif
}

}  // namespace sorivanta
