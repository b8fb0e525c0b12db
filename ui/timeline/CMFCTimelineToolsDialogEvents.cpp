// The timeline pane's observer callbacks and status events, queued to the
// GUI thread when they come from another one.

#include "app/cameras/TrackerCamera.h"
#include "camera/Camera.h"
#include "mocapcore/Scene.h"
#include "ui/timeline/CMFCTimelineToolsDialog.h"
#include "ui/timeline/TimelineToolsCommon.h"

#include <QLineEdit>

#include <mutex>

using namespace TimelineTools;

// ---- threads ----

template <class Fn>
bool CMFCTimelineToolsDialog::QueueIfNotGui(Fn&& fn) {
    // A false result means the caller is already on the GUI thread and must do the work itself;
    // true means the callable is queued and the caller must return at once. Handlers that queue a
    // call to themselves rely on this: the second run arrives on the GUI thread, gets false and
    // falls through to the body.
    if (OnGuiThread()) return false;
    QMetaObject::invokeMethod(this, std::forward<Fn>(fn), Qt::QueuedConnection);
    return true;
}

// ---- callbacks ----

void CMFCTimelineToolsDialog::OnCurrentFrameChanged(TimeManager* time) {
    const int mode = time->GetMode();
    // Runs on the calling thread, before any queueing, so each live callback fills its own ring
    // slot even when the GUI thread falls behind.
    if (mode == TimeManager::kModeLive && mScopeOn) RecordLiveSample();
    // A recorded frame queued by the frame worker is the counter's even when
    // it arrives after the recording stopped: its last frames would not reach
    // the counter otherwise. Other changes show the clock as it is on arrival
    // (a frame chosen on this thread meanwhile is newer than the queued one).
    const int frame = time->CurrentFrame();
    if (QueueIfNotGui([this, time, mode, frame] {
            if (mode == TimeManager::kModeRecording)
                ApplyCurrentFrame(mode, frame);
            else
                ApplyCurrentFrame(time->GetMode(), time->CurrentFrame());
        }))
        return;
    ApplyCurrentFrame(mode, frame);
}

// Routes the frame by mode: live moves the view's current frame, recording moves only the live
// counter, and the other modes move the current frame and reset the counter. It touches widgets'
// state without locking, so it must run on the GUI thread.
void CMFCTimelineToolsDialog::ApplyCurrentFrame(int mode, int frame) {
    if (mode == TimeManager::kModeLive) {
        if (mScopeOn) {
            if (!mStatsBuilt) BuildScopeSeries();
            // With the scope on, the view spans the ring instead of the take: frames 0 to 500,
            // with the newest sample's index as the current frame.
            mView.viewFirst = 0;
            mView.viewLast = kRingSize;
            mLiveFrame = 0;
            {
                // The index is advanced by whichever thread delivers live frames. The inner block
                // releases this lock before the graph's lock is taken, so the two are not nested
                // here.
                std::lock_guard<std::mutex> lock(mRingLock);
                mView.currentFrame = mRingIndex;
            }
            if (mMainGraph) {
                glGraph& g = mMainGraph->Graph();
                std::lock_guard<std::recursive_mutex> lock(g.Lock());
                // A fixed vertical range with both kinds of fitting off keeps the scale steady
                // while samples stream in.
                g.minY = 0;
                g.maxY = 10;
                g.fitAll = false;
                g.showSeriesNames = false;
                g.showBorder = true;
                g.autoFitPending = false;
            }
        } else {
            mView.currentFrame = frame;
        }
    } else if (mode == TimeManager::kModeRecording) {
        mLiveFrame = frame;
    } else {
        mLiveFrame = 0;
        mView.currentFrame = frame;
        // Recentring happens only outside live and recording, after the current frame is stored.
        if (mLockToCentre) RecentreView();
    }
    // The flags only mark work as due; ProcessPendingUpdates does the redrawing, so several frame
    // changes between two ticks cost one update.
    SetFlag(kRuler);
    SetFlag(kReadout);
    SetFlag(kGraph);
}

void CMFCTimelineToolsDialog::RecordLiveSample() {
    // The statistics are fetched before the lock is taken, which keeps the core call out of the
    // locked section.
    const cAppCoreStatistics stats = mCore.Statistics();
    std::lock_guard<std::mutex> lock(mRingLock);
    // The index moves first, so it names the newest sample once the lock is released. It wraps
    // from 499 to 0, and the very first sample lands in slot 1.
    mRingIndex = (mRingIndex + 1) % kRingSize;
    mRing[0][static_cast<std::size_t>(mRingIndex)] = stats.systemLatency;
    mRing[1][static_cast<std::size_t>(mRingIndex)] = stats.pointCloudResidual;
}

