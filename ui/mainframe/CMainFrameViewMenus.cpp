// The view, camera-group, rigid-body, skeleton and "Label Marker" menus and
// their commands.

#include "ui/mainframe/CMainFrameMenus.h"

#include "app/cameras/SyncGroup.h"
#include "app/cameras/TrackerCamera.h"
#include "app/core/cAppCore.h"
#include "app/takes/LabelWarehouse.h"
#include "core/cLockScope.h"
#include "mocapcore/ActiveMarkerList.h"
#include "mocapcore/Label.h"
#include "mocapcore/RealMarker.h"
#include "mocapcore/Take.h"
#include "mocapcore/TakeManager.h"
#include "mocapcore/TimeManager.h"
#include "reconstruction/cTrackable.h"
#include "reconstruction/cTrackableEngine.h"
#include "skeleton/CSkeleton.h"
#include "ui/mainframe/CMainFrame.h"
#include "ui/mainframe/CMainFrameOptionGrids.h"
#include "ui/widgets/MenuItems.h"
#include "ui/view/CDXViewPort.h"
#include "ui/view/RigidBodyMarkers.h"
#include "core/cRefusal.h"

#include <QAction>
#include <QDockWidget>
#include <QFile>
#include <QMenu>

#include <stdexcept>
#include <vector>

namespace {

using MenuItems::AddItem;
using MenuItems::AddLabel;
using MenuItems::AddPopup;

// The docks the "Properties..." items show.
constexpr int kReconstructionDock = 4013;
constexpr int kRigidBodyPropertiesDock = 4018;

}  // namespace

// Yields an empty result unless exactly one marker is selected and it is non-null. The menu
// builder uses it to decide whether to offer the pivot item, and the pivot command calls it again,
// so the command acts on the selection at the time of the click.
RigidBodyMarker CMainFrameMenus::SelectedRigidBodyMarker() {
    MoCapCore::ActiveMarkerList* list = mCore.ActiveMarkerList();
    const MoCapCore::MarkerHandle selected = list ? list->SelectedMarkers() : MoCapCore::MarkerHandle{};
    if (!selected || selected->size() != 1 || !(*selected)[0]) return {};
    return FindRigidBodyMarker(mCore, (*selected)[0]->ID());
}

CMainFrameMenus::IViewCommands* CMainFrameMenus::ViewOf(QWidget* owner) {
    // A cast across to the interface: it gives null both for a null owner and for a widget that
    // doesn't implement IViewCommands, so callers test the result.
    return dynamic_cast<IViewCommands*>(owner);
}

// ---- builders ----

void CMainFrameMenus::AddViewAndReconstructionMenu(QMenu& menu, bool toolbarShown) {
    const bool cameras = mCore.CameraCount() > 0;
    if (cameras) {
        menu.addSeparator();
        QMenu* reconstruction = AddPopup(menu, QStringLiteral("Reconstruction"));
        AddItem(*reconstruction, 42098, QStringLiteral("Enable All Cameras For Real Time Reconstruction"));
        AddItem(*reconstruction, 42099, QStringLiteral("Disable All Cameras For Real Time Reconstruction"));
        // The two items for selected cameras appear only if there is a selection for them to act
        // on.
        if (mCore.SelectedCameraCount() > 0) {
            AddItem(*reconstruction, 42100, QStringLiteral("Enable Selected Cameras For Real Time Reconstruction"));
            AddItem(*reconstruction, 42101, QStringLiteral("Disable Selected Cameras For Real Time Reconstruction"));
        }
    } else {
        menu.addSeparator();
    }
    QMenu* view = AddPopup(menu, QStringLiteral("Change View"));
    AddItem(*view, 32777, QStringLiteral("Perspective View"));
    AddItem(*view, 32784, QStringLiteral("Camera Preview"));
    view->addSeparator();
    AddItem(*view, 32778, QStringLiteral("Top View"));
    AddItem(*view, 41001, QStringLiteral("Bottom View"));
    AddItem(*view, 41002, QStringLiteral("Left View"));
    AddItem(*view, 41003, QStringLiteral("Right View"));
    AddItem(*view, 41005, QStringLiteral("Front View"));
    AddItem(*view, 41006, QStringLiteral("Back View"));
    AddItem(menu, 41963, QStringLiteral("Show Toolbar"), true, toolbarShown);
}

