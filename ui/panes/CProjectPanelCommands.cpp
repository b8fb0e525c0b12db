// The commands of the project panel: its toolbar, the report's context menus
// and its keys, on sessions, takes and assets.

#include "ui/panes/CProjectPanel.h"
#include "ui/panes/ProjectPaneCore.h"

#include "app/core/cAppCore.h"
#include "app/core/CoreScopes.h"
#include "app/takes/LabelWarehouse.h"
#include "core/cSerializer.h"
#include "mocapcore/ActiveMarkerList.h"
#include "mocapcore/BinaryReader.h"
#include "mocapcore/BinaryWriter.h"
#include "mocapcore/LabelGroup.h"
#include "mocapcore/Session.h"
#include "mocapcore/Take.h"
#include "mocapcore/TakeManager.h"
#include "mocapcore/TimeManager.h"
#include "reconstruction/cTrackable.h"
#include "reconstruction/cTrackableEngine.h"
#include "skeleton/CSkeleton.h"
#include "ui/widgets/TaskMessageBox.h"
#include "ui/panes/CProjectPropGroup.h"
#include "ui/widgets/CSSplitter.h"
#include "ui/widgets/CZelTaskDialog.h"
#include "ui/widgets/CZelToolbar.h"
#include "core/cRefusal.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QMenu>

#include <stdexcept>

