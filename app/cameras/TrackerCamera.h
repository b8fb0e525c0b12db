#pragma once

// The application's object for one camera device. The core creates one for
// every camera the camera library reports (at most 256), keeps them in its
// camera list and deletes them; the camera group that holds the camera hands
// it every frame of the device (ProcessFrame). It adds to the device the usage
// mode (reconstruction, tracking only, disabled) with the threshold and
// intensity the user chose, the start-up rule that makes a new camera match its
// peers, the calibration record with the camera model and lens model derived
// from it, the single-camera tracking modules it feeds itself, optional debug
// modules, the latest frame, the status-ring colour and the sync role.
//
// For the views it keeps three images (CameraViewImages.cpp): the view image
// with the latest frame, the mask image with one pixel per block of the
// device's blocking mask, and the label image with its name and sync role;
// their textures are made by the GL library (app/gl).
//
// Threads: ProcessFrame runs on the thread that processes the camera group's
// frames; OnButtonPressed on the camera library's delivery thread; everything
// else on the user-interface thread or the core's frame thread. The frame lock
// guards the latest-frame pointer; the other flags that ProcessFrame writes are
// plain values that a reader may see one tick late.

#include "app/cameras/CameraCalibration.h"
#include "app/cameras/CameraImage.h"
#include "camera/cCameraModule.h"
#include "core/CameraModel.h"
#include "core/cLensDistortion.h"
#include "core/cLock.h"
#include "core/RateMeters.h"
#include "core/cSerializer.h"
#include "core/cTimer.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class cAppCore;
class SyncGroup;

namespace CameraLibrary {
class Camera;
class Frame;
class cModuleLinearWand;
class cModuleProjection;
class cModuleTrefoil;
class cModuleSmoothingTrefoilProcessing;
class cModuleIPPDecompressor;
class cModuleActiveLabel;
class cModulePoorLabel;
class cModuleConsole;
class cModuleFileOutput;
class cModuleLogger;
}  // namespace CameraLibrary

class TrackerCamera final : public CameraLibrary::cCameraListener {
public:
    // Usage modes.
    static constexpr int kReconstruction = 0;
    static constexpr int kTrackingOnly = 1;
    static constexpr int kDisabled = 2;

    // Wraps a device that the camera library created (the object takes over one
    // reference). core is the core that owns the camera.
    TrackerCamera(cAppCore& core, CameraLibrary::Camera* device);
    // Stops the device with its video off and releases it.
    ~TrackerCamera();
    TrackerCamera(const TrackerCamera&) = delete;
    TrackerCamera& operator=(const TrackerCamera&) = delete;

    CameraLibrary::Camera* Device() const { return mDevice; }
    // Drops the latest frame, stops listening, detaches the modules and gives
    // the device back without releasing it.
    CameraLibrary::Camera* DetachCameraDevice();
    // Releases the current device and wraps device instead.
    void SetCameraDevice(CameraLibrary::Camera* device);

    // ---- settings ----
    void ApplyStartupSettings();
    bool IsInitialized() const { return mInitialised; }
    void SetVideoType(int type, int grayscaleDecimation);
    // Store the value; send it, or 255 (threshold) and 0 (intensity) while disabled.
    void SetThreshold(int value);
    void SetIntensity(int value);
    int Threshold() const { return mThreshold; }
    int Intensity() const { return mIntensity; }
    void SetReconstructionMode(int mode);
    int ReconstructionMode() const { return mUsageMode.load(); }
    bool ContributesToReconstruction() const { return mUsageMode.load() == kReconstruction; }
    bool IsEnabled() const { return mUsageMode.load() != kDisabled; }
    void SetHighPowerMode(bool on);
    void EnterFocusMode();
    bool InFocusMode() const { return mFocusMode; }
    void SetSelected(bool selected) { mSelected = selected; }
    bool IsSelected() const { return mSelected.load(); }
    void RequestShowInView(bool show) { mShowInView = show; }
    bool ShowInViewRequested() const { return mShowInView.load(); }
    // "Show Field of View": the 3D views draw this camera's field of view
    // whatever its group's switches say.
    void SetShowFieldOfView(bool show) { mShowFieldOfView = show; }
    bool ShowFieldOfView() const { return mShowFieldOfView.load(); }
    // "Frame Delivery Overlay": the camera's cell charts its group's recent
    // frame deliveries.
    void SetFrameDeliveryOverlay(bool on) { mFrameDeliveryOverlay = on; }
    bool FrameDeliveryOverlay() const { return mFrameDeliveryOverlay.load(); }
    void SetSyncIndex(int index) {
        mSyncIndex = index;
        mLabelStale = true;
    }
    void ClearSyncIndex();
    int SyncIndex() const { return mSyncIndex.load(); }
    void Identify();
    double IdentifyTime() const { return mIdentifyTime.load(); }
    // The identify blink ended (camera view pass).
    void ClearIdentify() { mIdentifyTime = 0.0; }
    void OnButtonPressed() override;
    // Sends the ring colour of the current mode when it changed.
    void UpdateStatusRingColor();
    void TouchFrameTime();
    double LastFrameTime() const { return mLastFrameTime.load(); }
    float ViewRotation() const { return mViewRotation; }
    void SetViewRotation(float degrees) { mViewRotation = degrees; }
    // The number the camera shows (its place in the synchronisation chain).
    int DisplayNumber() const;

