#pragma once

#include "camera/Camera.h"
#include "camera/transport/FrameReassembler.h"
#include "core/RateMeters.h"
#include "core/cLock.h"

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace CameraLibrary {

class cModuleIJGDecompressor;

// The first Ethernet camera model ("Vireo", 832 x 832 pixels, up to 250
// frames per second) and the base of the later Ethernet devices.
//
// It sits behind a cInputEthernet: commands are short little-endian packets
// (code at 0, the input's flags and sequence at 2 and 3, the code's content
// from 4) sent through SendPacket; the processor firmware and the FPGA
// bitstream are uploaded on every start; frame rate, exposure and
// illumination are computed together (ApplyTimingSettings); answers arrive
// asynchronously and go to the oldest pending command; frames arrive as
// fragments that are reassembled on the input's receive thread.
//
// The built-in device images are not part of the program: they are read from
// the image folder (ImageFolder()), and an override file of the revision in
// the working directory replaces them as before.
class CameraRev11 : public Camera {
public:
    static constexpr int kWidth = 832;
    static constexpr int kHeight = 832;
    static constexpr int kChunkSize = 1448;
    // Upload images above this size are refused (the largest real one is
    // about 1 MB).
    static constexpr int kMaxImageSize = 16 * 1024 * 1024;
    static constexpr int kFrameBufferSize = 120000;
    static constexpr int kGrayscaleBufferSize = 4194432;

    CameraRev11();
    ~CameraRev11() override;

    // ---- added operations ----
    // Computes and sends frame rate, exposure and illumination (settings lock).
    virtual void ApplyTimingSettings();
    virtual void SetStatusFlag(bool on) { mStatusFlag = on; }
    // The illumination level the device may use at this rate and exposure.
    virtual int IlluminationLevel(float rate, int exposure, int maximum);
    // The synchronisation clock changed or was re-applied: forget what was
    // sent, tell the device about a change of the external clock and, when not
    // externally clocked, send the timing again.
    void ApplySyncClock(bool externallyClocked, bool previouslyExternallyClocked);
    // The serial-number record (code 5).
    void SetSerialNumber(int serial, int value, int mode);
    // Hands the bytes unchanged to the input's Send (console forwarding).
    void SendRawPacket(const unsigned char* bytes, int length) override;

    // Folder of the built-in device images: the environment variable
    // TARVEX_DEVICE_IMAGE_DIR, else "$XDG_DATA_HOME/Tarvex/device-images".
    static std::string ImageFolder();

    // ---- cInputListener ----
    void OnDataPipeData(unsigned char* buffer, int length) override;
    void OnCommandPipeData(unsigned char* buffer, int length) override;
    void MarkDisconnected() override;
    void InitializeVirtual(const VirtualCameraInfo& info) override;
    void SetStatusValueB(float value) override;
    void SetStatusValueA(float value) override;
    void Release() override;

    // ---- settings and capabilities ----
    void SetContinuousIR(bool on) override;
    void SetQuietMode(bool on) override;
    void UpdateBlockingMask() override;
    void Attach(cInputBase* input) override;
    bool CheckFrameSequence(int frameID) override;
    void RunPacketTest(int count) override;
    void OnPacketTestResult(const char* text) override;
    void PacketTestResults(int& passed, int& failed) override;
    bool WriteDeviceInfo(int serial, int modelCode, int subModel) override;
    // The device-information message of WriteDeviceInfo; false, out untouched,
    // for a serial outside 0..999999.
    static bool DeviceInfoMessage(int serial, int modelCode, int subModel, unsigned char out[84]);
    int MJPEGQualityLevel() override { return mMJPEGLevel; }
    void SendPacket(const unsigned char* bytes, int length) override;
    void CommandThread() override;
    void WriteRegisterPair(int a, int b) override;
    void WriteRegister(int reg, int target, int value, const char* description = "----") override;
    int ReadRegister(int reg) override;
    void InitializeFPGA() override;
    void SendIdentityCommand4() override;
    void SendIdentityCommand2() override;
    int MapRegisterValue(int value) override { return mResponse[value & 0xFF]; }
    bool LoadFirmwareFile(const char* path) override;
    void SetSerialNumber(int serial) override { SetSerialNumber(serial, 0, 0); }
    void ApplySyncSource(const SyncSettings& settings, const SyncSettings& previous) override;
    void SetQuietModeState(bool recording) override;
    void RequestCameraStatus() override;
    void ParseCameraStatus(const unsigned char* reply, int length) override;
    void LoadFirmware() override;
    void ApplyContinuousIR(int on) override;
    void ApplyQuietMode(int on) override;
    void ApplyLLDPDetection() override;
    void ApplyCameraID(int id) override;
    void OpenDevice() override;
    void StartDevice() override;
    void StopDevice(bool clearDisplay) override;
    void Shutdown() override;
    void ShowNumber(bool enable, int value) override;
    void ResetImagerRegister() override { ApplyIntensity(0); }
    void ClearBlockingMaskDevice() override;
    void EnableBlockingMaskDevice() override;
    void DisableBlockingMaskDevice() override;
    void SendBlockingUpdateChunk(int index, const unsigned char* bytes, int length,
                                 int lastChunkValue) override;
    int MJPEGDataSize(Frame* frame) override;
    int BuildJPEG(Frame* frame, unsigned char* buffer, int size) override;
    void ApplyMJPEGQuality(int value) override;
    void ApplyExposure(int value) override;
    void ApplyIntensity(int value) override;
    void ApplyFrameRate(int value) override;
    void ApplyThreshold(int value) override;
    void ApplyVideoType(int value) override;
    void ApplyPrecisionCap(int) override {}
    void ApplyFrameDecimation(int) override {}
    void ApplyGrayscaleDecimation(int) override {}
    void InitializeSettings() override;
    void SetCameraID(int id) override;
    void ApplyIRFilter(int on) override;
    void ApplyAutoExposureFlag(int value) override;
    void SendEcho(const unsigned char* bytes, int length) override;
    void ApplyObjectModeSettings(const int values[6]) override;
    void SetModelName() override;
    int DecimationCode() override { return 0; }
    void SendCommandBytes(const unsigned char*, int) override {}

    bool IsNotGrayscaleType(int videoType) override {
        return (videoType == 101 ? VideoType() : videoType) != 1;
    }
    int CameraID() override { return mCameraID; }
    bool HasCameraID() override { return true; }
    bool IsIRFilterAvailable() override { return true; }
    bool IsMJPEGAvailable() override { return true; }
    bool IsContinuousIRAvailable() override { return true; }
    bool IsQuietModeAvailable() override { return true; }
    int RequiredDecimation() override { return FrameRate(); }
    void DefaultLensParameters(LensParameters& out) override;
    double ImagerWidthMillimeters() override { return 6.1568; }
    double ImagerHeightMillimeters() override { return 6.1568; }
    int NativeFrameRate() override { return 250; }
    bool IsUSB() override { return false; }
    bool IsEthernet() override { return true; }
    int MinimumExposure() override { return 10; }
    int MaximumExposure() override;
    int MaximumFrameRate() override { return 250; }
    int MaximumImageFrameRate() override { return 125; }
    bool UsesCameraIDOrder() override { return true; }
    bool HasStatusValueA() override { return mStatusValueSet[1]; }
    float StatusValueA() override { return mStatusValues[1]; }
    bool HasStatusValueB() override { return mStatusValueSet[0]; }
    float StatusValueB() override { return mStatusValues[0]; }
    // The status packet carries them: the temperature as status value A (0:
    // none reported), the fan speed as status value B and PoE+ power as the
    // status flag.
    bool HasTemperature() override { return HasStatusValueA(); }
    float Temperature() override { return StatusValueA(); }
    bool HasFan() override { return HasStatusValueB(); }
    float FanSpeed() override { return StatusValueB(); }
    bool HasLinkStatus() override { return true; }
    bool IsPoEPlus() override { return StatusFlag(); }
    bool StatusFlag() override { return mStatusFlag; }
    PacketStatistics LinkPacketStatistics() override;

    // ---- frames ----
    void ProcessFramePacket(unsigned char* buffer, int length) override;
    void DecodeRecordedPacket(Frame* frame, unsigned char* packet, int length) override;
    void DecodeSegmentPacket(Frame* frame, unsigned char* packet, int length) override;
    void DecodeGrayscalePacket(Frame* frame, unsigned char* packet, int length) override;
    void DecodeObjectPacket(Frame* frame, unsigned char* packet, int length) override;
    bool DecodeSegments(Frame* frame, const unsigned char* payload, int length) override;
    void DecodeGrayscale(Frame* frame, const unsigned char* payload, int length) override;
    void DecodeObjects(Frame* frame, unsigned char* payload, int length) override;
    void DecodePrecisionPacket(Frame* frame, unsigned char* packet, int length) override;
    void DecodeMJPEGPacket(Frame* frame, unsigned char* packet, int length) override;
    void DecodeMJPEGImage(Frame* frame) override;

    // ---- read-outs ----
    bool UsesCustomFirmware() const { return mCustomFirmware; }
    double CustomFirmwareDifference() const { return mCustomFirmwareDifference; }
    int HardwareRevisionRead() const { return mHardwareRevision; }
    bool IsNarrel() const { return mNarrel; }
    const FrameReassembler& Reassembler() const { return mFrameReassembler; }
    const FrameReassembler* GrayscaleReassembler() const { return mImageReassembler.get(); }
    uint16_t DeviceBitstreamChecksum() const { return mBitstreamChecksum; }
    uint16_t DeviceFirmwareChecksum() const { return mFirmwareChecksum; }
    int MJPEGQualitySetting() const { return mMJPEGQuality; }
    // The last frame rate, exposure and level sent (-1 when to be sent again).
    float LastSentRate() const { return mLastRate; }
    float LastSentExposure() const { return mLastExposure; }
    int LastSentLevel() const { return mLastLevel; }

protected:
    // The device images of a revision: the override files in the working
    // directory and the built-in images in the image folder.
    virtual const char* FirmwareOverrideName() { return "camerarev11.ebin"; }
    // Decodes one frame packet by its code; false for a code that is no frame.
    bool DecodeFramePacket(Frame* frame, unsigned char* packet, int length);
    virtual const char* FirmwareImageName() { return "camerarev11-firmware.bin"; }
    virtual const char* BitstreamOverrideName() { return "camerarev11.ebit"; }
    virtual const char* BitstreamImageName() { return "camerarev11-bitstream.bin"; }
    // A bitstream of at most this many bytes is announced with the marker
    // word in its start packet, a larger one with 0.
    virtual size_t BitstreamMarkerLimit() { return 1464320; }
    // The built-in image (code 2 or 22) when the image folder holds none;
    // none in this revision.
    virtual std::vector<unsigned char> PlaceholderImage(int code) { return {}; }
    // The step after the bitstream upload: the initial settings.
    virtual void AfterBitstreamUpload() { InitializeSettings(); }
    // The imager's size in pixels (the image size the initial settings set).
    virtual int SensorWidth() { return kWidth; }
    virtual int SensorHeight() { return kHeight; }
    // The model's last initial settings, before the device becomes
    // Initialized: later revisions name themselves and add their settings.
    virtual void InitializeModelSettings() {}

    // Sends an 8-byte packet: code, then value at 4.
    void SendValue(int code, uint32_t value);
    // Uploads a device image (codes 2 and 22): override file, else built-in
    // image from the image folder. Sets the custom flag and fraction.
    void UploadImage(int code, const char* overrideName, const char* builtInName);
    // Sends an image as chunks {code, 2, 0, n, data} of at most 1448 bytes.
    void SendChunks(int code, const std::vector<unsigned char>& image);
    // Hands the frame fragments to the reassemblers.
    void HandleFragment(unsigned char* bytes, int length);
    // Decodes the 36-byte header common to all but grayscale packets; false
    // (frame corrupt) when the packet is shorter.
    bool DecodeHeader(Frame* frame, int type, const unsigned char* packet, int length);
    // The fragment word of a packet's code (offset 2 for grayscale, 18 else).
    static int FragmentWord(const unsigned char* packet);
    // Fills the response table.
    void BuildResponseTable();
    // Precision-mode centroid refinement of one frame.
    void RefinePrecisionObjects(Frame* frame, int threshold);
    // Offers MJPEG scan data to the modules; when none takes it, the camera's
    // own decoder decodes it into the frame's image (cleared on failure).
    void DecodeMJPEGScan(Frame* frame, const unsigned char* scan, int length, int width,
                         int height);
    // Zero bytes BuildJPEG puts before the end marker: 8 for 832-pixel-wide
    // MJPEG images, else none.
    int MJPEGPadding();

    Core::cLock mSettingsLock;
    std::array<int, 256> mResponse{};
    // The camera's own MJPEG decoder; not in the module list. Used on the
    // receive thread and by whoever asks a kept packet's frame for its image
    // (the decoder locks itself).
    std::unique_ptr<cModuleIJGDecompressor> mDecompressor;
    FragmentTotals mFragmentTotals;  // before the reassemblers that write it
    FrameReassembler mFrameReassembler;
    std::unique_ptr<FrameReassembler> mImageReassembler;
    Core::cDataRateMeter mPacketRate;
    int mMJPEGLevel = 3;
    float mLastRate = -1.0f;     // guarded by mSettingsLock
    float mLastExposure = -1.0f;  // guarded by mSettingsLock
    int mLastLevel = -1;          // guarded by mSettingsLock
    int mAppliedVideoType = -1;   // command thread
    std::atomic<int> mPacketTestPassed{0};
    std::atomic<int> mPacketTestFailed{0};
    bool mFPGAAfterFirmware = true;
    bool mCustomFirmware = false;
    double mCustomFirmwareDifference = 0;
    bool mRecording = false;
    bool mQuietModeSetting = false;
    int mHardwareRevision = 0;
    bool mNarrel = false;
    uint16_t mBitstreamChecksum = 0;
    uint16_t mFirmwareChecksum = 0;
    int32_t mStatusExtra[3] = {};

    // Image runs that a precision frame wrote into its pool slot's image, so
    // the next precision frame in that slot clears only those.
    struct ImageRun {
        int16_t row, start, length;
    };
    struct SlotRuns {
        std::vector<ImageRun> runs;
        bool valid = false;
    };
    std::array<SlotRuns, kFramePoolSize> mSlotRuns;
};

}  // namespace CameraLibrary
