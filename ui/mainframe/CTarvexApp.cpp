#include "ui/mainframe/CTarvexApp.h"

#include "app/core/Globals.h"
#include "camera/CameraManager.h"
#include "ui/mainframe/CMainFrame.h"
#include "ui/mainframe/TaskMessageBox.h"
#include "ui/widgets/CTransparentSplashDlg.h"
#include "ui/widgets/CZelStyle.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <chrono>

#include <cstdio>
#include <memory>

int RunTarvex(QApplication& application, const QStringList& arguments, const CStartupSeams& seams) {
    CModalAsker modalAsker;
    IAsker& asker = seams.asker ? *seams.asker : modalAsker;

    // 1. One instance: the lock file is taken on the first question.
    if (Tarvex::IsAnotherInstanceRunning()) {
        asker.PlainWarning(QString::fromLatin1(kApplicationWarningCaption), QString::fromLatin1(kAnotherInstanceText));
        return 1;
    }
    // 2. From here on devices are discovered in the background.
    CameraLibrary::CameraManager::Instance();
    // 3. The program's dark style and palette.
    CZelStyle::Install(application);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Tarvex optical motion capture."));
    parser.addPositionalArgument(QStringLiteral("file"), QStringLiteral("A project or other file to open at start."));
    if (!parser.parse(arguments)) {
        std::fprintf(stderr, "tarvex: %s\n", qPrintable(parser.errorText()));
        return 2;
    }
    QString startupFile = parser.positionalArguments().value(0);

    // The splash while the main window is made; one pending event is handled.
    auto splash = std::make_unique<CTransparentSplashDlg>();
    splash->Create();
    QThread::msleep(1);
    QCoreApplication::processEvents();

    CMainFrameSeams windowSeams;
    windowSeams.asker = seams.asker;
    windowSeams.profile = seams.profile;
    windowSeams.fileDialogs = seams.fileDialogs;
    auto window = std::make_unique<CMainFrame>(windowSeams);

    // A file that cannot be opened is left out with a warning; start-up goes on.
    bool unreadable = false;
    if (!startupFile.isEmpty()) {
        QFile file(startupFile);
        if (file.open(QIODevice::ReadOnly) && QFileInfo(startupFile).isFile()) {
            window->AddToRecentFileList(startupFile);
        } else {
            unreadable = true;
        }
    }
    window->show();
    window->repaint();
    // The splash stays on top of the shown window for half a second.
    splash->StayOnTop();
    if (seams.onSplashOnTop) seams.onSplashOnTop(*splash, *window);
    const auto splashEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (std::chrono::steady_clock::now() < splashEnd) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(10);
    }
    splash->hide();
    splash.reset();
    if (unreadable) {
        window->ShowMessage(QStringLiteral("The file %1 cannot be opened; the program starts without it.")
                                .arg(QFileInfo(startupFile).fileName()),
                            MessageBoxType::kIconWarning);
        startupFile.clear();
    }
    window->SetStartupFile(startupFile);

    if (seams.onShown) seams.onShown(*window);
    int result = 0;
    if (seams.runLoop && window->isVisible()) result = application.exec();
    // The window's close has deleted the core; what is left is the window.
    if (!window->IsClosing()) window->close();
    window->WriteRecentFileList();
    window.reset();
    // The devices and their transports' threads end before the program does.
    if (CameraLibrary::CameraManager* cameras = CameraLibrary::CameraManager::ExistingInstance()) {
        cameras->Shutdown();
        delete cameras;
    }
    return result;
}
