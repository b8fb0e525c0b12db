#pragma once

#include "camera/SyncSettings.h"
#include "camera/devices/CameraRev12.h"
#include "core/cLock.h"

#include <atomic>
#include <memory>
#include <thread>

namespace CameraLibrary {

class CameraRev16Child;
class cDeviceDataStorageUSB;

// The multi-imager camera bar "Quarn:Ternil": one USB device with three
// 640 x 480 imagers behind one illumination ring, one FPGA, one command pipe
// and a small storage area holding the bar's calibration.
//
// This object is imager "a" and owns the USB input; imagers "b" and "c" are
// CameraRev16Child objects that receive their own data pipes (the USB input
// routes them) and hand every setting back to the bar, which turns it into
// commands for their imager. Registers are shared between the imagers: each
// imager owns a field of registers 3, 16 and 24, has its own threshold and
// mask registers, and the illumination is computed from all three
// (UpdateIllumination). The bar is the synchronisation master while it is
// connected.
//
// Imager index 0 is this object, 1 the first child of a three-imager bar, 2
// the other child (the only one of CameraRev17).
//
// Threads: the Apply operations run on the command threads of the bar and of
// its children; UpdateIllumination is serialised by the illumination lock.
// A child's per-imager values are single 32-bit stores into this object.
class CameraRev16 : public CameraRev12 {
public:
    static constexpr int kStorageSize = 5628;

    CameraRev16();
    ~CameraRev16() override;

    // ---- fixed answers ----
    bool IsCameraBar() override { return true; }
    bool IsSyncDevice() override { return true; }
    bool IsMultiImager() override { return true; }
    int ImagerIndex() override { return 0; }
    int NativeFrameRate() override { return 120; }
    int DeviceStorageSize() override { return kStorageSize; }
    bool IsIRFilterAvailable() override { return false; }
    bool IsAECAvailable() override { return false; }
    bool IsHighPowerModeAvailable() override { return false; }
    bool SetImagerOption(const char*, double, int) override { return false; }
    // Three imagers (this class) or two (CameraRev17).
    virtual bool IsThreeImager() { return true; }
    void GetSyncStatus(SyncStatus& out) override;

    // ---- the set of imagers ----
    void MarkDisconnected() override;
    // Stores the children (not owned); second is null on a two-imager bar.
    void SetChildren(CameraRev16Child* first, CameraRev16Child* second);
    CameraRev16Child* FirstChild() const { return mFirstChild.load(); }
    CameraRev16Child* SecondChild() const { return mSecondChild.load(); }
    // A child going away clears its pointer.
    void ForgetChild(CameraRev16Child* child);
    // The child of imager index 1 or 2, or null.
    CameraRev16Child* ChildOfIndex(int index) const;

    // ---- per-imager operations (index 0, 1 or 2) ----
    void UpdateIllumination();
    void SetImagerThreshold(int index, int value);
    void SendImagerMaskChunk(int index, int wordIndex, int bits);
    void ClearImagerMask(int index);
    void EnableImagerMask(int index, bool on);
    void ApplyImagerAGC(int index, bool on);
    bool CheckImagerFrameSequence(int index, int lastID, int id);
    void ApplyImagerGrayscaleDecimation(int index, int value);
    void ApplyImagerIRFilter(int index, bool on);
    void StartImager(int index);
    void StopImager(int index);
    void ApplyImagerVideoType(int index, int type);
    // The values the bar keeps for its children (index 1 or 2).
    void SetImagerExposure(int index, int value);
    int ImagerExposure(int index) const;
    int ImagerVideoType(int index) const;
    bool ImagerStarted(int index) const;
    // The illumination is shared: a child's intensity is the bar's.
    void SetSharedIntensity(int value) { mIntensity = value; }

    // ---- device storage ("calibration.cal" and other named files) ----
    // The named file's bytes appended to out (the whole block when it is a raw
    // calibration and name is "calibration.cal", else the archive's entry);
    // answers out's size, 0 when the storage could not be read or holds no
    // such file.
    int ReadDeviceData(const char* name, Core::cSerializer& out) override;
    int ReadDeviceDataInto(const char* name, unsigned char* buffer, int length) override;
    // Replaces (or adds) the named file in the storage's archive. False, with
    // nothing written, when the storage could not be read, its archive is
    // damaged, or the new archive does not fit the storage.
    bool WriteDeviceData(const char* name, Core::cSerializer& data) override;
    bool WriteDeviceDataFrom(const char* name, const unsigned char* buffer, int length) override;
    void WriteStorageChunk(int index, const unsigned char* bytes, int length) override;
    void ReadStorageChunk(int index, int length) override;
    // How long one storage chunk read may take (tests shorten it).
    void SetStorageChunkTimeLimit(int milliseconds);

    // ---- start-up ----
    void ParseCameraStatus(const unsigned char* reply, int length) override;
    bool IsFirmwareCurrent(const unsigned char* reply, int length) override;
    void InitializeFPGA() override;
    void InitializeSettings() override;
    void SetModelName() override;
    void ApplySyncSource(const SyncSettings& settings, const SyncSettings& previous) override;