namespace {

namespace K = ProjectKind;
namespace T = MessageBoxType;
namespace R = MessageBoxResult;

using ProjectPaneCore::ToQ;

// Wait cursor while a command runs.
class WaitCursor {
public:
    // Qt keeps override cursors on a stack, so each push needs exactly one pop. Tying the pair to
    // the object's lifetime keeps the stack balanced on early returns and when an exception passes
    // through.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

// Decides by exclusion: a mode that is neither live nor recording counts as playback. The add and
// remove commands for take assets use the answer to decide whether an asset's enabled state must
// follow its membership in the take.
bool IsPlayback(cAppCore& core) {
    const int mode = core.TimeManager()->GetMode();
    return mode != MoCapCore::TimeManager::kModeLive && mode != MoCapCore::TimeManager::kModeRecording;
}

// The command id travels as the action's data, which is what the host's RunMenu hands back. The
// text is for display only: a part after a tab, such as "Del", shows in the shortcut column but
// binds no key here.
QAction* AddEntry(QMenu& menu, const QString& text, int command, bool enabled = true) {
    QAction* action = menu.addAction(text);
    action->setData(command);
    action->setEnabled(enabled);
    return action;
}

}  // namespace

// ---- dispatch ----

void CProjectPanel::RunCommand(int id) {
    // A progress dialog that pumps events can deliver another click or key in the middle of a long
    // command. Such a command is dropped, not queued. Menu choices are covered too, since
    // ShowContextMenu dispatches through here.
    if (IsBusy()) return;
    switch (id) {
    case kToggleProperties: OnToggleProperties(); break;
    case kOpenProject: mHost.RunCommand(kMainOpenProject); break;
    case kSaveProjectCommand: mHost.RunCommand(kMainSaveProject); break;
    case kCreateSession: OnCreateSession(); break;
    case kRemoveSession: OnRemoveSession(); break;
    case kMakeSessionCurrent: OnMakeSessionCurrent(); break;
    case kCreateEmptyTake: OnCreateEmptyTake(); break;
    case kDeletePermanently: OnDeleteTakesPermanently(); break;
    case kTrajectorize: OnTrajectorize(); break;
    case kTrajectorizeAll: OnTrajectorizeAllTakes(); break;
    case kDuplicate: break;
    case kCloseAssets: OnCloseAssets(); break;
    case kShowFileLocation: OnShowFileLocation(); break;
    case kMakeTakeCurrent: OnMakeTakeCurrent(); break;
    // One handler serves both ids, because OnRenameSelected goes by the selected row and not by
    // the command that called it.
    case kRenameTake:
    case kRenameSession: OnRenameSelected(); break;
    case kDeleteTrajectorizedData: OnDeleteTrajectorizedData(); break;
    case kArchive: OnArchiveTakes(); break;
    case kCloseTakes: OnCloseTakes(); break;
    case kAddAssetsToTake: OnAddAssetsToTake(); break;
    case kRemoveAssetsFromTake: OnRemoveAssetsFromTake(); break;
    case kCreateRigidBody: OnCreateRigidBody(); break;
    case kCreateSkeleton: OnCreateSkeleton(); break;
    case kCreateMarkerSet: OnCreateMarkerSet(); break;
    case kAssetSettings: OnAssetSettings(); break;
    case kExportTrackingData: OnExportTrackingData(); break;
    case kExportVideo: OnExportVideo(); break;
    case kRecordJointAngles: OnRecordJointAngles(); break;
    case kRecordJointAnglesAll: OnRecordJointAnglesAllTakes(); break;
    case kDeleteJointAngleData: OnDeleteJointAngleData(); break;
    case kExportSkeleton: mHost.RunCommand(kMainExportSkeletons); break;
    default: break;
    }
}

bool CProjectPanel::IsCommandEnabled(int id) const {
    if (IsBusy()) return false;
    if (id == kRemoveSession) {
        const QList<CProjectRecord*> selected = GetSelectedRecords();
        // Only the first selected row decides, and its kind must be checked before the cast below.
        // With an empty session first and one holding 3 takes second, the command is enabled;
        // OnRemoveSession then checks each session for itself and refuses the second with a
        // message.
        if (selected.isEmpty() || selected.first()->Kind() != K::kSession) return false;
        MoCapCore::Session* session = static_cast<CProjectSessionRecord*>(selected.first())->GetSession();
        return session && session->TakeCount() == 0;
    }
    return true;
}

void CProjectPanel::UpdateToolbarStates() {
    // Runs at both ends of a BusyScope as well, so these buttons go off when a long command starts
    // and return to their proper state when the last scope ends. An id without an action on the
    // toolbar is skipped.
    for (int id : {kCreateSession, kRemoveSession, kCreateEmptyTake, kCloseTakes, kTrajectorize, kTrajectorizeAll,
                   kCreateRigidBody, kCreateSkeleton, kCreateMarkerSet, kToggleProperties}) {
        if (QAction* action = mToolbar->CommandAction(id)) action->setEnabled(IsCommandEnabled(id));
    }
    // Must follow the loop, because it reads the enabled state just set there. While the panel is
    // busy the plain text stays, since the button is then off for a reason that has nothing to do
    // with takes.
    if (QAction* remove = mToolbar->CommandAction(kRemoveSession)) {
        remove->setToolTip(remove->isEnabled() || IsBusy()
                               ? QStringLiteral("Remove Session")
                               : QStringLiteral("Remove Session (Session must not contain any Takes)"));
    }
}

void CProjectPanel::OnToggleProperties() {
    if (!mSplitter->SecondPaneHidden()) {
        mSplitter->HideSecondPane();
    } else {
        mSplitter->ShowSecondPane();
    }
    // The check mark is read back from the splitter instead of being flipped, so the button agrees
    // with the pane however the pane was last shown or hidden.
    if (QAction* toggle = mToolbar->CommandAction(kToggleProperties)) toggle->setChecked(!mSplitter->SecondPaneHidden());
}

// ---- context menu ----

void CProjectPanel::BuildContextMenu(CProjectRecord* record, bool keep) {
    // With keep set, the new entries are appended to what the menu already holds. Without it, a
    // null record leaves the menu empty, and ShowContextMenu then shows nothing.
    if (!keep) mContextMenu->clear();
    if (!record) return;
    QMenu& menu = *mContextMenu;
    MoCapCore::Take* current = mCore.TakeManager()->CurrentTake();
    // The null test must come first, because the lambda dereferences the take. The result turns
    // off the entries that would change the rigid bodies or skeletons of a current take that
    // already has 3D data.
    const bool current3D = current && mCore.ReadTakeSteady(current, [current] { return current->HasMarkerData(); });
    switch (record->Kind()) {
    case K::kSession:
        AddEntry(menu, QStringLiteral("Make Current\tDbl-Click"), kMakeSessionCurrent);
        AddEntry(menu, QStringLiteral("Rename Session"), kRenameSession);
        menu.addSeparator();
        AddEntry(menu, QStringLiteral("Create Session"), kCreateSession);
        AddEntry(menu, QStringLiteral("Remove Session\tDel"), kRemoveSession);
        menu.addSeparator();
        AddEntry(menu, QStringLiteral("Create Empty Take\tIns, Ctrl+V"), kCreateEmptyTake);
        break;
    case K::kTake: {
        MoCapCore::Take* take = static_cast<CProjectTakeRecord*>(record)->GetTake();
        struct Content {
            bool has3D = false, has2D = false, hasJoints = false;
        };
        // All three flags come from one steady read, so the entries below are decided on the same
        // reading of the take. A row without a take gets three false flags, and the entries that
        // test for a missing take stay enabled for it.
        const Content content = !take ? Content{} : mCore.ReadTakeSteady(take, [take] {
            return Content{take->HasMarkerData(), take->HasCameraData(), take->HasSkeletonData()};
        });
        const auto [has3D, has2D, hasJoints] = content;
        AddEntry(menu, QStringLiteral("Make Current"), kMakeTakeCurrent);
        AddEntry(menu, QStringLiteral("Rename Take"), kRenameTake);
        // Example: a take with only 2D data offers Trajectorize, but not Record Joint Angles,
        // Delete Trajectorized Data or Archive. Once it also has 3D data, Trajectorize goes off
        // and the other three come on.
        AddEntry(menu, QStringLiteral("Trajectorize"), kTrajectorize, !take || (!has3D && has2D));
        AddEntry(menu, QStringLiteral("Trajectorize All Takes"), kTrajectorizeAll);
        AddEntry(menu, QStringLiteral("Record Joint Angles"), kRecordJointAngles, has3D);
        AddEntry(menu, QStringLiteral("Record Joint Angles All Takes"), kRecordJointAnglesAll);
        menu.addSeparator();
        AddEntry(menu, QStringLiteral("Export Tracking Data"), kExportTrackingData);
        AddEntry(menu, QStringLiteral("Export Video"), kExportVideo);
        menu.addSeparator();
        AddEntry(menu, QStringLiteral("Show File Location"), kShowFileLocation);
        menu.addSeparator();
        AddEntry(menu, QStringLiteral("Delete Trajectorized Data"), kDeleteTrajectorizedData, !take || has3D);
        AddEntry(menu, QStringLiteral("Delete Joint Angle Data"), kDeleteJointAngleData, hasJoints);
        AddEntry(menu, QStringLiteral("Archive 2D Data"), kArchive, !take || (has2D && has3D));
        AddEntry(menu, QStringLiteral("Close"), kCloseTakes);
        AddEntry(menu, QStringLiteral("Delete Permanently"), kDeletePermanently);
        break;
    }
    case K::kRigidBody:
        AddEntry(menu, QStringLiteral("Settings"), kAssetSettings);
        AddEntry(menu, QStringLiteral("Close Rigid Body\tDel"), kCloseAssets);
        AddEntry(menu, QStringLiteral("Add Asset to Current Take"), kAddAssetsToTake, !current3D);
        AddEntry(menu, QStringLiteral("Remove Asset from Current Take"), kRemoveAssetsFromTake, !current3D);
        break;
    case K::kSkeleton:
        AddEntry(menu, QStringLiteral("Export Skeleton"), kExportSkeleton);
        AddEntry(menu, QStringLiteral("Close Asset\tDel"), kCloseAssets);
        AddEntry(menu, QStringLiteral("Add Asset to Current Take"), kAddAssetsToTake, !current3D);
        AddEntry(menu, QStringLiteral("Remove Asset from Current Take"), kRemoveAssetsFromTake, !current3D);
        break;
    case K::kMarkerSet:
        AddEntry(menu, QStringLiteral("Close Marker Set\tDel"), kCloseAssets);
        // Marker sets may join or leave a take that already has 3D data, so these two entries do
        // not depend on current3D. OnAddAssetsToTake makes the same exception.
        AddEntry(menu, QStringLiteral("Add Asset to Current Take"), kAddAssetsToTake);
        AddEntry(menu, QStringLiteral("Remove Asset from Current Take"), kRemoveAssetsFromTake);
        break;
    case K::kTakeRigidBody:
    case K::kTakeSkeleton:
    case K::kTakeMarkerSet: {
        CProjectTakeRecord* owner = static_cast<CProjectTakeAssetRecord*>(record)->TakeRecord();
        // The command acts on the current take, whatever take the row lies under. The entry is
        // therefore enabled only when the two are the same: with take A current, an asset row
        // under take B has it greyed out.
        bool enabled = owner && current && owner->ID() == current->ID();
        if (record->Kind() != K::kTakeMarkerSet && current3D) enabled = false;
        AddEntry(menu, QStringLiteral("Remove Asset from Current Take"), kRemoveAssetsFromTake, enabled);
        break;
    }
    default: break;
    }
}

void CProjectPanel::ShowContextMenu() {
    if (mContextMenu->actions().isEmpty()) return;
    // The menu is run through the host, which answers 0 when it is dismissed without a choice.
    // RunCommand tests the busy state again, so a choice made while a long command runs has no
    // effect.
    const int command = mHost.RunMenu(*mContextMenu, QCursor::pos());
    if (command != 0) RunCommand(command);
}

// ---- sessions ----

void CProjectPanel::OnCreateSession() {
    // The question is a recommendation: its answer is not used, and the session is created either
    // way.
    mHost.ConfirmProjectSaved();
    // The manager's notifications wait for the batch's end, when the rename
    // target is known.
    MoCapCore::TakeManager& manager = *mCore.TakeManager();
    manager.BeginUpdate();
    SetRenameTarget(manager.CreateSessionWithNewID(std::string(), true, true));
    manager.EndUpdate();
}

void CProjectPanel::OnRemoveSession() {
    MoCapCore::TakeManager& manager = *mCore.TakeManager();
    // A removal rebuilds the report: the sessions are known by ID.
    std::vector<MoCapCore::UID> ids;
    for (CProjectRecord* record : GetSelectedRecords()) {
        if (record->Kind() == K::kSession) ids.push_back(record->ID());
    }
    for (const MoCapCore::UID& id : ids) {
        MoCapCore::Session* session = manager.FindSessionByID(id);
        // Looked up afresh in each turn, since the notifications of an earlier removal may have
        // changed the sessions. One that is gone is passed over without a message.
        if (!session) continue;
        // The tests run from the most specific reason to the general one, and the session count is
        // read anew for each session. With two empty sessions, both selected, the first is removed
        // and the second then meets a count of 1 and is refused, so the project keeps one.
        if (session->TakeCount() > 0) {
            Message(QStringLiteral("Unable to remove session.  Please remove all takes from this session before removing."),
                    QStringLiteral("Remove Session"), T::kOk | T::kIconInformation);
        } else if (manager.SessionCount() == 1) {
            Message(QStringLiteral("Unable to remove session.  Project must contain at least one session."),
                    QStringLiteral("Remove Session"), T::kOk | T::kIconInformation);
        } else if (!manager.RemoveEmptySession(id)) {
            Message(QStringLiteral("Unable to remove session."), QStringLiteral("Remove Session"),
                    T::kOk | T::kIconInformation);
        }
    }
}

void CProjectPanel::OnMakeSessionCurrent() {
    // The IDs are gathered first because making a session current can notify the panel and change
    // its rows. When several sessions are selected, each becomes current in turn and the last one
    // stays so.
    std::vector<MoCapCore::UID> ids;
    for (CProjectRecord* record : GetSelectedRecords()) {
        if (record->Kind() == K::kSession) ids.push_back(record->ID());
    }
    for (const MoCapCore::UID& id : ids) mCore.TakeManager()->SetCurrentSessionByID(id);
    RefreshReportRows();
}

// ---- takes ----

void CProjectPanel::OnCreateEmptyTake() {
    mHost.ConfirmProjectSaved();
    MoCapCore::TakeManager& manager = *mCore.TakeManager();
    if (!manager.CurrentSession()) return;
    // The batch holds back the manager's notifications until the new take is known as the rename
    // target. Without it, the report could be rebuilt before there is a row to open for editing.
    manager.BeginUpdate();
    SetRenameTarget(manager.CreateTake(MoCapCore::Session::NewTakeName(), false));
    manager.EndUpdate();
}

void CProjectPanel::OnMakeTakeCurrent() {
    const QList<CProjectRecord*> selected = GetSelectedRecords();
    // Only the first selected row counts, and it must be a take; a selection that starts with a
    // session or an asset does nothing.
    if (selected.isEmpty() || selected.first()->Kind() != K::kTake) return;
    MoCapCore::Take* take = static_cast<CProjectTakeRecord*>(selected.first())->GetTake();
    if (!take) return;
    WaitCursor wait;
    // An empty take has nothing to play, so the time manager goes live for it, while a take with
    // data is paused for playback. The mode is settled before the take becomes current, so
    // whatever reacts to the change of take finds the new mode in place.
    if (mCore.ReadTakeSteady(take, [take] { return take->IsEmpty(); })) {
        mCore.TimeManager()->GoLive();
    } else {
        mCore.TimeManager()->Pause(false);
    }
    mCore.TakeManager()->SetCurrentTakeByID(take->ID());
    RefreshReportRows();
    UpdatePropertyPage();
}

void CProjectPanel::OnRenameSelected() {
    const QList<CProjectRecord*> selected = GetSelectedRecords();
    // An in-place edit can be open for one row only, so a selection of two or more rows is left
    // alone.
    if (selected.size() == 1) StartRename(selected.first());
}

void CProjectPanel::OnCloseTakes() {
    const QList<CProjectRecord*> selected = GetSelectedRecords();
    if (selected.isEmpty()) return;
    if (!Ask(QStringLiteral("Close selected take(s)?"), QStringLiteral("Confirm Take Closing"),
             T::kYesNo | T::kIconQuestion, R::kYes)) {
        return;
    }
    // Rows that are not takes may be in the selection; RemoveSelectedTakes filters them out. False
    // keeps the files on disk, which is the difference from deleting permanently.
    RemoveSelectedTakes(selected, false, QStringLiteral("Unable to close take(s): %1"),
                        QStringLiteral("Confirm Take Closing"));
}

void CProjectPanel::OnDeleteTakesPermanently() {
    const QList<CProjectRecord*> selected = GetSelectedRecords();
    // The first take row stands for the selection: without one, or when it has lost its take,
    // nothing is asked or deleted.
    CProjectTakeRecord* first = nullptr;
    for (CProjectRecord* record : selected) {
        if (record->Kind() == K::kTake) {
            first = static_cast<CProjectTakeRecord*>(record);
            break;
        }
    }
    if (!first || !first->GetTake()) return;
    // The file name is shown only when exactly one row is selected. The count covers all rows, so
    // a take selected together with a session gets the general question.
    const QString question =
        selected.size() == 1
            ? QStringLiteral("Delete '%1' permanently from disk?").arg(ToQ(first->GetTake()->FilePath().FileName()))
            : QStringLiteral("Delete all selected Takes permanently from disk?");
    if (!Ask(question, QStringLiteral("Confirm Take Deletion"), T::kYesNo | T::kIconQuestion, R::kYes)) return;
    RemoveSelectedTakes(selected, true, QStringLiteral("Unable to delete take(s): %1"),
                        QStringLiteral("Confirm Take Deletion"));
}

void CProjectPanel::RemoveSelectedTakes(const QList<CProjectRecord*>& selected, bool deleteFiles,
                                        const QString& failure, const QString& caption) {
    WaitCursor wait;
    std::vector<MoCapCore::UID> ids;
    for (CProjectRecord* record : selected) {
        if (record->Kind() == K::kTake && static_cast<CProjectTakeRecord*>(record)->GetTake()) ids.push_back(record->ID());
    }
    // The IDs are already copied, so the selection can go before the removals and leaves no
    // selected row whose take is about to disappear.
    Report()->clearSelection();
    QStringList failed;
    MoCapCore::TakeManager& manager = *mCore.TakeManager();
    // The batch encloses the lock scope, not the other way round. The scope ends before EndUpdate,
    // so the held notifications go out with the frame-processing lock released; they can reach the
    // time manager, whose lock must be taken first.
    manager.BeginUpdate();
    {
        cFrameProcessingScope lock(mCore);
        for (const MoCapCore::UID& id : ids) {
            MoCapCore::Take* take = manager.FindTakeByID(id);
            // The name is copied now because the take is no longer there to ask after a successful
            // removal. It is used only when the removal fails.
            const QString name = take ? ToQ(take->Name()) : QString();
            // A take closed whose unsaved data cannot be saved stays (false,
            // or the exception of a session folder that cannot be made).
            bool removed = false;
            // An exception counts as a refusal for this take only. The loop goes on with the
            // remaining takes, and EndUpdate is still reached; an exception leaving the function
            // would keep the manager's batch open.
            try {
                removed = manager.RemoveTake(id, deleteFiles);
            } catch (const std::exception&) {
                removed = false;
            }
            if (!removed) failed << name;
        }
    }
    manager.EndUpdate();
    mRebuildPending = true;
    // Shown last, when neither the lock nor the batch is held, so frames and notifications do not
    // wait for the user. Two refusals give one message, such as "Unable to close take(s): Walk,
    // Run".
    if (!failed.isEmpty()) Message(failure.arg(failed.join(QStringLiteral(", "))), caption, T::kOk | T::kIconWarning);
}

void CProjectPanel::OnShowFileLocation() {
    const std::vector<MoCapCore::Take*> takes = GetSelectedTakes();
    if (takes.empty()) return;
    // Several takes may lie in different folders; only the first one's location is shown. A take
    // without a path opens nothing.
    const std::string path = MoCapCore::ToSystemPath(takes.front()->FilePath().FullPath());
    if (!path.empty()) mHost.ShowFileLocation(ToQ(path));
}

void CProjectPanel::OnDeleteTrajectorizedData() {
    const std::vector<MoCapCore::Take*> takes = GetSelectedTakes();
    if (takes.empty()) return;
    if (!Ask(QStringLiteral("Delete trajectorized data from selected take(s)?"), QStringLiteral("Confirm Data Removal"),
             T::kOkCancel | T::kIconQuestion, R::kOk)) {
        return;
    }
    std::vector<MoCapCore::UID> ids;
    for (MoCapCore::Take* take : takes) ids.push_back(take->ID());
    // The core deletes each take's data under the frame-processing lock and
    // pauses the time manager outside it; the held notifications (which set
    // the time manager's rate and bounds) go out once no lock is held, since
    // the time manager's lock comes first.
    MoCapCore::TakeManager& manager = *mCore.TakeManager();
    manager.BeginUpdate();
    for (const MoCapCore::UID& id : ids) {
        mCore.ClearTakeMarkerData(id, MoCapCore::FrameRange::Unbounded());
        // The take is found again by ID after the clearing, and the marker list is told what the
        // take reports now instead of a fixed false. If any marker data is left, the flag still
        // matches it. The lock covers just this update.
        if (MoCapCore::Take* take = manager.FindTakeByID(id)) {
            cFrameProcessingScope lock(mCore);
            mCore.ActiveMarkerList()->SetTakeHasMarkerData(take->HasMarkerData());
        }
    }
    manager.EndUpdate();
    RefreshReportRows();
}

void CProjectPanel::OnDeleteJointAngleData() {
    const std::vector<MoCapCore::Take*> takes = GetSelectedTakes();
    if (takes.empty()) return;
    if (!Ask(QStringLiteral("Delete joint angle data from selected take(s)?"), QStringLiteral("Confirm Data Removal"),
             T::kOkCancel | T::kIconQuestion, R::kOk)) {
        return;
    }
    std::vector<MoCapCore::UID> ids;
    for (MoCapCore::Take* take : takes) ids.push_back(take->ID());
    // As deleting trajectorized data: no lock held across the core's calls.
    MoCapCore::TakeManager& manager = *mCore.TakeManager();
    manager.BeginUpdate();
    // Only the joint data goes. The marker data stays, so the active marker list needs no update
    // here, unlike after deleting trajectorized data.
    for (const MoCapCore::UID& id : ids) mCore.ClearTakeJointData(id, MoCapCore::FrameRange::Unbounded());
    manager.EndUpdate();
    RefreshReportRows();
}

void CProjectPanel::OnArchiveTakes() {
    const std::vector<MoCapCore::Take*> takes = GetSelectedTakes();
    if (takes.empty()) return;
    if (!Ask(QStringLiteral("Archive selected take(s)?"), QStringLiteral("Confirm Archive"),
             T::kOkCancel | T::kIconQuestion, R::kOk)) {
        return;
    }
    std::vector<MoCapCore::UID> ids;
    for (MoCapCore::Take* take : takes) ids.push_back(take->ID());
    // No lock is held across the loop: the takes read, unload and clear their
    // data under the frame-processing lock themselves and notify once they
    // have left it, and the manager's held notifications (which set the time
    // manager's rate and bounds) go out at the end with no lock held, since the
    // time manager's lock comes first. The copy, which may be its session's
    // current take, is unloaded under the lock here.
    MoCapCore::TakeManager& manager = *mCore.TakeManager();
    manager.BeginUpdate();
    for (const MoCapCore::UID& id : ids) {
        MoCapCore::Take* take = manager.FindTakeByID(id);
        if (!take) continue;
        const QString name = ToQ(take->Name());
        // Both kinds are required because archiving takes the 2D data out of the source at the
        // end. A take with 2D data alone would be left with nothing, and one with 3D data alone
        // has nothing to move out.
        if (!(take->HasCameraData() && take->HasMarkerData())) {
            Message(QStringLiteral("%1 must contain both 2D and 3D data in order to be archived. Cannot archive.").arg(name),
                    QStringLiteral("Archiving Failed"), T::kOk);
            continue;
        }
        // One session named "Archive" serves all archived takes. It is created when first needed,
        // and later takes of the same run find it by name.
        MoCapCore::Session* archive = manager.FindSessionByName("Archive");
        if (!archive) archive = manager.CreateSessionWithNewID("Archive", false, false);
        // A take "Walk" is archived as "Walk-archive". If the archive session already holds that
        // name, the take is refused, so an earlier archive is never overwritten by this command.
        const std::string archiveName = take->Name() + "-archive";
        if (!archive || archive->FindTakeByName(archiveName)) {
            Message(QStringLiteral("%1 is already an archived take. Cannot archive.").arg(name),
                    QStringLiteral("Archiving Failed"), T::kOk);
            continue;
        }
        MoCapCore::Take* copy = archive->CreateTakeNamed(archiveName, false);
        // Remembered so that the take ends up as it was found: the data must be in memory to be
        // written, and a take loaded only for this is unloaded again on both the failing and the
        // successful path.
        const bool wasUnloaded = take->IsUnloaded();
        if (wasUnloaded) take->Load(false);
        bool saved = false;
        if (copy) {
            // The copy is made in memory by writing the whole take into a buffer and reading it
            // back into the new take. The writer ends with its own block, so it is finished before
            // the buffer is rewound and read from the start.
            Core::cSerializer buffer;
            {
                Fennick::BinaryWriter writer(&buffer, false);
                saved = take->Write(writer, true);
            }
            buffer.Rewind();
            bool hadSummary = false;
            if (saved) {
                Fennick::BinaryReader reader(&buffer, false);
                saved = copy->Read(reader, false, hadSummary);
            }
            // The source is cleared only once the archive's file exists.
            try {
                // Each step runs only if the one before it succeeded, so a copy that was not read
                // completely is not saved. An exception from saving counts as a failure and leads
                // into the clean-up below.
                saved = saved && copy->Save();
            } catch (const std::exception&) {
                saved = false;
            }
        }
        if (!saved) {
            // The copy is null when the archive session could not create the take; then there is
            // nothing to remove, and only the source's loaded state has to be restored.
            if (copy) {
                // Unloaded without saving first: removing the session's
                // current take would otherwise try to save it again.
                cFrameProcessingScope lock(mCore);
                copy->Unload(false);
                archive->RemoveTake(copy->ID(), true);
            }
            // Nothing in the source has changed, so it is unloaded without saving.
            if (wasUnloaded) take->Unload(false);
            Message(QStringLiteral("%1 could not be saved into the archive session. The take was left unchanged.")
                        .arg(name),
                    QStringLiteral("Archiving Failed"), T::kOk | T::kIconWarning);
            continue;
        }
        {
            cFrameProcessingScope lock(mCore);
            copy->Unload(true);
        }
        // Only the 2D data leaves the source. A take that had both kinds keeps its 3D data, while
        // the archived copy holds both. The step must stay behind the failure check above, whose
        // continue is what protects the source when no archive was written.
        take->DeleteData(MoCapCore::FrameRange::Unbounded(), MoCapCore::Take::kCameraData);
        // Unlike on the failing path, the source has changed, so it is unloaded with saving. A
        // take that was loaded beforehand stays loaded, and its removal of 2D data is not saved
        // here.
        if (wasUnloaded) take->Unload(true);
    }
    manager.EndUpdate();
    RefreshReportRows();
}

void CProjectPanel::OnExportTrackingData() {
    // IDs are kept instead of takes or rows, because each export changes the current take for its
    // time, which can also change the report.
    std::vector<MoCapCore::UID> ids;
    for (MoCapCore::Take* take : GetSelectedTakes()) ids.push_back(take->ID());
    if (ids.empty()) return;
    // No lock of the core is held here: an export makes its take current for
    // its time and ends the take manager's batch, whose held current take
    // pauses the time manager and sets its rate and bounds; the time manager's
    // lock comes before the frame-processing lock. An export takes that lock
    // itself for what it reads under it.
    mCore.TakeManager()->BeginUpdate();
    for (const MoCapCore::UID& id : ids) mHost.ExportTrackingData(id);
    mCore.TakeManager()->EndUpdate();
}

void CProjectPanel::OnExportVideo() {
    std::vector<MoCapCore::UID> ids;
    for (MoCapCore::Take* take : GetSelectedTakes()) ids.push_back(take->ID());
    if (ids.empty()) return;
    // As exporting tracking data: no lock of the core held.
    mCore.TakeManager()->BeginUpdate();
    for (const MoCapCore::UID& id : ids) mHost.ExportVideo(id);
    mCore.TakeManager()->EndUpdate();
}

// ---- assets ----

void CProjectPanel::OnCloseAssets() {
    const QList<CProjectRecord*> selected = GetSelectedRecords();
    if (selected.isEmpty()) return;
    if (!Ask(QStringLiteral("Close selected asset(s)?"), QStringLiteral("Confirm Closing"), T::kYesNo | T::kIconQuestion,
             R::kYes)) {
        return;
    }
    // The rows go with the rebuild the removals cause: work on IDs.
    struct Item {
        int kind;
        MoCapCore::UID id;
        QString caption;
    };
    std::vector<Item> items;
    for (CProjectRecord* record : selected) items.push_back({record->Kind(), record->ID(), record->Caption(0)});
    for (const Item& item : items) {
        // The current take is asked for in every turn, since the removals in this loop send
        // notifications. An asset in a current take that has data is refused with a message and
        // the loop goes on; membership in an empty current take does not stop the closing.
        MoCapCore::Take* current = mCore.TakeManager()->CurrentTake();
        if (current && current->ContainsAsset(item.id) &&
            !mCore.ReadTakeSteady(current, [current] { return current->IsEmpty(); })) {
            Message(QStringLiteral("%1 is part of the current take.  Close or change the current take before removing "
                                   "this asset from the project.")
                        .arg(item.caption),
                    QStringLiteral("Confirm Closing"), T::kOk);
            continue;
        }
        // The number identifies an asset only together with its kind, which picks the lookup
        // below. An asset that no longer exists is skipped, and rows of other kinds, such as a
        // take's own asset rows, match no branch.
        const int number = CProjectRecord::IDToNumber(item.id);
        if (item.kind == K::kSkeleton) {
            if (SkeletonSolver::CSkeleton* skeleton = mCore.SkeletonByID(number)) mCore.RemoveSkeleton(skeleton);
        } else if (item.kind == K::kRigidBody) {
            // The core removes a body by its index, not its ID. The index is worked out right
            // before each removal, because taking one body out can shift those behind it.
            if (cTrackable* body = mCore.TrackableByID(number)) mCore.RemoveTrackable(mCore.TrackableEngine()->IndexOf(body));
        } else if (item.kind == K::kMarkerSet) {
            mCore.LabelWarehouse()->RemoveGroup(number);
        }
    }
}

// The frame-processing lock is left for the message inside its scope, which
// the compiler's lock analysis does not follow.
void CProjectPanel::OnAddAssetsToTake() TARVEX_NO_THREAD_SAFETY_ANALYSIS {
    // The take's notifications may rebuild the report: the assets are taken
    // from the rows first.
    std::vector<std::pair<int, void*>> assets;
    // The object pointer has lost its type, so the kind stored beside it must choose the cast
    // later: rigid body to cTrackable, skeleton to CSkeleton, marker set to LabelGroup.
    for (CProjectRecord* record : GetSelectedRecords()) assets.emplace_back(record->Kind(), record->Object());
    // Asked before the frame-processing lock is taken, because the time manager's lock comes first
    // in the order. The same holds in OnRemoveAssetsFromTake.
    const bool playback = IsPlayback(mCore);
    {
        // The frame thread reads the current take's asset lists.
        cFrameProcessingScope lock(mCore);
        for (const auto& [kind, object] : assets) {
            // Read again in every turn, because the message below is shown with the lock released,
            // and the current take may be another one by the time the user answers.
            MoCapCore::Take* take = mCore.TakeManager()->CurrentTake();
            if (!take) break;
            if (!object || (kind != K::kRigidBody && kind != K::kSkeleton && kind != K::kMarkerSet)) continue;
            if (kind != K::kMarkerSet && mCore.ReadTakeSteady(take, [take] { return take->HasMarkerData(); })) {
                // The message waits for the user, and holding the lock that long would stall frame
                // processing. It must be taken again before the loop goes on: the next turn relies
                // on it, and the scope releases it at the end. Two refused bodies give two
                // messages.
                mCore.UnlockFrameProcessing();
                Message(QStringLiteral("Cannot add skeleton or rigid body assets to an already trajectorized take."),
                        QStringLiteral("Add Asset to Take"), T::kOk | T::kIconInformation);
                mCore.LockFrameProcessing();
                continue;
            }
            if (kind == K::kSkeleton) {
                auto* skeleton = static_cast<SkeletonSolver::CSkeleton*>(object);
                take->AddSkeleton(skeleton);
                // In playback an asset is switched on together with its entry into the take. In
                // live and recording modes its own switch is left as the user set it.
                if (playback) skeleton->enabled = true;
            } else if (kind == K::kRigidBody) {
                auto* body = static_cast<cTrackable*>(object);
                take->AddRigidBody(body);
                if (playback) {
                    // The settings are taken out, changed and handed back as a whole, so the
                    // body's other settings keep their values.
                    TrackableSettings settings = body->Settings();
                    settings.enabled = true;
                    body->SetSettings(settings);
                }
            } else {
                auto* group = static_cast<MoCapCore::LabelGroup*>(object);
                take->AddMarkerSet(group);
                mCore.SetAssetActive(Fennick::kAssetKindMarkerSet, group->GroupNumber(), true);
            }
        }
    }
    RebuildProjectTree();
}

void CProjectPanel::OnRemoveAssetsFromTake() {
    std::vector<std::pair<int, void*>> assets;
    for (CProjectRecord* record : GetSelectedRecords()) assets.emplace_back(record->Kind(), record->Object());
    const bool playback = IsPlayback(mCore);
    {
        cFrameProcessingScope lock(mCore);
        // Read once is enough here, unlike when adding: no message interrupts the loop, so the
        // lock is held from the first asset to the last.
        MoCapCore::Take* take = mCore.TakeManager()->CurrentTake();
        for (const auto& [kind, object] : assets) {
            if (!take) break;
            if (!object) continue;
            // Both the project's row of an asset and its row under a take lead to the same object
            // type, so either can be selected. The asset leaves the current take in both cases,
            // and in playback it is also switched off.
            if (kind == K::kRigidBody || kind == K::kTakeRigidBody) {
                auto* body = static_cast<cTrackable*>(object);
                take->RemoveRigidBody(body);
                if (playback) {
                    TrackableSettings settings = body->Settings();
                    settings.enabled = false;
                    body->SetSettings(settings);
                }
            } else if (kind == K::kSkeleton || kind == K::kTakeSkeleton) {
                auto* skeleton = static_cast<SkeletonSolver::CSkeleton*>(object);
                take->RemoveSkeleton(skeleton);
                if (playback) skeleton->enabled = false;
            } else if (kind == K::kMarkerSet || kind == K::kTakeMarkerSet) {
                auto* group = static_cast<MoCapCore::LabelGroup*>(object);
                take->RemoveMarkerSet(group);
                if (playback) mCore.SetAssetActive(Fennick::kAssetKindMarkerSet, group->GroupNumber(), false);
            }
        }
    }
    RebuildProjectTree();
}

void CProjectPanel::OnAssetSettings() {
    const QList<CProjectRecord*> selected = GetSelectedRecords();
    if (selected.isEmpty()) return;
    CProjectRecord* record = selected.first();
    if (record->Kind() != K::kRigidBody && record->Kind() != K::kTakeRigidBody) return;
    auto* body = static_cast<cTrackable*>(record->Object());
    if (!body) return;
    // The properties pane is reached through the main window's command, which carries no body. The
    // body is therefore made the selected one first, by its index in the engine.
    mCore.SetSelectedTrackable(mCore.TrackableEngine()->IndexOf(body));
    mHost.RunCommand(kMainRigidBodyProperties);
}

void CProjectPanel::OnCreateRigidBody() {
    // Holds off the rebuild that the creation's notifications would cause, until the new body is
    // known as the rename target. The flag has to be cleared on both ways out, or the report would
    // stay without its rebuild.
    SetSkipRebuild();
    try {
        mCore.CreateRigidBodyFromSelection(true);
    } catch (const std::exception& error) {
        mSkipRebuild = false;
        CZelTaskDialogConfig config;
        config.windowTitle = QStringLiteral("Rigid Body Creation");
        config.mainInstruction = QStringLiteral("Unable to Create Rigid Body");
        config.mainIcon = CZelTaskDialogConfig::Icon::Error;
        config.content = QString::fromStdString(Core::UserText(error, "Unable to create rigid body"));
        config.buttons = {{1, QStringLiteral("&OK")}};
        mAsker.AskTaskDialog(config, window(), nullptr);
        return;
    }
    const int count = mCore.TrackableEngine()->TrackableCount();
    // The new body is taken to be the last in the engine's order: with 3 bodies after the
    // creation, it is the one at index 2.
    SetRenameTarget(mCore.TrackableAt(count - 1));
    mSkipRebuild = false;
    RebuildProjectTree();
}

// Creating a skeleton needs choices made in the skeletons pane, so the command only opens that
// pane.
void CProjectPanel::OnCreateSkeleton() { mHost.RunCommand(kMainShowSkeletons); }

void CProjectPanel::OnCreateMarkerSet() {
    auto group = std::make_unique<MoCapCore::LabelGroup>("MarkerSet");
    // Set before the group is handed over, so the target is in place whenever the warehouse's
    // notification leads to a rebuild.
    SetRenameTarget(group.get());
    if (mCore.LabelWarehouse()->AddGroup(group.get())) {
        // A new set tracks: it goes into new recordings until switched off.
        mCore.SetAssetActive(Fennick::kAssetKindMarkerSet, group->GroupNumber(), true);
        // The warehouse has accepted the group and keeps the pointer, so this function gives up
        // its ownership.
        group.release();
    } else {
        // A refused group is destroyed when this function returns, so the rename target must not
        // go on pointing at it.
        SetRenameTarget(nullptr);
    }
}
