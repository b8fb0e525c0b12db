#pragma once

// The one object at the centre of the application: a process-wide singleton
// that creates and owns the data-model managers, the skeleton solver, the
// rigid-body engine, the status event manager and the application modules, and
// holds the state they share (settings, statistics, the calibration snapshot,
// the streaming settings). Every window reaches the system through Instance();
// the core reports back through one cAppCoreListener.
//
// Locks: the frame-processing lock and the device-list lock, both re-entrant,
// taken in that order when both are needed. The frame-processing lock is held
// by the frame worker's step and by everything that changes what frame
// processing reads; the device-list lock while the camera or device arrays
// change and while the user interface renders views. Listener notifications
// are raised from many threads, often while the frame-processing lock is held.
// The time manager calls its observers (the core among them) under its own
// lock, which therefore comes before both: nothing calls into the time manager,
// or sends a take's or scene's held notifications, with a core lock held.

#include "app/cameras/CameraViewPointer.h"
#include "app/core/FrameMarker.h"
#include "app/core/cAppCoreListener.h"
#include "app/gl/GLPicking.h"
#include "camera/CameraManager.h"
#include "core/DisplaySettings.h"
#include "core/RateMeters.h"
#include "core/Singleton.h"
#include "core/cLock.h"
#include "core/cTimer.h"
#include "mocapcore/ActiveMarkerList.h"
#include "mocapcore/Observer.h"
#include "mocapcore/ObserverInterfaces.h"
#include "reconstruction/TrackableFrameMarker.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class cApplicationModule;
class Surface;
class cCameraViewGrid;
class cCalibrationData;
class cCameraRecord;
class cCameraGroupRecord;
class cTimeline;
class cTimelineTrack;
class SyncGroup;
class TrackerCamera;
struct SyncGroupTelemetry;
class cSkeletonResidualMarkerListener;
class cProgressSink;
class cTakeSolver;
class cTrackable;
class cStreamingService;
class cVrpnOutputs;
class cTrackableEngine;
namespace Fennick {
class LabelWarehouse;
class cLiveTakeRecorder;
class StatusEventManager;
}  // namespace Fennick
namespace SkeletonSolver {
class CSkeleton;
}
namespace CameraLibrary {
class Frame;
class cModuleConsole;
struct Timecode;
}
namespace SkeletonSolver {
class CSkeletonSolver;
}
namespace MoCapCore {
class INode;
class Label;
class LabelGroup;
class OperationManager;
class Take;
class TakeManager;
class TimeManager;
}  // namespace MoCapCore

// Statistics of the live pipeline, read by the user interface and the outputs.
struct cAppCoreStatistics {
    double groupFrameRate = 0.0;
    std::uint8_t telemetryRateValid = 0;
    double processedFrameRate = 0.0;
    std::int32_t objectTotal = 0;
    std::int32_t segmentTotal = 0;
    std::int32_t trackedRigidBodies = 0;
    double pointCloudTime = 0.0;  // seconds
    // The mean residual per ray of the last frame's reconstructed markers
    // (the mean distance of a marker's rays from it), metres; 0 without markers.
    double pointCloudResidual = 0.0;
    double systemLatency = 0.0;   // milliseconds
};

// The core's record of a device that is not a tracking camera (a hub, a
// synchronisation unit): owns one reference to the device, and the device's
// debug console while one is open.
class CameraConsoleHandle {
public:
    explicit CameraConsoleHandle(CameraLibrary::Camera* device);
    // Closes the console and releases the device unless it was detached.
    ~CameraConsoleHandle();
    CameraConsoleHandle(const CameraConsoleHandle&) = delete;
    CameraConsoleHandle& operator=(const CameraConsoleHandle&) = delete;

    CameraLibrary::Camera* Device() const { return mDevice; }
    // Closes the console and gives the device back without releasing it.
    CameraLibrary::Camera* Detach();

    // The debug console (GUI thread): Open attaches one to the device when
    // there is none (it listens on 127.0.0.1); Close detaches and deletes it;
    // CloseIfIdle closes a console whose thread has ended and returns the
    // console still in use, or null.
    void Open();
    void Close();
    CameraLibrary::cModuleConsole* CloseIfIdle();

private:
    CameraLibrary::Camera* mDevice;
    std::unique_ptr<CameraLibrary::cModuleConsole> mConsole;
};

