/*
 * Gives modules access to cameras, calibration and settings by forwarding to the core singleton or
 * the persistent settings store, both fetched again on each call. Camera lookups unwrap the core's
 * TrackerCamera to the device it holds, while the calibration calls go the other way and search
 * for the TrackerCamera that holds a given device. Those calls also translate between the named
 * terms of the lens object and the arrays of the stored calibration record.
 */
#include "app/core/cModuleInterface.h"

#include "app/cameras/SyncGroup.h"
#include "app/cameras/TrackerCamera.h"
#include "app/core/cAppCore.h"
#include "camera/Camera.h"
#include "core/cLensDistortion.h"
#include "core/cPersistentSettings.h"

#include <cstdint>

namespace {

cAppCore& TheCore() { return *cAppCore::Instance(); }

// The core's camera of that device; null when none.
TrackerCamera* FindCamera(cAppCore& core, CameraLibrary::Camera* device) {
    // Without this check a null device would match a TrackerCamera whose own device is null.
    if (device == nullptr) return nullptr;
    for (int i = 0; i < core.CameraCount(); ++i) {
        TrackerCamera* camera = core.CameraAt(i);
        if (camera && camera->Device() == device) return camera;
    }
    return nullptr;
}

}  // namespace

int cModuleInterface::CameraCount() { return TheCore().CameraCount(); }

CameraLibrary::Camera* cModuleInterface::Camera(int index) {
    cAppCore& core = TheCore();
    if (index < 0 || index >= core.CameraCount()) return nullptr;
    TrackerCamera* camera = core.CameraAt(index);
    return camera ? camera->Device() : nullptr;
}

CameraLibrary::Camera* cModuleInterface::CameraBySerial(int serial) {
    TrackerCamera* camera = TheCore().CameraBySerial(serial);
    return camera ? camera->Device() : nullptr;
}

int cModuleInterface::CameraGroupCount() { return TheCore().CameraGroupCount(); }

CameraLibrary::Camera* cModuleInterface::CameraInGroup(int group, int index) {
    SyncGroup* syncGroup = TheCore().CameraGroupAt(group);
    // The group is tested first because the index check already dereferences it.
    if (syncGroup == nullptr || index < 0 || index >= syncGroup->CameraCount()) return nullptr;
    TrackerCamera* camera = syncGroup->Camera(index);
    return camera ? camera->Device() : nullptr;
}

cApplicationModule* cModuleInterface::ModuleByType(int moduleType) { return TheCore().ModuleByID(moduleType); }

bool cModuleInterface::SetCameraCalibration(CameraLibrary::Camera* device, const Core::cLensDistortion& lens,
                                            const float position[3], const float orientation[9],
                                            float residual) {
    cAppCore& core = TheCore();
    // Keep this order, frame processing before device list, and the reverse on release. The locks
    // are released by hand, so a new return path must unlock both.
    core.LockFrameProcessing();
    core.LockDeviceList();
    TrackerCamera* camera = FindCamera(core, device);
    if (camera == nullptr) {
        core.UnlockDeviceList();
        core.UnlockFrameProcessing();
        return false;
    }
    // Starting from the current calibration preserves the fields that are not assigned below.
    CameraCalibration calibration = camera->Calibration();
    calibration.cx = lens.cx;
    calibration.cy = lens.cy;
    calibration.fx = lens.fx;
    calibration.fy = lens.fy;
    calibration.k[0] = lens.k1;
    calibration.k[1] = lens.k2;
    calibration.k[2] = lens.k3;
    calibration.p[0] = lens.p1;
    calibration.p[1] = lens.p2;
    for (int i = 0; i < 3; ++i) calibration.position[i] = position[i];
    for (int i = 0; i < 9; ++i) calibration.orientation[i] = orientation[i];
    // Stored before the group is involved, so the camera already holds its new calibration when it
    // joins the reconstruction.
    camera->SetCalibration(calibration);
    if (SyncGroup* group = camera->Group()) {
        group->AddCameraToReconstruction(camera, residual);
        // Read after the camera was added, so that applying the settings does not undo a change
        // that step made to them.
        SyncGroupSettings settings = group->GetSettings();
        // A group already enabled with residual 0 needs no new settings and sends no notification;
        // a residual of 0.002 applies them again even when the group is enabled.
        if (settings.enabled == 0 || residual != 0.0f) {
            settings.enabled = 1;
            group->ApplySettings(settings);
            core.NotifyCameraSettingsChangedOnly();
        }
    }
    core.UnlockDeviceList();
    core.UnlockFrameProcessing();
    return true;
}

