#pragma once

#include "camera/Camera.h"
#include "camera/SyncSettings.h"
#include "camera/devices/DeviceImageFiles.h"

#include <mutex>
#include <vector>

namespace CameraLibrary {

// The USB hub "KalvHub": a device without an imager that generates the frame
// clock of the cameras plugged into it. It can follow an external sync input
// or the video signal of shutter glasses. It is the one device that turns the
// camera manager's synchronisation settings into hub registers (register
// writes 0x19, register, 16, value; the hub's clock runs at 520833 ticks per
// second and register 3 holds the frame period in ticks).
//
// Register values are 16 bits on the device: a value outside 0..65535 (the
// period of a rate below about 8 Hz, a negative offset) is written as the
// nearest end of that range instead of wrapping into a wrong timing.
class CameraRev13 : public Camera {
public:
    static constexpr int kClockTicksPerSecond = 520833;

    CameraRev13();
    ~CameraRev13() override;

    bool IsCamera() override { return false; }
    bool IsHub() override { return true; }
    bool IsSyncDevice() override { return true; }
    // The frame-rate-set flag: set by SetFrameRate, cleared at every
    // re-initialisation.
    bool IsSynchronized() override { return mFrameRateSet; }
    void GetSyncStatus(SyncStatus& out) override;

    // Drops a reference; at zero a disconnected hub is reported closed to the
    // camera manager, any other is initialised again for its next user.
    void Release() override;
    // Sets the frame-rate-set flag; a changed rate is stored and applied on
    // the command thread (the camera manager is not told).
    void SetFrameRate(int value) override;

    // ---- synchronisation (camera manager's list lock held) ----
    // Mode 0 with a revision-21 camera present: the settings' internal
    // frequency becomes the hub's frame rate.
    void AdjustSyncSettings(SyncSettings& settings) override;
    // Programs the hub's registers for the settings' mode and keeps a copy of
    // the settings. Throws std::runtime_error with the user's text when the
    // shutter-glasses setting cannot be served; the registers written before
    // keep their values and the kept copy is not updated.
    void ApplySyncSettings(const SyncSettings& settings, const SyncSettings& previous) override;
    // Register 9 := 1.
    void ResetSync(const SyncSettings& settings) override;
    // The settings last applied (default-constructed before the first).
    SyncSettings StoredSyncSettings();

    // ---- start-up ----
    const std::vector<unsigned char>& BuiltInFPGAImage() override;
    void InitializeFPGA() override;
    void ParseCameraStatus(const unsigned char* reply, int length) override;
    bool IsFirmwareCurrent(const unsigned char* reply, int length) override;
    // Applies the camera manager's current settings and nothing else. A
    // refusal is logged; the hub stays in service.
    void InitializeSettings() override;
    void SetModelName() override;

    // ---- setting writers: the hub has no imager ----
    void ApplyExposure(int value) override {}
    void ApplyIntensity(int value) override {}
    void ResetImagerRegister() override {}
    // Stores the rate; in mode 0 hands the camera manager its settings with
    // the rate as internal frequency, which reprograms every device.
    void ApplyFrameRate(int value) override;

protected:
    virtual const char* BuiltInImageName() { return "camerarev13-bitstream.bin"; }
    virtual const char* OverrideImageName() { return "camerarev13.bit"; }

private:
    void WriteHubRegister(int reg, long long value);
    static bool HasRevision21Camera();
    static bool BuildsRevision15Cameras();
    void ApplyDefaultMode();
    void ApplyCustomMode(SyncSettings& s);
    void ApplyGlassesMode(const SyncSettings& s);

    cBuiltInDeviceImage mBuiltInImage;
    std::mutex mSyncLock;  // guards mStoredSync
    SyncSettings mStoredSync;
    bool mFrameRateSet = false;
};

// The partner edition of the hub, "Oberlin Hub".
class CameraRev24 : public CameraRev13 {
public:
    CameraRev24() = default;
    ~CameraRev24() override;

    void SetModelName() override;
};

}  // namespace CameraLibrary