class cAppCore : public CameraLibrary::Singleton<cAppCore>,
                 public CameraLibrary::CameraManagerListener,
                 public MoCapCore::ITimeManagerObserver,
                 public MoCapCore::Observer<MoCapCore::TimeManager, MoCapCore::ITimeManagerObserver>,
                 public MoCapCore::ITakeManagerObserver,
                 public MoCapCore::Observer<MoCapCore::TakeManager, MoCapCore::ITakeManagerObserver>,
                 public MoCapCore::ITakeObserver,
                 public MoCapCore::Observer<MoCapCore::Take, MoCapCore::ITakeObserver> {
public:
    static constexpr int kMaxCameras = 256;
    static constexpr int kMaxDevices = 256;
    static constexpr int kMaxGroups = 16;
    static constexpr int kBuildNumber = 15779;
    static constexpr const char* kBuildDate = "June 26, 2013 1:50pm";

    // Builds the owned objects in order (see cAppCore.cpp) and starts the time
    // manager. Uses the camera manager in use (a test's, or the process-wide
    // one, created here when none exists).
    cAppCore();
    // Tears down in order without telling the listener.
    ~cAppCore() override;

    // ---- listeners ----
    // Stores the pointer without a check; null silences the core.
    void SetListener(cAppCoreListener* listener) { mListener.store(listener); }
    cAppCoreListener* Listener() const { return mListener.load(); }

    // ---- locks ----
    // The frame-processing lock (recursive): held by the frame worker for
    // each step and by whatever changes the group table or the current take.
    // A time manager setting that the core makes while the calling thread
    // holds the lock this way (a project being cleared and read) is applied
    // when it leaves the lock: the time manager's lock comes first.
    void LockFrameProcessing() TARVEX_ACQUIRE(mFrameProcessingLock) {
        mFrameProcessingLock.Lock();
        EnteredFrameProcessing();
    }
    void UnlockFrameProcessing() TARVEX_RELEASE(mFrameProcessingLock);
    // Without blocking; true when entered (always for the thread holding it).
    bool TryLockFrameProcessing() TARVEX_TRY_ACQUIRE(true, mFrameProcessingLock) {
        if (!mFrameProcessingLock.TryLock()) return false;
        EnteredFrameProcessing();
        return true;
    }
    void LockDeviceList() TARVEX_ACQUIRE(mDeviceListLock) { mDeviceListLock.Lock(); }
    void UnlockDeviceList() TARVEX_RELEASE(mDeviceListLock) { mDeviceListLock.Unlock(); }
    // The locks themselves, for a Core::cLockScope.
    Core::cLock& FrameProcessingLock() TARVEX_RETURN_CAPABILITY(mFrameProcessingLock) {
        return mFrameProcessingLock;
    }
    Core::cLock& DeviceListLock() TARVEX_RETURN_CAPABILITY(mDeviceListLock) { return mDeviceListLock; }
    // The live-frame lock (not recursive): held by ProcessFrameGroup, which
    // stores a recording's markers into its take; after the frame-processing
    // lock when both are taken.
    std::mutex& LiveFrameMutex() { return mLiveFrameMutex; }

    // ---- life ----
    // Settings, solver skeletons, streaming state, devices, groups and counters
    // back to their defaults (owned objects survive).
    void ResetToDefaults();
    // Ends recording, saves modified takes, resets synchronisation, shuts the
    // cameras down (unless shutting down), deletes rigid bodies, stops outputs
    // and resets the take manager.
    void StopAllProcessing();
    void Shutdown();
    // Devices settled, the camera manager reports them settled, and the settle
    // stopwatch shows more than 5 s.
    bool IsStartupComplete();
    bool IsGroupThreadingEnabled() const { return mGroupThreadingEnabled.load(); }
    void SetGroupThreadingEnabled(bool enabled) { mGroupThreadingEnabled.store(enabled); }

    static const char* BuildDateText() { return kBuildDate; }
    static int BuildNumber() { return kBuildNumber; }
    // True when another copy of the program holds the single-instance lock.
    static bool IsAnotherInstanceRunning();

    // ---- notifications (each raises the listener operation of that name) ----
    void NotifyFrameGroupReady();
    void NotifyDevicesChanged();
    void NotifyCameraSettingsChanged();
    void NotifyCameraSettingsChangedOnly();
    void NotifyCameraGroupsChanged();
    void NotifySelectedTrackableChanged();
    void NotifyStatusEvent();
    void NotifyCalibrationTimelineReady();
    void NotifyCalibrationResult(void* result);

    // ---- cameras and devices ----
    int CameraCount() const { return mCameraCount; }
    // Null outside 0..count-1.
    TrackerCamera* CameraAt(int index) const;
    TrackerCamera* CameraByID(int uniqueID) const;
    TrackerCamera* CameraBySerial(int serial) const;
    int DeviceCount() const { return mDeviceCount; }
    CameraConsoleHandle* DeviceAt(int index) const;
    CameraConsoleHandle* DeviceByID(int uniqueID) const;
    CameraConsoleHandle* DeviceBySerial(int serial) const;
    // The device rescan; true when cameras or devices changed.
    bool UpdateConnectedDevices();
    // The caller guarantees fewer than 256 cameras. Places the camera, picks its
    // group and takes both locks when asked.
    void AddCamera(TrackerCamera* camera, bool lock);
    // Wraps a device; null when 256 cameras exist.
    TrackerCamera* AddCameraDevice(CameraLibrary::Camera* device, bool lock);
    void AddDevice(CameraConsoleHandle* record, bool lock);
    TrackerCamera* CreateVirtualCamera(int revision, int serial);
    CameraConsoleHandle* CreateVirtualSyncDevice(int revision, int serial);
    void RemoveCamera(int index, bool lock);
    void RemoveCameraByID(int uniqueID);
    void RemoveAllCameras();
    void RemoveDevice(int index, bool lock);
    void ShutdownAllCameras();
    void StartAllDevices();
    void StopAllDevices(bool videoOff);
    // Restarts the cameras' frame queues: stops every camera (video stays
    // on), drains what arrived through one pass of ProcessPendingFrames
    // (taking the locks), waits 100 ms, empties every camera's frame pool and
    // starts every camera again. GUI thread.
    void ResetCameraFrameQueues();
    // Camera recordings cannot be added as cameras in this system: does
    // nothing.
    void AddCameraFromFile(const char* path) {}
    void ReattachCamerasAfterResume();
    // Throws the text "Camera must all be set to the same frame rate".
    int CommonFrameRate() const;
    void UpdateMaxCameraResolution();
    int MaxCameraWidth() const { return mMaxCameraWidth; }
    int MaxCameraHeight() const { return mMaxCameraHeight; }
    void FindFreeCameraPlacement(float* x, float* y, float* z) const;
    // Applies a stored camera record to a camera (settings unless
    // calibrationOnly, usage mode, mask, calibration).
    static void ApplyStoredCameraSettings(const cCameraRecord& record, TrackerCamera& camera,
                                          bool calibrationOnly);

    // ---- camera settings and selection ----
    void SetExposure(int index, int value);
    void SetThreshold(int index, int value);
    void SetIntensity(int index, int value);
    bool IsCameraSelected(int index) const;
    int SelectedCameraCount() const;
    TrackerCamera* SelectedCamera(int n) const;
    void SelectCamera(int index, bool exclusive);
    void DeselectCamera(int index);
    void DeselectAllCameras();
    void RenumberCamerasByAngle();
    void ToggleButtonImageMode(TrackerCamera* camera);
    bool ButtonImageModeActive() const { return mAimingActive; }
    bool CamerasShareGroupAndModel() const;
    int CheckShutterGogglesRequirements() const;
    static void UnpackColor(std::uint32_t color, int& r, int& g, int& b);

    // ---- camera view images and blocking masks (cAppCoreCameraImages.cpp; GUI thread) ----
    // The GUI tick: reloads masks and labels the frame threads changed, and
    // refreshes the view image of every camera whose texture a view used.
    void RefreshCameraViewBitmaps();
    // Sends every camera's painted mask (when painting ends).
    void CommitBlockingMasks();
    // "Clear Blocking" for every camera.
    void ClearAllBlockingMasks();
    // "Block Visible Markers" for every camera, with its group's margins.
    void BlockVisibleMarkers();

    // ---- camera view grid (cAppCoreCameraGrid.cpp; GUI thread) ----
    // Each loads the grid from the core first: spacing "Pane Gap", one view
    // per camera, the largest camera image (at least 355 x 288), pan, window
    // size and zoom (kept within cCameraViewGrid's zoom range), then lays out.
    void LoadCameraGrid(cCameraViewGrid& grid, int width, int height, double panX, double panY, double zoom);
    bool CameraGridHitTest(cCameraViewGrid& grid, int width, int height, double panX, double panY, float zoom,
                           int x, int y, int& cell, float& u, float& v);
    // caption may be null.
    void CameraGridCellPosition(cCameraViewGrid& grid, int width, int height, double panX, double panY,
                                float zoom, int x, int y, int n, float& u, float& v, float* caption);
    // 1 without cameras or for a window under 10 pixels.
    float CameraGridFitScale(cCameraViewGrid& grid, int width, int height);
    // Cell n's image in grid units from the grid's centre; all 0 without
    // cameras or for a window under 10 pixels.
    std::array<float, 4> CameraGridCellRect(cCameraViewGrid& grid, int width, int height, int n, float zoom);

    // ---- 2-D camera views (app/gl/cAppCoreCameraViews.cpp) ----
    // The whole camera view in one pass: a cell per camera (cell n shows
    // camera displayOrder[n]) with its image or marker centres, overlays,
    // caption band, badge, mode label and outlines. GUI thread, a
    // compatibility context of the views' group current; the caller holds
    // the device list lock.
    void DrawCameraViews(cCameraViewGrid& grid, int width, int height, int panX, int panY, float zoom, int mouseX,
                         int mouseY, bool buttonHeld, const std::int16_t* displayOrder,
                         const cCameraDragShape& drag);
    // "Lens Visual": the image's corners and centre magnified in its quadrants.
    void SetLensVisualEnabled(bool on) { mLensVisualEnabled = on; }
    bool LensVisualEnabled() const { return mLensVisualEnabled; }
    // 10..190: the magnified regions are 200 - level pixels wide.
    void SetLensVisualLevel(int level) { mLensVisualLevel = level; }
    int LensVisualLevel() const { return mLensVisualLevel; }
    const cCameraPointerRegion& CameraPointerRegion() const { return mPointerRegion; }
    // Seconds read by the camera views' identify blink: the camera manager's
    // clock unless a test puts its own in.
    void SetCameraViewClock(std::function<double()> clock) { mCameraViewClock = std::move(clock); }
    double CameraViewTime() const { return mCameraViewClock ? mCameraViewClock() : TimeStamp(); }

    // ---- camera groups ----
    int CameraGroupCount() const { return mGroupCount; }
    SyncGroup* CameraGroupAt(int index) const;
    SyncGroup* CurrentCameraGroup() const { return CameraGroupAt(mCurrentGroupIndex); }
    int CurrentCameraGroupIndex() const { return mCurrentGroupIndex; }
    void SetCurrentCameraGroup(int index);
    // Null with 16 groups. A null track is replaced by a new track of the
    // current take's timeline.
    SyncGroup* AddCameraGroup(cTimelineTrack* track);
    void RemoveCameraGroup(SyncGroup* group, bool force);
    SyncGroup* ResetCameraGroups();
    void DeleteCameraGroups();
    // Throws the failure texts.
    void MoveCameraToGroup(TrackerCamera* camera, int index);
    SyncGroupTelemetry PrimaryGroupSyncStatus() const;
    bool SyncInputRates(float rates[6], bool flagsA[6], bool flagsB[6]) const;
    void ToggleCaptureVolumeDisplay();
    bool IsCaptureVolumeShown(int index) const;
    bool ExternalSyncMessage(char* buffer, int size);
    void ApplyCameraGroupRecord(SyncGroup& group, const cCameraGroupRecord& record);
    // Moves every camera into the camera bar's frame (the bar's own pose, or
    // the mean of the first two cameras); under the frame-processing lock.
    // Returns the camera count.
    int ReorientCameraBar(TrackerCamera* camera);
    void WriteCameraGroupRecords(cCalibrationData& data);

    // ---- calibration ----
    // Applies calibration data to the connected cameras and the groups, under
    // the frame-processing lock, one worker per camera. Counts out of range
    // change nothing. Throws "Camera device physical resolution mismatch", the
    // move failures and the property error; the snapshot then stays as it was.
    void ApplyCalibrationData(cCalibrationData& data, bool calibrationOnly);
    // Throws what applying data would throw for the connected cameras (a
    // resolution mismatch, a group move that fails) before anything changes;
    // counts out of range pass (the apply then changes nothing).
    void CheckCalibrationData(const cCalibrationData& data) const;
    // The same for a take's data: virtual cameras stand in for cameras that are
    // not connected; the snapshot is not touched.
    void ApplyTakeCalibrationData(cCalibrationData& data);
    void WriteCalibrationData(cCalibrationData& data);
    void SaveCalibrationSnapshot();
    void NotifyCalibrationApplied();
    void NotifyGroundPlaneApplied();
    void ClearCalibrationTimeline();
    void AddCalibrationTimelineFrame(double time, int count, CameraLibrary::Frame** frames);
    int CalibrationTimelineFrameCount();
    // The first module of type 7 (the wand calibration) forgets its pending
    // result; nothing when there is none.
    void ResetCalibrationModuleState();
    // Appends the calibration timeline's file form; false, nothing written,
    // when no wanding run was recorded.
    bool WriteCalibrationTimeline(Core::cSerializer& serializer);
    // Replays a saved wanding timeline into the first module of the type,
    // when it is the second wand calibration (type 16): every recorded frame
    // group decoded by the camera of its serial (a virtual camera for one not
    // connected) and handed over as one frame group. A missing, empty or
    // unreadable file replays nothing.
    void ReplayCalibrationTimeline(int moduleType, const char* path);
    // The calibration kept in a camera bar's storage (camera: any imager of
    // the bar): "calibration.cal" (the calibration record of every camera,
    // without masks) and "calibration.txt" (one block per imager). The
    // cameras' masks are left as they are. False when the record cannot be
    // made (nothing is written) or a file was not stored. Takes no lock; reads
    // the storage through the bar's command thread, so never call it there.
    bool SaveCalibrationToCameraBar(TrackerCamera* camera);
    // Under the frame-processing lock: up to 8 attempts to read and import
    // "calibration.cal"; after a success a bar without "calibration.txt" gets
    // both files written again. The group's reconstruction is rebuilt either
    // way. True when the calibration was applied.
    bool LoadCalibrationFromCameraBar(TrackerCamera* camera);
    // The name the firmware image of the Ethernet cameras is shipped under.
    static constexpr const char* kFirmwareFileName = "Vireo-Firmware-sram.bin";
    // Uploads the firmware image at path (the caller's; it is never looked up
    // in a working folder) to the one connected camera, on the calling thread,
    // holding the device-list lock. Throws std::runtime_error "No camera
    // detected for flashing.", "Multiple cameras detected for flashing." or
    // "Non-ethernet camera detected" before anything is sent, and the device's
    // own texts ("Unable to locate firmware file: %s", "Invalid firmware
    // file: %s") when the image cannot be opened or its size is no image's;
    // nothing is sent then either.
    void FlashEthernetCameraFirmware(const char* path);

    // ---- frames ----
    // The frame worker's step: settles devices, polls the groups and, with
    // group threading off, processes their frames. True when a group delivered.
    bool ProcessPendingFrames(bool singlePass, bool lock);
    void DispatchGroupFrameToModules(int frameID, SyncGroup* group, int frameCount,
                                     CameraLibrary::Frame** frames);
    void UpdateStatistics();
    void UpdateStatusRings();
    void UpdateHealthMonitors();
    double LastFrameTime() const { return mLastFrameTime.load(); }
    // Turns the frame's markers into the live markers, lets the hook and the
    // modules see them, commits the live frame and delivers it. Serialised:
    // two camera-group threads never fill the live markers at once. While
    // recording, recordedFrame is the take frame whose camera frames the
    // markers came from (-1 for none): the markers are stored there.
    void ProcessFrameGroup(int frameNumber, int recordedFrame = -1);
    // Ends the storing of live markers into the recording take, if one runs.
    void EndLiveRecording();
    // True while a recording stores its frames into take (any thread).
    bool IsRecordingInto(const MoCapCore::Take* take) const;
    // Returns read(), with the take's data held still while it runs: a take
    // being recorded into grows on the camera groups' threads (its timeline
    // under the frame-processing lock, its markers under the live-frame lock),
    // so it is read under both, in that order; any other take is read as it
    // is. Recordings begin and end on the thread that changes the mode.
    template <class Read>
    decltype(auto) ReadTakeSteady(const MoCapCore::Take* take, Read&& read) TARVEX_NO_THREAD_SAFETY_ANALYSIS;
    // Hands the markers to the skeleton solver, which passes what no skeleton
    // takes to the rigid-body engine. The solver works on its own threads: the
    // frame is solved after this returns.
    void DeliverFrame(int frameNumber, MoCapCore::MarkerList* markers, bool live);
    void ResetProcessingTimers();
    // A copy of the statistics.
    cAppCoreStatistics Statistics();
    // A copy of the last processed frame's marker records.
    cFrameMarkerList FrameMarkers();

    // ---- modules ----
    void CreateModules();
    void DeleteModules();
    int ModuleCount() const { return static_cast<int>(mModules.size()); }
    cApplicationModule* ModuleAt(int index) const;
    cApplicationModule* ModuleByID(int id) const;
    cApplicationModule* FindModule(int id) const { return ModuleByID(id); }
    void NotifyModulesRefreshAll();
    void UpdateModules();
    void NotifyModulesSettingsChanged();
    void NotifyModulesCamerasChanged();
    void NotifyModulesCameraGroupsChanged();

    // ---- owned objects ----
    MoCapCore::TimeManager* TimeManager() const { return mTimeManager.get(); }
    // The take solver (made on first use; app/takes/cTakeSolver.cpp) and a run of it
    // over a take with the window's progress sink.
    cTakeSolver& TakeSolver();
    bool SolveSkeletonsInTake(const MoCapCore::UID& takeID, cProgressSink* progress);
    MoCapCore::TakeManager* TakeManager() const { return mTakeManager.get(); }
    MoCapCore::ActiveMarkerList* ActiveMarkerList() const { return mActiveMarkerList.get(); }
    MoCapCore::OperationManager* OperationManager() const { return mOperationManager.get(); }
    Fennick::StatusEventManager* StatusEventManager() const { return mStatusEventManager.get(); }
    ::SkeletonSolver::CSkeletonSolver* SkeletonSolver() const { return mSkeletonSolver.get(); }
    cSkeletonResidualMarkerListener* ResidualMarkerListener() const { return mResidualListener.get(); }
    cTrackableEngine* TrackableEngine() const { return mTrackableEngine.get(); }
    cCalibrationData& CalibrationSnapshot() { return *mCalibration; }
    cDisplaySettings& DisplaySettings() { return mDisplaySettings; }
    cApplicationSettings& ApplicationSettings() { return mApplicationSettings; }
    // The streaming server's use: settings, server, requests, frames.
    cStreamingService& Streaming() const { return *mStreamingService; }
    // The VRPN and trackd outputs of the rigid bodies.
    cVrpnOutputs& VrpnOutputs() const { return *mVrpnOutputs; }
    CameraLibrary::CameraManager* CameraManager() const { return mCameraManager; }
    // Seconds on the camera manager's clock.
    double TimeStamp() const;

    float CircleCos(int i) const { return mCircleCos[i]; }
    float CircleSin(int i) const { return mCircleSin[i]; }

    // ---- OpenGL 2-D shapes (app/gl; a compatibility context current) ----
    // 18-point circles from the core's cos/sin table.
    void DrawCircleOutline(float cx, float cy, float r) const;
    void DrawFilledCircle(float cx, float cy, float r) const;
    void DrawRectOutline(float x0, float y0, float x1, float y1) const;
    void DrawFilledRect(float x0, float y0, float x1, float y1) const;
    // A rectangle with its corners cut by cut, as one triangle strip.
    void DrawChamferedRect(float right, float top, float left, float bottom, float cut) const;
    // The outline vertices of a rounded bar with a vertical colour gradient
    // (colours 0xBBGGRR), inside a fan or polygon the caller opens and closes.
    void DrawRoundedBar(float width, float height, float depth, float lowerRadius, float upperRadius, float grow,
                        std::uint32_t lowerColour, std::uint32_t upperColour) const;
    // Rectangles as (left, top, right, bottom).
    static void DrawTexturedQuad(const float texture[4], const float vertices[4]);
    // The camera views' button badge: a 192 x 32 surface with mipmaps holding
    // three 64 x 32 button faces side by side (normal, pressed, highlighted),
    // white texels whose alpha draws the faces, so that the colour the views
    // draw it in is the colour it shows. Marked dirty; needs no context.
    static std::unique_ptr<Surface> CreateCameraViewBadge();
    // The rubber band of the 3-D view in window pixels (rows from the top).
    static void DrawSelectionRectangle(int width, int height, int x0, int y0, int x1, int y1);
    // Corrects the normalised view point (u, v) for a sw x sh image shown in a
    // tw x th area (no GL).
    static void FitAspectScale(float sw, float sh, float tw, float th, float& u, float& v);
    // Stores the current modelview, projection, viewport and depth range.
    void CaptureGLMatrices();
    // Projects the homogeneous point p with the stored matrices: window x, y
    // (rows from the top), depth, and 1 / w' (above 0 in front of the eye;
    // all 0 when w' is 0). No GL.
    std::array<double, 4> ProjectToWindow(const double p[4]) const;

    // ---- the 3-D perspective view (app/gl/cAppCorePerspective.cpp) ----
    // Drawn by a view window on the GUI thread with its compatibility context
    // current, per repaint: BeginPerspectiveView, CaptureGLMatrices,
    // DrawScene3D (or DrawFirstCameraImage for kViewFirstCameraImage), an
    // optional DrawSelectionRectangle, an optional pick pass, DrawViewOverlay.
    // The scene draws world metres scaled by 5 with z mirrored: (x, y, z) at
    // (5x, 5y, -5z).
    enum ViewType3D : int {
        kViewOrbit = 0,             // perspective around a pan point
        kViewLowered = 1,           // perspective moved 10 units down
        kViewTop = 3,               // 3..8: orthographic views along an axis
        kViewFirstCameraImage = 10, // the first camera's image at 4:3
        kViewPixels = 11,           // window pixel coordinates
        kViewFromCamera = 12,
        kViewFromTrefoil = 13,
        kViewFromRigidBody = 14,
    };
    // Clears the view with "Background Color" and sets viewport, projection
    // and modelview for the view type (angles in degrees; camera for types 12
    // and 13, rigid body for type 14, either may be null).
    void BeginPerspectiveView(int viewType, int width, int height, float angleY, float angleX, float panX,
                              float panY, float panZ, float zoom, TrackerCamera* camera, cTrackable* rigidBody);
    int PerspectiveViewWidth() const { return mViewWidth; }
    int PerspectiveViewHeight() const { return mViewHeight; }
    // The view type of the last scene pass and the camera viewed from (type 12).
    int SceneViewType() const { return mSceneViewType; }
    TrackerCamera* ViewedCamera() const { return mViewedCamera; }
    // The first camera's view image filling the view at the image's aspect
    // (its part of the frame texture); nothing without a camera or image.
    void DrawFirstCameraImage(int width, int height);
    // The scene pass: floor grid, every camera group's cameras, markers and
    // rays, the modules' 3-D items (DrawModules3D), selected markers, rigid
    // bodies, capture volumes.
    void DrawScene3D(int viewType);
    // The modules' 3-D items, drawn in world metres (z as the world has it)
    // inside the scene's scale; the hook point of cApplicationModule::DrawGL3D.
    void DrawModules3D();
    // One rigid body in the scene's frame (inside its scale of 5).
    void DrawTrackable(cTrackable& body);
    // The 2-D overlay in window pixels: sync warning, recording banner,
    // selected-marker and rigid-body labels, distance of two selected markers,
    // the modules' overlays, timecode, recording frame.
    void DrawViewOverlay(int viewType, int width, int height);
    // Stores the overlay option byte and tells the listener.
    void SetOverlayOption(unsigned char option);
    unsigned char OverlayOption() const { return mOverlayOption; }
    // Picking: objects drawn again in selection mode under names. Cameras are
    // named 0..count-1, rigid bodies count + i (one pass), markers i (a pass
    // of their own). Names are kept whole and every name a pass draws fits.
    void BeginPick(int width, int height, int x0, int y0, int x1, int y1);
    void DrawCamerasForPick();
    void DrawTrackablesForPick();
    void DrawMarkersForPick();
    void EndPick();
    // -1 when the selection buffer overflowed.
    int PickHitCount() const { return mPick.HitCount(); }
    // The name of hit i, or -1 when i is out of range.
    long PickHit(int i) const { return mPick.Hit(i); }
    // Applies the last marker pick: without ctrl or shift the selection is
    // cleared first; each hit marker with an id number above 0 is selected
    // (toggled with ctrl).
    void SelectPickedMarkers(bool ctrl, bool shift);

    // ---- assets (cAppCoreAssets.cpp) ----
    Fennick::LabelWarehouse* LabelWarehouse() const { return mLabelWarehouse.get(); }
    // Null out of range or for an unknown asset ID.
    cTrackable* TrackableAt(int index) const;
    cTrackable* TrackableByID(int assetID) const;
    int SkeletonCount() const;
    SkeletonSolver::CSkeleton* SkeletonAt(int index) const;
    SkeletonSolver::CSkeleton* SkeletonByID(int assetID) const;
    // Under the frame-processing lock adds the skeleton to the solver (no
    // replacing; the solver owns it), then to the current take; OnAssetsChanged.
    bool AddSkeleton(SkeletonSolver::CSkeleton* skeleton);
    // Null does nothing. Out of the current take, then out of the solver,
    // which deletes it; OnAssetsChanged.
    void RemoveSkeleton(SkeletonSolver::CSkeleton* skeleton);
    void RemoveAllSkeletons();
    // The assets a file carried, merged under the frame-processing lock: rigid
    // bodies and skeletons replace those of equal ID, label groups join the
    // warehouse unless it has their group number (the copy read is then
    // dropped). Rigid bodies beyond the engine's 32 are refused with a status
    // event. Returns the number of rigid bodies refused.
    int MergeFileAssets(std::vector<std::unique_ptr<cTrackable>> rigidBodies,
                        std::vector<std::unique_ptr<SkeletonSolver::CSkeleton>> skeletons,
                        std::vector<std::unique_ptr<MoCapCore::LabelGroup>> groups);
    // Rigid-body selection (GUI thread, no lock). The selected rigid body is
    // the one the rigid-body panes edit; each body's own flag may mark several.
    // Invalid indices give null or false and change nothing unless said.
    // The selected rigid body; null when none, or when it left the engine.
    cTrackable* SelectedTrackable() const;
    // An invalid index clears it; OnSelectedTrackableChanged on a change.
    void SetSelectedTrackable(int index);
    // Keeps the selected body while its flag is set, else the first flagged
    // body, else none; no notification.
    void UpdateSelectedTrackable();
    bool IsTrackableSelected(int index) const;
    // Sets the flag; selects the body when none is; OnSelectedTrackableChanged.
    void AddTrackableToSelection(int index);
    // Clear the flag (every flag) and the selected body; OnSelectedTrackableChanged.
    void DeselectTrackable(int index);
    void DeselectAllTrackables();
    // Under the frame-processing lock: out of the current take, then out of
    // the engine, which deletes it; OnAssetsChanged.
    void RemoveTrackable(int index);
    // A rigid body of 3 to 7 markers: the selected markers of the active
    // marker list (fromSelection) or all it shows, at the current frame; named,
    // coloured and given a new asset ID, added to the engine and the current
    // take, made the selected body; the marker selection is cleared. Throws
    // std::runtime_error with "Please select at least 3 markers for rigid body
    // creation", "Too many markers selected for rigid body creation" or, when
    // the engine holds 32 bodies, kRigidBodyLimitText; nothing is changed then.
    void CreateRigidBodyFromSelection(bool fromSelection);
    static constexpr const char* kRigidBodyLimitText =
        "Unable to create rigid body: 32 rigid bodies are already defined";
    // "Rigid Body %d" with the smallest number 1..32 no body of the engine
    // carries (33 when all are), and a random colour of the heat ramp.
    void AssignNewTrackableName(cTrackable& body);
    // The first ID from the next asset ID on that no rigid body or skeleton
    // holds; the next asset ID becomes one above it.
    int AllocateAssetID();

    // Skeleton selection (GUI thread, no lock). Indices are positions in the
    // solver's list; invalid ones change nothing.
    int SelectedSkeletonCount() const;
    // The n-th selected skeleton in list order, or null.
    SkeletonSolver::CSkeleton* SelectedSkeleton(int n) const;
    // Every selected skeleton back to its rest pose.
    void ResetSkeletonTracking();
    void SelectSkeletonBone(int skeletonIndex, int boneIndex);
    bool IsSkeletonBoneSelected(int skeletonIndex, int boneIndex) const;
    void DeselectSkeletonBone(int skeletonIndex, int boneIndex);
    void ClearSkeletonBoneSelection();
    void SelectSkeletonMarker(int skeletonIndex, int markerIndex);
    bool IsSkeletonMarkerSelected(int skeletonIndex, int markerIndex) const;
    // A negative marker index clears every marker of the skeleton.
    void DeselectSkeletonMarkers(int skeletonIndex, int markerIndex);
    void ClearSkeletonMarkerSelection();
    // Skeleton-set files (".skl"). Load adds every skeleton of the file to the
    // solver and all the solver's skeletons to the current take; export writes
    // the first 10 selected skeletons. Both throw std::runtime_error("Unable
    // to open file") when the file cannot be opened; Load also when the file
    // is not a readable skeleton-set file (nothing is added then).
    void LoadSkeletonFile(const char* path);
    void ExportSkeletons(const char* path);
    // A new skeleton of the template and height made from the selected markers,
    // else the caller's markers, else all markers shown, at the current frame;
    // added to the solver and the current take. Throws the creator's int code.
    SkeletonSolver::CSkeleton* CreateSkeletonFromSelection(int templateCode, float height,
                                                           MoCapCore::MarkerList* markers);
    // Fits skeleton to the selected (else all shown) markers, copied into
    // markersUsed. False without running the creator for fewer markers than
    // |templateCode| or more than 100; a failed fit puts height and root bone
    // back.
    bool FitSkeletonToMarkers(SkeletonSolver::CSkeleton* skeleton, int templateCode,
                              MoCapCore::MarkerList& markersUsed);

    // Takes and labels.
    // The 3D marker (joint) keys of a take inside range deleted, under the
    // frame-processing lock; the current take stays current. Nothing for an
    // unknown take. The time manager is paused and the take manager's
    // notifications sent outside that lock: a caller must not hold it.
    void ClearTakeMarkerData(const MoCapCore::UID& takeID, const MoCapCore::FrameRange& range);
    void ClearTakeJointData(const MoCapCore::UID& takeID, const MoCapCore::FrameRange& range);
    MoCapCore::LabelGroup* LabelSetByID(int id) const;
    // Runs the "Label" operation on one marker of the current take: the label
    // node's label (merging with that node) when one is given, else label.
    // False when no such operation is registered.
    bool QueueLabelOperation(const MoCapCore::UID& markerID, const MoCapCore::Label* label,
                             MoCapCore::INode* labelNode);
    // Labels the selected markers of the current take with label index of the
    // label set or asset with ID setOrAssetID; the number labelled, -1 when
    // there is no such label.
    int LabelSelectedMarkers(int setOrAssetID, int labelIndex);
    // The asset of the current take that owns a marker ID: a rigid body's or
    // skeleton's asset ID, or a label set's legacy ID. False when none does.
    bool FindMarkerOwner(const MoCapCore::UID& markerID, MoCapCore::UID& owner) const;

    // Colour and angle utilities (app/core/cAppCoreColors.cpp). Colours are packed
    // 0x00BBGGRR.
    static void UnpackColorFloat(std::uint32_t packed, float& r, float& g, float& b);
    // Byte by byte from colourLow (value <= low) to colourHigh (value >= high).
    static std::uint32_t LerpColor(float value, float low, float high, std::uint32_t colourLow,
                                   std::uint32_t colourHigh);
    // The quaternion (x, y, z, w) of three angles in degrees.
    static void EulerDegreesToQuaternion(float a, float b, float c, float& x, float& y, float& z,
                                         float& w);

    // ---- capture broadcasts (app/outputs/CaptureBroadcast.cpp) ----
    // The remote-trigger socket: a broadcast socket bound to the streaming
    // interface (any address for 0) on the command port + 2, remade whenever
    // the streaming interface or command port is set. A failure posts the
    // status event "Broadcast Error" with "Socket error %d: %s" and leaves the
    // socket invalid; the next broadcast tries again. Thread-safe.
    void OpenRemoteTriggerSocket();
    void CloseRemoteTriggerSocket();
    // Where the texts go, on the command port; network order, 255.255.255.255
    // by default.
    void SetCaptureBroadcastAddress(std::uint32_t address);
    std::uint32_t CaptureBroadcastAddress() const;
    // "CaptureStart" with the current take's name, its session's folder and
    // the given timecode; "CaptureStop" with the name and, in live or record
    // mode, the first camera group's last valid telemetry timecode. Each opens
    // the socket when it has none. Return the bytes sent, 0 without a socket,
    // -1 when the send failed (traced).
    int BroadcastCaptureStart(const CameraLibrary::Timecode& timecode);
    int BroadcastCaptureStop();

    // ---- network outputs (app/outputs/cAppCoreOutputs.cpp) ----
    // Runs after every rigid-body solve, under the residual-marker listener's
    // lock: the VRPN, trackd and streaming outputs, unless suppressed. Never
    // throws.
    void SendLiveOutputs();
    // While set, solved frames reach no network output (offline solving).
    void SetLiveOutputsSuppressed(bool on) { mLiveOutputsSuppressed.store(on); }
    bool LiveOutputsSuppressed() const { return mLiveOutputsSuppressed.load(); }
    // True while any network output is on.
    bool AnyLiveOutputEnabled() const;

    // ---- camera manager listener ----
    void OnDevicesArrived() override;
    void OnDevicesRemoved() override;
    // Also called by a camera group whose settings changed.
    void OnSyncSettingsChanged() override;

    // ---- modes, takes and playback (cAppCoreModes.cpp) ----
    // Live: parked cameras back, remembered assets active. Record: a new or
    // the empty current take gets the calibration and the active assets, and
    // the devices keep packet data. Edit modes (from live): devices stopped,
    // cameras parked, the take's recorded cameras shown, its assets active.
    void OnModeChanged(MoCapCore::TimeManager* timeManager, int previousMode) override;
    void OnCurrentFrameChanged(MoCapCore::TimeManager* timeManager) override;
    void OnCurrentTakeChanging(MoCapCore::TakeManager* takeManager) override;
    void OnCurrentTakeChanged(MoCapCore::TakeManager* takeManager) override;
    void OnTakesChanged(MoCapCore::TakeManager* takeManager) override;
    void OnTakeContentChanged(MoCapCore::Take* take) override;
    void OnTakeTimelineChanged(MoCapCore::Take* take) override;
    // Under both locks.
    void ParkCamerasForEditMode();
    void RestoreParkedCameras();
    int ParkedCameraCount() const { return static_cast<int>(mParkedCameras.size()); }
    int ParkedDeviceCount() const { return static_cast<int>(mParkedDevices.size()); }
    // Lets go of the parked devices (the core's end).
    void ReleaseParkedDevices();
    // ApplyTakeCalibrationData; a refusal becomes a status event.
    void ApplyCalibrationReporting(cCalibrationData& data);
    void SwapActiveAssetsForMode(bool remember);
    void ResetAssetActiveFlags();
    void AddActiveAssetsToTake(MoCapCore::Take* take);
    // Binds the groups to the timeline's tracks (appending tracks) and sets the
    // time manager's rate (1/120 s without one) and bounds from it.
    void ApplyTimelineToCameraGroups(cTimeline* timeline);
    // The clock's settings that wait for the thread holding the frame-processing
    // lock through LockFrameProcessing to leave it.
    struct PendingClock {
        bool pause = false;
        bool rateAndBounds = false;
        double period = 0.0;
        MoCapCore::FrameRange range;
    };
    void EnteredFrameProcessing() TARVEX_REQUIRES(mFrameProcessingLock);
    bool HoldsFrameProcessing() const;
    void ApplyClock(const PendingClock& clock);
    // Called by a take that has just replaced its timeline, before it deletes
    // the old one: when a camera group is bound to a track of replaced, every
    // group is bound to the current take's timeline as
    // ApplyTimelineToCameraGroups binds them (none without a current take).
    // Under the frame-processing lock (a caller may hold it); calls nothing of
    // the time manager, whose lock comes first.
    void RebindCameraGroupsFrom(const cTimeline& replaced);
    bool RescansEnabled() const { return mRescansEnabled.load(); }
    // The active flags of the assets, by asset kind (1 marker set, 2 skeleton,
    // 3 rigid body) and id. An asset added through the core starts active.
    bool IsAssetActive(int kind, int id) const;
    void SetAssetActive(int kind, int id, bool active);

    // ---- time and take manager observers ----
    void OnFrameRateChanged(MoCapCore::TimeManager*) override { OnTimeRangeChanged(); }
    void OnFrameBoundsChanged(MoCapCore::TimeManager*) override { OnTimeRangeChanged(); }
    void OnCurrentSessionChanged(MoCapCore::TakeManager*) override;
    void OnSessionsChanged(MoCapCore::TakeManager*) override;

private:
    // Under mRemoteTriggerMutex.
    bool OpenRemoteTriggerSocketLocked();
    void CloseRemoteTriggerSocketLocked();
    int SendCaptureText(const std::string& text);
    void OnTimeRangeChanged();
    void AddCameraLocked(TrackerCamera* camera);
    void RemoveCameraLocked(int index);
    void RemoveDeviceLocked(int index);
    bool AnyDeviceProvidesSync() const;
    void ApplyCalibration(cCalibrationData& data, bool calibrationOnly, bool fromTake);
    // Restarts the settle stopwatch after a device arrival or removal.
    void RestartDeviceSettling();
    // Group i to track i of timeline (appended when missing); an empty track
    // gets the group's synchroniser rate, every track the timeline's rate. The
    // caller holds the frame-processing lock.
    void BindCameraGroupsToTimeline(cTimeline& timeline);
    template <typename Fn>
    void Raise(Fn&& fn) {
        if (cAppCoreListener* listener = mListener.load()) fn(*listener);
    }
    template <typename Fn>
    void ForEachModule(Fn&& fn) {
        for (cApplicationModule* module : mModules) fn(*module);
    }

    cFnkAPIListener mDefaultHook;
    cFnkAPIListener* mHook = &mDefaultHook;
    cAppCoreListener mDefaultListener;
    std::atomic<cAppCoreListener*> mListener{&mDefaultListener};

    cDisplaySettings mDisplaySettings{false};
    cApplicationSettings mApplicationSettings{false};
    Core::cFrameRateMeter mArrivalMeter;
    Core::cFrameRateMeter mProcessedMeter;

    std::vector<cApplicationModule*> mModules;  // owned; fixed while the core lives
    std::unique_ptr<cCalibrationData> mCalibration;

    Core::cLock mFrameProcessingLock;
    Core::cLock mDeviceListLock;
    // Who holds the frame-processing lock through LockFrameProcessing, how
    // often, and what it left for the clock.
    std::atomic<std::thread::id> mFrameProcessingOwner{};
    int mFrameProcessingDepth TARVEX_GUARDED_BY(mFrameProcessingLock) = 0;
    PendingClock mPendingClock TARVEX_GUARDED_BY(mFrameProcessingLock);

    CameraLibrary::CameraManager* mCameraManager = nullptr;
    bool mOwnsCameraManager = false;

    std::unique_ptr<MoCapCore::TimeManager> mTimeManager;
    std::unique_ptr<MoCapCore::TakeManager> mTakeManager;
    std::unique_ptr<MoCapCore::ActiveMarkerList> mActiveMarkerList;
    std::unique_ptr<MoCapCore::OperationManager> mOperationManager;
    std::unique_ptr<Fennick::StatusEventManager> mStatusEventManager;
    std::unique_ptr<::SkeletonSolver::CSkeletonSolver> mSkeletonSolver;
    std::unique_ptr<cTrackableEngine> mTrackableEngine;
    std::unique_ptr<cSkeletonResidualMarkerListener> mResidualListener;
    std::unique_ptr<cTakeSolver> mTakeSolver;
    std::unique_ptr<Fennick::LabelWarehouse> mLabelWarehouse;
    // Stores the live markers of a recording into its take; used under
    // mLiveFrameMutex.
    std::unique_ptr<Fennick::cLiveTakeRecorder> mLiveRecorder;
    // Parked while an edit mode shows a take's cameras; one reference each.
    std::vector<CameraLibrary::Camera*> mParkedCameras;
    std::vector<CameraLibrary::Camera*> mParkedDevices;
    std::vector<int> mRememberedAssets;
    // Active assets by kind (index 1..3) and id; GUI thread.
    std::vector<int> mActiveAssets[4];
    Core::cTimer mLiveModeTimer;

    float mCircleCos[18] = {};
    float mCircleSin[18] = {};
    // The 3-D view's matrices as last captured (column-major, as GL keeps them).
    double mGLModelview[16] = {};
    double mGLProjection[16] = {};
    double mGLViewport[4] = {};
    double mGLDepthRange[2] = {0.0, 1.0};
    // The perspective view (GUI thread).
    int mViewWidth = 0;
    int mViewHeight = 0;
    int mSceneViewType = 0;
    TrackerCamera* mViewedCamera = nullptr;
    unsigned char mOverlayOption = 0;
    cGLPickPass mPick;
    // The markers the last marker pick drew, by pick name.
    std::vector<MoCapCore::UID> mPickMarkerIDs;

    std::atomic<bool> mGroupThreadingEnabled{true};
    std::atomic<bool> mDevicesSettled{false};
    std::atomic<bool> mRescansEnabled{true};
    std::atomic<bool> mShuttingDown{false};
    bool mRecordingSignalled = false;
    std::mutex mSettleMutex;   // guards the settle stopwatch and settleStart
    Core::cTimer mSettleTimer;
    double mSettleStart = 0.0;
    std::atomic<double> mLastFrameTime{0.0};

    // The live frame: serialises ProcessFrameGroup between camera-group
    // threads; guards mFrameMarkers, mHookMarkers, mGroupMarkers and
    // mLiveMarkerList.
    std::mutex mLiveFrameMutex;
    cFrameMarkerList mFrameMarkers;
    std::vector<cFnkMarker> mHookMarkers;
    // A group's markers and the live markers filled from them, reused every
    // frame.
    std::vector<TrackableFrameMarker> mGroupMarkers;
    std::vector<MoCapCore::RealMarker*> mLiveMarkerList;
    // Guards mStatistics and the solve-time hold.
    std::mutex mStatisticsMutex;
    cAppCoreStatistics mStatistics;
    float mLastSolveTime = 0.0f;
    double mSolveTimeHold = 1.0;
    Core::cTimer mSolveTimer;

    std::unique_ptr<cStreamingService> mStreamingService;
    std::unique_ptr<cVrpnOutputs> mVrpnOutputs;
    std::atomic<bool> mLiveOutputsSuppressed{false};
    int mNextAssetID = 1;
    cTrackable* mSelectedTrackable = nullptr;  // GUI thread
    // The remote-trigger socket (0 none, kPelmarkInvalidSocket after a failed
    // open) and the capture broadcast address; guarded by mRemoteTriggerMutex.
    mutable std::mutex mRemoteTriggerMutex;
    unsigned long long mRemoteTriggerSocket = 0;
    std::uint32_t mCaptureBroadcastAddress = 0xFFFFFFFFu;

    // Guarded by the device-list lock while they change.
    TrackerCamera* mCameras[kMaxCameras] = {};
    int mCameraCount = 0;
    CameraConsoleHandle* mDevices[kMaxDevices] = {};
    int mDeviceCount = 0;
    int mMaxCameraWidth = 1;
    int mMaxCameraHeight = 1;
    // Guarded by the frame-processing lock while they change.
    SyncGroup* mGroups[kMaxGroups] = {};
    int mGroupCount = 0;
    int mCurrentGroupIndex = 0;
    Core::cTimer mLifeTimer;

    std::mutex mCalibrationTimelineMutex;
    std::unique_ptr<cTimeline> mCalibrationTimeline;  // guarded by the mutex above
    double mCalibrationTimelineStart = 0.0;

    // The camera-button aiming state.
    bool mAimingActive = false;
    bool mLensVisualEnabled = false;          // GUI thread
    int mLensVisualLevel = 100;               // GUI thread
    cCameraPointerRegion mPointerRegion;      // GUI thread: the camera view pass
    std::function<double()> mCameraViewClock;  // set by tests before drawing
    TrackerCamera* mAimingCamera = nullptr;
    int mAimingExposure = 0;
    int mAimingVideoType = 0;
};

template <class Read>
decltype(auto) cAppCore::ReadTakeSteady(const MoCapCore::Take* take, Read&& read) TARVEX_NO_THREAD_SAFETY_ANALYSIS {
    if (!IsRecordingInto(take)) return read();
    struct FrameProcessingHold {
        cAppCore& core;
        explicit FrameProcessingHold(cAppCore& c) TARVEX_NO_THREAD_SAFETY_ANALYSIS : core(c) { core.LockFrameProcessing(); }
        ~FrameProcessingHold() TARVEX_NO_THREAD_SAFETY_ANALYSIS { core.UnlockFrameProcessing(); }
    } frames(*this);
    std::lock_guard<std::mutex> liveFrame(mLiveFrameMutex);
    return read();
}
