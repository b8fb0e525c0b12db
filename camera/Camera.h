#pragma once

#include "camera/Frame.h"
#include "camera/HealthMonitor.h"
#include "camera/cDeviceDataStorageBase.h"
#include "camera/cInputBase.h"
#include "core/RateMeters.h"
#include "core/Window.h"
#include "core/cBufferIndexPool.h"
#include "core/cEvent.h"
#include "core/cLock.h"
#include "core/cQueue.h"
#include "core/cThread.h"
#include "core/cTimer.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace Core {
class cSerializer;
}

namespace CameraLibrary {

class Bitmap;
class FrameData;
class cBlockControlBase;
class cCameraCommand;
class cCameraListener;
class cCameraModule;
struct SyncSettings;
struct SyncStatus;

// The record from which InitializeVirtual builds an offline camera.
struct VirtualCameraInfo {
    char name[128] = {};
    int imageWidth = 0;
    int imageHeight = 0;
    int unused = 0;
    int revision = 0;
    int serial = 0;
    int cameraID = 0;  // 0 = none
};

// Lens defaults that some revisions can give.
struct LensParameters {
    double focalLength = 0;
    double centerX = 0;
    double centerY = 0;
};

// One tracking camera or camera-like device (hub, synchronisation device,
// multi-imager bar), or an offline camera rebuilt from recorded data.
//
// The base class holds everything all hardware shares: the last known
// settings, the command queue and command thread that talk to the device, the
// pool of ten frames that received packets are decoded into, the attached
// modules and listeners, the health monitor, the object mask and the on-camera
// storage. One subclass per hardware revision overrides the virtual
// operations that differ.
//
// Threads:
// - the command thread executes queued commands and their Apply operations;
// - the input's reader threads call OnDataPipeData and OnCommandPipeData and
//   with them decoding and delivery;
// - application threads call setters, getters, NextFrame and change modules
//   and listeners; setters only write plain members and queue a command;
// - the camera manager's thread calls Attach, Release and Shutdown.
// The module lock guards the module array and the listener lock the listener
// array; they are never held together.
//
// Cameras are big (ten frames of about 400 KB): create them on the heap.
//
// The command thread starts once the object is whole, never from a constructor
// (its first pass calls virtual operations a subclass under construction does
// not have yet): at StartCommandThread, which the camera manager calls as soon as
// it has built a device, or at the first queued command or host-controller error,
// whichever comes first. From then on it makes its health passes (events 0, 1
// and 10) at least every 100 ms and executes the commands. So a revision must
// not queue commands from its constructor, and a revision that overrides
// operations the command thread calls must call StopCommandThread() first in its
// destructor. Release stops the thread before it deletes the camera, so the
// commands queued last finish on a whole object.
class Camera : public cInputListener, public Window {
public:
    static constexpr int kFramePoolSize = 10;
    static constexpr int kCommandTimeoutMs = 3000;

    Camera();
    Camera(const Camera&) = delete;
    Camera& operator=(const Camera&) = delete;

    // Starts the command thread (at priority highest) unless it runs already
    // or was stopped; call it once the object is whole. Any thread.
    void StartCommandThread();
    // True once StartCommandThread started the thread (it may have stopped
    // since).
    bool IsCommandThreadStarted();

    // ---- cInputListener ----
    // Hands the buffer to the modules' incoming-data tap, then decodes it.
    void OnDataPipeData(unsigned char* buffer, int length) override;
    // Reply matching, or frame data when byte 1 is 0x10..0x1F.
    void OnCommandPipeData(unsigned char* buffer, int length) override;
    // Delivers a copy of an already decoded frame like a received one.
    virtual void InjectFrame(Frame* frame);
    // Hands text to every attached module's Log under the module lock.
    virtual void Log(const char* text);
    // After a command timeout or a lost device: unless already Disconnected,
    // drops both queues, sets Disconnected, forgets the input and tells the
    // camera manager.
    void MarkDisconnected() override;
    virtual void InitializeVirtual(const VirtualCameraInfo& info);
    // Reports health event 18 for 30 s and sets recovery pending.
    void OnHostControllerError() override;
    virtual void SetStatusValueB(float value) {}
    virtual void SetStatusValueA(float value) {}

    virtual ~Camera();
    // Drops one reference; at 0 the camera is either deleted (no input or a
    // closed input) or put back to a clean state for its next user.
    virtual void Release();

