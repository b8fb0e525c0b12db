/*
 * Builds, resets and tears down the application's engines, managers, modules and cameras, passes
 * their events on to one listener, and runs the live frame path. A frame enters at
 * ProcessFrameGroup, which gathers the markers of the camera groups, lets the hook and the modules
 * change them, commits them as the live frame, records them if wanted and hands them to the
 * skeleton solver through DeliverFrame. The constructor and destructor depend on their order,
 * because the parts hold references to one another. Frame data is guarded by mLiveFrameMutex,
 * statistics by mStatisticsMutex and the settling timer by mSettleMutex.
 */
#include "app/core/cAppCore.h"

#include "app/core/Globals.h"
#include "app/takes/LabelWarehouse.h"
#include "app/core/StatusEventManager.h"
#include "app/cameras/SyncGroup.h"
#include "app/cameras/TrackerCamera.h"
#include "app/core/cApplicationModule.h"
#include "app/takes/cLiveTakeRecorder.h"
#include "app/core/cModuleFactory.h"
#include "app/assets/cSkeletonResidualMarkerListener.h"
#include "app/takes/cTake.h"
#include "app/takes/cTakeSolver.h"
#include "app/takes/cTimeline.h"
#include "app/outputs/cStreamingService.h"
#include "app/outputs/cVrpnOutputs.h"
#include "core/cCalibrationData.h"
#include "core/cPersistentSettings.h"
#include "mocapcore/BinaryReader.h"
#include "mocapcore/BinaryWriter.h"
#include "mocapcore/OperationManager.h"
#include "mocapcore/RealMarker.h"
#include "mocapcore/Take.h"
#include "mocapcore/TakeManager.h"
#include "mocapcore/TimeManager.h"
#include "mocapcore/UndoStack.h"
#include "reconstruction/cTrackableEngine.h"
#include "skeleton/CSkeletonSolver.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <exception>

namespace {

// Gives the operation manager access to the two managers. It holds references and owns neither, so
// the destructor deletes the operation manager before them.
class OperationData : public MoCapCore::IOperationData {
public:
    OperationData(MoCapCore::TakeManager& takes, MoCapCore::TimeManager& time)
        : mTakes(takes), mTime(time) {}
    MoCapCore::TakeManager* TakeManager() override { return &mTakes; }
    MoCapCore::TimeManager* TimeManager() override { return &mTime; }

private:
    MoCapCore::TakeManager& mTakes;
    MoCapCore::TimeManager& mTime;
};

// Assigns fresh defaults to the Values part of the record alone, so whatever else Record holds
// keeps its state, then reads the stored settings over them. When nothing is stored the defaults
// stand.
template <typename Values, typename Record>
void ResetSettings(Record& record) {
    static_cast<Values&>(record) = Values{};
    Core::cSerializer stored(16);
    if (Core::cPersistentSettings::Instance()->GetData(Record::kStoreName, stored)) record.Read(stored);
}

}  // namespace

