/*
 * Recognises camera devices by searching a USB device path for the vendor and product ids of each
 * kUsbDeviceKinds entry.
 */
#include "camera/transport/UsbDeviceIds.h"

#include "core/TextHelpers.h"

#include <cstdio>

namespace CameraLibrary {

namespace {
bool Matches(const char* path, const UsbDeviceKindEntry& entry) {
    char fragment[32];
    // Ids are padded to four hex digits: 0x1F5E with 0x0117 gives "vid_1f5e&pid_0117".
    std::snprintf(fragment, sizeof(fragment), "vid_%04x&pid_%04x", entry.vendorId,
                  entry.productId);
    return Core::ContainsNoCase(fragment, path);
}
}  // namespace

int UsbDeviceKind(const char* devicePath) {
    int kind = 0;
    if (!devicePath) return kind;
    // No early exit, since a later match must win.
    for (const UsbDeviceKindEntry& entry : kUsbDeviceKinds)
        if (Matches(devicePath, entry)) kind = entry.kind;
    return kind;
}

bool IsUsbCameraPath(const char* devicePath) {
    if (!devicePath) return false;
    for (const UsbDeviceKindEntry& entry : kUsbDeviceKinds)
        if (Matches(devicePath, entry)) return true;
    return false;
}

}  // namespace CameraLibrary