// Neither argument is range-checked: which must be 0 to 2 and index 0 to 499.
double CMFCTimelineToolsDialog::RingSample(int which, int index) const {
    std::lock_guard<std::mutex> lock(mRingLock);
    return mRing[static_cast<std::size_t>(which)][static_cast<std::size_t>(index)];
}

QString CMFCTimelineToolsDialog::CameraEventSeriesName() const {
    return mStatsSeries.size() == 3 ? QString::fromStdString(mStatsSeries[2]->name)
                                    : mCameraEventName;
}

void CMFCTimelineToolsDialog::OnFrameRateChanged(TimeManager* time) {
    if (QueueIfNotGui([this, time] { OnFrameRateChanged(time); })) return;
    // Adding 0.5 before truncating rounds to the nearest whole rate: 29.97 becomes 30.47 and is
    // stored as 30.
    mView.frameRate = mLiveFrameRate = static_cast<int>(time->FrameRate() + 0.5);
    SetFlag(kCaption);
}

void CMFCTimelineToolsDialog::OnFrameBoundsChanged(TimeManager* time) {
    if (QueueIfNotGui([this, time] { OnFrameBoundsChanged(time); })) return;
    const FrameRange bounds = time->FrameBounds();
    // New bounds also reset the visible range to the whole span, dropping any zoom.
    mView.firstFrame = mView.viewFirst = bounds.first;
    mView.lastFrame = mView.viewLast = bounds.last;
    mView.frameSpan = bounds.Length();
    mView.currentFrame = time->CurrentFrame();
    SetFlag(kRange);
    SetFlag(kRuler);
}

void CMFCTimelineToolsDialog::OnSelectionRangeChanged(TimeManager* time) {
    if (QueueIfNotGui([this, time] { OnSelectionRangeChanged(time); })) return;
    const FrameRange range = time->SelectionRange();
    // Only the visible range follows the selection range; the first and last frames stay as the
    // bounds set them.
    mView.viewFirst = range.first;
    mView.viewLast = range.last;
    mView.currentFrame = time->CurrentFrame();
    SetFlag(kRange);
    SetFlag(kRuler);
    SetFlag(kGraphFull);
}

void CMFCTimelineToolsDialog::OnModeChanged(TimeManager* time, int previousMode) {
    if (QueueIfNotGui([this, time, previousMode] { OnModeChanged(time, previousMode); })) return;
    const int mode = time->GetMode();
    mEditMode = IsEditMode(mode);
    SetFlag(kCaption);
    // The layout is redone only when the change crosses between edit and non-edit modes; any other
    // mode change refreshes just the caption.
    if (IsEditMode(previousMode) != mEditMode) {
        SetFlag(kLayout);
        SetFlag(kGraphFull);
        ApplyGraphAppearance();
        SetFlag(kGraphFull);
    }
}

void CMFCTimelineToolsDialog::OnSelectedRangesChanged(TimeManager* time) {
    if (QueueIfNotGui([this, time] { OnSelectedRangesChanged(time); })) return;
    const MoCapCore::FrameRangeList ranges = time->SelectedRanges();
    // The view holds a single range, so only the first selected one is kept, and no selection
    // becomes the empty range.
    mView.selection = ranges.empty() ? FrameRange::Empty() : ranges.front();
    SetFlag(kGraphFull);
    SetFlag(kGraph);
    UpdateCommandStates();
}

void CMFCTimelineToolsDialog::AttachToCurrentTake() {
    MoCapCore::Take* take = CurrentTake(mCore);
    MoCapCore::Scene* scene = take ? take->GetScene() : nullptr;
    // Old subscriptions go first, so the pane watches one take and one scene at a time. Without a
    // current take, both watched pointers end up null.
    MoCapCore::Observer<MoCapCore::Take, MoCapCore::ITakeObserver>::DetachAll();
    MoCapCore::Observer<MoCapCore::Scene, MoCapCore::ISceneObserver>::DetachAll();
    if (take) take->AddObserver(static_cast<MoCapCore::ITakeObserver*>(this), true);
    if (scene) scene->AddObserver(static_cast<MoCapCore::ISceneObserver*>(this), true);
    mWatchedTake = take;
    mWatchedScene = scene;
}

void CMFCTimelineToolsDialog::FillTakeNameForCurrent() {
    MoCapCore::Take* take = CurrentTake(mCore);
    if (take && take->IsEmpty()) {
        mTakeName->setText(QString::fromLocal8Bit(take->Name().c_str()));
    } else {
        mTakeName->clear();
    }
}