cAppCore::cAppCore() {
    mCalibration = std::make_unique<cCalibrationData>();
    Core::cPersistentSettings::Instance();
    mTimeManager = std::make_unique<MoCapCore::TimeManager>(true);
    // The take manager owns the three factories.
    mTakeManager = std::make_unique<MoCapCore::TakeManager>(
        new cTakeFactory(this), new Fennick::BinaryReaderFactory(), new Fennick::BinaryWriterFactory());
    // The frame worker reads the current take under the frame-processing lock.
    mTakeManager->SetCurrentTakeLock(&mFrameProcessingLock);
    // Keeps references to both managers, so it is created after them and deleted before them.
    mActiveMarkerList = std::make_unique<MoCapCore::ActiveMarkerList>(*mTimeManager, *mTakeManager);
    // The casts pick the observer interface, as the core implements more than one.
    mTimeManager->AddObserver(static_cast<MoCapCore::ITimeManagerObserver*>(this), true);
    mTakeManager->AddObserver(static_cast<MoCapCore::ITakeManagerObserver*>(this), true);
    mOperationManager = std::make_unique<MoCapCore::OperationManager>(
        std::make_unique<OperationData>(*mTakeManager, *mTimeManager));
    mOperationManager->RegisterStandardOperations();
    // The clock is the core's own TimeStamp, which gives 0 until mCameraManager is set further
    // down.
    mStatusEventManager = std::make_unique<Fennick::StatusEventManager>(
        [this] { return TimeStamp(); });
    mSkeletonSolver = std::make_unique<::SkeletonSolver::CSkeletonSolver>();
    mSkeletonSolver->StartThreads();
    mTrackableEngine = std::make_unique<cTrackableEngine>();
    mResidualListener = std::make_unique<cSkeletonResidualMarkerListener>(*mTrackableEngine);
    mSkeletonSolver->SetResidualMarkerListener(mResidualListener.get());
    mSkeletonSolver->SetSolveWithoutSkeletons(true);
    mLabelWarehouse = std::make_unique<Fennick::LabelWarehouse>(*this);
    mLiveRecorder = std::make_unique<Fennick::cLiveTakeRecorder>(*this);
    mSkeletonSolver->SetSkeletonChangeListener(mLabelWarehouse.get());
    mStreamingService = std::make_unique<cStreamingService>(*this);
    mStreamingService->SetSkeletonSolver(mSkeletonSolver.get());
    mVrpnOutputs = std::make_unique<cVrpnOutputs>(*this);
    // Set after the streaming service and the VRPN outputs exist, because the solver's threads are
    // already running and reach the outputs through this hook.
    mResidualListener->SetOutputHook([this] { SendLiveOutputs(); },
                                     [this] { return AnyLiveOutputEnabled(); });
    Fennick::cModuleManager::Instance();
    CreateModules();
    // Has to be asked before the next line, since Instance would create the manager and the answer
    // would then be false every time. It decides whether the destructor deletes the camera
    // manager.
    mOwnsCameraManager = CameraLibrary::CameraManager::ExistingInstance() == nullptr;
    mCameraManager = CameraLibrary::CameraManager::Instance();
    mCameraManager->SetListener(this);
    // A unit circle in 18 steps of 20 degrees: entry 0 is (1, 0) and entry 9 is (-1, 0) but for
    // rounding. The end point is not repeated.
    for (int i = 0; i < 18; ++i) {
        const double angle = i * 2.0 * M_PI / 18.0;
        mCircleCos[i] = static_cast<float>(std::cos(angle));
        mCircleSin[i] = static_cast<float>(std::sin(angle));
    }
    // Uses the solver, the outputs, the marker list and the camera manager, so it comes once all
    // of them exist.
    ResetToDefaults();
    mArrivalMeter.AddCount(1);
    mProcessedMeter.AddCount(1);
    mShuttingDown = false;
    // The clock starts last, when everything its observers may use has been built.
    mTimeManager->Start();
}

