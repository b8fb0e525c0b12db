// The main window's loaders of takes, rigid-body files and skeleton files.

#include "ui/mainframe/CMainFrame.h"

#include "app/core/cAppCore.h"
#include "app/takes/Project.h"
#include "mocapcore/FilePath.h"
#include "mocapcore/TakeManager.h"
#include "ui/mainframe/FileRefusal.h"

#include <QApplication>
#include <QDir>
#include <QAction>
#include <QFileInfo>

#include <stdexcept>

QString TakeImportMessage(int result, const QString& path) {
    switch (result) {
    case 0: return {};
    case 1: return QStringLiteral("Could not find or open ") + path;
    case 2:
    case 3:
    case 4: return path + QStringLiteral(" has an unsupported file format or is corrupted.");
    case 6: return path + QStringLiteral(" is already open.");
    default: return QStringLiteral("Failed to open ") + path;
    }
}

void CMainFrame::LoadTake(const QString& path) {
    const QString caption = QStringLiteral("Load Take");
    if (!MoCapCore::IsValidFileName(QFileInfo(path).fileName().toStdString())) {
        TaskMessageBox(
            QStringLiteral("File name contains invalid characters.\nPlease rename it using alphanumeric characters."),
            caption, MessageBoxType::kIconError);
        return;
    }
    // The take manager's notifications are held while the take is read under
    // the frame-processing lock and go out once it is left: a session made
    // for the file's folder becomes current, and the core's answer pauses the
    // time manager and sets its rate and bounds; the time manager's lock comes
    // first.
    MoCapCore::TakeManager& takes = *mCore->TakeManager();
    takes.BeginUpdate();
    mCore->LockFrameProcessing();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    int result = 0;
    QString thrown;
    try {
        // A file that is not there is reported as such (the core's reader
        // answers the same code for it as for an unreadable one).
        result = QFileInfo(path).isFile() ? mProject->ImportTakeFile(path.toStdString().c_str()) : 1;
    } catch (const std::exception& failure) {
        thrown = FileRefusalText(failure, QStringLiteral("The take file is damaged or incomplete"), path);
    }
    QApplication::restoreOverrideCursor();
    mCore->UnlockFrameProcessing();
    takes.EndUpdate();
    if (!thrown.isEmpty()) {
        TaskMessageBox(thrown, caption, MessageBoxType::kIconError);
    } else if (result != 0) {
        TaskMessageBox(TakeImportMessage(result, path), caption, MessageBoxType::kIconError);
    }
    if (QAction* edit = CommandAction(42029); !edit || !edit->isChecked()) mRouter.Route(42029);
    if (thrown.isEmpty() && result == 0 && mProject->Path().empty()) {
        // A take in folder S inside folder D makes D the data folder.
        QDir folder = QFileInfo(path).absoluteDir();
        folder.cdUp();
        SetDataFolderFromPath(folder.filePath(QStringLiteral("project.qpj")));
    }
    RunPane(IMainFramePanes::Action::kRebuildProjectTree);
    RunPane(IMainFramePanes::Action::kProjectRefreshAll);
}

void CMainFrame::LoadRigidBodies(const QString& path) {
    if (mProject->LoadRigidBodiesFile(path.toStdString().c_str()) != 0)
        TaskMessageBox(QStringLiteral("Unable to load rigid bodies."), QStringLiteral("Load Rigid Bodies"),
                       MessageBoxType::kIconError);
}

void CMainFrame::LoadSkeletons(const QString& path) {
    const QString caption = QStringLiteral("Load Skeletons");
    try {
        mCore->LoadSkeletonFile(path.toStdString().c_str());
    } catch (const std::exception& failure) {
        TaskMessageBox(FileRefusalText(failure, QStringLiteral("Unable to read skeleton file"), path), caption,
                       MessageBoxType::kIconError);
    } catch (...) {
        TaskMessageBox(FileRefusalText(QStringLiteral("Unable to load skeletons."), path), caption,
                       MessageBoxType::kIconError);
    }
}
