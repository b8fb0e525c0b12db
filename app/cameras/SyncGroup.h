#pragma once

// One camera group: a set of TrackerCameras whose frames one frame
// synchroniser gathers into frame groups and one reconstruction engine turns
// into 3D markers (at most 512 per frame). It takes each ready frame group,
// records it into its timeline track while recording, lets every camera
// process its frame, hands every camera's 2D objects to the engine, runs it and
// keeps the resulting markers for the core, the views and the outputs.
//
// The "Point Cloud" setting chooses the engine: 1 the first engine
// (CPointCloudManager, made at the first reconstruction set-up), 2 the second
// (CPointCloudEngine2, made with the group and given the cameras' poses and
// lenses before every frame).
//
// Threads and locks:
//  - The core's frame worker runs ProcessFrameGroup and ReplayFrame; camera,
//    device and settings changes come from the core under its locks.
//  - In threaded mode the group's own processing thread reconstructs the newest
//    frame group and calls cAppCore::ProcessFrameGroup. Only the newest group
//    waits for it (the pending group, guarded by mPendingMutex); an untaken one
//    is released when the next arrives. Camera and device changes stop the
//    thread first, so it never sees the camera list change.
//  - The marker records and the telemetry are published as copies under
//    mResultsMutex when a frame is complete: readers on any thread get a whole
//    frame, never one that is being written.

#include "app/cameras/CoverageGrid.h"
#include "app/cameras/SyncGroupSettings.h"
#include "core/Timecode.h"
#include "camera/modules/FrameGroup.h"
#include "camera/modules/cModuleObjectFilter.h"
#include "core/cTimer.h"
#include "mocapcore/Observer.h"
#include "mocapcore/ObserverInterfaces.h"
#include "reconstruction/TrackableFrameMarker.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class cAppCore;
class cTimelineFrame;
class cTimelineTrack;
class CPointCloudEngine2;
class CPointCloudManager;
class TrackerCamera;
namespace CameraLibrary {
class Camera;
class Frame;
class FrameObject;
class cModuleSync;
class cModuleSync2;
struct FrameDelivery;
class HealthMonitor;
}  // namespace CameraLibrary
namespace MoCapCore {
class TimeManager;
}

// The last telemetry of the synchronisation unit as the group saw it.
struct SyncGroupTelemetry {
    std::uint8_t hasTelemetry = 0;
    std::uint8_t recording = 0;     // telemetry bit 2
    std::uint8_t externalLock = 0;  // telemetry bit 3
    CameraLibrary::Timecode timecode{};
    std::int32_t syncInputPeriod = 0;
    float syncInputFrequency = 0.0f;  // Hz
    std::uint8_t syncInputPresent = 0;
    std::int32_t inputValues[6] = {};
    std::int32_t frameID = 0;
    double timeStamp = 0.0;
};

// A ray of the group's last reconstructed frame: from its camera's position
// along a unit direction for length metres (to its marker, or the ray length
// of the engine when it has none). markerId carries, in its upper 16 bits, the
// 1-based number of the marker that holds the ray; 0 there for a ray that
// belongs to no marker.
struct SyncGroupRay {
    float origin[3] = {};
    float direction[3] = {};
    float length = 0.0f;
    std::int32_t markerId = 0;
};

