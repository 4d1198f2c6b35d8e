// sorivanta: the desktop application. Shows the main window, asks for the output folder and
// hands the rest to the windows' event loop.

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <cstring>
#include <iostream>

#include "app/version/ProgramVersion.h"
#include "song/MIDIREAD.h"
#include "ui/qt/DesktopStyle.h"
#include "ui/qt/MIANFORM.h"
#include "ui/qt/QtPlatformServices.h"
#include "ui/qt/QtSettingsStore.h"
#include "ui/qt/QtWindowOps.h"
#include "ui/workflow/MainWindowLogic.h"

int main(int argc, char** argv) {
    // Answered before any window system is reached, so it works without a display.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::cout << "sorivanta " << sorivanta::programVersion() << '\n';
            return 0;
        }
    }
    QApplication app(argc, argv);
    QApplication::setApplicationVersion(QString::fromUtf8(sorivanta::programVersion().data(),
                                                          static_cast<qsizetype>(sorivanta::programVersion().size())));
    sorivanta::configureApplication(app);
    // Without a Chinese font every caption is a row of boxes: say so, in words any font shows.
    const QString fontProblem = sorivanta::missingChineseFontMessage(sorivanta::installedChineseFamilies());
    if (!fontProblem.isEmpty()) {
        std::cerr << fontProblem.toStdString() << "\n";
        QMessageBox::warning(nullptr, sorivanta::kProgramTitle, fontProblem);
    }

    sorivanta::MIDIREAD state;
    sorivanta::QtPlatformServices services;
    sorivanta::QtWindowOps windows(services);
    services.setOwner(&windows.mainWindow());
    sorivanta::QtSettingsStore remembered;  // the user's own settings of the program
    sorivanta::MainWindowLogic logic(state, windows, windows, services, &remembered);
    windows.attach(logic);

    logic.loadMainWindow();
    windows.mainWindow().show();
    // No output folder, no program: cancelling the question ends it.
    if (!logic.askOutputFolder()) return 0;
    // A MIDI file named on the command line (as the desktop's "open with" passes it) opens as a
    // dropped file does, once the event loop runs.
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() > 1) {
        const QString file = arguments.at(1);
        QTimer::singleShot(0, &windows.mainWindow(), [&logic, file] { logic.openPath(sorivanta::fsPath(file)); });
    }
    return QApplication::exec();
}
