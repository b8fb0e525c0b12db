#pragma once

#include "camera/devices/CameraRev11.h"

#include <vector>

namespace CameraLibrary {

// The Ethernet camera "Halden" (2048 x 2048 pixels) and the base of its
// second revision and of "Halwick": a status ring of 16 coloured lights, an
// imager gain of 8 levels, up to 180 frames per second. Its built-in device
// images are one-byte placeholders: a working camera needs its override files
// (or images in the image folder).
class CameraRev26 : public CameraRev11 {
public:
    static constexpr int kRingLights = 16;
    static constexpr int kRingPacketSize = 80;

    CameraRev26();
    ~CameraRev26() override;

    bool IsIRFilterAvailable() override { return false; }
    bool IsMJPEGAvailable() override { return false; }
    bool IsGainAvailable() override { return true; }
    int GainLevelCount() override { return 8; }
    int StatusRingLEDCount() override { return kRingLights; }
    double ImagerWidthMillimeters() override { return 11.264; }
    double ImagerHeightMillimeters() override { return 11.264; }
    int MaximumFrameRate() override { return 180; }
    int MaximumImageFrameRate() override { return 125; }
    void DefaultLensParameters(LensParameters& out) override;
    // The lens defaults' distortion coefficients (k1, k2, k3).
    virtual void DefaultDistortion(double out[3]);

    // Sends the 80-byte ring packet (code 45): a palette of two values per
    // colour channel and a code of 0, 2 or 3 per channel of every light.
    // Colours are 0xRRGGBB; lights beyond count are dark.
    void SetStatusRingColors(const uint32_t* colours, int count) override;
    // The ring packet for the colours.
    static std::vector<unsigned char> BuildStatusRingPacket(const uint32_t* colours, int count);

    // The device may use its illumination maximum at every rate.
    int IlluminationLevel(float rate, int exposure, int maximum) override { return maximum; }
    // Code 46 with the gain limited to 0..7.
    void ApplyImagerGain() override;
    // 0 segment, 1 grayscale, 2 and 4 object (a precision request is kept as
    // object mode), 6 MJPEG.
    void ApplyVideoType(int value) override;
    // The name is given by the initial settings.
    void SetModelName() override {}

    // A final 0xFF 0xFF pair of the payload is no segment.
    bool DecodeSegments(Frame* frame, const unsigned char* payload, int length) override;
    // Rows of the image width, as many as the image height or as the data
    // holds (length / width - 1 rows when short); rows not sent are white.
    void DecodeGrayscale(Frame* frame, const unsigned char* payload, int length) override;

protected:
    const char* FirmwareOverrideName() override { return "camerarev26.ebin"; }
    const char* FirmwareImageName() override { return "camerarev26-firmware.bin"; }
    const char* BitstreamOverrideName() override { return "camerarev26.ebit"; }
    const char* BitstreamImageName() override { return "camerarev26-bitstream.bin"; }
    std::vector<unsigned char> PlaceholderImage(int code) override { return {0}; }
    // A firmware update test whose answer runs the initial settings.
    void AfterBitstreamUpload() override;
    int SensorWidth() override { return 2048; }
    int SensorHeight() override { return 2048; }
    // "Halden #%d", gain 0.
    void InitializeModelSettings() override;
};

}  // namespace CameraLibrary
