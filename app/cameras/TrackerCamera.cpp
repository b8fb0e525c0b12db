/*
 * Runs one camera device for the application: applies its settings, takes in its frames and
 * converts points through its calibration. ProcessFrame keeps a frame as the latest, hands its
 * objects to the wand, trefoil and projection solvers that are enabled, and watches for a changed
 * sync index. The lens and frustum methods read mCalibration, and ApplyCalibrationToModules copies
 * its lens values into the three solvers. The device is reference-counted, and the pointer is null
 * once the device has been given up. Separate locks guard the latest frame and the wand trail.
 */
#include "app/cameras/TrackerCamera.h"

#include "app/core/LockScope.h"
#include "app/cameras/SyncGroup.h"
#include "app/core/cAppCore.h"
#include "app/core/cDefaultSettings.h"
#include "camera/Camera.h"
#include "camera/Frame.h"
#include "camera/FrameObject.h"
#include "camera/modules/cModuleActiveLabel.h"
#include "camera/modules/cModuleConsole.h"
#include "camera/modules/cModuleFileOutput.h"
#include "camera/modules/cModuleIPPDecompressor.h"
#include "camera/modules/cModuleLinearWand.h"
#include "camera/modules/cModuleLogger.h"
#include "camera/modules/cModuleProjection.h"
#include "camera/modules/cModuleTrefoil.h"
#include "camera/modules/cModuleTrefoilProcessing.h"
#include "mocapcore/TimeManager.h"
#include "platform/IniProfile.h"
#include "core/Math3d.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace {

using Core::kRadiansToDegrees;


// Key-value options of the installation, in the "Installation" section of the
// user's settings file.
std::optional<int> InstallationInt(const char* key) {
    Platform::IniProfile profile;
    if (!profile.ReadString("Installation", key)) return std::nullopt;
    // The smallest int stands for "no number", so a key that holds exactly that value also reads
    // as missing.
    constexpr int kMissing = -2147483647 - 1;
    const int value = profile.GetInt("Installation", key, kMissing);
    if (value == kMissing) return std::nullopt;
    return value;
}

// Tests for the key alone and ignores its value: an entry of 0 counts as present too.
bool InstallationOptionPresent(const char* key) {
    return Platform::IniProfile().ReadString("Installation", key).has_value();
}

// The most common value among the peers: counts in a table of at most 500
// distinct values; ties go to the value met first.
template <typename Get>
int MostCommon(const std::vector<TrackerCamera*>& peers, Get get) {
    std::vector<std::pair<int, int>> table;  // value, count
    for (TrackerCamera* peer : peers) {
        const int value = get(*peer);
        bool counted = false;
        for (auto& entry : table) {
            if (entry.first == value) {
                ++entry.second;
                counted = true;
                break;
            }
        }
        // Once the table is full a new value is dropped, while values already in it are still
        // counted.
        if (!counted && table.size() < 500) table.emplace_back(value, 1);
    }
    int best = 0;
    for (std::size_t i = 1; i < table.size(); ++i) {
        // Strictly greater, so the earlier entry wins a tie: 3, 5, 5, 3 gives the counts 3:2 and
        // 5:2, and the result is 3.
        if (table[i].second > table[best].second) best = static_cast<int>(i);
    }
    return table.empty() ? 0 : table[best].first;
}

}  // namespace

// The device must not be null here. The camera holds one reference to it, which the destructor
// releases unless DetachCameraDevice has handed it on.
TrackerCamera::TrackerCamera(cAppCore& core, CameraLibrary::Camera* device)
    : mCore(core), mDevice(device) {
    mDevice->SetNumeric(false, 0);
    mDevice->SetDisplayColor(0xDCDCDC);
    // The wand, projection and trefoil modules are not attached to the device; ProcessFrame feeds
    // them itself. ProcessFrame and ApplyCalibrationToModules use them without a null test, so
    // they must exist before InitDefaultCalibration runs below.
    mLinearWand = std::make_unique<CameraLibrary::cModuleLinearWand>();
    mProjection = std::make_unique<CameraLibrary::cModuleProjection>();
    mTrefoil = std::make_unique<CameraLibrary::cModuleTrefoil>();
    mTrefoilProcessing = std::make_unique<CameraLibrary::cModuleSmoothingTrefoilProcessing>();
    mDecompressor = std::make_unique<CameraLibrary::cModuleIPPDecompressor>();
    mIndexLabel = std::make_unique<CameraLibrary::cModulePoorLabel>();
    mDevice->AttachModule(mDecompressor.get());
    mDevice->AttachModule(mIndexLabel.get());
    mDevice->SetDrawImageStatus(false);
    mDevice->SetKeepMJPEGPacketData(true);
    mDevice->SetDeliverEmptyFrames(true);
    mDevice->AddListener(this);
    InitDefaultCalibration();
    SetClock(nullptr);
    RenderLabelBitmap();
    LoadMaskFromCamera();
}