    // ---- settings (setters return at once; the command thread applies) ----
    virtual void SetIntensity(int value);
    virtual void SetFrameRate(int value);
    virtual int FrameRate() { return mFrameRate; }
    virtual void SetFrameDecimation(int value);
    virtual int FrameDecimation() { return mFrameDecimation; }
    virtual int Intensity() { return mIntensity; }
    virtual void SetVideoType(int type);
    virtual bool IsNotGrayscaleType(int videoType) { return true; }
    virtual int CameraID() { return 0; }
    virtual bool HasCameraID() { return mHasCameraID; }
    virtual void SetIRFilter(bool on);
    virtual bool IRFilter() { return mIRFilter; }
    virtual bool IsIRFilterAvailable() { return false; }
    virtual bool IsAGCAvailable() { return false; }
    virtual bool IsAECAvailable() { return false; }
    virtual bool IsGainAvailable() { return false; }
    virtual int GainLevelCount() { return 0; }
    virtual void SetHighPowerMode(bool on) {}
    virtual bool HighPowerMode() { return false; }
    virtual bool CanUseHighPowerMode() { return false; }
    virtual bool IsHighPowerModeAvailable() { return false; }
    virtual int RequiredDecimation() { return NativeFrameRate(); }
    virtual int MJPEGQuality() { return mMJPEGQuality; }
    virtual bool IsMJPEGAvailable() { return false; }
    virtual bool IsContinuousIRAvailable() { return false; }
    virtual void SetContinuousIR(bool on) {}
    virtual bool ContinuousIR() { return mContinuousIR; }
    virtual bool IsQuietModeAvailable() { return false; }
    virtual void SetQuietMode(bool on) {}
    virtual void DefaultLensParameters(LensParameters& out) {}
    // Queues cCommand_SetWindow.
    virtual void SetWindow(int left, int top, int right, int bottom);
    virtual bool IsWindowingAvailable() { return false; }
    virtual void WindowLimits(int& left, int& top, int& right, int& bottom);
    virtual int StatusRingLEDCount() { return 0; }
    virtual void SetStatusRingColors(const uint32_t* colours, int count) {}
    // Asks the mask to send its changed words; nothing without a mask.
    virtual void UpdateBlockingMask();
    virtual double ImagerWidthMillimeters() { return 0.0; }
    virtual double ImagerHeightMillimeters() { return 0.0; }
    virtual double FocalLengthMillimeters() { return 0.0; }
    virtual int NativeFrameRate() { return 0; }
    virtual int ImageWidth() { return mImageWidth; }
    virtual int ImageHeight() { return mImageHeight; }
    // Binds a device input and queues the start-up handshake.
    virtual void Attach(cInputBase* input);
    // Re-binds a device input after a suspend or re-enumeration.
    virtual void Reattach(cInputBase* input);
    // Stores this camera in the command and queues it; the queue takes over
    // the command's one reference.
    virtual void QueueCommand(cCameraCommand* command);
    virtual bool IsCamera() { return true; }
    virtual bool IsHub() { return false; }
    virtual bool IsUSB() { return true; }
    virtual bool IsEthernet() { return false; }
    virtual bool IsCameraBar() { return false; }
    virtual bool IsSyncDevice() { return false; }
    virtual void GetSyncStatus(SyncStatus& out) {}
    virtual bool HasStatusValueA() { return false; }
    virtual float StatusValueA() { return 0.0f; }
    virtual bool HasStatusValueB() { return false; }
    virtual float StatusValueB() { return 0.0f; }
    // What a camera reports of itself: its temperature and fan speed, and,
    // for a camera on a network link, whether the link gives PoE+ power.
    virtual bool HasTemperature() { return false; }
    virtual float Temperature() { return 0.0f; }
    virtual bool HasFan() { return false; }
    virtual float FanSpeed() { return 0.0f; }
    virtual bool HasLinkStatus() { return false; }
    virtual bool IsPoEPlus() { return false; }
    virtual bool StatusFlag() { return false; }
    virtual int MinimumExposure() { return 1; }
    virtual int MaximumExposure() { return 399; }
    virtual int MinimumFrameRate() { return 25; }
    virtual int MaximumFrameRate() { return 100; }
    virtual int MinimumThreshold() { return 0; }
    virtual int MaximumThreshold() { return 255; }
    virtual int MinimumIntensity() { return 0; }
    virtual int MaximumIntensity() { return 15; }
    virtual int MaximumImageFrameRate() { return MaximumFrameRate(); }
    // A named imager option set to value (a fraction of the option's range on
    // the revisions that have such options); false for a name the camera does
    // not know.
    virtual bool SetImagerOption(const char* name, double value, int extra) { return false; }
    virtual int DeviceStorageSize() { return 0; }
    virtual int ReadDeviceData(const char* name, Core::cSerializer& out) { return 0; }
    virtual int ReadDeviceDataInto(const char* name, unsigned char* buffer, int length) {
        return 0;
    }
    virtual bool WriteDeviceData(const char* name, Core::cSerializer& data) { return false; }
    virtual bool WriteDeviceDataFrom(const char* name, const unsigned char* buffer, int length) {
        return false;
    }
    // The application core's view of the on-camera storage: one named file
    // read (appended to out; its byte count, 0 when there is none) or written
    // (false when nothing was stored). The imagers of a camera bar share the
    // bar's storage.
    virtual bool IsMultiImager() { return false; }
    virtual int ReadStorageFile(const char* name, Core::cSerializer& out) {
        return ReadDeviceData(name, out);
    }
    virtual bool WriteStorageFile(const char* name, Core::cSerializer& data) {
        return WriteDeviceData(name, data);
    }
    virtual int StorageCapacity() { return DeviceStorageSize(); }
    virtual bool IsManagedDevice() { return true; }
    virtual void SetObjectModeSettings(const int values[6]);
    virtual void ObjectModeSettings(int out[6]);
    virtual int ImagerIndex() { return 3; }
    virtual bool CheckFrameSequence(int frameID) { return true; }
    // The packet test: count echoes of random bytes (0 to 1445 of them) go to
    // the device and each answer is counted as a success (its length is the
    // payload's plus 4) or a failure. Both counters are reset first. Only the
    // Ethernet cameras run it; the others do nothing and report 0, 0.
    virtual void RunPacketTest(int count) {}
    void StartPacketTest(int count) { RunPacketTest(count); }
    virtual void OnPacketTestResult(const char* text) {}
    // The counters so far (each read whole: a test may still be running).
    virtual void PacketTestResults(int& passed, int& failed) { passed = failed = 0; }
    // Writes the device information (serial number, model code, sub-model)
    // into the device: the 84-byte device-information message, queued to the
    // command thread. Only the Ethernet cameras take it; the others do
    // nothing. The serial goes out as "M" and six digits: a serial outside
    // 0..999999 is not sent at all (false); true when the message was queued.
    virtual bool WriteDeviceInfo(int serial, int modelCode, int subModel) { return false; }
    virtual int MJPEGQualityLevel() { return 0; }
    // The replay path: decodes a recorded frame. Pooled: delivered like a live
    // frame, result null. Not pooled: a new frame owned by the caller when it
    // is deliverable, else null.
    virtual Frame* ProcessFrameData(FrameData& data, bool pooled);
    virtual bool UsesCameraIDOrder() { return false; }
    virtual int ModelConstant() { return 4; }
    virtual void SendPacket(const unsigned char* bytes, int length) {}
    // The live path: pooled decode and delivery of one raw packet. Runs on the
    // input's reader thread.
    virtual void ProcessFramePacket(unsigned char* buffer, int length);
    virtual void DecodeSegmentPacket(Frame* frame, unsigned char* packet, int length);
    virtual void DecodeGrayscalePacket(Frame* frame, unsigned char* packet, int length);
    virtual void DecodeObjectPacket(Frame* frame, unsigned char* packet, int length);
    virtual void DecodeTelemetryPacket(Frame* frame, unsigned char* packet, int length) {}
    virtual bool DecodeSegments(Frame* frame, const unsigned char* payload, int length);
    virtual void DecodeGrayscale(Frame* frame, const unsigned char* payload, int length);
    virtual void DecodeObjects(Frame* frame, unsigned char* payload, int length);
    virtual void DecodePrecisionPacket(Frame* frame, unsigned char* packet, int length);
    virtual void DecodePrecisionPacket2(Frame* frame, unsigned char* packet, int length);
    virtual void DecodeMJPEGPacket(Frame* frame, unsigned char* packet, int length) {}
    virtual void DecodeMJPEGImage(Frame* frame) {}
    virtual void DecodeRawImagePacket(Frame* frame, unsigned char* packet, int length) {}
    virtual void DecodeRecordedFrame(Frame* frame, const FrameData& data);
    // The replay path's decoding of a recorded raw packet (record kinds 0 and
    // 2) into frame: the packet as the live path received it. A packet that
    // does not pass the camera's checks leaves a damaged frame.
    virtual void DecodeRecordedPacket(Frame* frame, unsigned char* packet, int length);
    virtual bool IsFrameDeliverable(Frame* frame);
    // The command thread's work (see CommandThread in Camera.cpp).
    virtual void CommandThread();
    virtual uint16_t Checksum16(const unsigned char* bytes, int length);
    virtual void WriteRegisterPair(int a, int b) {}
    // Sends 0x19, register, target, value >> 8, value & 0xFF.
    virtual void WriteRegister(int reg, int target, int value, const char* description = "----");
    // Queues a register read and polls up to 200 ms for its value; 0 when
    // none came. Not on the command thread (it would wait for itself).
    virtual int ReadRegister(int reg);
    // Shows the bytes to the modules' outgoing tap, then sends them through
    // the input. Nothing without an input.
    virtual void SendCommandBytes(const unsigned char* bytes, int length);
    virtual void InitializeFPGA();
    virtual void SendIdentityCommand4() {}
    virtual void SendIdentityCommand2() {}
    virtual int MapRegisterValue(int value) { return value & 0xFF; }
    virtual bool LoadFirmwareFile(const char* path) { return false; }
    virtual void SetSerialNumber(int serial) {}
    virtual void FrameSize(int videoType, int& width, int& height);
    virtual bool IsSynchronized() { return true; }
    virtual void BuildResponseCurve(int count, double exponent) {}
    virtual void SetResponseCurveEntry(int index, int value) {}
    virtual int ResponseCurveEntry(int index) { return 0; }
    // The camera manager hands new synchronisation settings to every
    // Initialized device in two passes (settings, then source) with the list
    // lock held; only hubs, bars and synchronisation devices act on them.
    virtual void ApplySyncSettings(const SyncSettings& settings, const SyncSettings& previous) {}
    virtual void ApplySyncSource(const SyncSettings& settings, const SyncSettings& previous) {}
    virtual void ResetSync(const SyncSettings& settings) {}
    // Before the settings are stored, each Initialized device may adjust them
    // (a hub puts its own frame rate in); nothing in the base.
    virtual void AdjustSyncSettings(SyncSettings& settings) {}
    virtual void WriteImagerRegister(int reg, int value) {}
    virtual void SetQuietModeState(bool on) {}
    // The initialisation protocol.
    virtual void RequestConfigData();
    virtual void ParseConfigData(const unsigned char* reply, int length);
    virtual void RequestCameraStatus();
    virtual void ParseCameraStatus(const unsigned char* reply, int length);
    virtual void ParseFPGAValidation(const unsigned char* reply, int length);
    virtual void ParseImagerValidation(const unsigned char* reply, int length);
    virtual void LoadFirmware() {}
    virtual bool IsFirmwareCurrent(const unsigned char* reply, int length);
    virtual void QueueInitializeCamera();
    virtual void QueueInitializeCameraAfterImager();
    virtual void AbortInputPipe();
    virtual void RestartInputPipe();
    virtual void SetOutputBits(int bits) {}
    virtual void SetOutputLine(int line, bool on) {}
    virtual void SetOutputState(int state) {}
    virtual void SetOutputLevel(int level) {}
    virtual void ApplyContinuousIR(int on) {}
    virtual void ApplyQuietMode(int on) {}
    virtual void ApplyLLDPDetection() {}
    virtual void ApplyCameraID(int id) {}
    virtual void OpenDevice();
    virtual void StartDevice();
    virtual void StopDevice(bool clearDisplay);
    virtual void Shutdown();
    virtual void ShowNumber(bool enable, int value);
    virtual void SendBlockingMaskChunk(int wordIndex, int bits);
    virtual void ClearBlockingMaskDevice();
    virtual void EnableBlockingMaskDevice();
    virtual void DisableBlockingMaskDevice();
    virtual void SendBlockingUpdateChunk(int index, const unsigned char* bytes, int length,
                                         int lastChunkValue) {}
    virtual int MJPEGDataSize(Frame* frame) { return 0; }
    virtual int BuildJPEG(Frame* frame, unsigned char* buffer, int size) { return 0; }
    virtual void WriteStorageChunk(int index, const unsigned char* bytes, int length) {}
    virtual void ReadStorageChunk(int index, int length) {}
    virtual void ApplyAGC(int on);
    virtual void ApplyHighPowerMode(int on) {}
    virtual void ApplyGainControl() {}
    virtual void ApplyMJPEGQuality(int value) {}
    virtual void ApplyVideoOn();
    virtual void ApplyVideoOff(int value = 1);
    virtual void ResetDataPipe();
    virtual void ApplyExposure(int value);
    virtual void ApplyThreshold(int value);
    virtual void ApplyIntensity(int value);
    virtual void ApplyShutterDelay(int value);
    virtual void ApplyPrecisionCap(int value);
    virtual void ApplyVideoType(int value);
    virtual void ApplyImagerGain() {}
    virtual void ResetImagerRegister();
    virtual void ApplyFrameRate(int value);
    virtual void ApplyFrameDecimation(int value);
    virtual void ApplyGrayscaleDecimation(int value);
    virtual void ApplyWindow(int left, int top, int right, int bottom);
    // State Initializing Settings and the frame pool reset.
    virtual void InitializeSettings();
    virtual void SetCameraID(int id) {}
    virtual void ApplyIRFilter(int on) {}
    virtual void ApplyAutoExposureFlag(int value) {}
    virtual void SendEcho(const unsigned char* bytes, int length) {}
    virtual void ApplyObjectModeSettings(const int values[6]) {}
    // Base: no model, image size 0, frame-size rectangle emptied.
    virtual void SetModelName();
    virtual bool CheckPacket(const unsigned char* buffer, int length);
    virtual bool CheckGrayscalePacketSize(const unsigned char* buffer, int length);
    virtual int DecimationCode() { return 0; }
    // Hands bytes unchanged to the input's send; only the Ethernet revisions
    // implement it.
    virtual void SendRawPacket(const unsigned char* bytes, int length) {}
    // Writes an SPI register of the device; nothing for revisions without one.
    virtual void WriteSPIRegister(int address, int value) {}

