/*
 * Keeps one process-wide pointer to the installed services. The helper functions load it afresh on
 * each call and answer with fixed values while it is null.
 */
#include "camera/cCameraManagerServices.h"

#include <atomic>

namespace CameraLibrary {

namespace {
std::atomic<cCameraManagerServices*> gServices{nullptr};
}

void SetCameraManagerServices(cCameraManagerServices* services) {
    // Pairs with the acquire load below: a thread that sees the new pointer also sees what was
    // written to the object before the store.
    gServices.store(services, std::memory_order_release);
}

cCameraManagerServices* CameraManagerServices() {
    return gServices.load(std::memory_order_acquire);
}

double CameraManagerTimeStamp() {
    cCameraManagerServices* services = CameraManagerServices();
    return services ? services->TimeStamp() : 0.0;
}

int CameraManagerSyncMode() {
    cCameraManagerServices* services = CameraManagerServices();
    return services ? services->SyncSettingsMode() : 0;
}

int CameraManagerSyncVideoFrameRate() {
    cCameraManagerServices* services = CameraManagerServices();
    return services ? services->SyncSettingsVideoFrameRate() : 100;
}

}  // namespace CameraLibrary