TrackerCamera::~TrackerCamera() {
    if (mDevice) {
        // Modules are detached while they still exist: the device holds plain pointers to them,
        // and the owning members are destroyed only after this body ends.
        mDevice->DetachModule(mIndexLabel.get());
        mDevice->DetachModule(mDecompressor.get());
        if (mActiveLabel) mDevice->DetachModule(mActiveLabel.get());
        if (mConsole) mDevice->DetachModule(mConsole.get());
        if (mFileOutput) mDevice->DetachModule(mFileOutput.get());
        if (mLogger) mDevice->DetachModule(mLogger.get());
    }
    {
        cLockScope lock(mFrameLock);
        if (mLatestFrame) mLatestFrame->Release();
        mLatestFrame = nullptr;
    }
    if (mDevice) {
        mDevice->RemoveListener(this);
        mDevice->Stop(true);
        mDevice->Release();
        mDevice = nullptr;
    }
}

void TrackerCamera::DetachModules() {
    mDevice->DetachModule(mIndexLabel.get());
    mDevice->DetachModule(mDecompressor.get());
    if (mConsole) mDevice->DetachModule(mConsole.get());
    if (mActiveLabel) mDevice->DetachModule(mActiveLabel.get());
}

// Gives the device up without stopping or releasing it: the reference passes to the caller. The
// stored frame is released first, and mDevice is null afterwards, so the destructor leaves the
// device alone. Returns null if there was no device.
CameraLibrary::Camera* TrackerCamera::DetachCameraDevice() {
    {
        cLockScope lock(mFrameLock);
        if (mLatestFrame) mLatestFrame->Release();
        mLatestFrame = nullptr;
    }
    CameraLibrary::Camera* device = mDevice;
    if (device) {
        device->RemoveListener(this);
        DetachModules();
    }
    mDevice = nullptr;
    return device;
}

// Takes over the caller's reference and releases the one held before. Only the pointer changes: no
// listener, module or setting is touched here.
void TrackerCamera::SetCameraDevice(CameraLibrary::Camera* device) {
    if (mDevice) mDevice->Release();
    mDevice = device;
}

int TrackerCamera::DisplayNumber() const { return mDevice ? mDevice->CameraID() : 0; }

// ---- settings ----

void TrackerCamera::SendThreshold() {
    // A disabled camera is sent 255 while mThreshold keeps the chosen value. With 200 stored,
    // disabling sends 255 and enabling again sends 200.
    if (mDevice) mDevice->SetThreshold(mUsageMode == kDisabled ? 255 : mThreshold);
}

void TrackerCamera::SendIntensity() {
    // Same scheme as the threshold, with 0 as the value for a disabled camera.
    if (mDevice) mDevice->SetIntensity(mUsageMode == kDisabled ? 0 : mIntensity);
}

// The value is stored even with no device or while the camera is disabled; SendThreshold decides
// what goes out.
void TrackerCamera::SetThreshold(int value) {
    mThreshold = value;
    SendThreshold();
}

void TrackerCamera::SetIntensity(int value) {
    mIntensity = value;
    SendIntensity();
}