    // ---- setters without a slot of their own ----
    void SetThreshold(int value);
    void SetExposure(int value);
    void SetShutterDelay(int value);
    void SetPrecisionCap(int value);
    void SetImagerGain(int value);
    void SetLLDPDetection(int value);
    void SetAGC(bool on);
    void SetAEC(bool on);
    void SetMJPEGQuality(int value);
    void SetGrayscaleDecimation(int value);
    void ResetWindow();

    // ---- non-virtual operations ----
    void AddRef() { ++mRefCount; }
    void ForceShutdown();
    void Start();
    void Stop(bool turnVideoOff);
    void SetNumeric(bool enable, int value);
    void FlashFirmware(const char* path);
    // Resets the device over the network: message {23, 2, device id} (hard)
    // or {23, 4, device id} (soft). Nothing for devices outside the Ethernet
    // family, which have no such message.
    void HardReset() { SendIdentityCommand2(); }
    void SoftReset() { SendIdentityCommand4(); }
    // The oldest ready frame with one reference added for the caller, or null.
    Frame* NextFrame();
    // Gives a pooled frame's index back to the free stack (Frame::Release).
    void ReleaseFrameSlot(Frame* frame);
    void ResetFramePool();
    // ProcessFrameData(data, false): a new frame owned by the caller, or null.
    Frame* DecodeFrame(FrameData& data) { return ProcessFrameData(data, false); }

