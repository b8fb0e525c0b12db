#pragma once

#include "camera/Camera.h"
#include "camera/devices/DeviceImageFiles.h"
#include "camera/devices/PrecisionDecoding.h"

#include <array>
#include <mutex>
#include <string>
#include <vector>

namespace CameraLibrary {

// The 640 x 480 USB camera "Lumet" and the base of the newer USB revisions.
//
// Packets carry an 8-byte header (camera id, type, frame counter, header
// check) and a 4-byte trailing length. Settings become register writes
// (0x19 ...) and imager writes through the device's serial imager bus
// (0x23, 0x90, register, data, 0x01, 0x3C). The FPGA image is checked by
// its 16-bit checksum at every start and uploaded in chunks when the device
// holds another one; an override file in the working directory replaces
// the built-in image.
//
// The built-in FPGA images are not part of the program: they are read from
// the device image folder (CameraRev11::ImageFolder()), one file per
// revision; without one the built-in image is empty.
class CameraRev7 : public Camera {
public:
    static constexpr int kWidth = 640;
    static constexpr int kHeight = 480;
    static constexpr int kMaxPrecisionRuns = 4000;

    CameraRev7();
    ~CameraRev7() override;

    // ---- fixed answers ----
    double ImagerWidthMillimeters() override { return 3.84; }
    double ImagerHeightMillimeters() override { return 2.88; }
    double FocalLengthMillimeters() override { return 4.615; }
    int NativeFrameRate() override { return 100; }
    int MaximumExposure() override { return 480; }
    bool IsAGCAvailable() override { return true; }
    bool IsAECAvailable() override { return true; }
    bool IsContinuousIRAvailable() override { return true; }
    int ModelConstant() override { return 8; }
    void DefaultLensParameters(LensParameters& out) override;
    // The lens record of the USB revisions: valid flag, principal point,
    // focal lengths in pixels and the radial coefficients.
    struct LensRecord {
        int valid = 0;
        double centerX = 0, centerY = 0;
        double focalX = 0, focalY = 0;
        double k1 = 0, k2 = 0, k3 = 0;
    };
    virtual void DefaultLensRecord(LensRecord& out);

    // ---- camera ID ----
    // The stored ID when known; else asks the device (up to 200 ms, not on
    // the command thread) and answers 0 when no answer came.
    int CameraID() override;
    // Called by every packet decoder with packet byte 0.
    void SetCameraID(int id) override;

    // ---- settings ----
    void SetContinuousIR(bool on) override;
    bool SetImagerOption(const char* name, double t);
    bool SetImagerOption(const char* name, double value, int extra) override {
        return SetImagerOption(name, value);
    }
    int RequiredDecimation() override;
    int DecimationCode() override;
    bool CheckFrameSequence(int frameID) override;
    int MapRegisterValue(int value) override { return mWeights[value & 0xFF]; }

    // ---- packets ----
    // The header and trailer of a frame packet, in bytes (also of the
    // revisions built on this one).
    static constexpr int kPacketHeaderBytes = 8;
    static constexpr int kPacketTrailerBytes = 4;
    bool CheckPacket(const unsigned char* buffer, int length) override;
    bool CheckGrayscalePacketSize(const unsigned char* buffer, int length) override;
    void DecodeSegmentPacket(Frame* frame, unsigned char* packet, int length) override;
    void DecodeGrayscalePacket(Frame* frame, unsigned char* packet, int length) override;
    void DecodeObjectPacket(Frame* frame, unsigned char* packet, int length) override;
    void DecodePrecisionPacket(Frame* frame, unsigned char* packet, int length) override;
    bool DecodeSegments(Frame* frame, const unsigned char* payload, int length) override;

    // ---- start-up ----
    const std::vector<unsigned char>& BuiltInFPGAImage() override;
    void InitializeFPGA() override;
    void ParseCameraStatus(const unsigned char* reply, int length) override;
    bool IsFirmwareCurrent(const unsigned char* reply, int length) override;
    void QueueInitializeCamera() override;
    void RequestConfigData() override;
    void InitializeSettings() override;
    void SetModelName() override;
    virtual void InitializeImager();