cAppCore::~cAppCore() {
    // The application's listener is exchanged for the core's own default object first, so that
    // notifications raised during the teardown do not go to it.
    mListener.store(&mDefaultListener);
    // Once and for all: leaving the live or recording mode below must not
    // start its thread again, which notifies the observers torn down here.
    mTimeManager->Shutdown();
    // Nothing may leave a destructor: a take that cannot be saved is reported and goes.
    try {
        mTakeManager->SaveModifiedTakes();
    } catch (const MoCapCore::TakeSaveError& error) {
        std::fprintf(stderr, "Tarvex: takes could not be saved on closing: %s\n", error.what());
    }
    mCameraManager->RemoveListener(this);
    // The groups' threads hand their frames to the modules: they end before
    // the modules go.
    for (int g = 0; g < mGroupCount; ++g) mGroups[g]->StopProcessing();
    DeleteModules();
    // Set before StopAllProcessing, which then skips ShutdownAllCameras; the cameras and devices
    // are deleted below instead. StopAllProcessing tries to save the takes again, so it can throw
    // the same error a second time.
    mShuttingDown = true;
    try {
        StopAllProcessing();
    } catch (const MoCapCore::TakeSaveError&) {
        // Reported above; everything else was stopped.
    }
    // The server's listener reads the rigid bodies and skeletons: it ends
    // before they go. The service itself outlives the solver's threads, which
    // reach it through the output hook.
    mStreamingService->StopStreamingServer();
    CloseRemoteTriggerSocket();
    // The groups go before the cameras they hold, the cameras before the camera
    // manager that owns their devices.
    DeleteCameraGroups();
    ReleaseParkedDevices();
    for (int i = 0; i < mCameraCount; ++i) delete mCameras[i];
    mCameraCount = 0;
    for (int i = 0; i < mDeviceCount; ++i) delete mDevices[i];
    mDeviceCount = 0;
    // Both listeners are detached before anything is deleted, because the label warehouse goes
    // while the solver still exists.
    mSkeletonSolver->SetResidualMarkerListener(nullptr);
    mSkeletonSolver->SetSkeletonChangeListener(nullptr);
    mLabelWarehouse.reset();
    mVrpnOutputs.reset();
    mSkeletonSolver.reset();
    mTrackableEngine.reset();
    mResidualListener.reset();
    mStreamingService.reset();
    // The core's observer links go before the subjects they point at.
    MoCapCore::Observer<MoCapCore::TimeManager, MoCapCore::ITimeManagerObserver>::DetachAll();
    MoCapCore::Observer<MoCapCore::TakeManager, MoCapCore::ITakeManagerObserver>::DetachAll();
    MoCapCore::Observer<MoCapCore::Take, MoCapCore::ITakeObserver>::DetachAll();
    // From here the users go before what they use: the marker list and the operation manager refer
    // to the take and time managers.
    mActiveMarkerList.reset();
    mOperationManager.reset();
    mTakeManager.reset();
    mTimeManager.reset();
    mStatusEventManager.reset();
    delete MoCapCore::UndoStack::Instance();
    // A camera manager that existed before this core was built belongs to someone else and stays
    // alive.
    if (mOwnsCameraManager) {
        mCameraManager->Shutdown();
        delete mCameraManager;
    }
    mCameraManager = nullptr;
}

double cAppCore::TimeStamp() const { return mCameraManager ? mCameraManager->TimeStamp() : 0.0; }

bool cAppCore::IsAnotherInstanceRunning() { return Tarvex::IsAnotherInstanceRunning(); }

// Brings settings, outputs, cameras, groups and live markers back to their starting state. The
// constructor uses it for first-time setup and Shutdown after everything has been stopped, so it
// has to work both with and without cameras present.
void cAppCore::ResetToDefaults() {
    mLensVisualEnabled = false;
    mLensVisualLevel = 100;
    mPointerRegion.lastButton = false;
    ResetSettings<cDisplayValues>(mDisplaySettings);
    mSkeletonSolver->DeleteAllSkeletons();
    ResetSettings<cApplicationValues>(mApplicationSettings);
    mStreamingService->Reset();
    mVrpnOutputs->Reset();
    mNextAssetID = 1;
    mSelectedTrackable = nullptr;
    CloseRemoteTriggerSocket();
    mLastFrameTime = 0.0;
    // Cameras and devices still held are shut down, not just forgotten: a
    // count set to zero lost them, their command threads running on into a
    // camera manager that could be gone.
    if (mCameraCount > 0 || mDeviceCount > 0) ShutdownAllCameras();
    mCameraCount = 0;
    mDeviceCount = 0;
    mMaxCameraWidth = mMaxCameraHeight = 0;
    mDevicesSettled = false;
    {
        std::lock_guard<std::mutex> guard(mSettleMutex);
        mSettleTimer.Restart();
        mSettleStart = 0.0;
    }
    {
        std::lock_guard<std::mutex> guard(mStatisticsMutex);
        mStatistics = cAppCoreStatistics{};
    }
    mCurrentGroupIndex = 0;
    ResetCameraGroups();
    mRecordingSignalled = false;
    mGroupThreadingEnabled = true;
    mRescansEnabled = true;
    // Clearing alone changes the pending frame; the commit publishes it, so that readers of the
    // current markers see an empty frame rather than the last one.
    mActiveMarkerList->ClearLiveMarkers();
    mActiveMarkerList->CommitLiveFrame();
    mCameraManager->RemoveOfflineDevices();
}

