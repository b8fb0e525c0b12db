#include "ui/mainframe/CTarvexApp.h"

#include "app/core/Globals.h"
#include "camera/CameraManager.h"
#include "ui/mainframe/CMainFrame.h"
#include "ui/mainframe/TaskMessageBox.h"
#include "ui/widgets/CZelStyle.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>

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

    CMainFrameSeams windowSeams;
    windowSeams.asker = seams.asker;
    windowSeams.profile = seams.profile;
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