class SyncGroup : public CameraLibrary::cModuleSyncListener,
                  public MoCapCore::ITimeManagerObserver,
                  public MoCapCore::Observer<MoCapCore::TimeManager, MoCapCore::ITimeManagerObserver> {
public:
    static constexpr int kMaxCameras = 256;
    static constexpr int kMaxMarkers = 512;
    static constexpr int kMaxRays = 8192;

    // A group of core bound to track (not owned; may be null). Starts its
    // processing thread.
    SyncGroup(cAppCore& core, cTimelineTrack* track);
    ~SyncGroup() override;
    SyncGroup(const SyncGroup&) = delete;
    SyncGroup& operator=(const SyncGroup&) = delete;

    cTimelineTrack* Track() const { return mTrack; }
    void SetTimeline(cTimelineTrack* track) { mTrack = track; }
    // Gives track the synchroniser's current frame rate.
    void PublishSyncRate(cTimelineTrack& track) const;

    // ---- cameras and devices (the caller holds the core's locks) ----
    // Throws std::runtime_error("Unable to add cameras: max cameras reached")
    // when the group already holds 256 cameras.
    void AddCamera(TrackerCamera* camera);
    void RemoveCamera(TrackerCamera* camera, bool rebuild);
    void RemoveAllCameras(bool rebuild);
    int CameraCount() const { return mCameraCount; }
    TrackerCamera* Camera(int i) const;
    int IndexOfCamera(const TrackerCamera* camera) const;
    void ReattachCameras();
    void ReplaceCamera(TrackerCamera* camera, CameraLibrary::Camera* device);
    void AttachCamera(TrackerCamera* camera);
    void DetachCamera(TrackerCamera* camera);
    void AddDevice(CameraLibrary::Camera* device);
    bool RemoveDevice(CameraLibrary::Camera* device);
    int DeviceCount() const { return static_cast<int>(mDevices.size()); }
    void StopProcessing();
    void UpdateModelFlags();
    bool HasRevision21Camera() const { return mHasRevision21; }
    int InterfaceKind() const { return mInterfaceKind; }

    // ---- frames ----
    int ProcessFrameGroup(bool reconstruct, bool replaying);
    // The take frame that the last group taken by ProcessFrameGroup was
    // recorded as, -1 when it was not recorded.
    int LastRecordedFrame() const { return mLastRecordedFrame; }
    int ReplayFrame(int frameIndex);
    void ResetReplay();
    void OnFrameGroupAvailable() override;
    // Time-manager mode change, forwarded by the core: groups come and go while
    // the time manager's thread notifies its observers, so the core, a
    // registered observer for its whole life, hands the change on.
    void OnModeChanged(MoCapCore::TimeManager* timeManager, int previousMode) override;
    // Asks the group to reconstruct its last frame once more when no new frame
    // group comes: the processing thread does it when its wait times out, the
    // frame worker (without group threads) when it finds no frame group. The
    // rays, the markers and the core's live frame are then made again from the
    // cameras' latest frames with the settings in force, so that paused or
    // replayed data shows a changed selection, ray display or setting. Any
    // thread; a plain flag that the worker clears when it takes it.
    void RequestRefresh() {
        ++mRefreshRequests;
        mRefreshRequested = true;
    }
    bool RefreshRequested() const { return mRefreshRequested.load(); }
    // How often a refresh was asked for: the worker may have taken the flag
    // already when a caller looks.
    int RefreshRequestCount() const { return mRefreshRequests.load(); }

    // ---- results (a whole frame, copied under the results lock) ----
    int MarkerCount() const;
    // Copies marker i; false when i is out of range.
    bool Marker(int i, TrackableFrameMarker& out) const;
    std::vector<TrackableFrameMarker> Markers() const;
    // Copies the markers into out, reusing its storage (the live path's form of
    // Markers: nothing is allocated once out has grown).
    void CopyMarkers(std::vector<TrackableFrameMarker>& out) const;
    // Copies the rays of the last frame into out (at most kMaxRays).
    void Rays(std::vector<SyncGroupRay>& out) const;
    double MarkerDistance(int i, int j) const;
    double Latency() const;
    double ProcessingTime() const;
    double LastFrameGroupTime() const;
    double LastGroupTimeStamp() const;
    // The frame id of the frame group that the published markers were
    // reconstructed from (0 before the first).
    int MarkersFrameID() const;
    SyncGroupTelemetry LastTelemetry() const;
    bool PassesObjectFilter(CameraLibrary::FrameObject& object);
    // The health monitor of the active synchroniser (synchronisation problems).
    CameraLibrary::HealthMonitor& SyncHealthMonitor() const;
    // The active synchroniser's recent frame deliveries, newest first (empty
    // for the first synchroniser). Any thread.
    void FrameDeliveryLog(std::vector<CameraLibrary::FrameDelivery>& list) const;

    // ---- settings ----
    SyncGroupSettings GetSettings() const;
    void ApplySettings(const SyncGroupSettings& settings);
    void ApplyObjectFilterToCamera(const SyncGroupSettings& settings, TrackerCamera& camera);
    void ApplyObjectFilterSettings(const SyncGroupSettings& settings);
    // Object-mode values sent to a camera: diameters from the pixel limits,
    // clamped floor, 255, tolerance and margin.
    static void ObjectModeValues(const SyncGroupSettings& settings, int values[6]);

    // ---- combined camera queries and commands ----
    int CommonExposure() const;
    int CommonThreshold() const;
    int CommonIntensity() const;
    int CommonFrameRate() const;
    int MinimumExposure() const;
    int MaximumExposure() const;
    int MinimumFrameRate() const;
    int MaximumFrameRate() const;
    int MaximumImageFrameRate() const;
    int IRFilterState() const;
    void SetIRFilter(int mode);
    bool HasMJPEGCamera() const;
    bool HasContinuousIRCamera() const;
    int ContinuousIRState() const;
    void SetContinuousIR(int value);
    bool HasQuietModeCamera() const;
    int QuietModeState() const;
    void SetQuietMode(int value);
    void SetHighPowerMode(bool on);
    void SetVideoType(int type);
    void SetMJPEGQuality(int quality);
    void SetFrameRate(int rate);
    void GetColor(int& r, int& g, int& b) const;
    void IdentifyCameras();
    // Every camera starts "Block Visible Markers" with the group's blocking
    // width and height (BlockVisibleMarkers.cpp).
    void StartAutoMask();
    // "Clear Blocking" for the group's cameras.
    void ClearMasks();

    // ---- reconstruction ----
    void AddFrameRays(CameraLibrary::Frame* frame, bool replaying);
    // The same with the group's settings as the caller read them (once for a
    // whole frame group).
    void AddFrameRays(CameraLibrary::Frame* frame, bool replaying, const SyncGroupSettings& settings);
    // Engine 2 only: its settings and every camera's pose and lens, then an
    // empty frame.
    void PrepareEngine2();
    void Reconstruct();
    // Once the last reconstruction's frame is out (delivered to the core):
    // engine 1 builds the next frame's 2D trees on its camera workers
    // meanwhile (CPointCloudManager::BuildTreesAhead).
    void PrepareNextReconstruction();
    void EnsureReconstruction();
    void RebuildReconstruction(double residualMetres);
    void AddCameraToReconstruction(TrackerCamera* camera, double residualMetres);
    void UpdateReconstruction();
    bool HasReconstruction() const { return mEngine1 != nullptr; }
    // The first engine with several point clouds: rebuilt with one cloud and
    // no combined cloud, its cameras distributed again; true when it was
    // rebuilt. Frames are then reconstructed one after another on the calling
    // thread.
    bool ReducePointClouds();
    // The first engine: the clouds the group's "Realtime Speed Boost" setting
    // asks for again (two and a combined cloud when it is on).
    void RestorePointClouds();
    // The first engine's cloud count, the combined cloud included; 0 without
    // a reconstruction or with the second engine.
    int PointCloudCount() const;

    // ---- ground plane and re-posing ----
    // Re-poses camera `index`: pose x (translation x rotation), then the
    // position scaled and lifted by offset (metres).
    void TransformCamera(int index, const float translation[16], const float rotation[16],
                         float scale, float offset);
    // Re-poses every camera from three ordered points (P1 the corner, P2 ends
    // the long leg). Always true.
    bool SetGroundPlane(float perimeter, float offset, const float P0[3], const float P1[3],
                        const float P2[3]);
    // size and offset in millimetres, under the core's frame-processing lock.
    // Throws "Need exactly 3 markers.  Select the ground plane markers manually
    // to avoid issues with spurious markers" or "unable to sort markers for
    // ground plane calculation"; the cameras are then unchanged.
    void SetGroundPlaneFromMarkers(float size, float offset);
    // Moves every camera and the bounds (metres).
    void Translate(double x, double y, double z);
    // Widens the bounds (whole metres, outwards) to hold every camera.
    void FitVolumeToCameras();
    // Publishes a marker list as the group's last frame (ground-plane helpers, tests).
    void SetMarkers(const std::vector<TrackableFrameMarker>& markers);
    // Publishes a ray list as the group's last frame's (tests).
    void SetRays(const std::vector<SyncGroupRay>& rays);

    // ---- coverage grid (SyncGroupCoverage.cpp) ----
    // Makes the grid over the reconstruction bounds (view frame, z mirrored)
    // at "Volume Resolution" and counts, for every camera, the voxel centres
    // it sees between its ray lengths; lists the surface at "Camera Overlap".
    // A resolution below 1 builds no grid.
    void BuildCoverageGrid();
    // Deleted whenever the cameras, their poses or the settings change.
    void FreeCoverageGrid();
    // Runs fn(grid) under the grid's lock; null when there is none.
    template <typename Fn>
    void WithCoverageGrid(Fn&& fn) {
        std::lock_guard<std::mutex> guard(mCoverageMutex);
        fn(mCoverageGrid.get());
    }

    // ---- drawing in the core's 3-D view (app/gl/SyncGroupDraw.cpp) ----
    // GUI thread, compatibility context current, inside the scene's scale.
    // "Visible Bounds": the reconstruction bounds as a translucent box.
    void DrawCaptureVolume();
    // The group's pass: markers, display rays, missing rays, cameras and
    // their labels, the coverage grid ("Show Volume").
    void DrawCameras();

private:
    void StartThread();
    void StopThread();
    void ThreadLoop();
    void ReleasePending();
    // The refresh request's work on the group's worker: the last frame's
    // cameras' latest frames reconstructed again, then the core's live frame.
    void RefreshLastFrame();
    void DrainDevice(CameraLibrary::Camera* device);
    void AttachDevice(CameraLibrary::Camera* device, int orderIndex);
    CameraLibrary::cModuleSync* ActiveSync() const;
    void StoreTelemetry(CameraLibrary::Frame* frame, double timeStamp);
    TrackerCamera* CameraOfDevice(CameraLibrary::Camera* device) const;
    void CollectEngine1Markers(std::vector<TrackableFrameMarker>& out);
    void CollectEngine2Markers(std::vector<TrackableFrameMarker>& out);
    void CollectEngine1Rays(std::vector<SyncGroupRay>& out);
    void CollectEngine2Rays(std::vector<SyncGroupRay>& out);
    void PublishMarkers(const std::vector<TrackableFrameMarker>& markers, int frameID = 0);
    void DispatchFramesToModules(CameraLibrary::FrameGroup* group);
    void ApplyEngineSettings(const SyncGroupSettings& settings);

    cAppCore& mCore;

    double mLatency = 0.0;
    Core::cTimer mLatencyTimer;
    double mProcessingTime = 0.0;
    Core::cTimer mProcessingTimer;
    int mModePendingFrameID = 0;
    double mModePendingTimeStamp = 0.0;
    float mModeFrameRate = 1.0f;

    int mInterfaceKind = 0;
    TrackerCamera* mCameras[kMaxCameras] = {};
    int mCameraCount = 0;
    std::vector<CameraLibrary::Camera*> mDevices;
    bool mHasRevision21 = false;
    // Guards the object filter's limits, which the settings change while the
    // processing thread filters objects.
    mutable std::mutex mFilterMutex;
    std::unique_ptr<CameraLibrary::cModuleObjectFilter> mObjectFilter;

    std::unique_ptr<CameraLibrary::cModuleSync> mSync1;
    std::unique_ptr<CameraLibrary::cModuleSync2> mSync2;
    std::atomic<CameraLibrary::cModuleSync*> mActiveSync{nullptr};

    // The newest frame group waiting for the processing thread.
    std::mutex mPendingMutex;
    CameraLibrary::FrameGroup* mPendingGroup = nullptr;  // guarded by mPendingMutex
    int mPendingFrameNumber = 0;                         // guarded by mPendingMutex
    int mPendingRecordedFrame = -1;                      // guarded by mPendingMutex
    // The take frame the last processed group was recorded as (-1: none);
    // the frame worker's inline path reads it on its own thread.
    int mLastRecordedFrame = -1;
    bool mWake = false;                                  // guarded by mPendingMutex
    std::condition_variable mWakeEvent;
    std::thread mThread;
    std::atomic<bool> mStopRequest{false};
    std::atomic<bool> mRefreshRequested{false};
    std::atomic<int> mRefreshRequests{0};
    // Whether the last frame group was handed to the reconstruction (not so
    // while a take's own markers are shown): only then is a refresh done.
    std::atomic<bool> mLastFrameReconstructed{false};

    // Engine 1 has its own lock for its 2D input; the engine's use as a whole
    // (set-up, input, reconstruction) is serialised here, because set-up runs on
    // the thread that changes cameras or settings.
    mutable std::recursive_mutex mEngineMutex;
    std::unique_ptr<CPointCloudManager> mEngine1;
    std::unique_ptr<CPointCloudEngine2> mEngine2;
    std::vector<TrackableFrameMarker> mWorkingMarkers;
    std::vector<SyncGroupRay> mWorkingRays;
    // The frame id of the group being reconstructed: set by the thread that
    // reconstructs (the processing thread, or the frame worker without it).
    int mReconstructFrameID = 0;

    // Results of the last complete frame.
    mutable std::mutex mResultsMutex;
    std::vector<TrackableFrameMarker> mMarkers;  // guarded by mResultsMutex
    std::vector<SyncGroupRay> mRays;             // guarded by mResultsMutex
    int mMarkersFrameID = 0;                     // guarded by mResultsMutex
    SyncGroupTelemetry mTelemetry;               // guarded by mResultsMutex
    double mLastGroupTimeStamp = 0.0;            // guarded by mResultsMutex
    double mLastProcessTime = 0.0;               // guarded by mResultsMutex
    int mLastFrameID = 0;

    int mLastReplayedIndex;
    cTimelineFrame* mLastReplayedFrame = nullptr;
    int mReplayedFrameID = -1;  // frame id of the last replayed group, -1 for none

    // The coverage grid, made on the GUI thread and freed by any thread that
    // changes its inputs.
    std::mutex mCoverageMutex;
    std::unique_ptr<CoverageGrid> mCoverageGrid;  // guarded by mCoverageMutex

    mutable std::mutex mSettingsMutex;
    SyncGroupSettings mSettings;  // guarded by mSettingsMutex
    cTimelineTrack* mTrack = nullptr;
};
