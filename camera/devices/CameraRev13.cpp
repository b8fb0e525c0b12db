// CameraRev13 and CameraRev24: the USB hubs.

#include "camera/devices/CameraRev13.h"

#include "camera/CameraLibraryInfo.h"
#include "camera/CameraManager.h"
#include "camera/DeviceHelpers.h"
#include "camera/LibraryLog.h"
#include "camera/cCameraCommand.h"
#include "camera/cCameraLibraryStartupSettings.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace CameraLibrary {

namespace {

// Turns synchronisation settings into register values for a USB hub that supplies the frame timing
// of its cameras, and takes that hub through start-up and reuse. ApplySyncSettings picks a writer
// by mode, and only settings that were not refused are kept, under mSyncLock. A changed frame rate
// is queued and then handed to the camera manager by ApplyFrameRate when the kept mode is 0. At
// start-up the status reply decides between uploading the device image and going straight to
// initialisation. Several register values also depend on whether a revision-21 camera is present.
constexpr int kHubRegisterTarget = 16;

// The base offset of the shutter-glasses mode for glasses type and video
// frame rate; false for a combination the hub cannot serve.
bool HubGlassesBaseOffset(int glasses, int videoRate, double& offset) {
    struct Entry {
        int glasses, rate, offset;
    };
    static const Entry kTable[] = {
        {1, 85, 2473},  {1, 90, 1820},  {1, 96, 1114},  {1, 100, 704}, {1, 105, 9698},
        {1, 120, 7336}, {1, 166, 2750}, {1, 200, 720},  {2, 60, 7310}, {2, 85, 2451},
        {2, 90, 1791},  {2, 96, 1101},  {2, 100, 688},  {2, 120, 7336}, {3, 90, 1843},
        {3, 96, 1149},  {3, 100, 734},  {3, 120, 7376},
    };
    for (const Entry& entry : kTable) {
        if (entry.glasses == glasses && entry.rate == videoRate) {
            offset = entry.offset;
            return true;
        }
    }
    return false;
}

}  // namespace

CameraRev13::CameraRev13() {
    mFrameRate = 100;
}

CameraRev13::~CameraRev13() {
    // The command thread can run this class's overrides, so it has to end before mSyncLock,
    // mStoredSync and the other members are destroyed.
    StopCommandThread();
}

void CameraRev13::WriteHubRegister(int reg, long long value) {
    // The value stays a long long until it is clamped, so a period of 104166 ticks (5 frames per
    // second) is written as 65535 and an offset of -68 as 0.
    WriteRegister(reg, kHubRegisterTarget, static_cast<int>(std::clamp<long long>(value, 0, 0xFFFF)));
}

bool CameraRev13::HasRevision21Camera() {
    CameraManager* manager = CameraManager::ExistingInstance();
    return manager && manager->HasRevision21Device();
}

bool CameraRev13::BuildsRevision15Cameras() {
    return cCameraLibraryStartupSettings::Instance()->Rev15BitstreamFilePresent();
}

// ---- device kind and status ----

void CameraRev13::GetSyncStatus(SyncStatus& out) {
    out = SyncStatus();
    const bool revision21 = HasRevision21Camera();
    out.DevicePresent = 1;
    out.Flag3 = 1;
    out.Flag1 = revision21 ? 0 : 1;
    out.Flag2 = revision21 ? 1 : 0;
    out.InternalSyncFrequency = 120.0f;
    out.OffsetIsGlobal = 1;
    std::fill(std::begin(out.InputSourceOffered), std::end(out.InputSourceOffered), 0);
    out.InputSourceOffered[0] = 1;
    out.InputSourceOffered[2] = 1;
    out.InputSourceOffered[7] = 1;
    for (int trigger = 2; trigger <= 6; ++trigger) out.InputTriggerOffered[trigger] = 1;
    for (int pulse = 0; pulse <= 3; ++pulse) out.OutputPulseTypeOffered[pulse] = 1;
    out.Flag54 = 1;
    out.WiredSyncOffered = revision21 ? 0 : 1;
    // The two closing integers, 1 and 0.
    out.Flag56 = 1;
    out.Flag57 = out.Flag58 = out.InputMultiplierOffered = out.Flag60 = 0;
}

// ---- lifecycle ----