void CMainFrameMenus::AddCameraGroupMenu(QMenu& menu, int groupIndex) {
    // Group indices count from 0 but are shown from 1, so index 0 reads "Camera Group #1".
    AddLabel(menu, QStringLiteral("Camera Group #%1").arg(groupIndex + 1), true, QStringLiteral("groupTitle"));
    AddItem(menu, 41007, QStringLiteral("Properties..."));
    AddItem(menu, 37805, QStringLiteral("Identify"));
}

void CMainFrameMenus::AddSelectedRigidBodyMenu(QMenu& menu, int rigidBodyIndex) {
    cTrackable* body = mCore.TrackableAt(rigidBodyIndex);
    // An index without a body adds nothing at all, not even the title.
    if (!body) return;
    AddLabel(menu, QStringLiteral("Selected Rigid Body (%1)").arg(QString::fromStdString(body->Settings().Name())),
             true, QStringLiteral("rigidBodyTitle"));
    // The pivot item is for exactly one selected marker of a rigid body.
    if (SelectedRigidBodyMarker().body) AddItem(menu, 41010, QStringLiteral("Set Rigid Body Pivot Point"));
    AddItem(menu, 41945, QStringLiteral("Properties..."));
    AddItem(menu, 41011, QStringLiteral("Reset Pivot"));
    AddItem(menu, 41946, QStringLiteral("Remove"));
}

// Packs an asset number and a label index into one command id, 100 ids per asset: asset 3 with
// label 7 gives 300 + 7 + 4001 = 4308. Label indices stop at 98, which keeps each asset inside its
// own block. The result 0 means that the pair has no id.
int CMainFrameMenus::LabelCommandId(int asset, int label) {
    if (asset < 0 || label < 0 || label >= 99) return 0;
    // Computed in 64 bits so that a large asset number can't overflow before the range check.
    // Asset 21474796 with label 46 gives 2147483647, the last id that fits; label 47 gives 0.
    const long long id = static_cast<long long>(asset) * 100 + label + 4001;
    return id > 0x7FFFFFFF ? 0 : static_cast<int>(id);
}

// Looks the id up instead of reversing the arithmetic, so only ids that the latest "Label Marker"
// menu really offered are accepted. On false the two outputs are left untouched.
bool CMainFrameMenus::DecodeLabelCommand(int id, int* asset, int* label) const {
    const auto found = mLabelIds.constFind(id);
    if (found == mLabelIds.constEnd()) return false;
    *asset = found->first;
    *label = found->second;
    return true;
}

