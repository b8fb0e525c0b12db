#pragma once

#include "camera/devices/CameraRev12.h"

#include <mutex>
#include <vector>

namespace CameraLibrary {

// The 1280 x 1024 USB camera "Tamberel". Over CameraRev12 it has an FPGA image
// that is uploaded at every start (taken from an archive, "bitstream.dat"), a
// Fletcher-style image checksum, 16-bit imager registers, windows in 8-pixel
// steps, precision runs with 4-byte headers, floating-point object records, a
// raw-image mode assembled from 8 interleaved row phases, a response curve,
// burst mask updates and the detection of a stalled camera. Its illumination
// is controlled only behind the newer hub generation (HubType 2).
//
// The archive is not part of the program: it is read from the device image
// folder (CameraRev11::ImageFolder(), file "camerarev21-bitstream.zip").
class CameraRev21 : public CameraRev12 {
public:
    static constexpr int kWidth = 1280;
    static constexpr int kHeight = 1024;
    static constexpr const char* kArchiveName = "camerarev21-bitstream.zip";

    CameraRev21();
    ~CameraRev21() override;

    // The image every CameraRev21 uploads, extracted once from the archive in
    // the image folder (tried again while it yields nothing). Any thread.
    static const std::vector<unsigned char>& SharedFPGAImage();
    // Forgets the extracted image (tests that change the image folder).
    static void ForgetSharedFPGAImage();

    // ---- fixed answers ----
    int ImageWidth() override { return kWidth; }
    int ImageHeight() override { return kHeight; }
    double ImagerWidthMillimeters() override { return 6.144; }
    double ImagerHeightMillimeters() override { return 4.9152; }
    int NativeFrameRate() override { return 120; }
    int MaximumFrameRate() override { return 120; }
    int MinimumFrameRate() override { return 30; }
    int MaximumExposure() override;
    bool IsAGCAvailable() override { return false; }
    bool IsAECAvailable() override { return false; }
    bool IsGainAvailable() override { return true; }
    int GainLevelCount() override { return 3; }
    bool CanUseHighPowerMode() override { return false; }
    bool IsHighPowerModeAvailable() override { return false; }
    bool IsWindowingAvailable() override { return true; }
    int MJPEGQualityLevel() override { return mMJPEGLevel; }
    int RequiredDecimation() override;
    bool CheckGrayscalePacketSize(const unsigned char*, int) override { return true; }
    int DecimationCode() override { return 0; }

    void InitializeVirtual(const VirtualCameraInfo& info) override;
    // Only behind the newer hub (HubType 2).
    void SetIntensity(int value) override;
    void SetWindow(int left, int top, int right, int bottom) override;
    // Ordered, inside the image, left and top down to a multiple of 8, right
    // and bottom up to one below the next multiple of 8.
    void WindowLimits(int& left, int& top, int& right, int& bottom) override;
    // False (and health event 13 "Camera Stalled") when a started camera in
    // the default synchronisation mode got no data for over 0.05 s; else the
    // decimation test.
    bool CheckFrameSequence(int frameID) override;

    // ---- packets ----
    void ProcessFramePacket(unsigned char* buffer, int length) override;
    void DecodeObjectPacket(Frame* frame, unsigned char* packet, int length) override;
    bool DecodeSegments(Frame* frame, const unsigned char* payload, int length) override;
    void DecodeGrayscale(Frame* frame, const unsigned char* payload, int length) override;
    void DecodeObjects(Frame* frame, unsigned char* payload, int length) override;
    void DecodeMJPEGPacket(Frame* frame, unsigned char* packet, int length) override;
    void DecodeMJPEGImage(Frame* frame) override;
    // A raw image completes only after every one of its 8 row phases came:
    // each packet writes its phase's rows into the assembly buffer, and the
    // frame gets a copy of the whole buffer.
    void DecodeRawImagePacket(Frame* frame, unsigned char* packet, int length) override;

    uint16_t Checksum16(const unsigned char* bytes, int length) override;
    // Writes to register 7 are dropped, to register 4 sent only behind the
    // newer hub.
    void WriteRegister(int reg, int target, int value, const char* description = "----") override;
    // 0x21, register (16 bits), value (16 bits), 0x1E.
    void WriteImagerRegister(int reg, int value) override;
    void BuildResponseCurve(int count, double exponent) override;
    void SetResponseCurveEntry(int index, int value) override;
    int ResponseCurveEntry(int index) override;

    // ---- start-up ----
    const std::vector<unsigned char>& BuiltInFPGAImage() override { return SharedFPGAImage(); }
    void RequestConfigData() override;
    void ParseCameraStatus(const unsigned char* reply, int length) override;
    void InitializeFPGA() override;
    bool IsFirmwareCurrent(const unsigned char* reply, int length) override;
    void QueueInitializeCamera() override;
    void ParseImagerValidation(const unsigned char* reply, int length) override;
    void InitializeSettings() override;
    void SetModelName() override;
    void Shutdown() override;

    // ---- setting writers (command thread) ----
    void ApplySyncSource(const SyncSettings& settings, const SyncSettings& previous) override;
    void ClearBlockingMaskDevice() override;
    void EnableBlockingMaskDevice() override;
    void DisableBlockingMaskDevice() override;
    void SendBlockingUpdateChunk(int index, const unsigned char* bytes, int length,
                                 int lastChunkValue) override;
    void ApplyMJPEGQuality(int value) override;
    void ApplyVideoOn() override;
    void ApplyVideoOff(int value = 1) override;
    void ApplyExposure(int value) override;
    void ApplyIntensity(int value) override;
    void ApplyVideoType(int value) override;
    void ApplyImagerGain() override;
    void ResetImagerRegister() override;
    void ApplyFrameRate(int value) override;
    void ApplyFrameDecimation(int value) override;
    void ApplyWindow(int left, int top, int right, int bottom) override;
    void ApplyIRFilter(int on) override;
    void ApplyObjectModeSettings(const int values[6]) override;
    void ApplyPrecisionCap(int value) override {}
    void EnableIllumination();

protected:
    int DecodeRuns(Frame* frame, unsigned char* packet, int begin, int end, int threshold,
                   unsigned char* image, int width, int height, std::vector<PrecisionRun>& runs,
                   bool& overflow) override;
    // The image this camera uploads: the override file when it was read
    // (custom bitstream), else the built-in one.
    virtual const std::vector<unsigned char>& UploadImage();
    // Reads the override file into mOverrideImage; true when it was read whole.
    bool ReadOverrideImage(const char* name);
    void ClearRawImage();

    std::vector<unsigned char> mOverrideImage;  // command thread

private:
    std::mutex mRawLock;  // guards mRawImage (reader thread and window changes)
    std::vector<unsigned char> mRawImage;
    int mMJPEGLevel = 3;
    int mButtonState = 0;
    [[maybe_unused]] unsigned char mUnused[2] = {};
};

// The Narrel variant of the Tamberel camera: its own FPGA image (a single
// zero byte when built in), checked by checksum alone.
class CameraRev27 : public CameraRev21 {
public:
    CameraRev27();
    ~CameraRev27() override;

    const std::vector<unsigned char>& BuiltInFPGAImage() override { return UploadImage(); }
    void InitializeFPGA() override;
    void ParseCameraStatus(const unsigned char* reply, int length) override;
    void SetModelName() override;

protected:
    const std::vector<unsigned char>& UploadImage() override;

private:
    const std::vector<unsigned char> mBuiltIn{0};
};

}  // namespace CameraLibrary