void CameraRev13::Release() {
    if (DropReference() > 0) return;
    // A hub is on USB, whose inputs never ask to be closed on release.
    if (IsDisconnected()) {
        if (cCameraManagerServices* manager = CameraManagerServices())
            manager->OnCameraClosed(this);
        return;
    }
    // The next user starts without the frame-rate-set flag. The state changes before the command
    // is queued, so it cannot overwrite a later state set by the command thread.
    mFrameRateSet = false;
    SetState(kStateInitializingSettings);
    QueueCommand(new cCommand_InitializeCamera());
}

void CameraRev13::SetFrameRate(int value) {
    // Set before the comparison: asking for the rate already in use also counts as setting it,
    // though no command is queued.
    mFrameRateSet = true;
    if (value == mFrameRate) return;
    mFrameRate = value;
    QueueCommand(new cCommand_SetFrameRate(value));
}

void CameraRev13::ApplyFrameRate(int value) {
    mFrameRate = value;
    // StoredSyncSettings returns a copy and has released mSyncLock by now. The manager call below
    // can come back to ApplySyncSettings, which takes the same non-recursive lock.
    if (StoredSyncSettings().Mode != 0) return;
    CameraManager* manager = CameraManager::ExistingInstance();
    if (!manager) return;
    SyncSettings settings;
    manager->GetSyncSettings(&settings);
    settings.InternalSyncFrequency = static_cast<float>(value);
    // On the command thread: another device's refusal must not end it.
    try {
        manager->SetSyncSettings(settings);
    } catch (const std::exception& error) {
        LibraryLog("%s: synchronisation settings refused: %s", Name(), error.what());
    }
}

// ---- synchronisation ----

SyncSettings CameraRev13::StoredSyncSettings() {
    std::lock_guard<std::mutex> guard(mSyncLock);
    return mStoredSync;
}

void CameraRev13::AdjustSyncSettings(SyncSettings& settings) {
    if (settings.Mode == 0 && HasRevision21Camera())
        settings.InternalSyncFrequency = static_cast<float>(mFrameRate);
}

void CameraRev13::ResetSync(const SyncSettings& settings) {
    WriteHubRegister(9, 1);
}

void CameraRev13::ApplySyncSettings(const SyncSettings& settings, const SyncSettings& previous) {
    // A copy, because ApplyCustomMode corrects fields in place and the corrected values are what
    // is kept. An InputDivider of 0 is stored as 1.
    SyncSettings applied = settings;
    switch (applied.Mode) {
        case 0:
            ApplyDefaultMode();
            break;
        case 1:
            ApplyCustomMode(applied);
            break;
        case 2:
            ApplyGlassesMode(applied);  // throws on a refusal: nothing is kept
            break;
        default:
            break;
    }
    std::lock_guard<std::mutex> guard(mSyncLock);
    mStoredSync = applied;
}

void CameraRev13::ApplyDefaultMode() {
    WriteHubRegister(2, 0);
    if (HasRevision21Camera()) {
        // The period in ticks, rounded down: 520833 / 100 = 5208. The lower bound of 1 keeps a
        // rate of 0 from dividing by zero.
        WriteHubRegister(3, kClockTicksPerSecond / std::max(mFrameRate.load(), 1));
    } else {
        // Without a revision-21 camera mFrameRate is not used: 4340 ticks are about 120 frames per
        // second, 5210 about 100.
        WriteHubRegister(3, BuildsRevision15Cameras() ? 4340 : 5210);
    }
    WriteHubRegister(4, 0);
    WriteHubRegister(5, 1);
    WriteHubRegister(6, 1);
    WriteHubRegister(9, 0);
}