// Builds the submenu and, alongside it, the id table that DecodeLabelCommand reads. Each asset
// contributes its labels, a placeholder item saying why there are none, or nothing if the current
// take doesn't contain it.
QMenu* CMainFrameMenus::AddLabelMarkerMenu(QMenu& menu) {
    // Ids from an earlier menu stop decoding from here on.
    mLabelIds.clear();
    QMenu* labels = AddPopup(menu, QStringLiteral("Label Marker"));
    labels->menuAction()->setData(0);
    labels->setObjectName(QStringLiteral("labelMarkerMenu"));
    std::vector<MoCapCore::Label> assets;
    if (Fennick::LabelWarehouse* warehouse = mCore.LabelWarehouse()) warehouse->ListAssets(assets);
    MoCapCore::Take* take = mCore.TakeManager() ? mCore.TakeManager()->CurrentTake() : nullptr;
    for (std::size_t a = 0; a < assets.size(); ++a) {
        const MoCapCore::Label& asset = assets[a];
        const int number = asset.GroupNumber();
        std::vector<MoCapCore::Label> list;
        // The warehouse needs no null test here: the asset list is filled only through it, so the
        // loop doesn't run without one.
        mCore.LabelWarehouse()->ListLabels(asset.Kind(), number, list);
        if (list.empty()) {
            // Command id 0 marks an item that stands for no label; LabelCommandId uses the same
            // value for a pair it can't encode.
            AddItem(*labels, 0, QStringLiteral("%1 : No labels defined").arg(QString::fromStdString(asset.FullName())));
            continue;
        }
        if (!take || take->IsEmpty()) {
            AddItem(*labels, 0, QStringLiteral("Current take has no data"));
            continue;
        }
        // The take may know the asset by its UID or by an ID of the legacy form, so it is left out
        // only if both lookups miss.
        if (!take->ContainsAsset(MoCapCore::UID(0, number)) &&
            !take->ContainsAsset(MoCapCore::MakeLegacyID(1, number)))
            continue;
        const bool skeleton = asset.Kind() == Fennick::kAssetKindSkeleton;
        QMenu* target = labels;
        if (skeleton) {
            // A skeleton's labels go into a submenu of their own, while other assets list theirs
            // directly in the parent.
            target = AddPopup(*labels, QString::fromStdString(asset.GroupName()));
            target->menuAction()->setData(number);
        } else if (a > 0) {
            // Divides the asset from whatever precedes it; the first asset in the list needs no
            // divider.
            labels->addSeparator();
        }
        const QString assetName = QString::fromStdString(asset.GroupName());
        for (std::size_t l = 0; l < list.size(); ++l) {
            // The command names the label by the number its marker carries:
            // a marker set's label by its own index, which a removed label
            // leaves out of the run; a skeleton's by its marker number; a
            // rigid body's by its template marker's number, counted from 1
            // as the body's marker names and the take's marker nodes are.
            const int index = asset.Kind() == Fennick::kAssetKindRigidBody ? static_cast<int>(l) + 1 : list[l].Index();
            const int id = LabelCommandId(number, index);
            // The encoding carries label indices 0 to 98 only: an asset with
            // more labels offers those below 99.
            if (id == 0) continue;
            const QString name = QString::fromStdString(list[l].Name());
            // Items in the shared list carry the asset's name, as in "Wand-Tip", since labels of
            // several assets stand side by side there. In a skeleton's submenu the title already
            // says it.
            QAction* item = AddItem(*target, id, skeleton ? name : QStringLiteral("%1-%2").arg(assetName, name));
            item->setProperty("tag", number);
            // Records the pair behind the id. Without this entry the item's command could not be
            // decoded.
            mLabelIds.insert(id, {number, index});
        }
    }
    // Covers an empty warehouse and a null one alike, as both leave the asset list empty.
    if (assets.empty()) AddLabel(*labels, QStringLiteral("No labels defined"), false)->setEnabled(false);
    const int mode = mCore.TimeManager()->GetMode();
    // Modes 0 and 1 are the ones the tick treats as live. The menu is still filled in them, but it
    // can't be opened.
    labels->setEnabled(mode != 0 && mode != 1);
    return labels;
}

// ---- commands ----