// Counts nested holds of the lock, and the outermost one notes the owning thread: two nested holds
// take the depth from 0 to 2 and store the owner once. To be called with the lock held.
void cAppCore::EnteredFrameProcessing() {
    if (mFrameProcessingDepth++ == 0) mFrameProcessingOwner.store(std::this_thread::get_id());
}

// Releases one hold. A clock change left pending under the lock is taken out at the outermost
// release, while the lock still protects it, and applied after the unlock, because the time
// manager's command lock must be taken before this one. An inner release passes an empty
// PendingClock on.
void cAppCore::UnlockFrameProcessing() {
    PendingClock clock;
    if (mFrameProcessingDepth > 0 && --mFrameProcessingDepth == 0) {
        // Cleared before the unlock; done after it, this could wipe out the id that the next
        // holder has just stored.
        mFrameProcessingOwner.store(std::thread::id());
        clock = mPendingClock;
        mPendingClock = PendingClock();
    }
    mFrameProcessingLock.Unlock();
    ApplyClock(clock);
}

// Needs no lock: the owner can equal the caller's id only if the caller's own thread stored it,
// and that thread clears it when it lets go.
bool cAppCore::HoldsFrameProcessing() const {
    return mFrameProcessingOwner.load() == std::this_thread::get_id();
}

// Stops the clock, cameras, outputs and solving, and deletes the trackables. A failed save does
// not cut this short: the error is kept and thrown again at the end.
void cAppCore::StopAllProcessing() {
    // A clock already live or paused is left alone: the main window stops it
    // before it takes the frame-processing lock and calls this under it, and
    // the time manager's command lock comes before that lock.
    const MoCapCore::TimeManager::Mode mode = mTimeManager->GetMode();
    // Leaving the recording mode through GoLive keeps the clock live. The modes other than
    // recording, live and paused are paused.
    if (mode == MoCapCore::TimeManager::kModeRecording) {
        mTimeManager->GoLive();
    } else if (mode != MoCapCore::TimeManager::kModeLive && mode != MoCapCore::TimeManager::kModePaused) {
        mTimeManager->Pause(false);
    }
    // A take that cannot be saved stops nothing else; its data stays (the take list is not
    // reset) and the caller hears of it once everything is stopped.
    std::exception_ptr unsaved;
    try {
        mTakeManager->SaveModifiedTakes();
    } catch (const MoCapCore::TakeSaveError&) {
        unsaved = std::current_exception();
    }
    mCameraManager->SetSyncSettings(CameraLibrary::SyncSettings{});
    if (!mShuttingDown) ShutdownAllCameras();
    // The residual listener works on the same engine from the solver's side, so its lock is held
    // while the trackables are deleted.
    mResidualListener->Lock();
    mTrackableEngine->DeleteAllTrackables();
    mResidualListener->Unlock();
    mStreamingService->SetStreamingEnabled(false);
    mSkeletonSolver->SetComputeSkeletonMarkers(false, false);
    mVrpnOutputs->EnableVrpnStreaming(false, mVrpnOutputs->VrpnPort());
    mVrpnOutputs->EnableTrackdStreaming(false);
    // Must come before the reset below, which would drop the takes that could not be saved.
    if (unsaved) std::rethrow_exception(unsaved);
    mTakeManager->Reset();
}

// When a take cannot be saved, the error passes through here and ResetToDefaults does not run.
void cAppCore::Shutdown() {
    StopAllProcessing();
    ResetToDefaults();
}

// True once devices and cameras have both settled and more than 5 seconds have passed since the
// settling timer was last restarted. A device that arrives or leaves later makes it false again.
bool cAppCore::IsStartupComplete() {
    if (!mDevicesSettled.load() || !mCameraManager->AreCamerasSettled()) return false;
    std::lock_guard<std::mutex> guard(mSettleMutex);
    return mSettleTimer.Elapsed() > 5.0;
}

// The timer and the flag change together under the mutex, so the elapsed time of an earlier
// settling is not taken for the new one.
void cAppCore::RestartDeviceSettling() {
    std::lock_guard<std::mutex> guard(mSettleMutex);
    mSettleTimer.Restart();
    mDevicesSettled = false;
    mSettleStart = 1.0;
}

void cAppCore::OnDevicesArrived() {
    Raise([](cAppCoreListener& l) { l.OnDeviceConnectionChanged(); });
    RestartDeviceSettling();
}

