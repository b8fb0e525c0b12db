// The update tick: the core's notifications, kept as flags by the threads
// that raised them, consumed on the GUI thread; the panes and views brought
// up to date, and the window's title.

#include "ui/mainframe/CMainFrame.h"

#include "app/core/cAppCore.h"
#include "app/takes/Project.h"
#include "mocapcore/TakeManager.h"
#include "mocapcore/TimeManager.h"
#include "ui/timeline/CMFCTimelineToolsDialog.h"

#include <algorithm>

void CMainFrame::SetUpdateRate(int rate) {
    // Compared after clamping: a target beyond the bounds would otherwise
    // re-arm the timer (and restart its period) on every fourth tick.
    rate = std::clamp(rate, 5, 200);
    if (rate == mUpdateRate) return;
    mUpdateRate = rate;
    const int period = std::clamp(static_cast<int>(1000.0 / mUpdateRate), 5, 1000);
    mTimer.setInterval(period);
    ++mTimerArms;
    if (mSeams.runTimer && !mClosing) mTimer.start();
}

void CMainFrame::OnUpdateTick() {
    using A = IMainFramePanes::Action;
    if (mClosing) return;
    ++mTickCount;
    if (mUpdateTitle) {
        UpdateWindowTitle();
        mUpdateTitle = false;
    }
    // The start-up file may be named after the first ticks (they run while
    // the splash shows, and the cameras may have settled by then): it opens
    // at the first tick that finds both it and a complete start-up.
    if ((!mStartupHandled || !mStartupFile.isEmpty()) &&
        (mSeams.startupComplete ? mSeams.startupComplete() : mCore->IsStartupComplete())) {
        const bool first = !mStartupHandled;
        mStartupHandled = true;
        if (!mStartupFile.isEmpty()) {
            const QString file = mStartupFile;
            mStartupFile.clear();
            mSeams.openFile(file);
        }
        if (first && mCheckNews) StartNewsThread();
    }
    if (!mQuickStartConsidered) {
        mQuickStartConsidered = true;
        if (mQuickStart) ShowQuickStart();
        if (mClosing) return;
    }
    mDisplayMeter.AddCount(1);
    for (A action : {A::kAccuracyResultsMarkup, A::kRigidBodyListMarkup, A::kTrackablesTelemetryMarkup,
                     A::kFrameInformation, A::kTimelinePendingUpdates, A::kProjectPendingChanges, A::kStatusLog,
                     A::kCameraRecords})
        RunPane(action);

    // Cameras: cleared after the work, so that a change during it is merged.
    if (mFlags[kCameras].load()) {
        RunPane(A::kRebuildDeviceTree, mFlags[kDeviceConnection].load());
        RunPane(A::kRebuildCameraList);
        RunPane(A::kTimelineCaption);
        mFlags[kCameras].store(false);
        mFlags[kDeviceConnection].store(false);
        mCore->NotifyModulesCamerasChanged();
    }
    if (mTickCount % 4 == 0) SetUpdateRate(static_cast<int>(mCore->DisplaySettings().VisualFpsTarget));
    if (mTickCount % 16 == 0) {
        mDisplayRate = mDisplayMeter.Rate();
        UpdateStatusBar();
    }
    ConsumeRemainingFlags();
    UpdateUndoCommands();
    mCore->UpdateModules();
    // Masks and labels the frame threads changed, the camera views' images.
    mCore->RefreshCameraViewBitmaps();
    RenderViews();
    // The frame worker adds and removes cameras under the device list lock.
    mCore->LockDeviceList();
    mCore->UpdateHealthMonitors();
    mCore->UnlockDeviceList();
    mLastTickTimeStamp = mCore->TimeStamp();
}

void CMainFrame::ConsumeRemainingFlags() {
    using A = IMainFramePanes::Action;
    const int mode = mCore->TimeManager()->GetMode();
    const bool live = mode == 0 || mode == 1;
    if (mFlags[kCameras].load()) {
        if (live) RunPane(A::kRebuildDeviceTree, false);
        mFlags[kCameras].store(false);
    }
    if (TakeFlag(kCameraGroups)) {
        RunPane(A::kClearCalibrationOptions);
        RunPane(A::kRebuildCameraList);
    }
    if (TakeFlag(kTime)) UpdateStatusPane();
    if (TakeFlag(kCurrentTake)) {
        UpdateStatusPane();
        RunPane(A::kRebuildCameraList);
        // Outside live and recording the views move to the take's cameras.
        if (!live && mSeams.views) mSeams.views->FrameScene();
    }
    const bool refresh = TakeFlag(kCameraStateRefresh);
    const bool assets = TakeFlag(kAssets);
    const bool takes = TakeFlag(kTakes);
    if (refresh || assets || takes) {
        RunPane(A::kRebuildDeviceTree, false);
        RunPane(A::kRebuildProjectTree);
    }
    if (TakeFlag(kSessions)) RunPane(A::kRebuildProjectTree);
    if (TakeFlag(kSkeletonSelection)) {
        RunPane(A::kRebuildDisplayOptionGrids);
        RunPane(A::kUpdateAssetCheckStates);
    }
    if (TakeFlag(kCameraSettings)) RunPane(A::kRefreshSyncGroupPane);
    if (TakeFlag(kOverlay)) RunPane(A::kRefresh3DDisplayOptionGrid);
    if (TakeFlag(kSyncSettings)) {
        RunPane(A::kReloadSyncDialogSettings);
        RunPane(A::kRefreshCameraPane);
        RunPane(A::kRebuildSyncSettingsGrid);
    }
    if (TakeFlag(kRigidBodySettings)) RunPane(A::kClearRigidBodyProperties);
    if (TakeFlag(kSelectedRigidBody)) {
        mCore->UpdateSelectedTrackable();
        RunPane(A::kRefreshTrackableProperties);
        RunPane(A::kUpdateAssetCheckStates);
    }
    if (TakeFlag(kRigidBodyPanes)) RunPane(A::kRefreshTrackableProperties);
    if (mFlags[kCameraSelection].load()) {
        RunPane(A::kSelectRecordsOfSelectedCameras);
        mFlags[kCameraSelection].store(false);
    }
    if (mFlags[kCameraState].load()) {
        RunPane(A::kRefreshCameraPane);
        mFlags[kCameraState].store(false);
    }
}

void CMainFrame::RenderViews() {
    mCore->LockDeviceList();
    if (IMainFrameViews* views = mSeams.views) {
        // Asked first: the viewports bind their views on the way.
        bool shown = views->AnySceneShown();
        if (mSeams.panes && mSeams.panes->ShowsScene()) shown = true;
        for (const auto& panes : mOwnPanes)
            if (panes->ShowsScene()) shown = true;
        if (shown) views->RenderScene();
        views->UpdateCameraPreviews();
    }
    mCore->UpdateStatusRings();
    mCore->UnlockDeviceList();
}
void CMainFrame::UpdateWindowTitle() {
    const std::string& path = mProject->Path();
    const QString place = path.empty() ? QString::fromStdString(mCore->TakeManager()->DataFolder().DirectoryString())
                                       : QString::fromStdString(path);
    setWindowTitle(QStringLiteral("%1 ( %2 )").arg(QLatin1String(kProductName), place));
}

void CMainFrame::UpdateUndoCommands() {
    // Kept current as the history changes: a disabled action ignores its
    // shortcut, and the Edit menu refreshes them only when it opens.
    for (int id : {57643, 57644}) {
        if (QAction* action = CommandAction(id)) mRouter.Update(id, *action);
    }
}