    // Modules and listeners.
    void AttachModule(cCameraModule* module);
    void DetachModule(cCameraModule* module);
    void AddListener(cCameraListener* listener);
    void RemoveListener(cCameraListener* listener);
    void LockModules() TARVEX_ACQUIRE(mModuleLock) { mModuleLock.Lock(); }
    void UnlockModules() TARVEX_RELEASE(mModuleLock) { mModuleLock.Unlock(); }
    void ShowFrameToModules(Frame* frame);
    bool OfferFrameToModules(Frame* frame);
    bool OfferPacketToModules(const unsigned char* bytes, int length, Frame* frame, int width,
                              int height);
    void NotifyModulesOverflow();
    void DrawModulesOnImage(Frame* frame, Bitmap& bitmap);
    void TapIncomingData(const unsigned char* bytes, int length);
    void TapIncomingCommandData(const unsigned char* bytes, int length);
    void TapOutgoingData(const unsigned char* bytes, int length);
    void NotifyFrameAvailable();
    void NotifyFrameOverflow();
    void NotifyButtonPressed();
    void SetDataTap(bool on) { mDataTap = on; }
    bool DataTap() const { return mDataTap; }

    // The display name. The start-up handshake writes it on the input's or
    // the command thread: other threads take a copy with CopyName.
    const char* Name() const { return mName; }
    // Copies the name (at most size - 1 characters and a 0) under the name lock.
    void CopyName(char* out, int size) const;
    void SetName(const char* text);
    int Serial() const { return mSerial.load(); }
    int HardwareType() const { return mHardwareType; }
    int ModelVariant() const { return mModelVariant; }
    int Revision() const { return mRevision.load(); }
    int ConfigOption() const { return mConfigOption; }
    int ConfigByte7() const { return mConfigByte7; }