    // ---- setting writers (command thread) ----
    bool CheckFrameSequence(int frameID) override;
    void ApplyContinuousIR(int on) override;
    void StartDevice() override;
    void StopDevice(bool clearDisplay) override;
    void SendBlockingMaskChunk(int wordIndex, int bits) override;
    void ClearBlockingMaskDevice() override;
    void EnableBlockingMaskDevice() override;
    void DisableBlockingMaskDevice() override;
    void ApplyAGC(int on) override;
    void ApplyMJPEGQuality(int value) override;
    void ApplyExposure(int value) override;
    void ApplyThreshold(int value) override;
    void ApplyIntensity(int value) override;
    void ApplyVideoType(int value) override;
    void ResetImagerRegister() override;
    void ApplyGrayscaleDecimation(int value) override;
    void ApplyIRFilter(int on) override;
    // The bar runs at the rate its synchronisation gives it.
    void ApplyShutterDelay(int) override {}
    void ApplyFrameRate(int) override {}

protected:
    const char* BuiltInImageName() override { return "camerarev16-bitstream.bin"; }
    const char* OverrideImageName() override { return "camerarev16.bit"; }
    int UploadChunkLimit() override { return 60; }
    // "%da" of the display name.
    virtual const char* ModelText() { return "Quarn:Ternil"; }

private:
    // 7-byte masked register write (target 0x10): only the bits of mask change.
    void WriteMaskedRegister(int reg, int value, int mask);
    // 5-byte imager write of UpdateIllumination.
    void WriteImager(int address, int reg, int value);
    void ApplyBarSyncSource(const SyncSettings& settings);
    void ApplyGlassesMode(const SyncSettings& settings);
    // Reads the storage block; false when the device did not answer.
    bool ReadBlock(std::vector<unsigned char>& block);

    std::atomic<CameraRev16Child*> mFirstChild{nullptr};
    std::atomic<CameraRev16Child*> mSecondChild{nullptr};
    Core::cLock mIlluminationLock;
    // By imager index; entry 0 unused (the parent's values are the base
    // members). Single 32-bit stores from the children's command threads.
    std::atomic<int> mExposures[3] = {0, 0, 0};
    std::atomic<int> mThresholds[3] = {0, 0, 0};
    std::atomic<int> mGrayscaleDecimations[3] = {0, 0, 0};
    std::atomic<int> mVideoTypes[3] = {0, 0, 0};
    std::atomic<bool> mImagerStarted[3] = {false, false, false};
    // Last values UpdateIllumination sent (guarded by mIlluminationLock).
    int mLastExposureSent[3] = {-1, -1, -1};
    int mLastDrive[2] = {-1, -1};
    bool mLastStrobe = false;
    bool mLastFilterMode = false;
    bool mLastContinuous = false;
    // Set while InitializeSettings runs: a refused stored synchronisation
    // setting is logged there instead of ending the command thread.
    std::atomic<std::thread::id> mInitializingThread{};
    std::unique_ptr<cDeviceDataStorageUSB> mBarStorage;
};

// The two-imager bar "Quarn:Pairon": imager "a" and one child (index 2).
class CameraRev17 : public CameraRev16 {
public:
    CameraRev17() = default;
    ~CameraRev17() override;
    bool IsThreeImager() override { return false; }

protected:
    const char* ModelText() override { return "Quarn:Pairon"; }
};

// One further imager of a bar: an offline camera object that decodes the
// packets of its own data pipe (CameraRev7 layout) and forwards every device
// setting to the bar. Bytes it would send itself are dropped.
class CameraRev16Child : public CameraRev12 {
public:
    CameraRev16Child() = default;
    ~CameraRev16Child() override;

    // Binds the child to imager n (1, else 2) of bar, names it and routes the
    // imager's data pipe of the USB input to it.
    void BindToBar(CameraRev16* bar, int n, cInputBase* input);
    // The bar, or null once it is gone.
    CameraRev16* Bar() const { return mBar.load(); }
    void ForgetBar() { mBar = nullptr; }

    // ---- fixed answers ----
    bool IsCameraBar() override { return true; }
    bool IsMultiImager() override { return true; }
    int ImagerIndex() override { return mIndex; }
    int NativeFrameRate() override { return 120; }
    bool IsAECAvailable() override { return false; }
    bool IsHighPowerModeAvailable() override { return false; }
    bool SetImagerOption(const char*, double, int) override { return false; }
    bool IsIRFilterAvailable() override;

    // ---- forwarded to the bar ----
    void SetFrameDecimation(int value) override;
    int FrameDecimation() override;
    int Intensity() override;
    int MJPEGQuality() override;
    void SetContinuousIR(bool on) override;
    bool ContinuousIR() override;
    void ApplyContinuousIR(int on) override;
    void ApplyMJPEGQuality(int value) override;
    // The storage is the bar's.
    int ReadStorageFile(const char* name, Core::cSerializer& out) override;
    bool WriteStorageFile(const char* name, Core::cSerializer& data) override;
    int StorageCapacity() override;

    // ---- life ----
    // As the base's, but the state stays as it is.
    void InitializeVirtual(const VirtualCameraInfo& info) override;
    void Release() override;

    // ---- setting writers (command thread) ----
    bool CheckFrameSequence(int frameID) override;
    void StartDevice() override;
    void StopDevice(bool clearDisplay) override;
    void SendBlockingMaskChunk(int wordIndex, int bits) override;
    void ClearBlockingMaskDevice() override;
    void EnableBlockingMaskDevice() override;
    void DisableBlockingMaskDevice() override;
    void ApplyAGC(int on) override;
    void ApplyExposure(int value) override;
    void ApplyThreshold(int value) override;
    void ApplyIntensity(int value) override;
    void ApplyVideoType(int value) override;
    void ResetImagerRegister() override;
    void ApplyGrayscaleDecimation(int value) override;
    void ApplyIRFilter(int on) override;
    void InitializeSettings() override;
    void SetModelName() override;
    void SendCommandBytes(const unsigned char*, int) override {}
    void ApplyShutterDelay(int) override {}

private:
    std::atomic<CameraRev16*> mBar{nullptr};
    int mIndex = 2;
    int mBoundValue = 0;
    cInputBase* mBarInput = nullptr;  // not owned
};

}  // namespace CameraLibrary
