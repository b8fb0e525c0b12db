#include "ui/mainframe/CTarvexApp.h"

#include "app/core/Globals.h"
#include "camera/CameraManager.h"
#include "ui/mainframe/CMainFrame.h"
#include "ui/widgets/TaskMessageBox.h"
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

namespace {

// The window closes (which deletes the core), the recent-file list is written
// when the run got that far, and the devices and their transports' threads
// end before the program does.
void EndRun(std::unique_ptr<CMainFrame> window, bool writeRecentFiles) {
    if (!window->IsClosing()) window->close();
    if (writeRecentFiles) window->WriteRecentFileList();
    window.reset();
    if (CameraLibrary::CameraManager* cameras = CameraLibrary::CameraManager::ExistingInstance()) {
        cameras->Shutdown();
        delete cameras;
    }
}

}  // namespace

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

    // The file named on the command line is opened and closed once (nothing
    // is read yet) and joins the recent files; one that cannot be opened is
    // reported and start-up ends without showing the window.
    if (!startupFile.isEmpty()) {
        QFile file(startupFile);
        if (!file.open(QIODevice::ReadOnly) || !QFileInfo(startupFile).isFile()) {
            splash->hide();
            splash.reset();
            window->ShowMessage(QStringLiteral("The file %1 cannot be opened.").arg(QFileInfo(startupFile).fileName()),
                                MessageBoxType::kIconWarning);
            EndRun(std::move(window), false);
            return 1;
        }
        window->AddToRecentFileList(startupFile);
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
    window->SetStartupFile(startupFile);

    if (seams.onShown) seams.onShown(*window);
    int result = 0;
    if (seams.runLoop && window->isVisible()) result = application.exec();
    EndRun(std::move(window), true);
    return result;
}
