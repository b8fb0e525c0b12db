#pragma once

// The one object through which the application modules (the tool modules and
// the wand-calibration modules) reach the rest of the application without
// depending on the core's own interface: cameras and camera groups, other
// modules, calibration results and the wanding timeline, the ground plane and
// the capture volume, and the persistent settings. Every operation forwards to
// the application core (cAppCore::Instance) or to the persistent settings
// store; the object holds no data of its own.
//
// Threads: any. SetCameraCalibration takes the core's frame-processing lock and
// then its device-list lock; TranslateCaptureVolume the frame-processing lock;
// the others take whatever locks the forwarded operation takes. Modules call it
// from their handlers on the user-interface thread and from their per-frame
// hooks on the frame-processing thread.

#include "core/Singleton.h"

namespace CameraLibrary {
class Camera;
class Frame;
}  // namespace CameraLibrary
namespace Core {
class cLensDistortion;
}
class cApplicationModule;

class cModuleInterface : public CameraLibrary::Singleton<cModuleInterface> {
public:
    cModuleInterface() = default;
    ~cModuleInterface() override = default;

    // ---- cameras, groups and modules (null when there is none) ----
    int CameraCount();
    CameraLibrary::Camera* Camera(int index);
    CameraLibrary::Camera* CameraBySerial(int serial);
    int CameraGroupCount();
    CameraLibrary::Camera* CameraInGroup(int group, int index);
    // The first module of that type, in the core's module order.
    cApplicationModule* ModuleByType(int moduleType);

    // ---- calibration ----
    // Stores the lens (all nine values), position (metres) and orientation (3 x 3,
    // row by row, camera to world) into the core's camera of that device, adds
    // the camera to its group's reconstruction with the residual limit (metres;
    // 0 keeps the group's limit) and switches the group's reconstruction on.
    // False, nothing changed, when the core holds no camera of that device.
    bool SetCameraCalibration(CameraLibrary::Camera* device, const Core::cLensDistortion& lens,
                              const float position[3], const float orientation[9], float residual);
    // The camera's current calibration: principal point, focal lengths and the
    // three radial terms of the lens (the tangential terms and the flag are left
    // as they are), position and orientation. False, outputs untouched, when the
    // core holds no camera of that device.
    bool GetCameraCalibration(CameraLibrary::Camera* device, Core::cLensDistortion& lens, float position[3],
                              float orientation[9]);

    // Sets the group's ground plane from exactly three selected markers (throws
    // the core's text otherwise), then clears the marker selection. Nothing for
    // an unknown group.
    void SetGroundPlane(int group);
    // Moves the group's cameras and capture volume by (x, y, z) metres under the
    // frame-processing lock; nothing for an unknown group.
    void TranslateCaptureVolume(double x, double y, double z, int group);

    // ---- the wanding timeline ----
    void ClearCalibrationTimeline();
    // Appends copies of the frames as one group at that time (seconds; the first
    // group's time is the timeline's zero). frameId is not used.
    void AddCalibrationTimelineFrame(double time, int frameId, int count, CameraLibrary::Frame** frames);
    void NotifyCalibrationTimelineReady();
    // Replays a saved timeline into the module of that type (see cAppCore).
    void ReplayCalibrationTimeline(int moduleType, const char* path);

    // ---- notifications of the main window ----
    void NotifyCalibrationResult(void* result);
    void NotifyCalibrationApplied();
    void NotifyGroundPlaneApplied();
    void NotifyCameraSettingsChanged();
    void RenumberCamerasByAngle();

    // ---- persistent settings ----
    // True and the value when the setting is stored; false, value untouched, otherwise.
    bool GetIntSetting(const char* name, int& value);
    bool GetDoubleSetting(const char* name, double& value);
    void SetIntSetting(const char* name, int value);
    void SetDoubleSetting(const char* name, double value);

    // True when the core's advanced-settings level is 1.
    bool IsAdvancedMode();

    // ---- tool modules (cModuleInterfaceTools.cpp) ----
    // True while the super-user mode is on (see SuperUserMode.h).
    bool IsSuperUser();
    // Every camera of every group, group by group, starts masking what it sees
    // now.
    void BlockVisibleMarkers();
    // The exposure all cameras share; throws the core's text (std::runtime_error)
    // when a requirement of the shutter-glasses mode fails.
    int CheckShutterGogglesRequirements();
    // The first camera's frame rate (0 without cameras); throws "Camera must all
    // be set to the same frame rate" when another camera differs.
    int CommonFrameRate();
    bool CamerasShareGroupAndModel();
    // True when a connected device of the camera manager is a synchronisation
    // device.
    bool HasSyncDevice();
    // paused: the time manager is paused; playing: it plays forward or backward.
    // Then the first group's six measured synchronisation inputs; false, arrays
    // untouched, when that group has no synchronisation status.
    bool SyncInputRates(float rates[6], bool flagsA[6], bool flagsB[6], bool& paused, bool& playing);
    // A recording time manager goes live; then the main window is told that
    // camera settings changed.
    void OnSynchronizationApplied();
    // Applies again the calibration stored in the connected camera bar, read
    // through its main imager (the last of the core's cameras that is a bar's
    // imager 0); nothing without one.
    void LoadCalibrationFromCameraBar();
    // Uploads the firmware image at path (the caller's choice) to the one
    // connected Ethernet camera; throws the core's texts (std::runtime_error)
    // when there is no camera, more than one, or one not on Ethernet, and the
    // device's when the image can't be used.
    void FlashEthernetCameraFirmware(const char* path);
};
