// "Create Club Rigid Body" of the 3D view's menu: the club tracker module's
// identified definition is applied and written to the club file.

#include "ui/mainframe/CMainFrameMenus.h"

#include "app/core/cAppCore.h"
#include "app/core/cModuleClubTracker.h"
#include "platform/UserFolders.h"
#include "ui/mainframe/CMainFrame.h"
#include "ui/widgets/TaskMessageBox.h"
#include "ui/widgets/CZelTaskDialog.h"

#include <QDir>
#include <QFile>
#include <QSettings>

#include <exception>

// Takes the club definition that the tracker module has identified, makes it the module's active
// one and stores it in a file. The menu handler reads the definition, reports the identification
// result if it is not valid, and otherwise hands it back to the module and then saves it. The path
// comes from a profile setting, with clubdef.club in the documents folder as fallback when the
// setting is empty. Applying comes before saving, so a failed save still leaves the definition
// applied.
QString CMainFrameMenus::ClubDefinitionPath() const {
    const QString path = mFrame.Profile().value(QString::fromLatin1(kClubDefinitionSetting)).toString();
    if (!path.isEmpty()) return path;
    return QString::fromStdString((Platform::DocumentsFolder() / "clubdef.club").string());
}

void CMainFrameMenus::RegisterClubTrackerCommand() {
    mFrame.Router().SetHandler(41992, [this] {
        auto* club = dynamic_cast<cModuleClubTracker*>(mCore.ModuleByID(cModuleClubTracker::kModuleID));
        // A core without this module, or with another type under its ID, makes the command do
        // nothing.
        if (!club) return;
        // Shared by the invalid definition and the exception below; the given text replaces the
        // content read from the dialog resource.
        const auto failed = [this](const QString& content) {
            QFile file(QString::fromLatin1(kTaskDialogResource));
            CZelTaskDialogConfig config;
            QString reason;
            if (!file.open(QIODevice::ReadOnly) ||
                !CZelTaskDialog::ReadDefinition(file, QStringLiteral("CreateTrackableFailed"), &config, &reason)) {
                qCritical("The rigid-body failure dialog cannot be read: %s", qPrintable(reason));
                return;
            }
            config.content = content;
            mFrame.Asker().AskTaskDialog(config, &mFrame, nullptr);
        };
        try {
            const cClubDefinition definition = club->GetClubDefinition();
            if (!definition.valid) {
                failed(QString::fromStdString(club->IdentificationResultText()));
                return;
            }
            club->SetClubDefinition(definition);
            // The file must be an absolute path: a relative one would land
            // wherever the program was started.
            const QString path = ClubDefinitionPath();
            // The encoded path is a temporary that lives until the whole condition is evaluated,
            // so the pointer stays valid during the save.
            if (!QDir::isAbsolutePath(path) || !SaveClubDefinitionFile(definition, QFile::encodeName(path).constData()))
                mFrame.ShowMessage(QStringLiteral("Unable to save club definition file to %1").arg(path),
                                   MessageBoxType::kOk | MessageBoxType::kIconError);
        } catch (const std::exception& error) {
            failed(QString::fromStdString(error.what()));
        }
    });
}
