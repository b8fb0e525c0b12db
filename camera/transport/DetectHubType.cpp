/*
 * Finds the kind of hub a USB camera hangs on by matching vendor and product ids in its parent's
 * hardware id, and stores the result with SetHubType. Each early return leaves the camera's type
 * as it was.
 */
#include "camera/transport/DetectHubType.h"

#include "camera/Camera.h"
#include "camera/transport/UsbDeviceIds.h"
#include "camera/transport/cUSBCameraManager.h"
#include "core/TextHelpers.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace CameraLibrary {

namespace {
bool HasIds(const std::string& hardwareId, int vendorId, int productId) {
    char fragment[32];
    std::snprintf(fragment, sizeof(fragment), "vid_%04x&pid_%04x", vendorId, productId);
    return Core::ContainsNoCase(fragment, hardwareId.c_str());
}
}  // namespace

void DetectHubType(Camera* camera) {
    if (!camera || camera->InputType() != 1) return;
    char path[256];
    std::snprintf(path, sizeof(path), "%s", camera->DevicePath());
    if (std::strlen(path) < 4) return;
    cUsbBackend* backend = cUSBCameraManager::Instance()->Backend();
    std::string hardwareId, instanceId;
    if (!backend || !backend->ParentOf(path, hardwareId, instanceId)) return;
    if (hardwareId.size() > 512) hardwareId.resize(512);
    if (instanceId.size() > 512) instanceId.resize(512);

    if (HasIds(hardwareId, kMakerVendorId, kHubProductId)) {
        camera->SetHubType(1);
        const size_t c = instanceId.rfind('\\');
        if (c != std::string::npos && c != 0 && c + 7 < instanceId.size()) {
            // Skips six characters after the last backslash and reads the rest as hexadecimal, up
            // to the first other character: 000000216B9 gives 0x216B9 = 136889 and type 2, while
            // 000000216B8 gives 136888 and stays 1.
            const unsigned long serial = std::strtoul(instanceId.c_str() + c + 7, nullptr, 16);
            if (serial > 136888) camera->SetHubType(2);
        }
    }
    if (HasIds(hardwareId, kPartnerVendorId, kPartnerHubProductId)) camera->SetHubType(1);
}

}  // namespace CameraLibrary
