// Renames in the project report, the tracking switches of the asset rows,
// and the paste of take names.

#include "ui/panes/CProjectPanel.h"
#include "ui/panes/ProjectPaneCore.h"

#include "app/core/cAppCore.h"
#include "app/takes/LabelWarehouse.h"
#include "mocapcore/FilePath.h"
#include "mocapcore/LabelGroup.h"
#include "mocapcore/Session.h"
#include "mocapcore/Take.h"
#include "mocapcore/TakeManager.h"
#include "mocapcore/TimeManager.h"
#include "reconstruction/cTrackable.h"
#include "skeleton/CSkeleton.h"
#include "ui/widgets/TaskMessageBox.h"
#include "ui/panes/ProjectNames.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>

namespace {

namespace K = ProjectKind;
namespace T = MessageBoxType;

using ProjectPaneCore::ToQ;
// Carries edits of the report's name column over to the objects behind the rows, and creates takes
// from pasted text. An edited row is handled by kind: assets take both the caption and the check
// box, while takes and sessions have their caption cleaned first and then show the name they
// really ended up with. Asset renames rebuild the tree, and other edits handled here refresh less.
// Changes to takes and sessions save the project only if it already has a file path.
std::string ToNarrow(const QString& text) { return text.toStdString(); }

// The number of "*.tak" entries of a folder.
int CountTakeFiles(const std::string& folder) {
    // The filter has no file-only flag, so a subfolder with a matching name counts too. Subfolders
    // are not searched, and a missing folder gives 0.
    return static_cast<int>(
        QDir(QString::fromStdString(folder)).entryList({QStringLiteral("*.tak")}, QDir::AllEntries | QDir::Hidden).size());
}

}  // namespace

// Acts on skeleton rows only. Switching off leaves the display flags as they are.
void CProjectPanel::ApplyAssetSwitch(CProjectRecord& record) {
    auto& asset = static_cast<CProjectAssetRecord&>(record);
    if (record.Kind() == K::kSkeleton) {
        if (SkeletonSolver::CSkeleton* skeleton = static_cast<CProjectSkeletonRecord&>(record).Skeleton()) {
            skeleton->enabled = asset.Checked();
            // Only active skeletons go into new recordings.
            mCore.SetAssetActive(Fennick::kAssetKindSkeleton, skeleton->ID(), asset.Checked());
            // Switched on with no way of drawing it: show its segments.
            if (asset.Checked() && !skeleton->showSegments && !skeleton->showBones) skeleton->showSegments = true;
        }
    }
}

void CProjectPanel::OnReportValueChanged(CProjectRecord* record, int column) {
    if (!record || column != CProjectRecord::kName) return;
    const QString caption = record->Caption(CProjectRecord::kName);
    bool rebuild = false;
    const auto setCaption = [&](const QString& text) {
        // The flag is true only while the caption is written, which marks the change as the
        // panel's own and not a user's edit.
        mApplyingEdit = true;
        record->SetCaption(CProjectRecord::kName, text);
        mApplyingEdit = false;
        Report()->viewport()->update();
    };
    switch (record->Kind()) {
    case K::kRigidBody: {
        cTrackable* body = static_cast<CProjectTrackableRecord*>(record)->Trackable();
        if (!body) break;
        TrackableSettings settings = body->Settings();
        settings.enabled = static_cast<CProjectAssetRecord*>(record)->Checked();
        // The caption is cut to the byte limit before the comparison, so it is the name as it
        // would be stored that decides whether this is a rename.
        const std::string name = ProjectNames::CutUtf8(ToNarrow(caption), ProjectNames::kRigidBodyNameBytes);
        if (name != settings.Name()) {
            settings.SetName(name.c_str());
            rebuild = true;
        }
        // Runs even when the name is unchanged, because the same settings carry the check box
        // state.
        body->SetSettings(settings);
        break;
    }
    case K::kSkeleton: {
        SkeletonSolver::CSkeleton* skeleton = static_cast<CProjectSkeletonRecord*>(record)->Skeleton();
        if (!skeleton) break;
        const std::string name = ProjectNames::CutUtf8(ToNarrow(caption), ProjectNames::kSkeletonNameBytes);
        // strnlen bounds the read to the array, so a name that fills it without a terminating zero
        // is still compared correctly.
        if (name != std::string(skeleton->name, strnlen(skeleton->name, sizeof skeleton->name))) {
            skeleton->SetName(name.c_str());
            rebuild = true;
        }
        ApplyAssetSwitch(*record);
        break;
    }
    case K::kMarkerSet: {
        MoCapCore::LabelGroup* group = static_cast<CProjectMarkerSetRecord*>(record)->Group();
        if (!group) break;
        const std::string name = ToNarrow(caption);
        if (name != group->Name()) {
            group->SetName(name);
            rebuild = true;
        }
        // The box is the set's tracking switch: only active sets go into new recordings.
        mCore.SetAssetActive(Fennick::kAssetKindMarkerSet, group->GroupNumber(),
                             static_cast<CProjectAssetRecord*>(record)->Checked());
        break;
    }
    case K::kTake: {
        MoCapCore::Take* take = static_cast<CProjectTakeRecord*>(record)->GetTake();
        if (!take) break;
        const ProjectNames::CleanedName cleaned = ProjectNames::CleanName(ToNarrow(caption));
        if (!cleaned.fatal) take->Rename(cleaned.name, true);
        // Shows the take's actual name whatever happened: the cleaned name after a rename, or the
        // old one if the caption was unusable.
        setCaption(ToQ(take->Name()));
        if (!mHost.ProjectFilePath().empty()) mHost.SaveProject();
        break;
    }
    case K::kSession:
        RenameSession(*static_cast<CProjectSessionRecord*>(record));
        // Returns at once, as RenameSession updates the caption and saves by itself.
        return;
    default: return;
    }
    // Left until the switch is done because a rebuild may replace the rows; record must not be
    // used after it.
    if (rebuild) {
        RebuildProjectTree();
    } else {
        UpdatePropertyPage();
    }
}