void cAppCore::OnDevicesRemoved() {
    Raise([](cAppCoreListener& l) { l.OnDeviceConnectionChanged(); });
    RestartDeviceSettling();
}

void cAppCore::OnSyncSettingsChanged() {
    Raise([](cAppCoreListener& l) { l.OnSyncSettingsChanged(); });
}

void cAppCore::OnTimeRangeChanged() {
    Raise([](cAppCoreListener& l) { l.OnTimeChanged(); });
}

void cAppCore::OnCurrentSessionChanged(MoCapCore::TakeManager*) {
    Raise([](cAppCoreListener& l) { l.OnCurrentSessionChanged(); });
}

void cAppCore::OnSessionsChanged(MoCapCore::TakeManager*) {
    Raise([](cAppCoreListener& l) { l.OnSessionsChanged(); });
}

void cAppCore::NotifyFrameGroupReady() {
    Raise([](cAppCoreListener& l) { l.OnFrameGroupReady(); });
    // The hook is told after the listener, on the same thread.
    mHook->OnFrameGroupReady();
}

void cAppCore::NotifyDevicesChanged() {
    Raise([](cAppCoreListener& l) { l.OnDeviceListChanged(); });
}

// Reports both a settings change and a state change; NotifyCameraSettingsChangedOnly leaves the
// second out.
void cAppCore::NotifyCameraSettingsChanged() {
    Raise([](cAppCoreListener& l) {
        l.OnCameraSettingsChanged();
        l.OnCameraStateChanged();
    });
}

void cAppCore::NotifyCameraSettingsChangedOnly() {
    Raise([](cAppCoreListener& l) { l.OnCameraSettingsChanged(); });
}

void cAppCore::NotifyCameraGroupsChanged() {
    Raise([](cAppCoreListener& l) { l.OnCameraGroupsChanged(); });
}

void cAppCore::NotifySelectedTrackableChanged() {
    Raise([](cAppCoreListener& l) { l.OnSelectedTrackableChanged(); });
}

void cAppCore::NotifyStatusEvent() {
    Raise([](cAppCoreListener& l) { l.OnStatusEvent(); });
}

void cAppCore::NotifyCalibrationTimelineReady() {
    Raise([](cAppCoreListener& l) { l.OnCalibrationTimelineReady(); });
}

void cAppCore::NotifyCalibrationResult(void* result) {
    Raise([result](cAppCoreListener& l) { l.OnCalibrationResult(result); });
}

// ---- modules ----

void cAppCore::CreateModules() {
    cModuleFactory* factory = cModuleFactory::Instance();
    for (int i = 0; i < factory->SourceCount(); ++i) {
        // A source that yields no module is skipped, so a module's index can differ from its
        // source index: if the second of three sources gives null, ModuleAt(1) is the module of
        // the third.
        if (cApplicationModule* module = factory->CreateModule(i)) mModules.push_back(module);
    }
}

// The core owns the modules. The group threads must have ended before this, as they call into
// them.
void cAppCore::DeleteModules() {
    for (cApplicationModule* module : mModules) delete module;
    mModules.clear();
}

cApplicationModule* cAppCore::ModuleAt(int index) const {
    if (index < 0 || index >= ModuleCount()) return nullptr;
    return mModules[index];
}

// Returns the first match in creation order, or null when no module has that type.
cApplicationModule* cAppCore::ModuleByID(int id) const {
    for (cApplicationModule* module : mModules) {
        if (module->ModuleType() == id) return module;
    }
    return nullptr;
}

void cAppCore::NotifyModulesRefreshAll() {
    ForEachModule([](cApplicationModule& m) { m.OnApplicationRefresh(); });
}
void cAppCore::UpdateModules() {
    ForEachModule([](cApplicationModule& m) { m.UpdateUI(); });
}
void cAppCore::NotifyModulesSettingsChanged() {
    ForEachModule([](cApplicationModule& m) { m.OnSettingsReset(); });
}
void cAppCore::NotifyModulesCamerasChanged() {
    ForEachModule([](cApplicationModule& m) { m.OnCamerasChanged(); });
}
void cAppCore::NotifyModulesCameraGroupsChanged() {
    ForEachModule([](cApplicationModule& m) { m.OnCameraGroupsChanged(); });
}