// Chooses the starting settings in one of three ways. Revision 16 gets video type 4 and keeps its
// own threshold and intensity. Otherwise, if initialised cameras of the same group and revision
// exist, their most common values are copied, setting by setting. Only without such peers do the
// default settings and installation options apply.
void TrackerCamera::ApplyStartupSettings() {
    if (!mDevice) return;
    CameraLibrary::Camera& device = *mDevice;
    device.SetDeliverEmptyFrames(true);
    device.SetDeliverCorruptFrames(true);
    const int revision = device.Revision();

    std::vector<TrackerCamera*> peers;
    for (int i = 0; i < mCore.CameraCount(); ++i) {
        TrackerCamera* other = mCore.CameraAt(i);
        if (other == this || other == nullptr || !other->IsInitialized()) continue;
        if (other->Group() != mGroup || other->Device() == nullptr) continue;
        if (other->Device()->Revision() != revision) continue;
        peers.push_back(other);
    }

    cDefaultSettings& defaults = *cDefaultSettings::Instance();
    if (revision == 16) {
        device.SetVideoType(4);
        mThreshold = device.Threshold();
        mIntensity = device.Intensity();
    } else if (!peers.empty()) {
        // Each setting is voted on separately, so the result may match no single peer. Exposures
        // of 50, 50 and 80 give 50 whatever frame rates those cameras have.
        auto of = [&](auto get) { return MostCommon(peers, get); };
        device.SetVideoType(of([](TrackerCamera& c) { return c.Device()->VideoType(); }));
        device.SetExposure(of([](TrackerCamera& c) { return c.Device()->Exposure(); }));
        SetThreshold(of([](TrackerCamera& c) { return c.Threshold(); }));
        SetIntensity(of([](TrackerCamera& c) { return c.Intensity(); }));
        device.SetFrameRate(of([](TrackerCamera& c) { return c.Device()->FrameRate(); }));
        device.SetFrameDecimation(of([](TrackerCamera& c) { return c.Device()->FrameDecimation(); }));
        device.SetMJPEGQuality(of([](TrackerCamera& c) { return c.Device()->MJPEGQuality(); }));
        device.SetAGC(of([](TrackerCamera& c) { return c.Device()->AGC() ? 1 : 0; }) != 0);
        device.SetAEC(of([](TrackerCamera& c) { return c.Device()->AEC() ? 1 : 0; }) != 0);
        device.SetHighPowerMode(of([](TrackerCamera& c) { return c.Device()->HighPowerMode() ? 1 : 0; }) != 0);
    } else {
        // Picks by revision: with no MJPEG option present, 12 gets type 4, 21 gets type 2, and 9
        // and 18 get type 0.
        if ((revision == 7 || revision >= 11) && revision != 18) {
            if (device.IsMJPEGAvailable() && InstallationOptionPresent("OptionMJPEGDefault")) {
                // Calls this class's SetVideoType, not the device's, so the type is mapped (6
                // becomes 1 on revision 26) and the matching mask is switched on.
                SetVideoType(6, 0);
            } else if (revision == 21 || revision == 26 || revision == 30) {
                if (device.VideoType() != 2) device.SetVideoType(2);
            } else {
                device.SetVideoType(4);
            }
        } else if (device.VideoType() != 0) {
            device.SetVideoType(0);
        }
        // A default that is set wins over the installation's forced value. With neither, the
        // exposure is left as the device has it.
        if (defaults.Exposure.IsSet()) {
            device.SetExposure(defaults.Exposure.Value());
        } else if (std::optional<int> forced = InstallationInt("ForceExposure")) {
            device.SetExposure(*forced);
        }
        if (defaults.Threshold.IsSet()) {
            SetThreshold(defaults.Threshold.Value());
        } else if (std::optional<int> forced = InstallationInt("ForceThreshold")) {
            SetThreshold(*forced);
        } else {
            // Reads the device's value into the member without sending it back, so that a later
            // SendThreshold repeats what the device already had.
            mThreshold = device.Threshold();
        }
        if (defaults.Intensity.IsSet()) {
            SetIntensity(defaults.Intensity.Value());
        } else if (std::optional<int> forced = InstallationInt("ForceIntensity")) {
            SetIntensity(*forced);
        } else {
            mIntensity = device.Intensity();
        }
        // Comes after the choice by revision above and so overrides it when a default video type
        // is set.
        if (defaults.VideoType.IsSet()) device.SetVideoType(defaults.VideoType.Value());
        if (defaults.FrameRate.IsSet()) device.SetFrameRate(defaults.FrameRate.Value());
    }
    // Only whether the option is set counts here; its value is not read.
    if (defaults.DisablePipeReset.IsSet()) device.SetRecoverOnHostError(false);
    const int lldp = mCore.ApplicationSettings().LldpDetection;
    // Any value other than 0 or 1 leaves the device's own LLDP setting alone.
    if (lldp == 0 || lldp == 1) device.SetLLDPDetection(lldp);
    // The device starts only after its settings are in place, and the camera counts as initialised
    // only after that.
    device.Start();
    mInitialised = true;
}

// Does nothing if the device already has the requested type. The comparison uses the type as asked
// for, before it is mapped for the revision.
void TrackerCamera::SetVideoType(int type, int grayscaleDecimation) {
    if (!mDevice || type == mDevice->VideoType()) return;
    const int revision = mDevice->Revision();
    int mapped = type;
    // Replaces types by revision: on 26, type 4 becomes 2 and types 5, 6 and 7 become 1; on 30
    // only type 4 changes, to 2. Other revisions get the type as given.
    if (revision == 26) {
        if (type == 4) mapped = 2;
        if (type == 5 || type == 6 || type == 7) mapped = 1;
    } else if (revision == 30 && type == 4) {
        mapped = 2;
    }
    // Changing the type ends focus mode, so the frame rate of 50 set by EnterFocusMode is replaced
    // by 100 here.
    if (mFocusMode) {
        mDevice->SetFrameRate(100);
        mDevice->SetFrameDecimation(0);
        mFocusMode = false;
    }
    mDevice->SetGrayscaleDecimation(grayscaleDecimation);
    mDevice->SetVideoType(mapped);
    // The mask follows the mapped type, not the requested one. Type 7 on revision 26 is sent as 1
    // and so uses the image mask flag; type 4 uses the object mask flag.
    mDevice->EnableBlockingMask(mapped == 6 || mapped == 1 ? mImageMaskFlag : mObjectMaskFlag);
    mCore.NotifyCameraSettingsChangedOnly();
}

void TrackerCamera::SetReconstructionMode(int mode) {
    const int previous = mUsageMode.load();
    if (mode == previous) return;
    // Only a move into or out of kDisabled touches the group; a switch between two other modes
    // leaves the membership as it is. The group is told before mUsageMode changes.
    if (mGroup) {
        if (mode == kDisabled) mGroup->DetachCamera(this);
        if (previous == kDisabled) mGroup->AttachCamera(this);
    }
    mUsageMode = mode;
    // Sent after the mode is stored, because both methods read mUsageMode to choose between the
    // stored value and the disabled one.
    SendIntensity();
    SendThreshold();
}

void TrackerCamera::SetHighPowerMode(bool on) {
    if (!mDevice) return;
    if (mDevice->Revision() != 12) {
        mDevice->SetHighPowerMode(on);
        return;
    }
    const bool wasOn = mDevice->HighPowerMode();
    // Revision 12 has an exposure default for each power mode: 68 with high power, 48 without.
    // Only an exposure still at the default of the old mode follows the switch: 48 becomes 68 when
    // turned on, but 30 stays 30. It must therefore be compared before the mode changes.
    const bool atDefault = mDevice->Exposure() == (wasOn ? 68 : 48);
    mDevice->SetHighPowerMode(on);
    if (atDefault) {
        mDevice->SetExposure(on ? 68 : 48);
        mCore.NotifyCameraSettingsChangedOnly();
    }
}

