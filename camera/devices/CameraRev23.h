#pragma once

#include "camera/devices/CameraRev11.h"

#include <atomic>

namespace CameraLibrary {

struct SyncSettings;

// The synchronisation device "Tempra": an Ethernet device without an imager.
// It takes the system's synchronisation settings as one record (code 51),
// drives the cameras' timing from its inputs and outputs, and sends one
// telemetry packet (code 0x3000) per frame with the time code, the hardware
// time stamp and the measured sync input.
class CameraRev23 : public CameraRev11 {
public:
    static constexpr int kSyncRecordSize = 60;
    static constexpr int kTelemetryPacketSize = 80;
    static constexpr uint16_t kTelemetryCode = 0x3000;

    CameraRev23();
    ~CameraRev23() override;

    bool IsCamera() override { return false; }
    bool IsSyncDevice() override { return true; }
    bool UsesCameraIDOrder() override { return false; }
    // The rate-set flag: set by SetFrameRate.
    bool IsSynchronized() override { return mRateSet; }
    void GetSyncStatus(SyncStatus& out) override;

    // Sets the rate-set flag; a changed rate is stored and applied on the
    // command thread.
    void SetFrameRate(int value) override;
    // Sends the settings as the code 51 record; then, unless the settings are
    // externally clocked, the timing.
    void ApplySyncSource(const SyncSettings& settings, const SyncSettings& previous) override;
    // Code 52: 1 while recording, else 0.
    void SetQuietModeState(bool recording) override;
    // Frame rate (at most 125 in MJPEG mode), exposure and illumination level,
    // always all three, without telling the camera manager's rate table.
    void ApplyTimingSettings() override;

    // ---- telemetry frames (input's receive thread) ----
    void ProcessFramePacket(unsigned char* buffer, int length) override;
    Frame* ProcessFrameData(FrameData& data, bool pooled) override;
    // Reads the telemetry into the frame; a packet whose length field differs
    // from its size gives a corrupt frame. Fields beyond a short packet read
    // as 0.
    void DecodeTelemetryPacket(Frame* frame, unsigned char* packet, int length) override;
    bool IsFrameDeliverable(Frame* frame) override;

    // The code 51 record for the settings (bytes 2 and 3, the input's flags
    // and sequence, 0).
    static void BuildSyncRecord(const SyncSettings& settings, unsigned char out[kSyncRecordSize]);

protected:
    const char* FirmwareOverrideName() override { return "camerarev23.ebin"; }
    const char* FirmwareImageName() override { return "camerarev23-firmware.bin"; }
    const char* BitstreamOverrideName() override { return "camerarev23.ebit"; }
    const char* BitstreamImageName() override { return "camerarev23-bitstream.bin"; }
    // Names the device after its serial text, sets serial bits 30 and 31,
    // applies the camera manager's settings and the most common camera
    // exposure and frame rate.
    void InitializeModelSettings() override;

private:
    std::atomic<bool> mRateSet{false};
};

}  // namespace CameraLibrary