void CameraRev13::ApplyCustomMode(SyncSettings& s) {
    // With source 2 the trigger's code takes the place of the source. Trigger 4 with SyncMode 1
    // gives 4 | 1 << 4 = 20.
    const int source = s.InputSource == 2 ? s.InputTrigger : s.InputSource;
    WriteHubRegister(2, source | s.SyncMode << 4);

    if (s.InternalSyncFrequency <= 0) s.InternalSyncFrequency = 100.0f;
    WriteHubRegister(3, static_cast<long long>(kClockTicksPerSecond / s.InternalSyncFrequency));

    WriteHubRegister(4, static_cast<long long>(s.SyncOffset / 1.005));

    s.InputDivider = std::clamp(s.InputDivider, 1, 15);
    WriteHubRegister(5, s.InputDivider);

    const int k = s.GroupFrameRate == 25 ? 2 : s.GroupFrameRate == 50 ? 1 : 0;
    // Twice k is even, so it leaves bit 0 to the polarity. Polarity 1, group rate 25 (k = 2),
    // pulse type 3 and recording give (1 | 4) << 4 | 3 = 0x53, plus 0x100 = 0x153.
    WriteHubRegister(6, (((s.Output1Polarity | 2 * k) << 4) | s.Output1PulseType) +
                            (s.Recording ? 0x100 : 0));

    if (HasRevision21Camera()) {
        WriteHubRegister(7, 373);
        WriteHubRegister(8, static_cast<long long>(s.GroupExposure / 1.005));
    } else {
        const bool revision15 = BuildsRevision15Cameras();
        const double a = s.SyncMode == 0 ? 1.0 : 0.0;
        const double b = 1.0 - a;
        const double e = s.GroupExposure;
        const double c = revision15 ? 1.72e-5 : 2.042e-5;
        double d;
        int m;
        if (s.GroupFrameRate == 25) {
            d = -a * 9.6e-5 - b * 5.66e-4 + 0.04 - e * 8.168e-5;
            m = 4;
        } else if (s.GroupFrameRate == 50) {
            d = a * 1.9e-4 - b * 2.82e-4 + 0.02 - e * 4.084e-5;
            m = 2;
        } else {
            // d starts from the group period, 0.04, 0.02 or here 0.01 seconds, and loses the
            // exposure's share. SyncMode 0, exposure 50 and c = 2.042e-5 give 0.010331 - 0.001021
            // = 0.00931, written to register 7 as 9263; register 8 then gets 1015.
            d = a * 3.31e-4 - b * 1.4e-4 + 0.01 - e * c;
            if (revision15) d -= 0.00164;
            m = 1;
        }
        const float ce = static_cast<float>(c) * static_cast<float>(e);
        WriteHubRegister(7, static_cast<long long>(d / 1.005e-6));
        WriteHubRegister(8, static_cast<long long>(static_cast<double>(ce) * m / 1.005e-6));
    }

    WriteHubRegister(9, 2 * s.USBSyncInControl);
}

void CameraRev13::ApplyGlassesMode(const SyncSettings& s) {
    const int f = s.VideoFrameRate;
    const double h = f / 2.0;
    const int g = s.GlassesType;
    const int t = s.SyncMode == 1 ? 1 : 0;

    if (HasRevision21Camera()) {
        const int period = f != 0 ? 1000000 / f : 0;
        // The period in microseconds less 280: 120 frames per second give 8333 - 280 = 8053, and
        // with no fine tuning 8053 / 1.005 is written as 8012.
        WriteHubRegister(4, static_cast<long long>(
                                (period - 280 + static_cast<long long>(s.FineTune)) / 1.005));
        WriteHubRegister(5, 1);
        WriteHubRegister(6, 1);
        WriteHubRegister(9, 2);
        if (h > 25 && h <= 60) {
            WriteHubRegister(2, 16 * t + 2);
        } else if (h < 100.5) {
            WriteHubRegister(2, 16 * t + 4);
        } else {
            throw std::runtime_error("vs_freq out of range");
        }
        return;
    }

    // These three checks select a clearer message; the table has no entry for the pairs they
    // refuse. They and the lookup come before the register writes of this path, so a refusal here
    // leaves the hub's registers as they were.
    if (g == 1 && f == 60)
        throw std::runtime_error("Stereographics goggles not supported at a video frame rate of 60");
    if (g == 3 && f < 90)
        throw std::runtime_error(
            "NuVision APG6000 goggles only support video frame rates between 90 and 120");
    if ((g == 2 || g == 3) && f > 120)
        throw std::runtime_error("NuVision goggles not supported at video frame rates over 120");

    double offset = 0;
    if (!HubGlassesBaseOffset(g, f, offset))
        throw std::runtime_error("This video frame rate is not supported for this device.");
    // A setting of 0 means the table's offset. The lookup runs first, so an offset of the user's
    // own does not open up a rate the table lacks.
    if (s.GlassesOffset != 0) offset = s.GlassesOffset;

    char line[96];
    Log("");
    std::snprintf(line, sizeof(line), "Step 1:  offs = %f\r\n", offset);
    Log(line);
    // About 20.33 per exposure unit below 48. Type 1 at 100 with exposure 10 and SyncMode 0 gives
    // 704 - 772.5 = -68.5, which the step for negative values lifts by 9901, so 9832 is written.
    offset -= (48 - s.GroupExposure) * 2.045e-5 / 1.006e-6;
    std::snprintf(line, sizeof(line), "Step 2:  offs = %f\r\n", offset);
    Log(line);
    if (t == 1) offset += 470;
    std::snprintf(line, sizeof(line), "Step 3:  offs = %f\r\n", offset);
    Log(line);
    if (offset < 0) {
        // Adds one frame period up to a rate of 100 and two above it, because h is half the rate.
        offset += (f <= 100.5 ? 1.0 / f : 1.0 / h) / 1.01e-6;
        std::snprintf(line, sizeof(line), "Step 4:  offs = %f\r\n", offset);
        Log(line);
    }

    WriteHubRegister(4, static_cast<long long>(offset));
    WriteHubRegister(5, 1);
    WriteHubRegister(6, 1);
    WriteHubRegister(9, 2);
    WriteHubRegister(2, h <= 50.25 ? 16 * t + 2 : 16 * t + 4);
}