void TrackerCamera::EnterFocusMode() {
    if (!mDevice) return;
    const int revision = mDevice->Revision();
    // Goes straight to the device: this class's SetVideoType would clear mFocusMode if focus mode
    // were already on.
    mDevice->SetVideoType(revision == 9 || revision == 18 ? 0 : 1);
    mDevice->SetFrameDecimation(0);
    mDevice->SetFrameRate(50);
    mFocusMode = true;
    mFocusPeak = 1.0;
}

void TrackerCamera::ClearSyncIndex() {
    mSyncIndex = -1;
    mLabelStale = true;
    // Makes ProcessFrame announce the role again even if the index it reads is still -1.
    mSyncRoleKnown = false;
}

void TrackerCamera::Identify() { mIdentifyTime = mCore.CameraViewTime(); }

void TrackerCamera::TouchFrameTime() { mLastFrameTime = mCore.TimeStamp(); }

void TrackerCamera::OnButtonPressed() {
    // Deselects first, since the call covers all cameras and would otherwise undo the selection of
    // this one.
    mCore.DeselectAllCameras();
    SetSelected(true);
    RequestShowInView(true);
    mCore.ToggleButtonImageMode(this);
    Identify();
}

// Works out the ring colour in rising order of priority: the colour of the time manager's mode,
// black unless the camera is in reconstruction mode, then the selection colour. A selected camera
// therefore lights up even when it is not reconstructing.
void TrackerCamera::UpdateStatusRingColor() {
    if (!mDevice || mRingDelay.Elapsed() < 0.25) return;
    const cApplicationValues& settings = mCore.ApplicationSettings();
    std::uint32_t packed = settings.PlaybackColor;
    const int mode = mCore.TimeManager()->GetMode();
    if (mode == 0) packed = settings.LiveColor;
    if (mode == 1) packed = settings.RecordingColor;
    int r, g, b;
    cAppCore::UnpackColor(packed, r, g, b);
    // The colour 1, 1, 1 is a marker for a cycling colour, not a near-black. Three sine waves
    // about a third of a turn apart drive the channels; at t = 0 they give 127, 237 and 17.
    if (r == 1 && g == 1 && b == 1) {
        const double t = mRingClock.Elapsed();
        r = static_cast<int>((std::sin(t) + 1) / 2 * 255);
        g = static_cast<int>((std::sin(t + 2.0933333333333333) + 1) / 2 * 255);
        b = static_cast<int>((std::sin(t + 4.1866666666666665) + 1) / 2 * 255);
    }
    if (mUsageMode != kReconstruction) r = g = b = 0;
    if (mSelected) cAppCore::UnpackColor(settings.SelectionColor, r, g, b);
    // An unchanged colour is not sent again. The cache is updated for every revision, although
    // only 26, 29 and 30 are sent ring colours.
    if (r == mLastRing[0] && g == mLastRing[1] && b == mLastRing[2]) return;
    mLastRing[0] = r;
    mLastRing[1] = g;
    mLastRing[2] = b;
    const int revision = mDevice->Revision();
    if (revision == 26 || revision == 29 || revision == 30) {
        const int count = mDevice->StatusRingLEDCount();
        std::vector<std::uint32_t> colours(count > 0 ? count : 0,
                                           (static_cast<std::uint32_t>(r) << 16) |
                                               (static_cast<std::uint32_t>(g) << 8) |
                                               static_cast<std::uint32_t>(b));
        mDevice->SetStatusRingColors(colours.data(), count);
    }
}

// ---- frames ----