void CProjectPanel::RenameSession(CProjectSessionRecord& record) {
    MoCapCore::Session* session = record.GetSession();
    if (!session) return;
    const auto showName = [&] {
        mApplyingEdit = true;
        record.SetCaption(CProjectRecord::kName, ToQ(session->Name()));
        mApplyingEdit = false;
        Report()->viewport()->update();
    };
    const QString caption = record.Caption(CProjectRecord::kName);
    // An unchanged caption ends here, before the folder is counted or a question is asked.
    if (caption == ToQ(session->Name())) return;
    // With 5 take files in the folder and 3 takes in the session, the user is asked first, since
    // renaming the session renames its folder. Any answer but Yes puts the old name back in the
    // row.
    if (CountTakeFiles(MoCapCore::ToSystemPath(session->FolderPath().DirectoryString())) != session->TakeCount()) {
        const int answer = Message(
            QStringLiteral("This Session folder contains additional Take files not referenced by this project.  Renaming "
                           "the folder could break other project references.\nProceeed with folder rename?"),
            QStringLiteral("Rename Session"), T::kYesNo | T::kIconWarning);
        if (answer != MessageBoxResult::kYes) {
            showName();
            return;
        }
    }
    const ProjectNames::CleanedName cleaned = ProjectNames::CleanName(ToNarrow(caption));
    if (!cleaned.fatal) session->Rename(cleaned.name);
    // Reads the name back from the session, so the row is right whether the rename happened or
    // not.
    showName();
    if (!mHost.ProjectFilePath().empty()) mHost.SaveProject();
}

void CProjectPanel::PasteTakeNames() {
    if (IsBusy()) return;
    const QClipboard* clipboard = QApplication::clipboard();
    if (!clipboard) return;
    PasteTakeNamesFrom(clipboard->text());
}

void CProjectPanel::PasteTakeNamesFrom(const QString& text) {
    mHost.ConfirmProjectSaved();
    // Override cursors stack in Qt, so each way out from here needs its own restore, including the
    // early return while recording.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (mCore.TimeManager()->GetMode() == MoCapCore::TimeManager::kModeRecording) {
        QApplication::restoreOverrideCursor();
        return;
    }
    MoCapCore::TakeManager& manager = *mCore.TakeManager();
    const std::string utf8 = text.left(static_cast<int>(ProjectNames::kMaxPasteBytes)).toStdString();
    const std::vector<std::string> tokens = ProjectNames::SplitPastedNames(utf8);
    MoCapCore::UID firstID;
    // Groups the new takes into one update. EndUpdate must be reached, so the loop skips bad names
    // with continue and never returns.
    manager.BeginUpdate();
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const ProjectNames::CleanedName cleaned = ProjectNames::CleanName(tokens[i]);
        if (cleaned.fatal) {
            Message(QStringLiteral("The following pasted text cannot be converted to a valid take name and will be "
                                   "skipped : %1")
                        .arg(ToQ(cleaned.name)),
                    QStringLiteral("Paste Take"), T::kOk | T::kIconWarning);
            continue;
        }
        // Without a current session no take is created and the loop just runs on.
        MoCapCore::Take* take = manager.CurrentSession() ? manager.CreateTake(cleaned.name, false) : nullptr;
        if (take && i == 0) firstID = take->ID();
    }
    manager.EndUpdate();
    mRebuildPending = true;
    // Selected only after the update has been closed. A zero ID means there is nothing to select,
    // and the current take stays.
    if (!tokens.empty() && !firstID.IsZero()) manager.SetCurrentTakeByID(firstID);
    if (!mHost.ProjectFilePath().empty()) mHost.SaveProject();
    QApplication::restoreOverrideCursor();
}