// ---- start-up ----

const std::vector<unsigned char>& CameraRev13::BuiltInFPGAImage() {
    return mBuiltInImage.Get(BuiltInImageName());
}

void CameraRev13::InitializeFPGA() {
    SetState(kStateInitializingFPGA);
    const FPGAUploadResult result =
        SendUSBFPGAImage(*this, BuiltInFPGAImage(), OverrideImageName(), 60);
    if (result.custom) {
        mCustomBitstream = true;
        mCustomBitstreamDifference = result.difference;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    QueueCommand(new cCommand_ValidateFPGA());
}

void CameraRev13::ParseCameraStatus(const unsigned char* reply, int length) {
    mDeviceImageChecksum = ReportedImageChecksum(reply, length);
    mFPGALoaded = ReplyByte(reply, length, 2) == 1;
    const std::vector<unsigned char>& image = BuiltInFPGAImage();
    const bool matches =
        mDeviceImageChecksum == Checksum16(image.data(), static_cast<int>(image.size()));
    // The file's presence alone forces an upload: its contents are not compared here with what the
    // device reports.
    const bool overridden = std::ifstream(OverrideImageName(), std::ios::binary).is_open();
    if (overridden || !matches || !mFPGALoaded) {
        QueueCommand(new cCommand_InitializeFPGA());
    } else {
        QueueCommand(new cCommand_InitializeCamera());
    }
}

bool CameraRev13::IsFirmwareCurrent(const unsigned char* reply, int length) {
    mDeviceImageChecksum = ReportedImageChecksum(reply, length);
    const bool loaded = ReplyByte(reply, length, 2) == 1;
    // After a custom upload the built-in image's checksum is no measure of what the device holds,
    // so being loaded is enough.
    if (mCustomBitstream) return loaded;
    const std::vector<unsigned char>& image = BuiltInFPGAImage();
    return loaded &&
           mDeviceImageChecksum == Checksum16(image.data(), static_cast<int>(image.size()));
}

void CameraRev13::InitializeSettings() {
    SyncSettings current;
    if (CameraManager* manager = CameraManager::ExistingInstance())
        manager->GetSyncSettings(&current);
    // Settings a user stored earlier may be ones this hub refuses; the command
    // thread must go on and the hub stay in service with its last registers.
    try {
        ApplySyncSettings(current, SyncSettings());
    } catch (const std::exception& error) {
        LibraryLog("%s: synchronisation settings refused: %s", Name(), error.what());
        char text[200];
        std::snprintf(text, sizeof(text), "Synchronisation settings refused: %s", error.what());
        Log(text);
    }
}

void CameraRev13::SetModelName() {
    mImageWidth = 640;
    mImageHeight = 480;
    Set(0, 0, 639, 479);
    FormatName(ModelVariant() == 1 ? "KalvHub v2 #%d" : "KalvHub v1 #%d", Serial());
}

// ---- CameraRev24 ----

CameraRev24::~CameraRev24() {
    // Stopped here as well as in the base destructor: once that one runs, virtual calls no longer
    // reach CameraRev24's overrides.
    StopCommandThread();
}

void CameraRev24::SetModelName() {
    CameraRev13::SetModelName();
    FormatName("Oberlin Hub #%d", Serial());
}

}  // namespace CameraLibrary