    // ---- frames ----
    // Takes over the frame's reference. Feeds the tracking modules, refreshes
    // the sync role after 50 frames and switches the labeller.
    void ProcessFrame(CameraLibrary::Frame* frame);
    // The latest frame with one more reference (the caller releases it), or null.
    CameraLibrary::Frame* AcquireLatestFrame();
    int FramesSeen() const { return mFramesSeen.load(); }
    float FrameTimeInGroup() const { return mFrameTimeInGroup.load(); }
    void SetFrameTimeInGroup(float seconds) { mFrameTimeInGroup = seconds; }
    int FrameWidth() const;
    int FrameHeight() const;

    // ---- calibration and geometry ----
    CameraCalibration Calibration() const;
    void SetCalibration(const CameraCalibration& calibration);
    // Takes the model and derives the calibration record from it; renumbers the
    // cameras unless told not to (the calibration apply renumbers once after
    // all its workers).
    void SetCameraModel(const Core::CameraModel& model, bool renumber = true);
    // The camera model, or null before a calibration or model was set.
    const Core::CameraModel* CameraModel() const { return mCameraModel.get(); }
    void InitDefaultCalibration();
    void TranslateBy(double dx, double dy, double dz);
    void ApplyCalibrationToModules();
    void ApplyCalculatedOrientation();
    bool HasUncalibratedLens() const;
    // Through the lens model; unchanged without a model or when the
    // calibration has no focal lengths (fx or fy 0).
    void UndistortPoint(float& x, float& y) const;
    void DistortPoint(float& x, float& y) const;
    void DistortNormalizedPoint(float& x, float& y) const;
    void WorldToCamera(float& x, float& y, float& z) const;
    bool PointInFrustum(float x, float y, float z, float nearSquared, float farSquared) const;
    Core::cLensDistortion LensModel() const;

    // ---- modules ----
    CameraLibrary::cModuleLinearWand* LinearWandModule() const { return mLinearWand.get(); }
    CameraLibrary::cModuleProjection* ProjectionModule() const { return mProjection.get(); }
    CameraLibrary::cModuleTrefoil* TrefoilModule() const { return mTrefoil.get(); }
    CameraLibrary::cModuleSmoothingTrefoilProcessing* TrefoilProcessingModule() const {
        return mTrefoilProcessing.get();
    }
    bool LinearWandTrackingEnabled() const;
    bool ProjectionTrackingEnabled() const;
    bool TrefoilTrackingEnabled() const;
    bool POSITTrackingEnabled() const { return false; }
    bool HasActiveLabeler() const { return mActiveLabel != nullptr; }
    void OpenConsole();
    void CloseConsole();
    CameraLibrary::cModuleConsole* ConsoleModule();
    void StartFileOutput(const char* path);
    void StopFileOutput();
    bool IsRecordingToFile() const { return mFileOutput != nullptr; }
    void StartCommunicationLog(const char* path);
    void StopCommunicationLog();
    bool IsLoggingCommunication() const { return mLogger != nullptr; }