void CMainFrameMenus::RegisterViewCommands() {
    CCommandRouter& router = mFrame.Router();
    // Each handler captures its own id by value, so one body serves the whole list.
    for (int id : {41963, 32777, 32784, 32778, 41001, 41002, 41003, 41005, 41006, 32786, 32787, 36788, 36789}) {
        router.SetHandler(id, [this, id] {
            if (!mKept) return;
            // The widget the menu was opened on gets the command: through IViewCommands if it
            // implements that, otherwise as a CDXViewPort. For any other owner the command does
            // nothing.
            if (IViewCommands* view = ViewOf(mKept->owner))
                view->RunViewCommand(id);
            else if (auto* viewport = qobject_cast<CDXViewPort*>(mKept->owner.data()))
                viewport->OnCommand(id);
        });
    }
    // Shared by the four reconstruction commands, where mode 0 enables and 1 disables. The
    // handlers hold copies of this lambda, since the local one is gone once registration returns.
    auto setModes = [this](int mode, bool selectedOnly) {
        for (int i = 0; i < mCore.CameraCount(); ++i) {
            TrackerCamera* camera = mCore.CameraAt(i);
            if (camera && (!selectedOnly || camera->IsSelected())) camera->SetReconstructionMode(mode);
        }
        // One notification after the loop covers all the cameras changed.
        mCore.NotifyCameraSettingsChanged();
    };
    router.SetHandler(42098, [setModes] { setModes(0, false); });
    router.SetHandler(42099, [setModes] { setModes(1, false); });
    router.SetHandler(42100, [setModes] { setModes(0, true); });
    router.SetHandler(42101, [setModes] { setModes(1, true); });

    // Camera groups.
    // The group table changes only while frame processing waits: the frame
    // worker walks it on its own thread.
    router.SetHandler(37802, [this] {
        // The failure is only noted while the lock is held and reported after the unlock, so frame
        // processing doesn't stand still until the user closes the message box.
        bool failed = false;
        mCore.LockFrameProcessing();
        try {
            mCore.AddCameraGroup(nullptr);
        } catch (const std::exception&) {
            failed = true;
        }
        mCore.UnlockFrameProcessing();
        if (failed)
            mFrame.TaskMessageBox(QStringLiteral("Add Sync Group Error"), QStringLiteral("Add Sync Group Error"),
                                  MessageBoxType::kIconError);
    });
    router.SetHandler(37804, [this] {
        if (!mKept) return;
        SyncGroup* group = mCore.CameraGroupAt(mKept->cameraGroupIndex);
        // The kept index may no longer name a group by the time the command runs.
        if (!group) return;
        if (group->CameraCount() > 0) {
            mFrame.TaskMessageBox(
                QStringLiteral("Please remove all cameras from a Camera Group before removing the group."),
                QStringLiteral("Sync Group Removal"), MessageBoxType::kIconWarning);
            // Returns before the lock is taken: a group that still has cameras is never removed
            // here.
            return;
        }
        mCore.LockFrameProcessing();
        mCore.RemoveCameraGroup(group, false);
        mCore.UnlockFrameProcessing();
    });
    router.SetHandler(37805, [this] {
        if (!mKept) return;
        if (SyncGroup* group = mCore.CameraGroupAt(mKept->cameraGroupIndex)) group->IdentifyCameras();
    });
    router.SetHandler(41007, [this] {
        if (!mKept) return;
        // The group becomes current before the dock is shown, so the dock comes up with the menu's
        // group already set.
        mCore.SetCurrentCameraGroup(mKept->cameraGroupIndex);
        if (QDockWidget* dock = mFrame.Pane(kReconstructionDock)) {
            dock->show();
            dock->raise();
        }
    });
    // Sixteen ids, 40000 to 40015, each stand for a target group index: 40003 moves the menu's
    // camera to index 3, which the menus title as group #4.
    for (int group = 0; group < 16; ++group) {
        router.SetHandler(40000 + group, [this, group] {
            TrackerCamera* camera = MenuCamera();
            if (!camera) return;
            mCore.LockFrameProcessing();
            // Catching inside the handler makes sure that the unlock below runs even if the move
            // throws.
            try {
                mCore.MoveCameraToGroup(camera, group);
            } catch (const std::exception&) {
                // The camera stays where it is.
            }
            mCore.UnlockFrameProcessing();
        });
    }

    // Rigid bodies.
    router.SetHandler(41010, [this] {
        const RigidBodyMarker found = SelectedRigidBodyMarker();
        cTrackable* body = found.body;
        // Null if no single rigid body marker is selected any more, or if the body has no template
        // marker at that index.
        TrackableFrameMarker* marker = body ? body->TemplateMarker(found.templateIndex) : nullptr;
        if (!marker) return;
        // The live solve reads the template under the frame-processing lock.
        Core::cLockScope frame(mCore.FrameProcessingLock());
        // Moving the template by the marker's negated position puts that marker at the origin,
        // which is the pivot: a marker at (10, 0, 5) shifts everything by (-10, 0, -5).
        body->TranslateTemplate(-marker->x, -marker->y, -marker->z);
    });
    router.SetHandler(41011, [this] {
        if (!mKept) return;
        cTrackable* body = mCore.TrackableAt(mKept->rigidBodyIndex);
        if (!body) return;
        Core::cLockScope frame(mCore.FrameProcessingLock());
        // Resetting the pivot puts it at the mean of the template markers. With x values 0, 2 and
        // 4 the sum is 6 and the count 3, so the shift is -2 and they become -2, 0 and 2.
        float sum[3] = {0, 0, 0};
        int count = 0;
        for (int i = 0; i < body->TemplateCount(); ++i) {
            if (const TrackableFrameMarker* marker = body->TemplateMarker(i)) {
                sum[0] += marker->x, sum[1] += marker->y, sum[2] += marker->z;
                // Counts only the markers found, so a null entry doesn't pull the mean towards
                // zero.
                ++count;
            }
        }
        // A template without markers has no centre, and the division below would be by zero.
        if (count == 0) return;
        body->TranslateTemplate(-sum[0] / count, -sum[1] / count, -sum[2] / count);
    });
    router.SetHandler(41945, [this] {
        if (!mKept) return;
        mCore.SetSelectedTrackable(mKept->rigidBodyIndex);
        if (QDockWidget* dock = mFrame.Pane(kRigidBodyPropertiesDock)) {
            dock->show();
            dock->raise();
        }
    });
    router.SetHandler(41946, [this] {
        // The menu's rigid body (not whichever the panes have selected).
        if (!mKept) return;
        cTrackable* body = mCore.TrackableAt(mKept->rigidBodyIndex);
        cTrackableEngine* engine = mCore.TrackableEngine();
        if (!body || !engine) return;
        // Removal goes by the engine's index, so the body is looked up there first; a negative
        // result means that the engine doesn't hold it.
        const int index = engine->IndexOf(body);
        if (index >= 0) mCore.RemoveTrackable(index);
    });
    router.SetHandler(41944, [this] {
        try {
            mCore.CreateRigidBodyFromSelection(true);
        } catch (const std::exception& error) {
            QFile file(QString::fromLatin1(kTaskDialogResource));
            CZelTaskDialogConfig config;
            QString reason;
            if (file.open(QIODevice::ReadOnly) &&
                CZelTaskDialog::ReadDefinition(file, QStringLiteral("CreateTrackableFailed"), &config, &reason)) {
                // Replaces the dialog's stock content with the reason carried by the exception,
                // with a general sentence as the fallback.
                config.content = QString::fromStdString(Core::UserText(error, "Unable to create rigid body"));
                mFrame.Asker().AskTaskDialog(config, &mFrame, nullptr);
            }
        }
    });

    // Skeletons.
    auto all = [this](const std::function<void(SkeletonSolver::CSkeleton&)>& action) {
        // The count is read again on each pass and null entries are skipped, so an action always
        // receives a valid skeleton.
        for (int i = 0; i < mCore.SkeletonCount(); ++i)
            if (SkeletonSolver::CSkeleton* skeleton = mCore.SkeletonAt(i)) action(*skeleton);
    };
    auto selected = [this](const std::function<void(SkeletonSolver::CSkeleton&)>& action) {
        for (int i = 0; i < mCore.SelectedSkeletonCount(); ++i)
            if (SkeletonSolver::CSkeleton* skeleton = mCore.SelectedSkeleton(i)) action(*skeleton);
    };
    // The display grid holds a copy of the first selected skeleton's display
    // flags and writes it back on every option change: it is rebuilt from the
    // changed flags, or the next change would undo the command.
    router.SetHandler(42038, [this, all] {
        all([](SkeletonSolver::CSkeleton& s) {
            s.visible = true;
            // A visible skeleton with neither segments nor bones would show neither, so segments
            // are switched on. If either is already on, the user's choice stays.
            if (!s.showSegments && !s.showBones) s.showSegments = true;
        });
        mFrame.OptionGrids().RebuildDisplayGrid();
    });
    router.SetHandler(42039, [this, all] {
        // Only the visible flag changes. The segment and bone flags survive, so showing the
        // skeletons again brings back the same look.
        all([](SkeletonSolver::CSkeleton& s) { s.visible = false; });
        mFrame.OptionGrids().RebuildDisplayGrid();
    });
    router.SetHandler(42040, [this, selected] {
        selected([](SkeletonSolver::CSkeleton& s) { s.visible = false; });
        mFrame.OptionGrids().RebuildDisplayGrid();
    });
    // The four enable and disable commands change only the enabled flag, not the display flags
    // copied by the grid, so no rebuild follows.
    router.SetHandler(42041, [all] { all([](SkeletonSolver::CSkeleton& s) { s.enabled = true; }); });
    router.SetHandler(42042, [all] { all([](SkeletonSolver::CSkeleton& s) { s.enabled = false; }); });
    router.SetHandler(42043, [selected] { selected([](SkeletonSolver::CSkeleton& s) { s.enabled = true; }); });
    router.SetHandler(42044, [selected] { selected([](SkeletonSolver::CSkeleton& s) { s.enabled = false; }); });
    router.SetHandler(42045, [this] {
        // Any answer other than Yes leaves the skeletons alone, including closing the box.
        if (mFrame.TaskMessageBox(QStringLiteral("Close all skeleton(s)?"), QStringLiteral("Close Confirmation"),
                                  MessageBoxType::kYesNo | MessageBoxType::kIconQuestion) == MessageBoxResult::kYes)
            mCore.RemoveAllSkeletons();
    });
    router.SetHandler(42046, [this] {
        if (mFrame.TaskMessageBox(QStringLiteral("Close currently selected skeleton(s)?"),
                                  QStringLiteral("Close Confirmation"),
                                  MessageBoxType::kYesNo | MessageBoxType::kIconQuestion) != MessageBoxResult::kYes)
            return;
        // The selection is copied before anything is removed, because removing a skeleton may
        // change the selected list, and indexing it meanwhile could skip entries.
        std::vector<SkeletonSolver::CSkeleton*> chosen;
        for (int i = 0; i < mCore.SelectedSkeletonCount(); ++i)
            if (SkeletonSolver::CSkeleton* skeleton = mCore.SelectedSkeleton(i)) chosen.push_back(skeleton);
        // Removes in reverse order of selection: with A, B and C chosen, C goes first and A last.
        for (auto it = chosen.rbegin(); it != chosen.rend(); ++it) mCore.RemoveSkeleton(*it);
    });

    // Others.
    router.SetHandler(41009, [this] {
        if (MoCapCore::ActiveMarkerList* list = mCore.ActiveMarkerList()) list->ClearSelection();
    });
    router.SetHandler(37784, [this] {
        // A camera ID of 0 means that the menu was not opened on a camera, so there is nothing to
        // remove.
        if (mKept && mKept->cameraID != 0) mCore.RemoveCameraByID(mKept->cameraID);
    });
    router.SetHandler(42030, [this] {
        // Acts on the take the menu was opened for, which need not be the current one.
        if (mKept && mCore.TakeManager()) mCore.TakeManager()->RemoveTake(mKept->takeID, false);
    });
}