void TrackerCamera::ProcessFrame(CameraLibrary::Frame* frame) {
    // Takes over the caller's reference to the frame; a null frame is ignored.
    if (frame == nullptr) return;
    // Counts up to 50 and stays there. The sync role below is first read during the fiftieth
    // frame.
    if (mFramesSeen < 50) ++mFramesSeen;
    mNewFrame = true;
    {
        cLockScope lock(mFrameLock);
        // No AddRef is made for the new frame, because its reference moves into mLatestFrame. The
        // swap is locked so that AcquireLatestFrame cannot take a frame that is just being
        // released.
        if (mLatestFrame) mLatestFrame->Release();
        mLatestFrame = frame;
    }
    TouchFrameTime();
    // Must come before the count is read below: a disabled camera then gives the solvers no
    // candidates, though enabled solvers still run and can record a loss.
    if (mUsageMode == kDisabled) frame->SetObjectCount(0);

    const int count = frame->ObjectCount();
    const bool model = mCameraModel != nullptr;
    // Solvers work on points passed through the lens model when there is one, and on the frame's
    // own centroids otherwise.
    auto centroid = [&](CameraLibrary::FrameObject& object, float& x, float& y) {
        x = object.X();
        y = object.Y();
        if (model) DistortPoint(x, y);
    };
    if (mTrefoil->Settings().enabled) {
        mTrefoil->BeginFrame();
        for (int i = 0; i < count; ++i) {
            CameraLibrary::FrameObject& object = *frame->Object(i);
            float x, y;
            centroid(object, x, y);
            mTrefoil->AddCandidate(x, y, object.Area(), object.Width(), object.Height());
        }
        mTrefoil->Solve();
        // Needs the selection that Solve has just made, so it cannot move ahead of it.
        mTrefoilProcessing->SolveFromSelection(*mTrefoil);
    }
    if (mLinearWand->Settings().enabled) {
        mLinearWand->BeginFrame();
        for (int i = 0; i < count; ++i) {
            CameraLibrary::FrameObject& object = *frame->Object(i);
            float x, y;
            centroid(object, x, y);
            mLinearWand->AddCandidate(x, y, object.Area(), object.Width(), object.Height());
        }
        mLinearWand->Solve();
        float x = 0, y = 0;
        const bool tracked = mLinearWand->WandCentre(x, y);
        // Back to the image's pixels, where the trail is drawn.
        if (tracked && model) UndistortPoint(x, y);
        std::lock_guard<std::mutex> guard(mWandTrailMutex);
        // An entry with x of 0 marks a gap in the trail. Tracked points are raised to at least 0.5
        // in x so they are never taken for one, and a run of lost frames adds a single gap.
        // Tracked at (120, 80), lost twice, then tracked at (130, 82) gives (120, 80), (0, 0),
        // (130, 82).
        const bool broken = mWandTrail.empty() || mWandTrail.back().first <= 0;
        if (tracked)
            mWandTrail.emplace_back(std::max(x, 0.5f), y);
        else if (!broken)
            mWandTrail.emplace_back(0.0f, 0.0f);
        while (mWandTrail.size() > static_cast<std::size_t>(kWandTrailPoints)) mWandTrail.pop_front();
    }
    if (mProjection->Settings().enabled) {
        mProjection->ClearPoints();
        for (int i = 0; i < count; ++i) {
            CameraLibrary::FrameObject& object = *frame->Object(i);
            float x, y;
            centroid(object, x, y);
            mProjection->AddObject(x, y, object.Area());
        }
    }

    AccumulateBlockVisibleMarkers(*frame);

    if (mFramesSeen >= 50 && mDevice) {
        // -1 stands for a device that reports no ID.
        const int index = mDevice->HasCameraID() ? mDevice->CameraID() : -1;
        // The role is announced when it changes, and once when it is first
        // read, also when the device reports no role at all.
        if (index != mSyncIndex.load() || !mSyncRoleKnown) {
            mSyncIndex = index;
            mSyncRoleKnown = true;
            mLabelStale = true;
            mCore.NotifyDevicesChanged();
            // The number is shown only if the group asks for numeric LEDs; a camera without a
            // group has it switched off.
            const bool numeric = mGroup && mGroup->GetSettings().numericLEDs == 1;
            if (index >= 0 && numeric) {
                mDevice->SetNumeric(true, index);
            } else {
                mDevice->SetNumeric(false, 0);
            }
        }
    }

    // Swaps the two label modules as the application setting changes, so that one takes the
    // other's place on the device. The active module is detached before it is destroyed, because
    // the device keeps a plain pointer to it.
    const bool activeLabelling = mCore.ApplicationSettings().ActiveMarkerLabeling == 1;
    if (activeLabelling && !mActiveLabel && mDevice) {
        mActiveLabel = std::make_unique<CameraLibrary::cModuleActiveLabel>();
        mDevice->AttachModule(mActiveLabel.get());
        mDevice->DetachModule(mIndexLabel.get());
    } else if (!activeLabelling && mActiveLabel) {
        if (mDevice) {
            mDevice->DetachModule(mActiveLabel.get());
            mDevice->AttachModule(mIndexLabel.get());
        }
        mActiveLabel.reset();
    }
}

// Returns the latest frame with an added reference that the caller must release, or null if there
// is none. The reference is taken under the lock, so a new frame arriving in ProcessFrame cannot
// free this one in between.
CameraLibrary::Frame* TrackerCamera::AcquireLatestFrame() {
    cLockScope lock(mFrameLock);
    if (mLatestFrame) mLatestFrame->AddRef();
    return mLatestFrame;
}

int TrackerCamera::FrameWidth() const {
    // The rendered size wins once it is known; until then the device's imager window is used.
    if (mRenderedWidth > 0 || !mDevice) return mRenderedWidth;
    return mDevice->ImagerWindow().Width();
}

int TrackerCamera::FrameHeight() const {
    if (mRenderedHeight > 0 || !mDevice) return mRenderedHeight;
    return mDevice->ImagerWindow().Height();
}

// ---- calibration ----

CameraCalibration TrackerCamera::Calibration() const { return mCalibration; }