    // ---- drawing in the 3-D view (app/gl/TrackerCameraDraw.cpp) ----
    // GUI thread, with the view's compatibility context current; inside the
    // scene's scale of 5, z mirrored.
    // The glyph at the camera's pose with its outline in (r, g, b), its face,
    // the frustum and the image projection.
    void Draw3D(float r, float g, float b);
    // The name and sync-role texts, the selection frame or the identify blink.
    void DrawLabel3D();
    // Multiplies the current matrix so that the scene is seen from the camera.
    void ApplyPoseTransform();
    // The linear wand's trail in image pixels: with strip, line strips through
    // the points with x above 0 (x <= 0 breaks the strip); else a diamond at
    // every point with x not 0. points holds x, y pairs.
    static void DrawLinearWandTrail(const float* points, int count, bool strip);
    // The linear wand's trail in image pixels, as x, y pairs: while the
    // linear wand module tracks, each frame adds the wand's centre; the first
    // frame that loses it adds a break (0, 0). The newest kWandTrailPoints
    // points are kept. Filled on the frame thread; copied under a lock.
    static constexpr int kWandTrailPoints = 3000;
    std::vector<float> LinearWandTrail() const;
    bool LinearWandTrailStrip() const { return true; }
    void ClearLinearWandTrail();
    // The camera's image projected into the 3-D view from this camera at a
    // distance in millimetres.
    void SetImageProjection(bool on) { mImageProjection = on; }
    bool ImageProjection() const { return mImageProjection.load(); }
    void SetImageProjectionDistance(float millimetres) { mImageProjectionDistance = millimetres; }
    float ImageProjectionDistance() const { return mImageProjectionDistance.load(); }

    // ---- group ----
    SyncGroup* Group() const { return mGroup; }
    void SetGroup(SyncGroup* group) { mGroup = group; }

    // ---- "Block Visible Markers" (BlockVisibleMarkers.cpp) ----
    // Clears the device's mask and collects, block by block, what the coming
    // frames' objects cover, each run widened by the margins (pixels); once
    // more than 1 s and more than 50 frames have passed, that becomes the
    // device's mask. An object or precision video type runs as segment video
    // meanwhile. Starting again starts over. Nothing for a device without mask.
    // GUI thread. The finished mask is loaded into the device on the frame
    // thread; the mask image follows on the GUI thread (ReloadMaskIfPending).
    void StartBlockVisibleMarkers(int horizontalMargin, int verticalMargin);
    bool IsBlockingVisibleMarkers() const;
    // Seconds on a monotonic clock, read by the "Block Visible Markers" timer;
    // tests put a clock of their own in (set before frames flow).
    using Clock = std::function<double()>;
    void SetClock(Clock clock);

    // ---- view images (CameraViewImages.cpp); GUI thread unless noted ----
    // The OpenGL textures of the images, uploaded when dirty; defined by the
    // GL library, called with a context of the views' context group current.
    // FrameTexture counts one use (the refresh skips unused cameras).
    unsigned FrameTexture();
    unsigned MaskTexture();
    unsigned LabelTexture();
    // The images; null until first made (view: first refresh with a frame;
    // mask: first load; label: construction).
    const CameraImage* ViewImage() const { return mViewImage.get(); }
    const CameraImage* MaskImage() const { return mMaskImage.get(); }
    const CameraImage* LabelImage() const { return mLabelImage.get(); }
    int TextureUseCount() const { return mTextureUseCount; }
    // Refreshes the view image from the latest frame: true when refreshed or
    // when no frame exists, false when no frame arrived since the last call.
    bool UpdateViewBitmap();
    // Redraws the label image: name, sync index, sync role.
    void RenderLabelBitmap();
    // The label texts' widths in pixels: 0 name, 1 number, 2 role.
    int LabelTextWidth(int which) const { return which >= 0 && which < 3 ? mLabelWidths[which] : 0; }
    // Redraws the label when the sync role changed on the frame thread since.
    void RenderLabelIfStale();
    double FocusPeak() const { return mFocusPeak; }
    const Core::cFrameRateMeter& ViewRefreshMeter() const { return mViewRefreshMeter; }
    // A view drew this camera's marker centres without its image.
    void CountViewRefresh() { mViewRefreshMeter.AddCount(1); }

    // ---- blocking mask (CameraViewImages.cpp); GUI thread ----
    // Copies the device's mask into the mask image and keeps its digest.
    void LoadMaskFromCamera();
    // Reloads the mask image when the frame thread changed the device's mask.
    void ReloadMaskIfPending();
    // Whether the block under the view point (x, y: 0..1 of the window) is set.
    bool IsMaskPixelSet(float x, float y) const;
    // Blocks or frees the block under a view point; nothing in a rotated or
    // decimated view, nor when the block already has that state.
    void PaintBlockingMask(float x, float y, bool set);
    // Sends a painted mask to the device when it changed.
    void CommitBlockingMask();
    bool MaskChanged() const { return mMaskChanged; }
    // "Clear Blocking": clears the device's mask and reloads the image.
    void ClearBlockingMask();
    // "Enable Blocking Mask", kept apart for image video types (1, 6) and the
    // object types.
    bool BlockingMaskEnabled() const;
    void SetBlockingMaskEnabled(bool on);
    const Core::cSha1Digest& MaskDigest() const { return mMaskDigest; }

private:
    // A model whose calibration has both focal lengths.
    bool HasLensToApply() const;