    int State() const { return mState; }
    void SetState(int state);
    bool IsInitialized() const { return mState == 6; }
    bool IsDisconnected() const { return mState == 7; }
    void SetInitialized() { SetState(6); }

    int UID() const { return mUID; }
    int RefCount() const { return mRefCount; }
    bool IsStarted() const { return mStarted; }
    int LastFrameID() const { return mLastFrameID; }
    void SetLastFrameID(int id) { mLastFrameID = id; }
    int Exposure() const { return mExposure; }
    int Threshold() const { return mThreshold; }
    int ShutterDelay() const { return mShutterDelay; }
    int PrecisionCap() const { return mPrecisionCap; }
    int ImagerGain() const { return mImagerGain; }
    bool AGC() const { return mAGC; }
    bool AEC() const { return mAEC; }
    void SetAECFlag(bool on) { mAEC = on; }
    int GrayscaleDecimation() const { return mGrayscaleDecimation; }
    int VideoType() const { return mVideoType; }
    int HighPowerLevel() const { return mHighPowerLevel; }
    int HubType() const { return mHubType; }
    void SetHubType(int type) { mHubType = type; }
    bool QuietMode() const { return mQuietMode; }
    int LLDPDetection() const { return mLLDPDetection; }
    bool IsFPGALoaded() const { return mFPGALoaded; }
    int DeviceImageChecksum() const { return mDeviceImageChecksum; }
    int FPGARetries() const { return mFPGARetries; }
    int ImagerRetries() const { return mImagerRetries; }
    int Byte0Flags() const { return mByte0Flags; }
    bool UsesCustomBitstream() const { return mCustomBitstream; }
    double CustomBitstreamDifference() const { return mCustomBitstreamDifference; }
    const Window& ImagerWindow() const { return mImagerWindow; }
    bool IsRecoveryPending() const { return mRecoveryPending; }
    // The four numbers of the logic (FPGA) and firmware versions, shown as
    // "%d.%d.%d.%d"; filled by the revisions whose validation reply carries them.
    const uint8_t* LogicVersion() const { return mVersionNumbers[0]; }
    const uint8_t* FirmwareVersion() const { return mVersionNumbers[1]; }
    // The boot loader's four numbers (network models; none reports it yet).
    const uint8_t* BootloaderVersion() const { return mBootloaderVersion; }
    // What a network model's link delivered: fragments accepted into frames
    // and rejected, frames put together whole (aggregation successes) and
    // given up (failures), and the byte rates of the accepted ("good") and the
    // rejected (out-of-band) fragments. Zero for other models; any thread.
    struct PacketStatistics {
        int packetsAccepted = 0, packetsRejected = 0;
        int aggregationSuccesses = 0, aggregationFailures = 0;
        float goodDataRate = 0, outOfBandRate = 0;  // bytes per second
    };
    virtual PacketStatistics LinkPacketStatistics() { return {}; }

