#pragma once

// The narrow view that the camera library's lower classes (camera, frames,
// health monitor) have of the camera manager: its clock and the few
// notifications a camera sends it. The camera manager implements this and
// installs itself while it lives; without one the clock reads 0 and the
// notifications go nowhere.

namespace CameraLibrary {

class Camera;

class cCameraManagerServices {
public:
    // Seconds on the manager's clock. Called from any thread, often (every
    // health report, every decoded frame): keep it cheap and lock-free.
    virtual double TimeStamp() = 0;
    // A camera became Disconnected.
    virtual void OnCameraClosed(Camera* camera) {}
    // A camera reached the Initialized state (on the thread that finished its
    // start-up, usually its command thread). The manager hands it its number
    // and the synchronisation settings then.
    virtual void OnCameraInitialized(Camera* camera) {}
    // A camera whose last reference went is about to delete itself.
    virtual void RemoveCamera(Camera* camera) {}
    // The user changed a camera's frame rate or exposure.
    virtual void OnFrameRateChanged(Camera* camera, bool skipSynchronized) {}
    virtual void OnExposureChanged(Camera* camera) {}
    // The synchronisation settings' mode (0, 1 or 2) and video frame rate,
    // as the frame synchronisers read them.
    virtual int SyncSettingsMode() { return 0; }
    virtual int SyncSettingsVideoFrameRate() { return 100; }

protected:
    ~cCameraManagerServices() = default;
};

// Installs the services (null removes them). The caller keeps ownership and
// must clear them before they go away; cameras read the pointer on every use.
void SetCameraManagerServices(cCameraManagerServices* services);
// The installed services, or null.
cCameraManagerServices* CameraManagerServices();
// TimeStamp() of the installed services, 0 without any.
double CameraManagerTimeStamp();
// The synchronisation settings' mode and video frame rate of the installed
// services; without any, the settings record's defaults (0 and 100).
int CameraManagerSyncMode();
int CameraManagerSyncVideoFrameRate();

}  // namespace CameraLibrary
