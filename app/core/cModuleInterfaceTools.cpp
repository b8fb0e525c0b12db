// The module interface's operations for the tool modules: the super-user mode,
// blocking the visible markers, the camera bar's calibration, the firmware
// upload, the shutter-glasses and frame-rate checks, the synchronisation device and
// its measured inputs.

#include "app/core/SuperUserMode.h"
#include "app/cameras/SyncGroup.h"
#include "app/cameras/TrackerCamera.h"
#include "app/core/cAppCore.h"
#include "app/core/cModuleInterface.h"
#include "camera/Camera.h"
#include "camera/CameraManager.h"
#include "mocapcore/TimeManager.h"

// Forwards most requests to the cAppCore singleton, fetched again in each call, so the core must
// exist before they are used. The super-user query goes to SuperUserMode and the sync device query
// to the camera manager instead. Nothing is stored here; the few bodies with logic of their own
// either walk the core's groups or cameras, or translate the time manager's mode into flags or an
// action.
bool cModuleInterface::IsSuperUser() { return SuperUserMode::IsOn(); }

void cModuleInterface::BlockVisibleMarkers() {
    cAppCore& core = *cAppCore::Instance();
    for (int i = 0; i < core.CameraGroupCount(); ++i)
        if (SyncGroup* group = core.CameraGroupAt(i)) group->StartAutoMask();
}

int cModuleInterface::CheckShutterGogglesRequirements() {
    return cAppCore::Instance()->CheckShutterGogglesRequirements();
}

int cModuleInterface::CommonFrameRate() { return cAppCore::Instance()->CommonFrameRate(); }

bool cModuleInterface::CamerasShareGroupAndModel() { return cAppCore::Instance()->CamerasShareGroupAndModel(); }

bool cModuleInterface::HasSyncDevice() { return CameraLibrary::CameraManager::Instance()->HasSyncDevice(); }

// The two flags are set from the time mode whatever the core returns, so a caller may read them
// even after a false result. In a mode such as recording both come back false.
bool cModuleInterface::SyncInputRates(float rates[6], bool flagsA[6], bool flagsB[6], bool& paused,
                                      bool& playing) {
    cAppCore& core = *cAppCore::Instance();
    const int mode = core.TimeManager()->GetMode();
    paused = mode == MoCapCore::TimeManager::kModePaused;
    playing = mode == MoCapCore::TimeManager::kModePlayingForward ||
              mode == MoCapCore::TimeManager::kModePlayingReverse;
    return core.SyncInputRates(rates, flagsA, flagsB);
}

void cModuleInterface::OnSynchronizationApplied() {
    cAppCore& core = *cAppCore::Instance();
    MoCapCore::TimeManager& time = *core.TimeManager();
    // A running recording is left for live mode before the notification goes out, so listeners
    // already find the new mode.
    if (time.GetMode() == MoCapCore::TimeManager::kModeRecording) time.GoLive();
    core.NotifyCameraSettingsChangedOnly();
}

void cModuleInterface::LoadCalibrationFromCameraBar() {
    cAppCore& core = *cAppCore::Instance();
    // The walk starts at the last camera and ends at the first match, so at most one imager
    // triggers the load. A serial of 0x40000005 shifts down to 1 and is passed over, while
    // 0x00000005 gives 0 and is taken.
    for (int i = core.CameraCount() - 1; i >= 0; --i) {
        TrackerCamera* camera = core.CameraAt(i);
        CameraLibrary::Camera* device = camera ? camera->Device() : nullptr;
        if (device == nullptr || !device->IsMultiImager()) continue;
        // The imager's place in the bar is in the serial's two top bits.
        if ((static_cast<unsigned>(device->Serial()) >> 30) != 0) continue;
        core.LoadCalibrationFromCameraBar(camera);
        return;
    }
}

void cModuleInterface::FlashEthernetCameraFirmware(const char* path) {
    cAppCore::Instance()->FlashEthernetCameraFirmware(path);
}
