// CameraRev16, CameraRev17 and CameraRev16Child: the multi-imager camera bars.

#include "camera/devices/CameraRev16.h"

#include "camera/CameraLibraryInfo.h"
#include "camera/CameraManager.h"
#include "camera/LibraryLog.h"
#include "camera/cBlockControlBase.h"
#include "camera/cCameraCommand.h"
#include "camera/cCameraLibraryStartupSettings.h"
#include "camera/cCameraManagerServices.h"
#include "camera/cDeviceDataStorageUSB.h"
#include "camera/transport/cInputUSB.h"
#include "core/ZippedFile.h"
#include "core/cSerializer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

namespace CameraLibrary {

namespace {

// Drives a camera bar whose two or three imagers share one set of registers, one illumination and
// one storage. The bar itself acts as imager 0; a child object stands for imager 1 or 2 and sends
// its settings through the bar it is bound to. Per-imager methods look up addresses, registers and
// bit fields by index, and UpdateIllumination works out one drive for the whole bar under a lock.
// Bar and child point to each other, and each has the other drop its pointer on destruction.
// Device files are read and rewritten as one archive record.
constexpr int kRegisterTarget = 0x10;
constexpr char kCalibrationFile[] = "calibration.cal";

// By imager index: imager address, threshold register, the two mask
// registers and the shift of the imager's 3-bit field in registers 3, 16, 24.
struct ImagerRegisters {
    int address;
    int threshold;
    int mask1;
    int mask2;
    int shift;
};
// The shifts 4, 8 and 0 give the fields 0x0070, 0x0700 and 0x0007, which do not overlap, so a
// masked write for one imager leaves the other two alone.
constexpr ImagerRegisters kImagers[3] = {
    {0xB0, 6, 30, 31, 4},
    {0x90, 5, 38, 39, 8},
    {0xB8, 13, 21, 22, 0},
};

// Keeps an index inside the three-element tables: -1 becomes 0 and 5 becomes 2.
int ValidIndex(int index) {
    return std::clamp(index, 0, 2);
}

// A register holds 16 bits: values outside are held to its range instead of
// wrapping into another timing.
int Register16(double value) {
    if (!(value > 0)) return 0;  // also NaN
    // Both limits are tested before the cast, because converting a double that does not fit an int
    // is undefined.
    if (value >= 65535.0) return 65535;
    return static_cast<int>(value);
}

// The base offset of the shutter-glasses mode for glasses type and video
// frame rate; false for a combination the bar cannot serve.
bool BarGlassesBaseOffset(int glassesType, int rate, double& offset) {
    struct Entry {
        int type, rate, offset;
    };
    static const Entry kTable[] = {
        {1, 85, 4474}, {1, 90, 3816}, {1, 96, 3100}, {1, 100, 2686}, {1, 105, 2259},
        {1, 120, 1067}, {1, 166, 4776}, {1, 200, 2729}, {2, 60, 9345}, {2, 85, 4453},
        {2, 90, 3787}, {2, 96, 3087}, {2, 100, 2669}, {2, 120, 1067}, {3, 90, 3839},
        {3, 96, 3135}, {3, 100, 2716}, {3, 120, 1107},
    };
    // Only exact pairs count and nothing is interpolated: type 2 at 105 has no entry, so the
    // result is false and offset is not touched.
    for (const Entry& entry : kTable)
        if (entry.type == glassesType && entry.rate == rate) {
            offset = entry.offset;
            return true;
        }
    return false;
}

}  // namespace

// ==== CameraRev16 ====

CameraRev16::CameraRev16() : mBarStorage(std::make_unique<cDeviceDataStorageUSB>(this)) {
    // The base gets a plain pointer while mBarStorage stays the owner, so the destructor has to
    // take that pointer back.
    SetStorage(mBarStorage.get());
}

CameraRev16::~CameraRev16() {
    // The order matters: first no more commands run, then the children lose their way to the bar,
    // then the base lets go of the storage that is destroyed with the members.
    StopCommandThread();
    for (CameraRev16Child* child : {mFirstChild.exchange(nullptr), mSecondChild.exchange(nullptr)})
        if (child) child->ForgetBar();
    SetStorage(nullptr);
}

CameraRev17::~CameraRev17() {
    // Stopped while the object is still a CameraRev17; in the base destructor virtual calls would
    // already go to CameraRev16.
    StopCommandThread();
}

void CameraRev16::SetStorageChunkTimeLimit(int milliseconds) {
    mBarStorage = std::make_unique<cDeviceDataStorageUSB>(this, milliseconds);
    SetStorage(mBarStorage.get());
}

void CameraRev16::GetSyncStatus(SyncStatus& out) {
    SyncStatus status;
    status.DevicePresent = 1;
    status.Flag1 = 1;
    status.Flag2 = 0;
    status.Flag3 = 1;
    status.InternalSyncFrequency = 120.0f;
    status.OffsetIsGlobal = 1;
    std::fill(std::begin(status.InputSourceOffered), std::end(status.InputSourceOffered), 0);
    status.InputSourceOffered[0] = status.InputSourceOffered[2] = 1;
    std::fill(std::begin(status.InputTriggerOffered), std::end(status.InputTriggerOffered), 0);
    for (int code = 2; code <= 6; ++code) status.InputTriggerOffered[code] = 1;
    std::fill(std::begin(status.OutputPulseTypeOffered), std::end(status.OutputPulseTypeOffered),
              0);
    for (int code = 0; code <= 3; ++code) status.OutputPulseTypeOffered[code] = 1;
    status.WiredSyncOffered = 0;
    status.Flag56 = 1;
    status.Flag57 = status.Flag58 = 0;
    status.InputMultiplierOffered = 0;
    status.Flag60 = 0;
    out = status;
}

// ---- the set of imagers ----

void CameraRev16::MarkDisconnected() {
    // The children work through the bar's connection, so they are lost together with it.
    Camera::MarkDisconnected();
    for (CameraRev16Child* child : {FirstChild(), SecondChild()})
        if (child) child->MarkDisconnected();
}

void CameraRev16::SetChildren(CameraRev16Child* first, CameraRev16Child* second) {
    mFirstChild = first;
    mSecondChild = second;
}

void CameraRev16::ForgetChild(CameraRev16Child* child) {
    // A failed compare_exchange_strong overwrites expected with the slot's content, so it is set
    // again before the second slot. A slot that holds another child stays as it is.
    CameraRev16Child* expected = child;
    mFirstChild.compare_exchange_strong(expected, nullptr);
    expected = child;
    mSecondChild.compare_exchange_strong(expected, nullptr);
}

CameraRev16Child* CameraRev16::ChildOfIndex(int index) const {
    // Goes by the index the child reports, not by its slot. Index 0 is the bar itself and has no
    // child.
    for (CameraRev16Child* child : {FirstChild(), SecondChild()})
        if (child && child->ImagerIndex() == index) return child;
    return nullptr;
}

void CameraRev16::SetImagerExposure(int index, int value) {
    // Only stores the value; UpdateIllumination sends it. Index 0 lives in the bar's own setting,
    // the others in the array.
    if (index == 0) {
        mExposure = value;
    } else {
        mExposures[ValidIndex(index)] = value;
    }
}

int CameraRev16::ImagerExposure(int index) const {
    return index == 0 ? static_cast<int>(mExposure) : mExposures[ValidIndex(index)].load();
}

int CameraRev16::ImagerVideoType(int index) const {
    return index == 0 ? static_cast<int>(mVideoType) : mVideoTypes[ValidIndex(index)].load();
}

bool CameraRev16::ImagerStarted(int index) const {
    return index == 0 ? IsStarted() : mImagerStarted[ValidIndex(index)].load();
}

// ---- command formats ----

void CameraRev16::WriteMaskedRegister(int reg, int value, int mask) {
    // Value and mask go out high byte first, and only the bits set in the mask are meant to
    // change. Starting imager 1 sends value 0x0100 with mask 0x0700 to register 16: 0x28, 0x10,
    // 0x10, 0x01, 0x00, 0x07, 0x00.
    const unsigned char bytes[7] = {0x28,
                                    static_cast<unsigned char>(reg),
                                    kRegisterTarget,
                                    static_cast<unsigned char>((value >> 8) & 0xFF),
                                    static_cast<unsigned char>(value & 0xFF),
                                    static_cast<unsigned char>((mask >> 8) & 0xFF),
                                    static_cast<unsigned char>(mask & 0xFF)};
    SendCommandBytes(bytes, 7);
}

void CameraRev16::WriteImager(int address, int reg, int value) {
    // Addresses an imager instead of the register target. Exposure 490 (0x01EA) for imager 0
    // becomes 0x26, 0xB0, 0x0B, 0x01, 0xEA.
    const unsigned char bytes[5] = {0x26, static_cast<unsigned char>(address),
                                    static_cast<unsigned char>(reg),
                                    static_cast<unsigned char>((value >> 8) & 0xFF),
                                    static_cast<unsigned char>(value & 0xFF)};
    SendCommandBytes(bytes, 5);
}

// ---- per-imager operations ----

void CameraRev16::StartImager(int index) {
    index = ValidIndex(index);
    // Index 0 restarts the bar's data timer here; a child restarts its own in StartDevice before
    // it calls this.
    if (index == 0) {
        mStarted = true;
        RestartDataTimer();
    } else {
        mImagerStarted[index] = true;
    }
    const int shift = kImagers[index].shift;
    WriteMaskedRegister(16, 1 << shift, 7 << shift);
    // Needed after the started flag has changed, because the strobe depends on which imagers run.
    UpdateIllumination();
}

void CameraRev16::StopImager(int index) {
    index = ValidIndex(index);
    // The flag is cleared before UpdateIllumination, so stopping the last running imager also
    // switches the strobe off.
    if (index == 0) {
        mStarted = false;
    } else {
        mImagerStarted[index] = false;
    }
    WriteMaskedRegister(16, 0, 7 << kImagers[index].shift);
    UpdateIllumination();
}

void CameraRev16::ApplyImagerVideoType(int index, int type) {
    index = ValidIndex(index);
    if (index == 0) {
        mVideoType = type;
    } else {
        mVideoTypes[index] = type;
    }
    const int shift = kImagers[index].shift;
    // The setting keeps the whole type, the register only its low three bits, moved to the
    // imager's field.
    WriteMaskedRegister(3, (type & 7) << shift, 7 << shift);
    UpdateIllumination();
}

void CameraRev16::ApplyImagerGrayscaleDecimation(int index, int value) {
    index = ValidIndex(index);
    if (index == 0) {
        mGrayscaleDecimation = value;
    } else {
        mGrayscaleDecimations[index] = value;
    }
    const int shift = kImagers[index].shift;
    WriteMaskedRegister(24, (value & 7) << shift, 7 << shift);
}

void CameraRev16::SetImagerThreshold(int index, int value) {
    index = ValidIndex(index);
    if (index == 0) {
        mThreshold = value;
    } else {
        mThresholds[index] = value;
    }
    // Each imager has a threshold register of its own, so no mask is needed.
    WriteRegister(kImagers[index].threshold, kRegisterTarget, value);
}

void CameraRev16::SendImagerMaskChunk(int index, int wordIndex, int bits) {
    const ImagerRegisters& r = kImagers[ValidIndex(index)];
    // Bits 16 and 17 of the mask word move to bits 12 and 13, next to the 11-bit word number. Word
    // 5 with bits 0x2ABCD and the mask enabled gives 0x2000 | 5 | 0x8000 = 0xA005, followed by
    // 0xABCD. The enable bit is repeated because this write replaces the whole register that
    // EnableImagerMask sets.
    const int high = ((bits >> 4) & 0x3000) | (wordIndex & 0x7FF) | (mMaskEnabled ? 0x8000 : 0);
    WriteRegister(r.mask1, kRegisterTarget, high);
    WriteRegister(r.mask2, kRegisterTarget, bits & 0xFFFF);
}

void CameraRev16::ClearImagerMask(int index) {
    WriteRegister(kImagers[ValidIndex(index)].mask1, kRegisterTarget, 0x4000);
    // Holds the calling thread for 20 ms, so the next mask command from it cannot follow sooner.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

void CameraRev16::EnableImagerMask(int index, bool on) {
    WriteRegister(kImagers[ValidIndex(index)].mask1, kRegisterTarget, on ? 0x8000 : 0);
}

void CameraRev16::ApplyImagerAGC(int index, bool on) {
    BeginImagerBracket();
    // The same command code as WriteImager but with a sixth byte, so it is put together here. The
    // write has to stay between the two bracket calls.
    const unsigned char bytes[6] = {0x26,
                                    static_cast<unsigned char>(kImagers[ValidIndex(index)].address),
                                    0xAF,
                                    0x00,
                                    static_cast<unsigned char>(on ? 2 : 0),
                                    0x1E};
    SendCommandBytes(bytes, 6);
    EndImagerBracket();
}

bool CameraRev16::CheckImagerFrameSequence(int index, int lastID, int id) {
    // Counts the imagers sending MJPEG; imager 1 counts only on a three-imager bar. With more than
    // one, the frame numbers of a single imager advance by that count.
    int mjpeg = (mVideoType == kFrameMJPEG ? 1 : 0) + (mVideoTypes[2] == kFrameMJPEG ? 1 : 0);
    if (IsThreeImager() && mVideoTypes[1] == kFrameMJPEG) ++mjpeg;
    if (ImagerVideoType(index) != kFrameMJPEG || mjpeg <= 1) return true;
    // Compared on the low byte, so the wrap is covered: with three MJPEG imagers, 254 is followed
    // by (254 + 3) & 0xFF = 1. A repeated number passes too.
    if ((lastID & 0xFF) == (id & 0xFF)) return true;
    return ((lastID + mjpeg) & 0xFF) == (id & 0xFF);
}

void CameraRev16::ApplyImagerIRFilter(int index, bool on) {
    if (!cCameraLibraryStartupSettings::Instance()->AllowIRFilterSwitch()) return;
    // Other imagers are left out without an error: only imager 1 of a three-imager bar is switched
    // here.
    if (index != 1 || !IsThreeImager()) return;
    WriteMaskedRegister(2, on ? 0x0004 : 0, 0x0004);
    UpdateIllumination();
}

void CameraRev16::UpdateIllumination() {
    // The lock covers the last-sent values and the commands together. Bar and children both call
    // this, and without it two callers could send in one order and remember in another.
    mIlluminationLock.Lock();
    const bool three = IsThreeImager();
    auto sendExposure = [this](int index, int value) {
        // An unchanged exposure costs no command. The remembered value is changed only after the
        // write.
        if (value == mLastExposureSent[index]) return;
        WriteImager(kImagers[index].address, 0x0B, value);
        mLastExposureSent[index] = value;
    };
    // 1. Exposures of the imagers that changed.
    const int parentExposure = mExposure, exposure1 = mExposures[1], exposure2 = mExposures[2];
    if (three) sendExposure(1, exposure1);
    sendExposure(0, parentExposure);
    sendExposure(2, exposure2);

    // 2. The exposure the illumination must cover.
    CameraRev16Child* child1 = three ? ChildOfIndex(1) : nullptr;
    // True when imager 1 has its filter switched off. Its exposure then no longer counts for the
    // illumination, and the strobe register gets the extra bit 1024.
    const bool filterMode = three && child1 && !child1->IRFilter();
    // The longest exposure that counts decides: 50, 200 and 80 give 200.
    int effective = parentExposure;
    if (three && !filterMode) effective = std::max(effective, exposure1);
    effective = std::max(effective, exposure2);

    // 3. Whether an imager that strobes runs.
    const bool running = IsStarted() || (three && mImagerStarted[1]);

    // 4. Drive values of the illumination.
    const int intensity = mIntensity;
    const bool continuous = mContinuousIR;
    if (continuous) {
        // Continuous light uses a fixed exposure of 490 for the drive. On entering this mode the
        // strobe register is cleared before the drive values change; step 5 writes it again
        // because mLastContinuous still differs.
        effective = 490;
        if (!mLastContinuous) WriteRegister(4, kRegisterTarget, 0);
    }
    float x;
    // The drive falls as the exposure grows. Exposure 50 with intensity 15, the start-up values,
    // gives x of about 37.0; below 50 the factor is a constant 2.543, so exposure 49 gives 38.1.
    if (effective >= 50) {
        x = std::pow(static_cast<float>(effective), -0.698f) * static_cast<float>(intensity) *
            37.88f;
    } else {
        x = static_cast<float>(intensity) * 2.543f;
    }
    // The two drive values run against each other: x = 37.0 gives t = 153 and v = 37.
    const float tValue = 186.7f - x * 0.8987f;
    // The float is limited before the cast, since a value too large for an int would be undefined.
    // Intensity 100 at a short exposure gives x = 254.3 and a tValue of about -41.8, so t becomes
    // 0 and v 254.
    const int t = std::clamp(static_cast<int>(std::clamp(tValue, -1.0f, 256.0f)), 0, 255);
    const int v = std::clamp(static_cast<int>(std::clamp(x, -1.0f, 256.0f)), 0, 255);
    // Both values are sent when either has changed, so the device gets them as a pair.
    if (t != mLastDrive[0] || v != mLastDrive[1]) {
        const unsigned char first[4] = {0x23, 0x50, 0x00, static_cast<unsigned char>(t)};
        const unsigned char second[4] = {0x23, 0x50, 0x10, static_cast<unsigned char>(v)};
        SendCommandBytes(first, 4);
        SendCommandBytes(second, 4);
        mLastDrive[0] = t;
        mLastDrive[1] = v;
    }

    // 5. The strobe register.
    const bool strobe = intensity != 0 && (mImagerStarted[2] || running);
    // Filter mode, strobe and continuous light together give 1024 + 15 | 0x80 = 0x48F.
    const int value = ((filterMode ? 1024 : 0) + (strobe ? 15 : 0)) | (continuous ? 0x80 : 0);
    if (strobe != mLastStrobe || filterMode != mLastFilterMode || continuous != mLastContinuous) {
        WriteRegister(4, kRegisterTarget, value);
        mLastStrobe = strobe;
        mLastFilterMode = filterMode;
        mLastContinuous = continuous;
    }
    // The lock is taken by hand, so a return added above would leave it held. The return inside
    // sendExposure only leaves the lambda.
    mIlluminationLock.Unlock();
}

// ---- setting writers ----

bool CameraRev16::CheckFrameSequence(int frameID) {
    return CheckImagerFrameSequence(0, LastFrameID(), frameID);
}

void CameraRev16::ApplyContinuousIR(int on) {
    // The argument is not used: UpdateIllumination reads mContinuousIR, which has to hold the new
    // value before this call.
    UpdateIllumination();
}

void CameraRev16::StartDevice() {
    StartImager(0);
}

void CameraRev16::StopDevice(bool clearDisplay) {
    StopImager(0);
}

void CameraRev16::SendBlockingMaskChunk(int wordIndex, int bits) {
    SendImagerMaskChunk(0, wordIndex, bits);
}

void CameraRev16::ClearBlockingMaskDevice() {
    ClearImagerMask(0);
}

void CameraRev16::EnableBlockingMaskDevice() {
    EnableImagerMask(0, true);
}

void CameraRev16::DisableBlockingMaskDevice() {
    EnableImagerMask(0, false);
}

void CameraRev16::ApplyAGC(int on) {
    mAGC = on != 0;
    ApplyImagerAGC(0, mAGC);
}

void CameraRev16::ApplyMJPEGQuality(int value) {
    mMJPEGQuality = value;
    // The device gets one bit for the quality: 51 sets it, 50 clears it. The full value is kept in
    // the setting.
    WriteMaskedRegister(2, value > 50 ? 0x0002 : 0, 0x0002);
}

void CameraRev16::ApplyExposure(int value) {
    mExposure = value;
    UpdateIllumination();
}

void CameraRev16::ApplyThreshold(int value) {
    SetImagerThreshold(0, value);
}

void CameraRev16::ApplyIntensity(int value) {
    mIntensity = value;
    UpdateIllumination();
}

void CameraRev16::ResetImagerRegister() {
    // The light is shared, so this turns off the strobe for the children's imagers as well.
    ApplyIntensity(0);
}

void CameraRev16::ApplyVideoType(int value) {
    // Object mode is run as kFramePrecision, and mVideoType holds that type afterwards.
    ApplyImagerVideoType(0, value == kFrameObject ? kFramePrecision : value);
    UpdateFrameSize();
}

void CameraRev16::ApplyGrayscaleDecimation(int value) {
    ApplyImagerGrayscaleDecimation(0, value);
    UpdateFrameSize();
}

void CameraRev16::ApplyIRFilter(int on) {
    if (!cCameraLibraryStartupSettings::Instance()->AllowIRFilterSwitch()) return;
    // Sends mIRFilter, not the argument, so the setting must be stored first, as
    // InitializeSettings does.
    WriteMaskedRegister(2, mIRFilter ? 0x0004 : 0, 0x0004);
    UpdateIllumination();
}

// ---- start-up ----

void CameraRev16::ParseCameraStatus(const unsigned char* reply, int length) {
    CameraRev12::ParseCameraStatus(reply, length);
}

bool CameraRev16::IsFirmwareCurrent(const unsigned char* reply, int length) {
    return CameraRev7::IsFirmwareCurrent(reply, length);
}

void CameraRev16::InitializeFPGA() {
    // Always validated afterwards, also when the bar was running.
    CameraRev7::InitializeFPGA();
}

void CameraRev16::InitializeSettings() {
    // Marks this thread as the initialising one. ApplySyncSource compares against it to decide
    // whether a refusal is logged or thrown.
    mInitializingThread = std::this_thread::get_id();
    CameraRev12::InitializeSettings();
    // Register 2 is shared by several switches, 0x0001, 0x0002, 0x0004 and 0x0008, so it is
    // written under a mask here.
    WriteMaskedRegister(2, IsThreeImager() ? 0x0008 : 0, 0x0008);
    WriteMaskedRegister(2, 0, 0x0001);
    mIRFilter = true;
    mExposure = 50;
    ApplyIRFilter(1);
    ApplyGrayscaleDecimation(0);
    SetState(kStateInitialized);
    // The children are set up on the bar's thread and write through the bar, so its own registers
    // are prepared before them.
    for (CameraRev16Child* child : {FirstChild(), SecondChild()})
        if (child) child->InitializeSettings();
    ApplyIntensity(15);
    ApplyExposure(50);
    SyncSettings current;
    if (CameraManager* manager = CameraManager::ExistingInstance())
        manager->GetSyncSettings(&current);
    ApplySyncSource(current, SyncSettings());
    // A default id belongs to no running thread, so from here on refusals reach the caller again.
    mInitializingThread = std::thread::id();
}

void CameraRev16::SetModelName() {
    mImageWidth = kWidth;
    mImageHeight = kHeight;
    Set(0, 0, kWidth - 1, kHeight - 1);
    FormatName("%s %da", ModelText(), Serial());
    // The children build their names and serials from the bar's serial, so they follow when it is
    // named.
    for (CameraRev16Child* child : {FirstChild(), SecondChild()})
        if (child) child->SetModelName();
}

// ---- synchronisation ----

void CameraRev16::ApplySyncSource(const SyncSettings& settings, const SyncSettings& previous) {
    if (mInitializingThread.load() != std::this_thread::get_id()) {
        ApplyBarSyncSource(settings);  // a refusal reaches the caller of the change
        return;
    }
    // Settings stored earlier may be ones this bar refuses: the command thread
    // goes on, and the bar keeps the registers it had.
    try {
        ApplyBarSyncSource(settings);
    } catch (const std::exception& error) {
        char name[128];
        CopyName(name, sizeof(name));
        LibraryLog("%s: synchronisation settings refused: %s", name, error.what());
        char text[200];
        std::snprintf(text, sizeof(text), "Synchronisation settings refused: %s", error.what());
        Log(text);
    }
}

void CameraRev16::ApplyBarSyncSource(const SyncSettings& s) {
    switch (s.Mode) {
        case 0:
            WriteRegister(27, kRegisterTarget, 5);
            WriteRegister(28, kRegisterTarget, 4);
            // The period of 120 frames per second on the scale used in mode 1: 627000 / 120 =
            // 5225.
            WriteRegister(33, kRegisterTarget, 5225);
            WriteRegister(34, kRegisterTarget, 0);
            break;
        case 1: {
            const int source =
                s.InputSource == 2 ? (s.InputDivider << 4 | s.InputTrigger) : s.InputSource;
            WriteRegister(27, kRegisterTarget, source);
            WriteRegister(28, kRegisterTarget,
                          (s.Output1Polarity << 4 | s.Output1PulseType) |
                              (s.Recording ? 0x100 : 0));
            // A frequency of 0 or less gives the longest period instead of a division by zero. 100
            // gives 6270; 5 would give 125400 and is held to 65535.
            const double period = s.InternalSyncFrequency > 0
                                      ? 627000.0 / static_cast<double>(s.InternalSyncFrequency)
                                      : 65535.0;
            WriteRegister(33, kRegisterTarget, Register16(period));
            WriteRegister(34, kRegisterTarget, Register16(s.SyncOffset / 0.997f));
            break;
        }
        case 2:
            ApplyGlassesMode(s);
            break;
        default:
            break;
    }
}

void CameraRev16::ApplyGlassesMode(const SyncSettings& s) {
    const int rate = s.VideoFrameRate;
    const double half = rate * 0.5;
    const int glasses = s.GlassesType;
    // These checks give a clearer message for pairs the table lacks anyway. Being ahead of the
    // register writes, a refusal here changes nothing on the bar.
    if (glasses == 1 && rate == 60)
        throw std::runtime_error("Stereographics goggles not supported at a video frame rate of 60");
    if (glasses == 3 && rate < 90)
        throw std::runtime_error(
            "NuVision APG6000 goggles only support video frame rates between 90 and 120");
    if (rate > 120 && (glasses == 2 || glasses == 3))
        throw std::runtime_error("NuVision goggles not supported at video frame rates over 120");
    double base = 0;
    if (!BarGlassesBaseOffset(glasses, rate, base))
        throw std::runtime_error("This video frame rate is not supported for this device.");
    float offset = static_cast<float>(base);
    // Replaces the table's value only after the lookup has accepted the rate; 0 means no offset of
    // the user's own.
    if (s.GlassesOffset != 0) offset = s.GlassesOffset;

    char line[96];
    Log("\r\n");
    std::snprintf(line, sizeof(line), "Step 1:  offs = %f\r\n", offset);
    Log(line);
    // About 17.09 per exposure unit below 48. A user offset of 500 with exposure 0 gives 500 -
    // 820.4 = -320.4; at rate 100 the next step adds 9990.0, and 9669 is written.
    offset = static_cast<float>(offset - (48 - s.GroupExposure) * 1.704e-5 / 9.97e-7);
    std::snprintf(line, sizeof(line), "Step 2:  offs = %f\r\n", offset);
    Log(line);
    if (offset < 0) {
        // Up to a rate of 120 one frame period is added; above it half the rate is used, which
        // makes two.
        const double period = rate <= 120.5 ? rate : half;
        offset = static_cast<float>((1.0 / period) / 1.001e-6 + offset);
    }
    std::snprintf(line, sizeof(line), "Step 4:  offs = %f\r\n", offset);
    Log(line);

    WriteRegister(34, kRegisterTarget, Register16(offset));
    WriteRegister(28, kRegisterTarget, 1);
    // Rates up to 120 write 18 (0x12); the table's 166 and 200 write 20 (0x14). In the layout of
    // mode 1 these are divider 1 with triggers 2 and 4.
    if (half <= 60.25) {
        WriteRegister(27, kRegisterTarget, 18);
    } else if (half < 120.5) {
        WriteRegister(27, kRegisterTarget, 20);
    } else {
        throw std::runtime_error("vs_freq out of range");
    }
}

// ---- device storage ----

void CameraRev16::ReadStorageChunk(int index, int length) {
    const unsigned char hi = static_cast<unsigned char>((index >> 8) & 0xFF);
    const unsigned char lo = static_cast<unsigned char>(index & 0xFF);
    // The index is sent twice, around the length. Index 258 with length 32 gives 0x2A, 0x01, 0x02,
    // 0x20, 0x01, 0x02. The length has one byte, so 255 is its limit.
    const unsigned char bytes[6] = {0x2A, hi, lo, static_cast<unsigned char>(length), hi, lo};
    SendCommandBytes(bytes, 6);
}

void CameraRev16::WriteStorageChunk(int index, const unsigned char* bytes, int length) {
    // The command has a fixed size and starts out zeroed: a short chunk is filled up with zeros, a
    // longer one is cut at kWriteChunk, and null bytes send zeros only.
    unsigned char command[3 + cDeviceDataStorageUSB::kWriteChunk] = {
        0x2B, static_cast<unsigned char>((index >> 8) & 0xFF),
        static_cast<unsigned char>(index & 0xFF)};
    if (bytes)
        std::memcpy(command + 3, bytes,
                    static_cast<size_t>(std::clamp(length, 0, cDeviceDataStorageUSB::kWriteChunk)));
    SendCommandBytes(command, sizeof(command));
}

bool CameraRev16::ReadBlock(std::vector<unsigned char>& block) {
    Core::cSerializer record;
    if (!mBarStorage->ReadRecord(record)) return false;
    block.resize(static_cast<size_t>(record.Size()));
    record.ReadBytes(block.data(), static_cast<int>(block.size()));
    return true;
}

namespace {
// Tells the two storage layouts apart: a block that starts with these two bytes is one bare
// calibration file, any other is treated as an archive.
bool IsRawCalibration(const std::vector<unsigned char>& block) {
    return block.size() >= 2 && block[0] == 0xFF && block[1] == 0x88;
}
}  // namespace

int CameraRev16::ReadDeviceData(const char* name, Core::cSerializer& out) {
    if (!name) return 0;
    std::vector<unsigned char> block;
    if (!ReadBlock(block)) return 0;
    if (IsRawCalibration(block) && std::strcmp(name, kCalibrationFile) == 0) {
        out.WriteBytes(block.data(), static_cast<int>(block.size()));
    } else {
        Core::cSerializer archive;
        archive.WriteBytes(block.data(), static_cast<int>(block.size()));
        ReadZippedFile(name, archive, out);
    }
    // The size of the whole serializer, so out should be empty on entry; bytes it already held
    // would count as well.
    return out.Size();
}

int CameraRev16::ReadDeviceDataInto(const char* name, unsigned char* buffer, int length) {
    Core::cSerializer item;
    const int size = ReadDeviceData(name, item);
    if (buffer && length > 0) item.ReadBytes(buffer, std::min(size, length));
    // Returns the full size even when less was copied: an item of 1000 bytes and a buffer of 256
    // copy 256 and return 1000. A null buffer therefore just asks for the size.
    return size;
}

bool CameraRev16::WriteDeviceData(const char* name, Core::cSerializer& data) {
    if (!name) return false;
    // The other files of the storage are kept: nothing is written when they
    // could not be read.
    std::vector<unsigned char> block;
    if (!ReadBlock(block)) return false;
    Core::cSerializer archive;
    // A bare calibration is first packed into a new archive under its own name, otherwise adding
    // another file would lose it.
    if (IsRawCalibration(block)) {
        Core::cSerializer raw, none;
        raw.WriteBytes(block.data(), static_cast<int>(block.size()));
        if (!WriteZippedFile(kCalibrationFile, none, archive, raw)) return false;
    } else {
        archive.WriteBytes(block.data(), static_cast<int>(block.size()));
    }
    Core::cSerializer updated;
    if (!WriteZippedFile(name, archive, updated, data)) {
        LibraryLog("%s: the storage's archive could not be rewritten; nothing was written",
                   Name());
        return false;
    }
    // The device is written once, after the new archive is complete in memory; the failures above
    // leave the storage as it was.
    return mBarStorage->WriteRecord(updated);
}

bool CameraRev16::WriteDeviceDataFrom(const char* name, const unsigned char* buffer, int length) {
    Core::cSerializer data;
    if (buffer && length > 0) data.WriteBytes(buffer, length);
    return WriteDeviceData(name, data);
}

// ==== CameraRev16Child ====

CameraRev16Child::~CameraRev16Child() {
    StopCommandThread();
    // The exchange leaves mBar null, so only one side acts: if the bar went first, ForgetBar has
    // already cut the link.
    if (CameraRev16* bar = mBar.exchange(nullptr)) bar->ForgetChild(this);
}

void CameraRev16Child::BindToBar(CameraRev16* bar, int n, cInputBase* input) {
    mBar = bar;
    mBoundValue = n;
    mBarInput = input;
    // Any n other than 1 is treated as imager 2.
    mIndex = n == 1 ? 1 : 2;
    VirtualCameraInfo info;
    std::snprintf(info.name, sizeof(info.name), "%s",
                  bar && !bar->IsThreeImager() ? "Quarn:Pairon" : "Quarn:Ternil");
    info.imageWidth = kWidth;
    info.imageHeight = kHeight;
    info.unused = 100;
    info.revision = 16;
    info.serial = n;
    info.cameraID = 0;
    InitializeVirtual(info);
    // Done last, when the index and the virtual camera's data are in place for whatever the input
    // delivers.
    if (auto* usb = dynamic_cast<cInputUSB*>(input)) usb->SetChildListener(n, this);
}

void CameraRev16Child::InitializeVirtual(const VirtualCameraInfo& info) { ApplyVirtualInfo(info); }

void CameraRev16Child::Release() {
    if (DropReference() > 0) return;
    CameraRev16* bar = Bar();
    cInputBase* barInput = bar ? bar->Input() : nullptr;
    // Without a working bar the child cannot be used again, so it removes and deletes itself; the
    // caller must not touch the pointer after its last Release.
    if (!barInput || barInput->HasFailed()) {
        if (!IsDisconnected()) SetState(kStateDisconnected);
        if (cCameraManagerServices* manager = CameraManagerServices()) manager->RemoveCamera(this);
        // As in Camera::Release: a queued stop still running must end before a
        // subclass's destructor starts.
        StopCommandThread();
        delete this;
        return;
    }
    // Otherwise the child stays for its next user. The stop is queued ahead of the initialisation,
    // so it comes first.
    QueueCommand(new cCommand_Stop(true));
    if (Mask()) Mask()->Clear();
    SetState(kStateInitializingSettings);
    QueueCommand(new cCommand_InitializeCamera());
}

bool CameraRev16Child::IsIRFilterAvailable() {
    CameraRev16* bar = Bar();
    return bar && bar->IsThreeImager() && mIndex == 1 && ModelVariant() != 6;
}

// ---- forwarded to the bar ----

void CameraRev16Child::SetFrameDecimation(int value) {
    // These settings belong to the bar as a whole. Without a bar the setters do nothing, while the
    // getters fall back on the child's own Camera values.
    if (CameraRev16* bar = Bar()) bar->SetFrameDecimation(value);
}
int CameraRev16Child::FrameDecimation() {
    CameraRev16* bar = Bar();
    return bar ? bar->FrameDecimation() : Camera::FrameDecimation();
}
int CameraRev16Child::Intensity() {
    CameraRev16* bar = Bar();
    return bar ? bar->Intensity() : Camera::Intensity();
}
int CameraRev16Child::MJPEGQuality() {
    CameraRev16* bar = Bar();
    return bar ? bar->MJPEGQuality() : Camera::MJPEGQuality();
}
void CameraRev16Child::SetContinuousIR(bool on) {
    if (CameraRev16* bar = Bar()) bar->SetContinuousIR(on);
}
bool CameraRev16Child::ContinuousIR() {
    CameraRev16* bar = Bar();
    return bar ? bar->ContinuousIR() : Camera::ContinuousIR();
}
void CameraRev16Child::ApplyContinuousIR(int on) {
    if (CameraRev16* bar = Bar()) bar->ApplyContinuousIR(on);
}
void CameraRev16Child::ApplyMJPEGQuality(int value) {
    if (CameraRev16* bar = Bar()) bar->ApplyMJPEGQuality(value);
}
int CameraRev16Child::ReadStorageFile(const char* name, Core::cSerializer& out) {
    CameraRev16* bar = Bar();
    return bar ? bar->ReadStorageFile(name, out) : 0;
}
bool CameraRev16Child::WriteStorageFile(const char* name, Core::cSerializer& data) {
    CameraRev16* bar = Bar();
    return bar && bar->WriteStorageFile(name, data);
}
int CameraRev16Child::StorageCapacity() {
    CameraRev16* bar = Bar();
    return bar ? bar->StorageCapacity() : 0;
}

// ---- setting writers ----

bool CameraRev16Child::CheckFrameSequence(int frameID) {
    CameraRev16* bar = Bar();
    // Without a bar there is nothing to compare with, and no gap is reported.
    return !bar || bar->CheckImagerFrameSequence(mIndex, LastFrameID(), frameID);
}

void CameraRev16Child::StartDevice() {
    mStarted = true;
    RestartDataTimer();
    if (CameraRev16* bar = Bar()) bar->StartImager(mIndex);
}

void CameraRev16Child::StopDevice(bool clearDisplay) {
    mStarted = false;
    if (CameraRev16* bar = Bar()) bar->StopImager(mIndex);
}

void CameraRev16Child::SendBlockingMaskChunk(int wordIndex, int bits) {
    if (CameraRev16* bar = Bar()) bar->SendImagerMaskChunk(mIndex, wordIndex, bits);
}
void CameraRev16Child::ClearBlockingMaskDevice() {
    if (CameraRev16* bar = Bar()) bar->ClearImagerMask(mIndex);
}
void CameraRev16Child::EnableBlockingMaskDevice() {
    if (CameraRev16* bar = Bar()) bar->EnableImagerMask(mIndex, true);
}
void CameraRev16Child::DisableBlockingMaskDevice() {
    if (CameraRev16* bar = Bar()) bar->EnableImagerMask(mIndex, false);
}

void CameraRev16Child::ApplyAGC(int on) {
    mAGC = on != 0;
    if (CameraRev16* bar = Bar()) bar->ApplyImagerAGC(mIndex, mAGC);
}

void CameraRev16Child::ApplyExposure(int value) {
    mExposure = value;
    if (CameraRev16* bar = Bar()) {
        // Stored in the bar first, because UpdateIllumination reads the exposures from there and
        // sends what has changed.
        bar->SetImagerExposure(mIndex, value);
        bar->UpdateIllumination();
    }
}

void CameraRev16Child::ApplyThreshold(int value) {
    mThreshold = value;
    if (CameraRev16* bar = Bar()) bar->SetImagerThreshold(mIndex, value);
}

void CameraRev16Child::ApplyIntensity(int value) {
    mIntensity = value;
    if (CameraRev16* bar = Bar()) {
        // One intensity serves the whole bar: the last value set by the bar or a child holds for
        // every imager.
        bar->SetSharedIntensity(value);
        bar->UpdateIllumination();
    }
}

void CameraRev16Child::ResetImagerRegister() {
    ApplyIntensity(0);
}

void CameraRev16Child::ApplyVideoType(int value) {
    // Sends mVideoType rather than the argument, so the setting has to be stored before this call.
    if (CameraRev16* bar = Bar()) bar->ApplyImagerVideoType(mIndex, mVideoType);
    UpdateFrameSize();
}

void CameraRev16Child::ApplyGrayscaleDecimation(int value) {
    mGrayscaleDecimation = value;
    if (CameraRev16* bar = Bar()) bar->ApplyImagerGrayscaleDecimation(mIndex, value);
    UpdateFrameSize();
}

void CameraRev16Child::ApplyIRFilter(int on) {
    if (CameraRev16* bar = Bar()) bar->ApplyImagerIRFilter(mIndex, on != 0);
}

void CameraRev16Child::InitializeSettings() {
    CameraRev12::InitializeSettings();  // its own bytes go nowhere
    mIRFilter = true;
    mExposure = 50;
    ApplyIRFilter(1);
    ApplyGrayscaleDecimation(0);
    ApplyIntensity(15);
    ApplyExposure(50);
    // Clears the imager's field in register 16 and its started flag in the bar, so the child comes
    // out of initialisation stopped.
    StopDevice(true);
    if (CameraRev16* bar = Bar()) mRevision = bar->Revision();
    SetState(kStateInitialized);
}

void CameraRev16Child::SetModelName() {
    CameraRev16* bar = Bar();
    if (!bar) return;
    mImageWidth = kWidth;
    mImageHeight = kHeight;
    Set(0, 0, kWidth - 1, kHeight - 1);
    const int serial = bar->Serial();
    if (!bar->IsThreeImager()) {
        FormatName("Quarn:Pairon %db", serial);
    } else {
        FormatName(mIndex == 1 ? "Quarn:Ternil %db" : "Quarn:Ternil %dc", serial);
    }
    // The top bits keep the child's serial apart from the bar's: bar serial 5 gives 0x80000005 for
    // imager 1, a negative int, and 0x40000005 for imager 2. It is built from the bar's serial
    // each time, so repeated calls give the same result.
    mSerial = static_cast<int>(static_cast<unsigned>(serial) |
                               (mIndex == 1 ? 0x80000000u : 0x40000000u));
}

}  // namespace CameraLibrary