void CMFCTimelineToolsDialog::OnCurrentTakeChanged(MoCapCore::TakeManager* manager) {
    if (QueueIfNotGui([this, manager] { OnCurrentTakeChanged(manager); })) return;
    for (Flag flag : {kGraph, kCaption, kRange, kRuler, kReadout}) SetFlag(flag);
    // Observers move to the new take before the series and key segments are rebuilt.
    AttachToCurrentTake();
    RebuildSeries();
    RebuildKeySegments();
    SetFlag(kGraphFull);
    if (!mEditMode && mCore.TimeManager()->GetMode() != TimeManager::kModeRecording)
        FillTakeNameForCurrent();
}

void CMFCTimelineToolsDialog::OnTakesChanged(MoCapCore::TakeManager*) {
    // Needs no queueing, because setting an atomic flag is all it does.
    SetFlag(kCaption);
}

void CMFCTimelineToolsDialog::OnTakeInfoChanged(MoCapCore::Take* take) {
    if (QueueIfNotGui([this, take] { OnTakeInfoChanged(take); })) return;
    // The take is looked at only while it is still the current one.
    if (mEditMode || mCore.TimeManager()->GetMode() == TimeManager::kModeRecording) return;
    MoCapCore::Take* current = CurrentTake(mCore);
    // The passed pointer is only compared, never dereferenced, since the take may have stopped
    // being current while the call was queued.
    if (take == current && current->IsEmpty())
        mTakeName->setText(QString::fromLocal8Bit(current->Name().c_str()));
}

void CMFCTimelineToolsDialog::OnTakeContentChanged(MoCapCore::Take* take) {
    if (QueueIfNotGui([this, take] { OnTakeContentChanged(take); })) return;
    // Key segments are rebuilt at once, while the series wait for their flag.
    RebuildKeySegments();
    for (Flag flag : {kRuler, kReadout, kGraph, kSeries, kRange, kGraphFull, kCaption})
        SetFlag(flag);
}

void CMFCTimelineToolsDialog::OnNodesChanged(MoCapCore::Scene* scene) {
    if (QueueIfNotGui([this, scene] { OnNodesChanged(scene); })) return;
    RebuildKeySegments();
    SetFlag(kRuler);
    SetFlag(kSeries);
    SetFlag(kGraphFull);
}

void CMFCTimelineToolsDialog::OnNodeValuesChanged(MoCapCore::Scene* scene) {
    OnNodesChanged(scene);
}

void CMFCTimelineToolsDialog::OnSelectionChanged(MoCapCore::Scene* scene) {
    if (QueueIfNotGui([this, scene] { OnSelectionChanged(scene); })) return;
    // Already on the GUI thread here, so this call runs directly and is not queued again.
    OnNodesChanged(scene);
    SetFlag(kCaption);
}

void CMFCTimelineToolsDialog::OnStatusEvent(Fennick::StatusEventManager*,
                                            const Fennick::StatusEvent& event) {
    // The event is captured by value because the reference need not outlive this callback.
    if (QueueIfNotGui([this, event] { ApplyStatusEvent(event); })) return;
    ApplyStatusEvent(event);
}

void CMFCTimelineToolsDialog::ApplyStatusEvent(const Fennick::StatusEvent& event) {
    if (!mScopeOn || event.category != Fennick::StatusEvent::kDevice) return;
    int cameraId = -1;
    // The device list stays locked only while the camera is looked up and its number copied; the
    // pointer is not used afterwards. An unknown, unselected or deviceless camera leaves -1, and
    // the event is dropped.
    mCore.LockDeviceList();
    if (TrackerCamera* camera = mCore.CameraByID(event.source);
        camera && camera->IsSelected() && camera->Device())
        cameraId = camera->Device()->CameraID();
    mCore.UnlockDeviceList();
    if (cameraId < 0) return;
    mCameraEventName = QStringLiteral("Camera %1").arg(cameraId);
    // Before the three series exist, only the member keeps the name, and CameraEventSeriesName
    // falls back to it.
    if (mStatsSeries.size() == 3) mStatsSeries[2]->name = mCameraEventName.toStdString();
    std::lock_guard<std::mutex> lock(mRingLock);
    WriteCameraEvent(mRing[2], mRingIndex, event.severity);
}

// Takes no lock itself, so the caller must hold the ring's lock when passing a shared ring. An
// index of 499 writes slots 499 and 0; one outside 0 to 499 writes nothing.
void CMFCTimelineToolsDialog::WriteCameraEvent(std::array<double, 500>& ring, int index,
                                               double severity) {
    if (index < 0 || index >= kRingSize) return;
    ring[static_cast<std::size_t>(index)] = severity;
    // The sample after the ring's last one is its first.
    ring[static_cast<std::size_t>((index + 1) % kRingSize)] = severity;
}
