#pragma once

// The USB ids of the camera devices and their device kinds (the keys of the
// camera manager's factory table). scripts/usb-camera.rules lists the same
// vendor and product ids; tests/camera/transport checks that the two agree.

namespace CameraLibrary {

constexpr int kMakerVendorId = 0x1F5E;
constexpr int kPartnerVendorId = 0x1F5F;  // also the maker's second vendor id

struct UsbDeviceKindEntry {
    int vendorId;
    int productId;
    int kind;
    const char* model;
};

// In test order: a later match overrides an earlier one.
inline constexpr UsbDeviceKindEntry kUsbDeviceKinds[] = {
    {kMakerVendorId, 0x0100, 4, "Lumet"},
    {kMakerVendorId, 0x0101, 3, "Dunmarl"},
    {kMakerVendorId, 0x0102, 5, "DrumLET4"},
    {kMakerVendorId, 0x0103, 1, "DrumLET3/Kalvior3/Hollin3 (first)"},
    {kMakerVendorId, 0x0104, 1, "DrumLET3/Kalvior3/Hollin3 (second)"},
    {kMakerVendorId, 0x0105, 1, "DrumLET3/Kalvior3/Hollin3 (third)"},
    {kMakerVendorId, 0x0106, 2, "Hollin4"},
    {kMakerVendorId, 0x0107, 6, "Hollin5"},
    {kMakerVendorId, 0x0108, 15, "Hollin5 second edition"},
    {kMakerVendorId, 0x0109, 9, "Lumet second revision"},
    {kMakerVendorId, 0x0117, 10, "KalvHub"},
    {kMakerVendorId, 0x0110, 11, "Quarn:NARREL"},
    {kMakerVendorId, 0x0111, 13, "Quarn:Ternil"},
    {kMakerVendorId, 0x0112, 14, "Quarn:Pairon"},
    {kMakerVendorId, 0x0113, 16, "Tamberel"},
    {kMakerVendorId, 0x0114, 22, "Tamberel:Narrel"},
    {kPartnerVendorId, 0x0003, 19, "Oberlin Hub"},
    {kPartnerVendorId, 0x0004, 20, "Oberlin Quarn"},
};

// The hubs whose children DetectHubType recognises.
constexpr int kHubProductId = 0x0117;         // with kMakerVendorId
constexpr int kPartnerHubProductId = 0x0003;  // with kPartnerVendorId

// The device kind of a device path: 0 when no entry matches. ASCII case is
// ignored; the last matching entry wins.
int UsbDeviceKind(const char* devicePath);
// True when the path names any device of the table.
bool IsUsbCameraPath(const char* devicePath);

}  // namespace CameraLibrary
