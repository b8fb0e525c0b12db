#pragma once

#include "camera/Camera.h"
#include "camera/devices/DeviceImageFiles.h"

#include <cstdint>

namespace CameraLibrary {

// What the two oldest USB cameras share: 353 x 288 pixels, segments only,
// sent as 64-byte reports of which several make one frame. Report byte 0 is
// its length L; (L - 2) / 4 segment records follow from byte 2; a record of
// four zero bytes ends the frame.
class SegmentReportCamera : public Camera {
public:
    static constexpr int kWidth = 353;
    static constexpr int kHeight = 288;
    static constexpr int kReportBytes = 64;

    SegmentReportCamera();
    ~SegmentReportCamera() override;

    double ImagerWidthMillimeters() override { return 2.2; }
    double ImagerHeightMillimeters() override { return 1.8; }
    void ProcessFramePacket(unsigned char* buffer, int length) override;
    void ShowNumber(bool enable, int value) override {}
    void ApplyFrameRate(int value) override {}
    void ApplyFrameDecimation(int value) override {}
    void ApplyGrayscaleDecimation(int value) override {}
    // Output command 0x10, 0x00, 0x80.
    void ResetImagerRegister() override;

protected:
    // One segment record into start column, row and end column.
    virtual void DecodeRecord(const unsigned char* s, int& start, int& row, int& end) = 0;
    // True when a frame end ignores the rest of the buffer (CameraRev4).
    virtual bool EndsBufferWithFrame() = 0;
    // A buffer of fewer than 4 bytes: the frame under assembly is reset and
    // marked corrupt; true when it is then ended (delivered) as well.
    virtual bool EndsDamagedFrame() = 0;
    // Called for every report before its records.
    virtual void OnReport(const unsigned char* report, int length) {}
    // Called for every buffer of at least 4 bytes.
    virtual void OnBuffer() {}
    Frame* AssemblingFrame() { return mAssembling; }
    void SetPlainName(const char* format);

private:
    bool StartFrame();
    void EndFrame(const unsigned char* buffer, int length);

    // Live only on the input's reader thread.
    Frame* mAssembling = nullptr;
    int mSegments = 0;
    bool mOverflowReported = false;
    uint8_t mCounter = 0;
};

// "Hollin3", "DrumLET3" or "Kalvior3": no FPGA, no status request; the
// configuration reply completes the start-up.
class CameraRev4 : public SegmentReportCamera {
public:
    CameraRev4() = default;
    ~CameraRev4() override;

    double FocalLengthMillimeters() override { return 3.7; }
    int NativeFrameRate() override { return 100; }
    void DefaultLensParameters(LensParameters& out) override;

    void Attach(cInputBase* input) override;
    void SetModelName() override;
    void InitializeSettings() override;
    // The output command; the one-argument hook of the base stays callable.
    using Camera::SetOutputBits;
    void SetOutputBits(int bits, bool on);
    void ApplyIntensity(int value) override;
    void ApplyExposure(int value) override;

protected:
    void DecodeRecord(const unsigned char* s, int& start, int& row, int& end) override;
    bool EndsBufferWithFrame() override { return true; }
    bool EndsDamagedFrame() override { return true; }
    void OnReport(const unsigned char* report, int length) override;
};

// "Hollin4": an FPGA image (no override file), 120 frames per second.
class CameraRev5 : public SegmentReportCamera {
public:
    CameraRev5() = default;
    ~CameraRev5() override;

    double FocalLengthMillimeters() override { return 2.1; }
    int NativeFrameRate() override { return 120; }
    void DefaultLensParameters(LensParameters& out) override;
    const std::vector<unsigned char>& BuiltInFPGAImage() override {
        return mImage.Get("camerarev5-bitstream.bin");
    }

    Frame* ProcessFrameData(FrameData& data, bool pooled) override;
    void InitializeFPGA() override;
    void ParseCameraStatus(const unsigned char* reply, int length) override;
    void Shutdown() override;
    void SetModelName() override;
    void InitializeSettings() override;
    // The output command; the one-argument hook of the base stays callable.
    using Camera::SetOutputBits;
    void SetOutputBits(int bits, bool on);
    void SetOutputState(int state) override;
    void ApplyIntensity(int value) override;

protected:
    void DecodeRecord(const unsigned char* s, int& start, int& row, int& end) override;
    bool EndsBufferWithFrame() override { return false; }
    bool EndsDamagedFrame() override { return false; }
    void OnBuffer() override;

private:
    cBuiltInDeviceImage mImage;
};

// "Dunmarl": base packets and the base FPGA upload, 353 x 288.
class CameraRev6 : public Camera {
public:
    CameraRev6();
    ~CameraRev6() override;

    double ImagerWidthMillimeters() override { return 2.2; }
    double ImagerHeightMillimeters() override { return 1.8; }
    double FocalLengthMillimeters() override { return 2.6; }
    int NativeFrameRate() override { return 120; }
    const std::vector<unsigned char>& BuiltInFPGAImage() override {
        return mImage.Get("camerarev6-bitstream.bin");
    }
    void SetModelName() override;
    void InitializeSettings() override;
    void ApplyExposure(int value) override;

private:
    cBuiltInDeviceImage mImage;
};

}  // namespace CameraLibrary
