#pragma once

#include "camera/devices/CameraRev7.h"

#include <atomic>
#include <memory>

namespace CameraLibrary {

class cModuleIJGDecompressor;

// The second "Lumet" USB camera (640 x 480) and the base of the "Quarn"
// cameras, the multi-imager bars and revision 21. Over CameraRev7 it adds
// MJPEG video, a high-power illumination mode behind the maker's USB hub, an
// IR filter switch on the "FS" variant (3), the camera's part of hardware
// synchronisation and an FPGA re-upload that a running camera survives: an
// override file in the working directory forces an upload at every start.
class CameraRev12 : public CameraRev7 {
public:
    CameraRev12();
    ~CameraRev12() override;

    bool IsIRFilterAvailable() override { return ModelVariant() == 3; }
    bool IsHighPowerModeAvailable() override { return true; }
    bool CanUseHighPowerMode() override { return HubType() > 0; }
    bool HighPowerMode() override { return mHighPowerActive; }
    void SetHighPowerMode(bool on) override;
    bool IsMJPEGAvailable() override { return true; }
    double ImagerWidthMillimeters() override { return 3.84; }
    void DefaultLensRecord(LensRecord& out) override;
    bool IsNewerHardware() const { return mNewerHardware; }

    // ---- start-up ----
    void ParseConfigData(const unsigned char* reply, int length) override;
    void ParseCameraStatus(const unsigned char* reply, int length) override;
    void InitializeFPGA() override;
    void InitializeSettings() override;
    void InitializeImager() override;
    void SetModelName() override;

    // ---- setting writers (command thread) ----
    void ApplyExposure(int value) override;
    void ApplyGainControl() override;
    void ApplyIntensity(int value) override;
    void ApplyVideoType(int value) override;
    void ApplyFrameRate(int value) override;
    void ApplyMJPEGQuality(int value) override;
    void ApplyIRFilter(int on) override;
    void ApplyHighPowerMode(int on) override;
    void ApplySyncSource(const SyncSettings& settings, const SyncSettings& previous) override;

    // ---- MJPEG frames ----
    void DecodeMJPEGPacket(Frame* frame, unsigned char* packet, int length) override;
    void DecodeMJPEGImage(Frame* frame) override;
    // The packet's length + 322 when the frame keeps its packet, else 0.
    int MJPEGDataSize(Frame* frame) override;
    // A whole JPEG file from the frame's kept packet; 0 when there is none or
    // the buffer is too small.
    int BuildJPEG(Frame* frame, unsigned char* buffer, int size) override;

protected:
    const char* BuiltInImageName() override { return "camerarev12-bitstream.bin"; }
    const char* OverrideImageName() override { return "camerarev12.bit"; }
    // The 6-byte imager write of these revisions: 0x26, 0x90, register,
    // value high, value low, 0x1E.
    void SendImagerWrite16(int reg, int value);
    // Whether the camera manager's synchronisation settings are applied by
    // this variant (CameraRev14 applies them for its partner variant only).
    virtual bool AppliesSyncSource() { return true; }

    // Offers the JPEG data to the modules; when none takes it, the camera's
    // own decoder decodes it into the frame's width x height image.
    void DecodeMJPEGPayload(Frame* frame, const unsigned char* payload, int length, int width,
                            int height);

private:

    // Written on the command thread, read on any (the calibration file's writer).
    std::atomic<bool> mHighPowerActive{false};
    int mLastDriveLevel = 0;
    bool mNewerHardware = false;
    std::unique_ptr<cModuleIJGDecompressor> mDecompressor;
};

// "Quarn" cameras: the partner's "Oberlin Quarn" (variant 5) and the
// "Quarn:NARREL"; 120 frames per second, images by variant, output lines.
class CameraRev14 : public CameraRev12 {
public:
    CameraRev14() = default;
    ~CameraRev14() override;

    bool IsIRFilterAvailable() override { return ModelVariant() != 5; }
    int NativeFrameRate() override { return 120; }
    void SetModelName() override;
    // The output command; the one-argument hook of the base stays callable.
    using Camera::SetOutputBits;
    void SetOutputBits(int bits, bool on);
    void SetOutputState(int state) override;
    void SetOutputLine(int line, bool on) override;

protected:
    bool IsPartnerVariant() { return ModelVariant() == 5; }
    const char* BuiltInImageName() override {
        return IsPartnerVariant() ? "camerarev14qo-bitstream.bin" : "camerarev14-bitstream.bin";
    }
    const char* OverrideImageName() override {
        return IsPartnerVariant() ? "camerarev14qo.bit" : "camerarev14.bit";
    }
    bool AppliesSyncSource() override { return IsPartnerVariant(); }

private:
    [[maybe_unused]] int mSpare = 0;  // zeroed and otherwise unused
};

// The second "Quarn" revision: 120 frames per second, "FS" on variant 3.
class CameraRev15 : public CameraRev12 {
public:
    CameraRev15() = default;
    ~CameraRev15() override;

    int NativeFrameRate() override { return 120; }
    void SetModelName() override;

protected:
    const char* BuiltInImageName() override { return "camerarev15-bitstream.bin"; }
    const char* OverrideImageName() override { return "camerarev15.bit"; }
};

}  // namespace CameraLibrary