    void SetDeliverEmptyFrames(bool on) { mDeliverEmptyFrames = on; }
    bool DeliverEmptyFrames() const { return mDeliverEmptyFrames; }
    void SetDeliverCorruptFrames(bool on) { mDeliverCorruptFrames = on; }
    bool DeliverCorruptFrames() const { return mDeliverCorruptFrames; }
    void SetKeepPacketData(bool on) { mKeepPacketData = on; }
    bool KeepPacketData() const { return mKeepPacketData; }
    void SetKeepMJPEGPacketData(bool on) { mKeepMJPEGPackets = on; }
    bool KeepMJPEGPacketData() const { return mKeepMJPEGPackets; }
    void SetDrawImageStatus(bool on) { mDrawStatus = on; }
    bool DrawImageStatus() const { return mDrawStatus; }
    void SetDrawObjectNumbers(bool on) { mDrawObjectNumbers = on; }
    bool DrawObjectNumbers() const { return mDrawObjectNumbers; }
    void SetRecoverOnHostError(bool on) { mRecoverOnHostError = on; }
    void SetDisplayColor(uint32_t rgb) { mDisplayColor = rgb & 0xFFFFFF; }
    uint32_t DisplayColor() const { return mDisplayColor; }

    CameraLibrary::HealthMonitor& HealthMonitor() { return mHealthMonitor; }
    cDeviceDataStorageBase* Storage() { return mStorage; }
    cBlockControlBase* Mask() { return mMask; }
    cInputBase* Input() const { return mInput; }

    void SuspendDeviceInput();
    void ResumeDeviceInput();
    float DataRate() const { return mDataRateMeter.BytesPerSecond(); }
    double SecondsSinceLastData() const { return mDataTimer.Elapsed(); }
    void RestartDataTimer() { mDataTimer.Restart(); }
    bool IsVirtual() const { return InputType() == 0; }
    int InputType() const {
        cInputBase* input = mInput;
        return input ? input->InputType() : 0;
    }
    const char* DevicePath() const {
        cInputBase* input = mInput;
        return input ? input->DevicePath() : "";
    }
    const char* RegisterDescription(int index) const;
    void UpdateFrameSize();
    // The frame-size rectangle's edges.
    int FrameLeft() const { return Left(); }
    int FrameTop() const { return Top(); }

