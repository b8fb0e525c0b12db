// The main window's message boxes, the Quick Start and the question to save
// a project before going on.

#include "ui/mainframe/CMainFrame.h"

#include "app/core/cAppCore.h"
#include "app/takes/Project.h"
#include "camera/Camera.h"

#include <QFile>
#include <QSettings>

// Routes the window's message boxes and the Quick Start through mAsker, so whatever is installed
// there supplies the answers. The save question builds on the same path and reads the returned
// number as the user's choice.
int CMainFrame::TaskMessageBox(const QString& text, const QString& caption, unsigned type) {
    return mAsker->AskTaskDialog(TaskMessageBoxConfig(text, caption, type), this, nullptr);
}

int CMainFrame::ShowMessage(const QString& text, unsigned type) {
    return TaskMessageBox(text, QString::fromLatin1(kProductName), type);
}

void CMainFrame::ShowQuickStart() {
    const QString name = QuickStartDefinitionName(mCore->CameraManager()->HasCameraBar());
    CZelTaskDialogConfig config;
    QFile file(QString::fromLatin1(kTaskDialogResource));
    QString error;
    // A failed read leaves before the stored setting is touched, so the preference survives.
    if (!file.open(QIODevice::ReadOnly) || !CZelTaskDialog::ReadDefinition(file, name, &config, &error)) {
        qCritical("The Quick Start cannot be read: %s", qPrintable(error));
        return;
    }
    if (mQuickStart) {
        config.flags |= CZelTaskDialogConfig::VerificationChecked;
    } else {
        config.flags &= ~CZelTaskDialogConfig::VerificationChecked;
    }
    // Goes in as the current preference and comes back as the user's choice.
    bool verification = mQuickStart;
    const int link = mAsker->AskTaskDialog(config, this, &verification);
    mQuickStart = verification;
    mProfile->setValue(QStringLiteral("Settings/QuickStart"), mQuickStart ? 1 : 0);
    mProfile->sync();
    // Runs last, so the preference is already written when a command takes over.
    for (int command : QuickStartCommands(link)) mRouter.Route(command);
}

bool CMainFrame::ConfirmProjectSaved() {
    // One refusal holds: the call that gets it returns false, later calls return true without
    // asking.
    if (!mProject->Path().empty() || mProjectSaveDeclined) return true;
    const int answer = TaskMessageBox(QStringLiteral("It is recommended you save a project file before proceeding."),
                                      QStringLiteral("Save Project"),
                                      MessageBoxType::kOkCancel | MessageBoxType::kIconInformation);
    if (answer != 1) {
        mProjectSaveDeclined = true;
        return false;
    }
    mSeams.saveProject(QString::fromStdString(mProject->Path()));
    // The path decides success; if it is still empty, the next call asks again.
    return !mProject->Path().empty();
}
