// The About command and the debug-console commands of the super-user items.

#include "ui/mainframe/CMainFrameMenus.h"

#include "app/cameras/TrackerCamera.h"
#include "app/core/cAppCore.h"
#include "camera/modules/cModuleConsole.h"
#include "ui/mainframe/CAboutDlg.h"
#include "ui/mainframe/CMainFrame.h"

#include <QDialog>
#include <QFile>
#include <QSettings>

#include <chrono>
#include <thread>

int CMainFrameMenus::RunDialog(QDialog& dialog) { return mDialogRunner ? mDialogRunner(dialog) : dialog.exec(); }

void CMainFrameMenus::RegisterSuperUserCommands() {
    CCommandRouter& router = mFrame.Router();
    router.SetHandler(57664, [this] {
        CAboutDlg about(mCore, {}, &mFrame);
        RunDialog(about);
    });
    OnCamera(41941, [this](TrackerCamera& camera, CameraLibrary::Camera&) {
        if (camera.ConsoleModule()) {
            camera.CloseConsole();
            return;
        }
        camera.OpenConsole();
        WaitForConsole();
        if (CameraLibrary::cModuleConsole* console = camera.ConsoleModule()) StartConsoleTerminal(console->Port());
    });
    router.SetHandler(41990, [this] {
        if (!mKept || mKept->cameraID == 0) return;
        CameraConsoleHandle* record = mCore.DeviceByID(mKept->cameraID);
        if (!record) return;
        if (record->CloseIfIdle()) {
            record->Close();
            return;
        }
        record->Open();
        WaitForConsole();
        if (CameraLibrary::cModuleConsole* console = record->CloseIfIdle()) StartConsoleTerminal(console->Port());
    });
}

void CMainFrameMenus::WaitForConsole() {
    // The console's listener is given a moment before the terminal connects
    // (and before it is asked for: a console whose thread has not started yet
    // counts as idle and would be closed).
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

void CMainFrameMenus::StartConsoleTerminal(int port) {
    const QString program = mFrame.Profile()
                                .value(QString::fromLatin1(kTerminalProgramSetting),
                                       QString::fromLatin1(kDefaultTerminalProgram))
                                .toString();
    if (StartTerminalProgram(program, port)) return;
    // The console stays open: any other terminal may connect to its port.
    QFile file(QString::fromLatin1(kTaskDialogResource));
    CZelTaskDialogConfig config;
    QString error;
    if (!file.open(QIODevice::ReadOnly) ||
        !CZelTaskDialog::ReadDefinition(file, QStringLiteral("ShellSpawn"), &config, &error)) {
        qCritical("The terminal failure dialog cannot be read: %s", qPrintable(error));
        return;
    }
    // What to do about it, behind "Details".
    config.expandedInformation =
        QStringLiteral("Set the setting \"TerminalProgram\" to the absolute path of a terminal program, or "
                       "connect any terminal to 127.0.0.1 port %1.")
            .arg(port);
    mFrame.Asker().AskTaskDialog(config, &mFrame, nullptr);
}