    // Object mask (forwarded to the mask object; nothing and 0 without one).
    void SetBlockingRect(int left, int top, int right, int bottom);
    void SetBlockingBlock(int x, int y, bool on);
    void ClearBlockingMask();
    void EnableBlockingMask(bool on);
    bool IsBlockingMaskEnabled() const { return mMaskEnabled; }
    void GetBlockingMask(unsigned char* buffer, int size);
    void SetBlockingMask(const unsigned char* buffer, int size);
    bool LoadBlockingMask(Core::cSerializer& serializer);
    void SaveBlockingMask(Core::cSerializer& serializer);
    int BlockingMaskWidth();
    int BlockingMaskHeight();
    int BlockingMaskGridSize();
    // Frees non-image images and drops objects at positions that are not
    // finite or on blocked mask blocks.
    void RemoveMaskedObjects(Frame* frame);
    // True when the camera has a mask and pixel (x, y) lies on a blocked block.
    bool IsMaskBlocked(int x, int y);

    // Frame grouping helpers the revisions' decoders call.
    void BuildObjectsFromSegments(Frame* frame);
    void FinishObjects(Frame* frame);
    void FinishWeightedObjects(Frame* frame);
    void FinishHalfResolutionObjects(Frame* frame);

    // The built-in FPGA image the base camera checks and uploads (empty in
    // the base; revisions carry their own).
    virtual const std::vector<unsigned char>& BuiltInFPGAImage();

    // The command queue's length (health event 10 looks at it).
    int QueuedCommandCount() { return mCommandQueue.Count(); }
    bool IsCommandQueueEmpty() { return mCommandQueue.IsEmpty(); }
    // Stops the command thread and waits for it (not from the command thread
    // itself); it never starts again. Revisions call it first in their
    // destructors, and the camera manager for every device before it deletes
    // any; later calls do nothing.
    void StopCommandThread();

protected:
    // Pops and releases every command of both queues.
    void DrainCommandQueues();
    void SetMask(cBlockControlBase* mask);
    void SetStorage(cDeviceDataStorageBase* storage) { mStorage = storage; }

    // For revisions with their own frame path, command thread and answer
    // matching (the Ethernet cameras).
    // Takes a free pool frame and resets it; null when none is free (then the
    // overflow is reported).
    Frame* TakePoolFrame();
    // The frame a packet is decoded into: a pool frame when pooled (null when
    // none is free), otherwise a new frame of this camera held by `owned`.
    Frame* FrameToFill(bool pooled, std::unique_ptr<Frame>& owned);
    void MarkPacketDamaged(Frame* frame, int length);
    // Deliverable test, packet-copy rule, modules and ready ring of a pooled
    // frame; returns its index to the free stack when it is not delivered.
    void DeliverPooledFrame(Frame* frame, const unsigned char* packet, int length, bool live);
    // Empties the ready ring: every waiting frame is referenced and released.
    void FlushReadyFrames();
    Core::cQueue& CommandQueue() { return mCommandQueue; }
    Core::cQueue& PendingQueue() { return mPendingQueue; }
    bool IsCommandThreadStopRequested() const { return mCommandThread.IsStopRequested(); }
    void AddDataRateSample(int bytes) { mDataRateMeter.AddSample(bytes); }
    // A frame packet of the given size arrived now: returns the seconds since
    // the data before it, restarts the data timer and adds the data-rate
    // sample, all at one reading of the clock.
    double NoteFrameData(int bytes) {
        const std::int64_t now = Core::cTimer::Counter();
        const double since = mDataTimer.ElapsedAt(now);
        mDataTimer.RestartAt(now);
        mDataRateMeter.AddSampleAtCounter(now, bytes);
        return since;
    }
    // Binds an input without the USB start-up handshake of Attach.
    void SetInput(cInputBase* input) {
        mInput = input;
        if (input) input->SetListener(this);
    }
    // Forgets the input and returns it.
    cInputBase* TakeInput() { return mInput.exchange(nullptr); }
    // Drops one reference; the count left.
    int DropReference() { return --mRefCount; }