// ---- frames ----

void cAppCore::ProcessFrameGroup(int frameNumber, int recordedFrame) {
    // Held for the whole frame, through the modules' callbacks and the solver call at the end, so
    // FrameMarkers does not see a half-built list.
    std::lock_guard<std::mutex> liveFrame(mLiveFrameMutex);
    MoCapCore::ActiveMarkerList& live = *mActiveMarkerList;
    live.ClearLiveMarkers();
    SyncGroup* first = CameraGroupAt(0);
    // The first group's time stands for the whole frame; without a group it is the lowest double.
    const double frameTime = first ? first->LastGroupTimeStamp() : -DBL_MAX;
    double residualSum = 0.0;
    int residualMarkers = 0;
    for (int g = 0; g < mGroupCount; ++g) {
        SyncGroup* group = mGroups[g];
        if (group == nullptr) continue;
        group->CopyMarkers(mGroupMarkers);
        // A loop of its own, so that the average also includes points for which no live marker can
        // be acquired below.
        for (const TrackableFrameMarker& point : mGroupMarkers) {
            residualSum += point.residual;
            ++residualMarkers;
        }
        for (const TrackableFrameMarker& point : mGroupMarkers) {
            MoCapCore::RealMarker* marker = live.AcquireLiveMarker();
            // Leaves this group's loop only; later groups are still counted in the residual.
            if (marker == nullptr) break;
            // Engine 1 leaves the label empty: its point number names the
            // marker, so that markers stay apart from frame to frame.
            marker->SetID(point.label == MoCapCore::UID() ? MoCapCore::MakeLegacyID(1, point.pointFlags)
                                                          : point.label);
            marker->SetPositionKey(INT_MIN, MoCapCore::Vector3<float>(point.x, point.y, point.z));
            marker->SetSize(point.size);
            marker->SetPointFlags(point.pointFlags);
        }
    }
    {
        std::lock_guard<std::mutex> guard(mStatisticsMutex);
        // Residuals 0.5 and 1.5 give 1.0; a frame without points gives 0 instead of a division by
        // zero.
        mStatistics.pointCloudResidual = residualMarkers > 0 ? residualSum / residualMarkers : 0.0;
    }
    MoCapCore::MarkerHandle filled = live.PendingLiveMarkers();
    // A separate list of pointers, reused between frames. Its size stays at the number of
    // reconstructed markers when the hook's extra ones are acquired later, and the index
    // arithmetic below depends on that.
    std::vector<MoCapCore::RealMarker*>& markers = mLiveMarkerList;
    markers.clear();
    if (filled) markers.assign(filled->begin(), filled->end());
    filled.Release();

    // The modules and the hook work on separate copies of the markers. Index i means the same
    // marker in markers, mFrameMarkers and mHookMarkers, which is how changes find their way back.
    mFrameMarkers.clear();
    for (MoCapCore::RealMarker* marker : markers) {
        const MoCapCore::Vector3<float> p = marker->PositionAt(frameNumber);
        mFrameMarkers.emplace_back(p.x, p.y, p.z, MoCapCore::LegacyIDValue(marker->ID()),
                                   marker->Size());
    }

    constexpr int kHookCapacity = 512;
    // Grown once to the full capacity, so the hook has room to add records beyond the ones filled
    // in here.
    if (mHookMarkers.size() < kHookCapacity) mHookMarkers.resize(kHookCapacity);
    int hookCount = 0;
    for (MoCapCore::RealMarker* marker : markers) {
        if (hookCount >= kHookCapacity) break;
        const MoCapCore::Vector3<float> p = marker->PositionAt(frameNumber);
        mHookMarkers[hookCount++] = cFnkMarker{p.x, p.y, p.z, marker->Size(), marker->ID()};
    }
    mHook->FilterMarkers(mHookMarkers.data(), &hookCount, kHookCapacity);
    // The count comes back from the hook and is used as an index limit below, so it is brought
    // into 0 to 512.
    if (hookCount < 0) hookCount = 0;
    if (hookCount > kHookCapacity) hookCount = kHookCapacity;

    // Three separate passes: each module has processed the markers before the first one
    // post-processes them, and OnFrame sees the result of both.
    ForEachModule([&](cApplicationModule& m) { m.ProcessFrameMarkers(mFrameMarkers); });
    ForEachModule([&](cApplicationModule& m) { m.PostProcessFrameMarkers(mFrameMarkers); });
    ForEachModule([&](cApplicationModule& m) { m.OnFrame(frameTime, frameNumber, mFrameMarkers); });
    mProcessedMeter.AddCount(1);

    // The smaller size guards the indexing in case a module changed the length of the list.
    const std::size_t written = std::min(markers.size(), mFrameMarkers.size());
    for (std::size_t i = 0; i < written; ++i) {
        const cFrameMarker& record = mFrameMarkers[i];
        markers[i]->SetPositionKey(INT_MIN, MoCapCore::Vector3<float>(record.x, record.y, record.z));
        markers[i]->SetID(MoCapCore::MakeLegacyID(1, record.ID));
        markers[i]->SetSize(record.size);
    }
    // The hook's count decides what happens at the end of the list. With 5 markers and a count of
    // 7, records 5 and 6 become new live markers; with a count of 3, markers 3 and 4 are blanked.
    if (hookCount > static_cast<int>(markers.size())) {
        for (int i = static_cast<int>(markers.size()); i < hookCount; ++i) {
            const cFnkMarker& record = mHookMarkers[i];
            MoCapCore::RealMarker* marker = live.AcquireLiveMarker();
            if (marker == nullptr) break;
            marker->SetID(record.id);
            marker->SetPositionKey(INT_MIN, MoCapCore::Vector3<float>(record.x, record.y, record.z));
            marker->SetSize(record.size);
        }
    } else {
        for (std::size_t i = static_cast<std::size_t>(hookCount); i < markers.size(); ++i) {
            // A blanked marker keeps its place in the list, with zero position, empty ID and zero
            // size.
            markers[i]->SetPositionKey(INT_MIN, MoCapCore::Vector3<float>(0, 0, 0));
            markers[i]->SetID(MoCapCore::UID());
            markers[i]->SetSize(0.0f);
        }
    }
    // Publishes the pending markers. Recorder and solver get the list read after this, so they see
    // the changes made by the modules.
    live.CommitLiveFrame();

    MoCapCore::MarkerHandle current = live.CurrentMarkers();
    // A negative recordedFrame means that this frame is not to be recorded.
    if (recordedFrame >= 0 && current && mLiveRecorder->IsRecording()) mLiveRecorder->AddFrame(recordedFrame, *current);
    // The handle current stays in scope during the call, and the raw pointer passed here relies on
    // it.
    DeliverFrame(frameNumber, current ? current.Get() : nullptr, true);
}