// Stores the record and rebuilds the camera model from it, creating the model if there is none.
// From then on the lens methods take effect, provided both focal lengths are non-zero.
void TrackerCamera::SetCalibration(const CameraCalibration& calibration) {
    mCalibration = calibration;
    if (!mCameraModel) mCameraModel = std::make_unique<Core::CameraModel>();
    Core::CameraModel& m = *mCameraModel;
    const CameraCalibration& c = mCalibration;
    m.width = mDevice ? mDevice->ImageWidth() : 0;
    m.height = mDevice ? mDevice->ImageHeight() : 0;
    m.lensCoefficient = 0.0f;
    // The two matrices differ in layout and sign. With fx = fy = 1200 and a centre of (640, 512),
    // this one holds -1200 at 0 and 4 and the negated centre at 6 and 7. The intrinsic block below
    // holds +1200 at 0 and 4 and the negated centre at 2 and 5.
    const float a[9] = {-float(c.fx), 0, 0, 0, -float(c.fy), 0, -float(c.cx), -float(c.cy), -1};
    for (int i = 0; i < 9; ++i) m.cameraMatrix[i] = a[i];
    for (int i = 0; i < 9; ++i) m.rotation[i] = c.orientation[i];
    for (int i = 0; i < 3; ++i) m.position[i] = c.position[i];
    const float b[9] = {float(c.fx), 0, -float(c.cx), 0, float(c.fy), -float(c.cy), 0, 0, -1};
    for (int i = 0; i < 9; ++i) m.intrinsicBlock[i] = b[i];
    m.k1 = float(c.k[0]);
    m.k2 = float(c.k[1]);
    m.k3 = float(c.k[2]);
    ApplyCalibrationToModules();
}

// The reverse direction: stores the model and derives the calibration record from it. Element 4
// must be non-zero and element 3 no larger in size, or the arc cosine has no value.
void TrackerCamera::SetCameraModel(const Core::CameraModel& model, bool renumber) {
    if (!mCameraModel) mCameraModel = std::make_unique<Core::CameraModel>();
    *mCameraModel = model;
    const Core::CameraModel& m = *mCameraModel;
    CameraCalibration& c = mCalibration;
    // m[16] is matrix element 0, m[28] element 3, m[32] element 4.
    const double fx = m.cameraMatrix[0];
    // theta is the angle between the image axes. With element 3 at 0 and element 4 at 1200 it is
    // 90 degrees, which gives fy = 1200 and a skew of practically 0.
    const double theta = std::acos(m.cameraMatrix[3] / m.cameraMatrix[4]);
    const double fy = std::sin(theta) * m.cameraMatrix[4];
    c.fx = fx;
    c.fy = fy;
    c.skew = static_cast<float>(-1.0 / std::tan(theta));
    c.aspect = static_cast<float>(fy / fx);
    const int width = mDevice ? mDevice->ImageWidth() : m.width;
    const int height = mDevice ? mDevice->ImageHeight() : m.height;
    // In radians: a height of 1000 with fy = 500 gives 2 * atan(1), about 1.571, or 90 degrees.
    c.verticalFieldOfView = static_cast<float>(2.0 * std::atan(std::fabs(height * 0.5 / fy)));
    const double sensorWidth = mDevice ? mDevice->ImagerWidthMillimeters() : 0.0;
    const double sensorHeight = mDevice ? mDevice->ImagerHeightMillimeters() : 0.0;
    // The mean of the vertical and horizontal estimates. A sensor 10 mm wide with 1000 pixels and
    // fx = 800 gives 8 mm for the horizontal one.
    c.focalLengthMm = (std::fabs(sensorHeight * fy / height) + std::fabs(sensorWidth * fx / width)) / 2;
    // The model may hold the centre negated, as SetCalibration writes it; the absolute value
    // accepts either sign.
    c.cx = std::fabs(m.cameraMatrix[6]);
    c.cy = std::fabs(m.cameraMatrix[7]);
    c.k[0] = m.k1;
    c.k[1] = m.k2;
    c.k[2] = m.k3;
    for (int i = 0; i < 3; ++i) c.position[i] = m.position[i];
    for (int i = 0; i < 9; ++i) c.orientation[i] = m.rotation[i];
    ApplyCalibrationToModules();
    // Last, when this camera's position and orientation are already in the record.
    if (renumber) mCore.RenumberCamerasByAngle();
}

// Resets the record to the origin, no rotation, the device's default lens and no distortion. It
// creates no camera model, so a new camera passes points through unchanged until a calibration is
// set.
void TrackerCamera::InitDefaultCalibration() {
    CameraCalibration& c = mCalibration;
    for (float& p : c.position) p = 0.0f;
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int i = 0; i < 9; ++i) c.orientation[i] = identity[i];
    CameraLibrary::LensParameters lens;
    if (mDevice) mDevice->DefaultLensParameters(lens);
    c.fx = c.fy = lens.focalLength;
    c.cx = lens.centerX;
    c.cy = lens.centerY;
    c.k[0] = c.k[1] = c.k[2] = 0.0;
    const int width = mDevice ? mDevice->ImageWidth() : 0;
    const int height = mDevice ? mDevice->ImageHeight() : 0;
    const double sensorWidth = mDevice ? mDevice->ImagerWidthMillimeters() : 0.0;
    // The zero tests here and below avoid a division by zero when there is no device to give an
    // image size.
    c.focalLengthMm = width > 0 ? sensorWidth * c.fx / width : 0.0;
    c.aspect = height > 0 ? static_cast<float>(width) / height : 0.0f;
    c.skew = 0.0f;
    c.verticalFieldOfView = 0.0f;
    ApplyCalibrationToModules();
}