    // Sets the display name from a printf format, under the name lock.
    void FormatName(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // InitializeVirtual without the state change: name, serial, revision,
    // default exposure, threshold and intensity, camera id and image size.
    void ApplyVirtualInfo(const VirtualCameraInfo& info);

    // Camera settings the revisions fill in.
    char mName[128] = {};  // written through SetName/FormatName (mNameLock)
    mutable std::mutex mNameLock;
    int mHardwareType = 0;
    int mModelVariant = 0;
    std::atomic<int> mSerial{0};  // set by the handshake, read by snapshots
    std::atomic<int> mRevision{0};  // set by the handshake, read by snapshots
    int mConfigByte7 = 0;
    int mReserved = 0;
    int mConfigOption = 0;
    int mImageWidth = 0;
    int mImageHeight = 0;
    // Set on the command thread (or by a revision's start-up), read by the
    // reader thread and by the application: atomic, as is every setting below
    // that marks itself so.
    std::atomic<bool> mAGC{false};
    std::atomic<bool> mAEC{false};
    std::atomic<int> mMJPEGQuality{100};
    std::atomic<int> mExposure{0};  // atomic: see mAGC
    std::atomic<int> mThreshold{0};  // atomic: see mAGC
    std::atomic<int> mIntensity{0};  // atomic: see mAGC
    std::atomic<int> mFrameRate{100};  // atomic: see mAGC
    std::atomic<int> mPrecisionCap{16000};
    int mShutterDelay = 0;
    std::atomic<int> mFrameDecimation{0};  // atomic: see mAGC
    std::atomic<int> mGrayscaleDecimation{0};  // written by the command thread
    std::atomic<int> mVideoType{101};  // atomic: see mAGC
    int mImagerGain = 1;
    bool mThresholdModeFlags[2] = {false, false};
    bool mDeliverEmptyFrames = true;
    bool mDeliverCorruptFrames = false;
    bool mKeepMJPEGPackets = false;
    // Set by the application, read by the reader thread for every frame.
    std::atomic<bool> mKeepPacketData{false};
    bool mDrawStatus = false;
    bool mDrawObjectNumbers = false;
    std::atomic<bool> mStarted{false};
    bool mCustomBitstream = false;
    double mCustomBitstreamDifference = 0;
    uint8_t mRevisionScratch[8] = {};
    bool mMaskEnabled = true;
    int mByte0Flags = 0;
    bool mFPGALoaded = false;
    std::atomic<int> mCameraID{0};  // atomic: see mAGC
    std::atomic<bool> mHasCameraID{false};
    std::atomic<bool> mIRFilter{true};  // read by the command thread
    bool mContinuousIR = false;
    bool mQuietMode = false;
    int mLLDPDetection = 0;
    uint16_t mDeviceImageChecksum = 0;
    int mFPGARetries = 0;
    int mImagerRetries = 0;
    // Written by the data pipe's status packets, read anywhere.
    std::atomic<float> mStatusValues[2] = {0.0f, 0.0f};
    std::atomic<bool> mStatusValueSet[2] = {false, false};
    std::atomic<bool> mStatusFlag{false};
    Window mImagerWindow;
    int mHubType = 0;
    int mHighPowerLevel = 0;
    uint8_t mVersionNumbers[2][4] = {};
    uint8_t mBootloaderVersion[4] = {};
    uint32_t mDisplayColor = 0xFF8C8C;
    int mObjectModeSettings[6] = {1, 56, 64, 255, 4, 4};
    const char* mRegisterDescriptions[256] = {};

private:
    static std::uint32_t CommandThreadEntry(Core::cThread* thread);
    // Dispatches a checked packet by type into frame; false for a dropped type.
    bool DispatchPacket(Frame* frame, unsigned char* packet, int length, bool replay);

    cDeviceDataStorageBase mEmbeddedStorage{0};
    cDeviceDataStorageBase* mStorage = &mEmbeddedStorage;
    // Read by the reader and command threads, cleared on disconnection.
    std::atomic<cInputBase*> mInput{nullptr};
    std::array<Frame, kFramePoolSize> mFrames;
    Core::cBufferIndexPool mFramePool;
    Core::cThread mCommandThread;
    Core::cQueue mCommandQueue;
    Core::cQueue mPendingQueue;
    std::atomic<int> mState{0};
    int mUID = 0;
    Core::cDataRateMeter mDataRateMeter;
    int mRefCount = 0;
    cBlockControlBase* mMask = nullptr;
    CameraLibrary::HealthMonitor mHealthMonitor;
    std::atomic<bool> mRecoveryPending{false};
    bool mRecoverOnHostError = true;
    Core::cLock mModuleLock;
    std::vector<cCameraModule*> mModules TARVEX_GUARDED_BY(mModuleLock);
    Core::cLock mListenerLock;
    std::vector<cCameraListener*> mListeners TARVEX_GUARDED_BY(mListenerLock);
    // Set when a console attaches (GUI thread), read on the command and input
    // threads before they take the module lock.
    std::atomic<bool> mDataTap{false};
    int mLastFrameID = 0;
    Core::cTimer mDataTimer;
    // Whether the command thread was started, and whether it was stopped for
    // good; guarded by mCommandThreadStartLock, which is never held while the
    // thread is waited for.
    std::mutex mCommandThreadStartLock;
    bool mCommandThreadStarted = false;
    bool mCommandThreadStopped = false;
};

}  // namespace CameraLibrary
