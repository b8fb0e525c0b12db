// cAppCore: uploading a firmware image to the one connected Ethernet camera.

#include "app/core/LockScope.h"
#include "core/cRefusal.h"
#include "app/cameras/TrackerCamera.h"
#include "app/core/cAppCore.h"
#include "camera/Camera.h"

#include <stdexcept>
#include <string>

void cAppCore::FlashEthernetCameraFirmware(const char* path) {
    const std::string file = path ? path : "";
    // The camera stays listed (and its device alive) while its image goes out.
    cLockScope devices(mDeviceListLock);
    if (mCameraCount == 0) throw Core::cRefusal("No camera detected for flashing.");
    if (mCameraCount > 1) throw Core::cRefusal("Multiple cameras detected for flashing.");
    CameraLibrary::Camera* device = mCameras[0] ? mCameras[0]->Device() : nullptr;
    if (!device || !device->IsEthernet()) throw Core::cRefusal("Non-ethernet camera detected");
    // The device opens and size-checks the image before it sends a byte and
    // throws its own texts; false means it takes no firmware at all.
    if (!device->LoadFirmwareFile(file.c_str()))
        throw Core::cRefusal("Unable to upload firmware file: " + file);
}