    // ---- setting writers (command thread) ----
    void WriteImagerRegister(int reg, int value) override;
    void ApplyGainControl() override;
    void ApplyExposure(int value) override;
    void ApplyIntensity(int value) override;
    void ApplyShutterDelay(int value) override;
    void ApplyPrecisionCap(int value) override;
    void ApplyVideoType(int value) override;
    void ResetDataPipe() override {}

protected:
    // The file name of the built-in image in the image folder, the override
    // file's name in the working directory, and the upload's chunk limit. The
    // names may depend on the device's variant, known from the configuration
    // reply on.
    virtual const char* BuiltInImageName() { return "camerarev7-bitstream.bin"; }
    virtual const char* OverrideImageName() { return "camerarev7.bit"; }
    virtual int UploadChunkLimit() { return 255; }
    // State Initializing FPGA, 0x1B and the image (the override file when one
    // can be read) in chunks of 0x1C, n, n bytes; sets the custom bitstream
    // flag and difference when the override is used.
    void UploadFPGAImage();
    // Two imager writes through the 0x23 command: high byte to reg, low
    // byte to 0xF0.
    void WriteImager16(int reg, int value);
    void SendImagerWrite(int reg, int data);
    // WriteRegister (20, 0x0F, 1) before and (20, 0x0F, 0) after.
    void BeginImagerBracket() { WriteRegister(20, 0x0F, 1); }
    void EndImagerBracket() { WriteRegister(20, 0x0F, 0); }
    // Frame-rate and decimation factors shared by RequiredDecimation and
    // CheckFrameSequence.
    int RateFactor();
    int DecimationFactor();
    void ApplyDisplayName(const char* format);

    // The runs of a precision packet from packet[begin] to packet[end] (see
    // DecodePrecisionRuns); the newer cameras have wider run headers.
    virtual int DecodeRuns(Frame* frame, unsigned char* packet, int begin, int end, int threshold,
                           unsigned char* image, int width, int height,
                           std::vector<PrecisionRun>& runs, bool& overflow);

    // The pixel weight table (CameraRev21's response curve).
    std::array<int, 256> mWeights{};

private:
    // The runs a pooled precision frame holds, by pool slot, so that its
    // image is cleaned by zeroing only those (guarded by the reader thread
    // that decodes: one per camera).
    struct PrecisionSlot {
        std::vector<PrecisionRun> runs;
        bool clean = true;
        bool precision = false;
    };

    cBuiltInDeviceImage mBuiltInImage;
    std::array<PrecisionSlot, kFramePoolSize> mPrecisionSlots;
    PrecisionSlot mUnpooledPrecision;
};

// The USB device "DrumLET4": a CameraRev7 without automatic gain or
// exposure, opened in the other open mode, with frame pipes and output bits.
class CameraRev8 : public CameraRev7 {
public:
    CameraRev8() = default;
    ~CameraRev8() override;

    double FocalLengthMillimeters() override { return 4.9; }
    bool IsAGCAvailable() override { return false; }
    bool IsAECAvailable() override { return false; }
    int CameraID() override { return 0; }
    bool HasCameraID() override { return false; }

    // Opens the input in the other open mode (1 instead of 0).
    void OpenDevice() override;
    void InitializeSettings() override;
    void SetModelName() override;
    // The output command; the one-argument hook of the base stays callable.
    using Camera::SetOutputBits;
    void SetOutputBits(int bits, bool on);
    void ApplyGainControl() override {}

protected:
    const char* BuiltInImageName() override { return "camerarev8-bitstream.bin"; }
    const char* OverrideImageName() override { return "camerarev8.bit"; }
    int UploadChunkLimit() override { return 60; }
};

}  // namespace CameraLibrary