    struct BlockVisibleState {
        std::vector<unsigned char> blocks;  // one byte per mask block, 0xFF seen
        int width = 0, height = 0, blockSize = 1;
        int horizontalMargin = 0, verticalMargin = 0;
        int frames = 0;
        double started = 0;  // mClock's reading at the start
        int savedVideoType = -1;  // -1: the video type was kept
    };
    // ProcessFrame's step while the operation runs.
    void AccumulateBlockVisibleMarkers(CameraLibrary::Frame& frame);
    void FinishBlockVisibleMarkers(BlockVisibleState& state);
    void SendThreshold();
    void SendIntensity();
    void DetachModules();

    cAppCore& mCore;
    Clock mClock;  // set before frames flow, then only read
    mutable std::mutex mBlockVisibleMutex;
    std::unique_ptr<BlockVisibleState> mBlockVisible;  // guarded by mBlockVisibleMutex
    int mVideoTypeToRestore = -1;                      // guarded by mBlockVisibleMutex
    int mIntensity = 0;
    int mThreshold = 0;
    bool mObjectMaskFlag = true;
    bool mImageMaskFlag = false;
    bool mInitialised = false;
    bool mSyncRoleKnown = false;
    CameraLibrary::Camera* mDevice = nullptr;
    Core::cLock mFrameLock;
    CameraLibrary::Frame* mLatestFrame = nullptr;  // guarded by mFrameLock
    std::unique_ptr<Core::CameraModel> mCameraModel;
    std::atomic<bool> mNewFrame{false};
    bool mFocusMode = false;
    double mFocusPeak = 0.0;
    std::atomic<double> mIdentifyTime{0.0};
    std::atomic<double> mLastFrameTime{0.0};
    std::atomic<float> mFrameTimeInGroup{0.0f};
    Core::cTimer mRingClock;
    Core::cTimer mRingDelay;
    std::atomic<int> mRenderedWidth{0};   // written on the GUI thread, read anywhere
    std::atomic<int> mRenderedHeight{0};
    std::unique_ptr<CameraImage> mViewImage;   // GUI thread
    std::unique_ptr<CameraImage> mMaskImage;   // GUI thread
    std::unique_ptr<CameraImage> mLabelImage;  // GUI thread
    std::atomic<int> mTextureUseCount{0};
    Core::cFrameRateMeter mViewRefreshMeter;  // GUI thread
    Core::cSha1Digest mMaskDigest;            // GUI thread
    bool mMaskChanged = false;                // GUI thread
    int mLabelWidths[3] = {0, 0, 0};          // GUI thread
    std::atomic<bool> mMaskReloadPending{false};  // set under mBlockVisibleMutex
    std::atomic<bool> mLabelStale{false};         // set by the frame thread
    float mViewRotation = 0.0f;
    std::atomic<int> mSyncIndex{-1};
    std::atomic<int> mFramesSeen{0};
    std::unique_ptr<CameraLibrary::cModuleFileOutput> mFileOutput;
    std::unique_ptr<CameraLibrary::cModuleLogger> mLogger;
    std::unique_ptr<CameraLibrary::cModuleLinearWand> mLinearWand;
    mutable std::mutex mWandTrailMutex;
    std::deque<std::pair<float, float>> mWandTrail;  // guarded by mWandTrailMutex
    std::unique_ptr<CameraLibrary::cModuleProjection> mProjection;
    std::unique_ptr<CameraLibrary::cModuleTrefoil> mTrefoil;
    std::unique_ptr<CameraLibrary::cModuleSmoothingTrefoilProcessing> mTrefoilProcessing;
    std::unique_ptr<CameraLibrary::cModuleConsole> mConsole;
    std::unique_ptr<CameraLibrary::cModuleIPPDecompressor> mDecompressor;
    // Exactly one labeller is attached at a time: objects labelled by their
    // index, or the active labeller while "Active Marker Labeling" is on.
    std::unique_ptr<CameraLibrary::cModulePoorLabel> mIndexLabel;
    std::unique_ptr<CameraLibrary::cModuleActiveLabel> mActiveLabel;
    CameraCalibration mCalibration;
    SyncGroup* mGroup = nullptr;
    std::atomic<bool> mShowInView{false};
    std::atomic<bool> mSelected{false};
    std::atomic<bool> mShowFieldOfView{false};
    std::atomic<bool> mFrameDeliveryOverlay{false};
    std::atomic<bool> mImageProjection{false};
    std::atomic<float> mImageProjectionDistance{3000.0f};
    std::atomic<int> mUsageMode{kReconstruction};
    int mLastRing[3] = {-1, 0, 0};
};
