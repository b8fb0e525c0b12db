#pragma once

#include "camera/devices/CameraRev26.h"

namespace CameraLibrary {

// The second "Halden" revision: its own device images (the bitstream marker
// for images up to 3,328,000 bytes), MJPEG frames of 1024 x 1024 pixels, and
// it reports hardware revision 26 once initialised.
class CameraRev29 : public CameraRev26 {
public:
    CameraRev29();
    ~CameraRev29() override;

    bool IsMJPEGAvailable() override { return true; }
    int MaximumFrameRate() override { return 180; }
    int MaximumImageFrameRate() override { return 180; }
    // 1024 x 1024 for MJPEG frames, the window otherwise.
    void FrameSize(int videoType, int& width, int& height) override;

protected:
    const char* FirmwareOverrideName() override { return "camerarev29.ebin"; }
    const char* FirmwareImageName() override { return "camerarev29-firmware.bin"; }
    const char* BitstreamOverrideName() override { return "camerarev29.ebit"; }
    const char* BitstreamImageName() override { return "camerarev29-bitstream.bin"; }
    size_t BitstreamMarkerLimit() override { return 3328000; }
    std::vector<unsigned char> PlaceholderImage(int code) override { return {}; }
    // "Halden #%d", gain 0, revision 26 from then on.
    void InitializeModelSettings() override;
};

// The Ethernet camera "Halwick" (1664 x 1088 pixels, MJPEG frames of 832 x
// 544), up to 360 frames per second.
class CameraRev30 : public CameraRev29 {
public:
    CameraRev30();
    ~CameraRev30() override;

    double ImagerWidthMillimeters() override { return 9.152; }
    double ImagerHeightMillimeters() override { return 5.984; }
    int MaximumFrameRate() override { return 360; }
    int MaximumImageFrameRate() override { return 350; }
    void DefaultLensParameters(LensParameters& out) override;
    void DefaultDistortion(double out[3]) override;
    // 832 x 544 for MJPEG frames, the window otherwise.
    void FrameSize(int videoType, int& width, int& height) override;

protected:
    const char* FirmwareOverrideName() override { return "camerarev30.ebin"; }
    const char* FirmwareImageName() override { return "camerarev30-firmware.bin"; }
    const char* BitstreamOverrideName() override { return "camerarev30.ebit"; }
    const char* BitstreamImageName() override { return "camerarev30-bitstream.bin"; }
    int SensorWidth() override { return 1664; }
    int SensorHeight() override { return 1088; }
    // "Halwick #%d", gain 0, revision 30.
    void InitializeModelSettings() override;
};

}  // namespace CameraLibrary