bool cModuleInterface::GetCameraCalibration(CameraLibrary::Camera* device, Core::cLensDistortion& lens,
                                            float position[3], float orientation[9]) {
    TrackerCamera* camera = FindCamera(TheCore(), device);
    if (camera == nullptr) return false;
    // A single local copy feeds every output, so lens and pose come from the same reading.
    const CameraCalibration calibration = camera->Calibration();
    lens.cx = calibration.cx;
    lens.cy = calibration.cy;
    lens.fx = calibration.fx;
    lens.fy = calibration.fy;
    lens.k1 = calibration.k[0];
    lens.k2 = calibration.k[1];
    lens.k3 = calibration.k[2];
    for (int i = 0; i < 3; ++i) position[i] = calibration.position[i];
    for (int i = 0; i < 9; ++i) orientation[i] = calibration.orientation[i];
    return true;
}

void cModuleInterface::SetGroundPlane(int group) {
    cAppCore& core = TheCore();
    if (SyncGroup* syncGroup = core.CameraGroupAt(group)) syncGroup->SetGroundPlaneFromMarkers(0.0f, 0.0f);
    // Runs for an unknown group as well. If setting the plane throws, this line is skipped and the
    // user's selection remains.
    core.ActiveMarkerList()->ClearSelection();
}

void cModuleInterface::TranslateCaptureVolume(double x, double y, double z, int group) {
    cAppCore& core = TheCore();
    // The group is resolved before locking, so the early return has nothing to release.
    SyncGroup* syncGroup = core.CameraGroupAt(group);
    if (syncGroup == nullptr) return;
    core.LockFrameProcessing();
    syncGroup->Translate(x, y, z);
    core.UnlockFrameProcessing();
}

void cModuleInterface::ClearCalibrationTimeline() { TheCore().ClearCalibrationTimeline(); }

void cModuleInterface::AddCalibrationTimelineFrame(double time, int /*frameId*/, int count,
                                                   CameraLibrary::Frame** frames) {
    TheCore().AddCalibrationTimelineFrame(time, count, frames);
}

void cModuleInterface::NotifyCalibrationTimelineReady() { TheCore().NotifyCalibrationTimelineReady(); }

void cModuleInterface::ReplayCalibrationTimeline(int moduleType, const char* path) {
    TheCore().ReplayCalibrationTimeline(moduleType, path);
}

void cModuleInterface::NotifyCalibrationResult(void* result) { TheCore().NotifyCalibrationResult(result); }
void cModuleInterface::NotifyCalibrationApplied() { TheCore().NotifyCalibrationApplied(); }
void cModuleInterface::NotifyGroundPlaneApplied() { TheCore().NotifyGroundPlaneApplied(); }
// Not the call SetCameraCalibration makes: that one uses the core's separate
// NotifyCameraSettingsChangedOnly while it holds both locks.
void cModuleInterface::NotifyCameraSettingsChanged() { TheCore().NotifyCameraSettingsChanged(); }
void cModuleInterface::RenumberCamerasByAngle() { TheCore().RenumberCamerasByAngle(); }

bool cModuleInterface::GetIntSetting(const char* name, int& value) {
    // GetInt fills a 32-bit temporary, and the caller's value is assigned only after success,
    // which keeps it untouched when the setting is missing.
    std::int32_t stored = 0;
    if (!Core::cPersistentSettings::Instance()->GetInt(name, stored)) return false;
    value = stored;
    return true;
}

bool cModuleInterface::GetDoubleSetting(const char* name, double& value) {
    // The caller's variable goes straight to the store, so leaving it untouched on failure depends
    // on GetDouble.
    return Core::cPersistentSettings::Instance()->GetDouble(name, value);
}

void cModuleInterface::SetIntSetting(const char* name, int value) {
    Core::cPersistentSettings::Instance()->SetInt(name, value);
}

void cModuleInterface::SetDoubleSetting(const char* name, double value) {
    Core::cPersistentSettings::Instance()->SetDouble(name, value);
}

// The level must equal 1 exactly; another non-zero level counts as not advanced.
bool cModuleInterface::IsAdvancedMode() { return TheCore().ApplicationSettings().ShowAdvancedSettings == 1; }