void TrackerCamera::TranslateBy(double dx, double dy, double dz) {
    // The record's own position moves: a round trip through the camera model
    // would take its focal lengths as they are stored there (negated by
    // SetCalibration) and flip their signs.
    CameraCalibration moved = mCalibration;
    moved.position[0] += static_cast<float>(dx);
    moved.position[1] += static_cast<float>(dy);
    moved.position[2] += static_cast<float>(dz);
    // Without a model only the record moves: SetCalibration would create one and so switch the
    // lens correction on. The solvers need no update, as they are not given the position.
    if (mCameraModel) {
        SetCalibration(moved);
    } else {
        mCalibration = moved;
    }
}

void TrackerCamera::ApplyCalibrationToModules() {
    const CameraCalibration& c = mCalibration;
    const int width = mDevice ? mDevice->ImageWidth() : 0;
    const int height = mDevice ? mDevice->ImageHeight() : 0;
    const double sensorWidth = mDevice ? mDevice->ImagerWidthMillimeters() : 0.0;
    const double sensorHeight = mDevice ? mDevice->ImagerHeightMillimeters() : 0.0;
    // Each solver's settings are read, changed and written back, so that fields not set here, such
    // as enabled, survive.
    CameraLibrary::LinearWandSettings wand = mLinearWand->Settings();
    wand.focalX = c.fx;
    wand.focalY = c.fy;
    wand.principalX = c.cx;
    wand.principalY = c.cy;
    wand.imageWidth = width;
    wand.imageHeight = height;
    wand.imagerWidth = sensorWidth;
    wand.imagerHeight = sensorHeight;
    mLinearWand->SetSettings(wand);
    CameraLibrary::TrefoilSettings trefoil = mTrefoil->Settings();
    // The trefoil and projection solvers take the focal length in millimetres, while the wand
    // solver above takes it in pixels for each axis.
    trefoil.focalLength = c.focalLengthMm;
    trefoil.principalX = c.cx;
    trefoil.principalY = c.cy;
    trefoil.imageWidth = width;
    trefoil.imageHeight = height;
    trefoil.imagerWidth = sensorWidth;
    trefoil.imagerHeight = sensorHeight;
    mTrefoil->SetSettings(trefoil);
    CameraLibrary::ProjectionSettings projection = mProjection->Settings();
    projection.focalLength = c.focalLengthMm;
    projection.principalX = c.cx;
    projection.principalY = c.cy;
    projection.imageWidth = width;
    projection.imageHeight = height;
    projection.imagerWidth = sensorWidth;
    projection.imagerHeight = sensorHeight;
    mProjection->SetSettings(projection);
}

// Sets the view rotation to the tilt of the camera's x axis out of the horizontal plane, in
// degrees, positive when the axis points up. The angle is measured between the axis and its
// projection with y removed: (0.866, 0.5, 0) gives 30, and (0.866, -0.5, 0) gives -30.
void TrackerCamera::ApplyCalculatedOrientation() {
    const float* r = mCalibration.orientation;
    // The camera's x axis in the world: the orientation applied to (1, 0, 0).
    const double ax = r[0], ay = r[3], az = r[6];
    const double hx = ax, hz = az;
    const double dot = ax * hx + az * hz;
    // The floor covers an axis that points straight up or down. Its projection has no length, the
    // quotient becomes 0 and the angle 90 degrees.
    const double lengths = std::max(std::sqrt(ax * ax + ay * ay + az * az) * std::sqrt(hx * hx + hz * hz), 1e-6);
    // The clamp keeps rounding from pushing the cosine just past 1, where acos would return NaN.
    const double angle = std::acos(std::fmax(-1.0, std::fmin(1.0, dot / lengths))) * kRadiansToDegrees;
    mViewRotation = static_cast<float>(ay > 0 ? angle : -angle);
}

bool TrackerCamera::HasUncalibratedLens() const {
    return !mCameraModel || mCameraModel->lensCoefficient == 0.0f;
}

// Built from the record on each call, so a changed calibration takes effect at once with no cached
// lens to refresh.
Core::cLensDistortion TrackerCamera::LensModel() const {
    Core::cLensDistortion lens;
    lens.enabled = true;
    lens.cx = mCalibration.cx;
    lens.cy = mCalibration.cy;
    lens.fx = mCalibration.fx;
    lens.fy = mCalibration.fy;
    lens.k1 = mCalibration.k[0];
    lens.k2 = mCalibration.k[1];
    lens.k3 = mCalibration.k[2];
    lens.p1 = mCalibration.p[0];
    lens.p2 = mCalibration.p[1];
    return lens;
}

bool TrackerCamera::HasLensToApply() const {
    // A calibration without focal lengths (an empty record) describes no lens:
    // the lens model would divide by zero and give no point at all.
    return mCameraModel && mCalibration.fx != 0.0 && mCalibration.fy != 0.0;
}

// Leaves the point as it is when there is no lens to apply; DistortPoint does the same.
void TrackerCamera::UndistortPoint(float& x, float& y) const {
    if (HasLensToApply()) LensModel().Undistort(x, y);
}

void TrackerCamera::DistortPoint(float& x, float& y) const {
    if (HasLensToApply()) LensModel().Distort(x, y);
}