// Time follows from the frame number, not from the camera time stamp: frame 240 at a period of
// 1/120 second is 2.0 seconds. Solve runs only when the solver accepts the frame.
void cAppCore::DeliverFrame(int frameNumber, MoCapCore::MarkerList* markers, bool live) {
    const double time = frameNumber * mTimeManager->FramePeriod();
    if (mSkeletonSolver->SetFrameFromTakeMarkers(time, frameNumber, markers, live))
        mSkeletonSolver->Solve(live);
}

// Clears the rates but leaves the residual in the statistics, which the next frame overwrites.
void cAppCore::ResetProcessingTimers() {
    mArrivalMeter.Reset();
    mProcessedMeter.Reset();
    std::lock_guard<std::mutex> guard(mStatisticsMutex);
    mStatistics.processedFrameRate = 0.0;
}

cAppCoreStatistics cAppCore::Statistics() {
    std::lock_guard<std::mutex> guard(mStatisticsMutex);
    return mStatistics;
}

// Returns a copy of the records as the modules left them, without markers added by the hook. It
// waits for a frame in progress, and must not be called from a module's frame callback, since that
// thread already holds this non-recursive mutex.
cFrameMarkerList cAppCore::FrameMarkers() {
    std::lock_guard<std::mutex> guard(mLiveFrameMutex);
    return mFrameMarkers;
}
