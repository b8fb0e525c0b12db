#pragma once

#include "camera/Camera.h"
#include "camera/devices/DeviceImageFiles.h"

#include <array>
#include <cstdint>
#include <memory>

namespace CameraLibrary {

// "Hollin5" (640 x 480): packets with a 4-byte header (frame id, spare, type,
// check) and a 4-byte trailing count; segments, precision frames of two
// kinds and a raw image sent in 192 interleaved pieces (3 row phases x 64
// column phases); output bits and a 2-bit output level in one register.
class CameraRev9 : public Camera {
public:
    static constexpr int kWidth = 640;
    static constexpr int kHeight = 480;

    CameraRev9();
    ~CameraRev9() override;

    double ImagerWidthMillimeters() override { return 3.84; }
    double ImagerHeightMillimeters() override { return 2.88; }
    double FocalLengthMillimeters() override { return 3.99; }
    int NativeFrameRate() override { return 120; }
    void DefaultLensParameters(LensParameters& out) override;
    int MapRegisterValue(int value) override { return mWeights[value & 0xFF]; }
    const std::vector<unsigned char>& BuiltInFPGAImage() override {
        return mImage.Get(BuiltInImageName());
    }

    // ---- packets ----
    // The header and trailer of a frame packet, in bytes.
    static constexpr int kPacketHeaderBytes = 4;
    static constexpr int kPacketTrailerBytes = 4;
    void ProcessFramePacket(unsigned char* buffer, int length) override;
    Frame* ProcessFrameData(FrameData& data, bool pooled) override;
    bool CheckPacket(const unsigned char* buffer, int length) override;
    void DecodeSegmentPacket(Frame* frame, unsigned char* packet, int length) override;
    void DecodePrecisionPacket(Frame* frame, unsigned char* packet, int length) override;
    void DecodePrecisionPacket2(Frame* frame, unsigned char* packet, int length) override;
    void DecodeRawImagePacket(Frame* frame, unsigned char* packet, int length) override;

    // ---- start-up and settings ----
    void InitializeFPGA() override;
    void RequestConfigData() override;
    void ParseCameraStatus(const unsigned char* reply, int length) override;
    void InitializeSettings() override;
    void SetModelName() override;
    void Shutdown() override;
    // The output command; the one-argument hook of the base stays callable.
    using Camera::SetOutputBits;
    void SetOutputBits(int bits, bool on);
    void SetOutputState(int state) override;
    void SetOutputLevel(int value) override;
    void ApplyVideoOff(int value = 1) override;
    void ApplyExposure(int value) override;
    void ApplyIntensity(int value) override;
    void ApplyVideoType(int value) override;
    void ResetImagerRegister() override;
    void ShowNumber(bool enable, int value) override {}
    void SendBlockingMaskChunk(int wordIndex, int bits) override {}
    void ClearBlockingMaskDevice() override {}
    void EnableBlockingMaskDevice() override {}
    void DisableBlockingMaskDevice() override {}
    void ApplyGrayscaleDecimation(int value) override {}

    int OutputBits() const { return mOutputBits; }
    int OutputLevel() const { return mOutputLevel; }

protected:
    virtual const char* BuiltInImageName() { return "camerarev9-bitstream.bin"; }
    virtual const char* OverrideImageName() { return "camerarev9.bit"; }

private:
    // Decodes a checked packet by type; false for a type that is dropped.
    bool Dispatch(Frame* frame, unsigned char* packet, int length);
    void MarkDamaged(Frame* frame, int length);
    void WriteOutputs();

    std::array<int, 256> mWeights{};
    uint16_t mOutputBits = 0;
    uint16_t mOutputLevel = 0;
    // The raw image built so far (reader thread only).
    std::unique_ptr<unsigned char[]> mAssembly;
    cBuiltInDeviceImage mImage;
};

// The second edition of "Hollin5": another FPGA image.
class CameraRev18 : public CameraRev9 {
public:
    CameraRev18() = default;
    ~CameraRev18() override;

protected:
    const char* BuiltInImageName() override { return "camerarev18-bitstream.bin"; }
    const char* OverrideImageName() override { return "camerarev18.bit"; }
};

}  // namespace CameraLibrary