// Takes coordinates measured from the image centre as fractions of its size. At a width of 1280, x
// = 0.25 becomes pixel 960, and a lens that moves nothing brings it back to 0.25. The halves are
// whole-number divisions both ways, so they cancel for odd sizes too.
void TrackerCamera::DistortNormalizedPoint(float& x, float& y) const {
    if (!HasLensToApply() || !mDevice) return;
    const int width = mDevice->ImageWidth();
    const int height = mDevice->ImageHeight();
    x = x * width + width / 2;
    y = y * height + height / 2;
    DistortPoint(x, y);
    x = (x - width / 2) / width;
    y = (y - height / 2) / height;
}

// Moves a world point into the camera's frame in place. The indices 0, 3, 6 read the orientation
// by columns, which applies its transpose, the inverse of a rotation. With no rotation and the
// camera at (1, 2, 0), the point (1, 2, 5) becomes (0, 0, 5).
void TrackerCamera::WorldToCamera(float& x, float& y, float& z) const {
    const float* R = mCalibration.orientation;
    const float dx = x - mCalibration.position[0];
    const float dy = y - mCalibration.position[1];
    const float dz = z - mCalibration.position[2];
    x = R[0] * dx + R[3] * dy + R[6] * dz;
    y = R[1] * dx + R[4] * dy + R[7] * dz;
    z = R[2] * dx + R[5] * dy + R[8] * dz;
}

bool TrackerCamera::PointInFrustum(float x, float y, float z, float nearSquared,
                                   float farSquared) const {
    // Expects a point already in camera coordinates, as WorldToCamera gives it, with z as the
    // depth.
    if (z < 0 || !mDevice || mCalibration.focalLengthMm == 0.0) return false;
    // Similar triangles: a sensor 10 mm wide behind a focal length of 5 mm sees 4 units to either
    // side at a depth of 4. At depth 0 the width is 0 and no point passes.
    const double halfWidth = mDevice->ImagerWidthMillimeters() * 0.5 * z / mCalibration.focalLengthMm;
    const double halfHeight = mDevice->ImagerHeightMillimeters() * 0.5 * z / mCalibration.focalLengthMm;
    if (!(-halfWidth < x && x < halfWidth && -halfHeight < y && y < halfHeight)) return false;
    const float distance = x * x + y * y + z * z;
    // The limits are squared distances from the camera, not depths, which saves a square root: a
    // near limit of 0.2 is passed as 0.04. Both ends are included.
    return nearSquared <= distance && distance <= farSquared;
}

// ---- modules ----

std::vector<float> TrackerCamera::LinearWandTrail() const {
    // Copies the trail under the lock into one flat list of x, y pairs, so the caller can draw
    // without holding it. A pair with x of 0 is a gap and must not be joined to its neighbours.
    std::lock_guard<std::mutex> guard(mWandTrailMutex);
    std::vector<float> points;
    points.reserve(2 * mWandTrail.size());
    for (const auto& [x, y] : mWandTrail) {
        points.push_back(x);
        points.push_back(y);
    }
    return points;
}

void TrackerCamera::ClearLinearWandTrail() {
    std::lock_guard<std::mutex> guard(mWandTrailMutex);
    mWandTrail.clear();
}

bool TrackerCamera::LinearWandTrackingEnabled() const { return mLinearWand->Settings().enabled; }
bool TrackerCamera::ProjectionTrackingEnabled() const { return mProjection->Settings().enabled; }
bool TrackerCamera::TrefoilTrackingEnabled() const { return mTrefoil->Settings().enabled; }

void TrackerCamera::OpenConsole() {
    if (mConsole || !mDevice) return;
    mConsole = std::make_unique<CameraLibrary::cModuleConsole>();
    mDevice->AttachModule(mConsole.get());
}

void TrackerCamera::CloseConsole() {
    if (!mConsole) return;
    // Detached before it is destroyed, because the device keeps only a plain pointer.
    if (mDevice) mDevice->DetachModule(mConsole.get());
    mConsole.reset();
}

// Closes a console that has gone idle before answering, so the call can destroy the module and
// return null. The pointer stays owned by this class and must not be kept past CloseConsole.
CameraLibrary::cModuleConsole* TrackerCamera::ConsoleModule() {
    if (mConsole && mConsole->IsIdle()) CloseConsole();
    return mConsole.get();
}

// Does nothing while an output is running, so a new path takes effect only after StopFileOutput.
void TrackerCamera::StartFileOutput(const char* path) {
    if (mFileOutput || !mDevice) return;
    mFileOutput = std::make_unique<CameraLibrary::cModuleFileOutput>(path);
    mDevice->AttachModule(mFileOutput.get());
}

void TrackerCamera::StopFileOutput() {
    if (!mFileOutput) return;
    if (mDevice) mDevice->DetachModule(mFileOutput.get());
    mFileOutput.reset();
}

// As with the file output, a running log keeps its path until StopCommunicationLog.
void TrackerCamera::StartCommunicationLog(const char* path) {
    if (mLogger || !mDevice) return;
    mLogger = std::make_unique<CameraLibrary::cModuleLogger>(path);
    mDevice->AttachModule(mLogger.get());
}

void TrackerCamera::StopCommunicationLog() {
    if (!mLogger) return;
    if (mDevice) mDevice->DetachModule(mLogger.get());
    mLogger.reset();
}
