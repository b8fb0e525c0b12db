#pragma once

// The wand-calibration engine of the first calibration variant: it collects
// wand samples from the frame groups of one camera group, solves every
// camera's lens and pose in phases on its solver thread (with eight worker
// threads for the per-camera searches), rates the result, publishes it for the
// dialogs and hands it to the cameras.
//
// Threads and locks: acquisition runs on the core's frame-group thread under
// the module's holder lock; the solver thread owns all engine data while it
// runs, except the published display (written under the display lock) and the
// running flag and solving time (under the run lock). State and error code are
// atomic so the dialogs may read them at any time.

#include "calibration/CameraSearch.h"
#include "calibration/cCalibrationCamera.h"
#include "calibration/cCalibrationDisplay.h"
#include "calibration/cCalibrationSettings.h"
#include "calibration/cWandCalibrationEngineBase.h"
#include "calibration/cWandSample.h"
#include "core/cThread.h"

#include <Eigen/Core>

#include <array>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

namespace CameraLibrary {
class Camera;
class Frame;
}  // namespace CameraLibrary

using cCameraParameterVector = cCameraParameterVectorOf<cCalibrationCamera>;

class cWandCalibrationEngine
    : public cWandCalibrationEngineBase<cCalibrationCamera, cCalibrationSettings, cCalibrationDisplay> {
public:
    static constexpr int kWorkers = 8;
    static constexpr int kMaxPoseTrialCount = 2000;
    static constexpr int kMaxPoseFrames = 1000;
    static constexpr int kScheduleSlots = 100;

    // A new engine in state 1 "Wanding" reading the given settings live.
    explicit cWandCalibrationEngine(cCalibrationSettings* settings);
    // Stops the solver (and its workers) if it runs; then releases everything.
    ~cWandCalibrationEngine() override;

    static const char* ErrorText(int code);

    // The body of the solver thread; it runs the worker pool while it solves.
    void Solve() override;

    // --- Wand acquisition (cWandAcquisition.cpp) ----------------------------
    // One synchronised frame group of a camera group while wanding; a group
    // whose id is below the last one seen is ignored.
    void AddFrameGroup(int frameGroupId, int cameraGroup, int count, CameraLibrary::Frame** frames);
    void AddCamera(CameraLibrary::Frame& frame) override;

    // --- Published results -------------------------------------------------
    void PublishResults();

    // --- Initial poses ------------------------------------------------------
    void EstimateCorrection(int reference, int camera) { EstimateChildPose(reference, camera); }
    bool ReseatCameras(int camera);
    void ReseatFromPoints(int camera);

    // --- Solver pieces ------------------------------------------------------
    void RefineRound(bool includeFocal);
    void RefineCamera(int camera);
    void RefineCameraGlobal();
    double CameraCost(int camera);
    double GlobalCost();
    void RejectOutlierSamples();
    void CheckConvergence();
    void RaiseLevel();
    void ApplyLensPreset(int preset, int camera);
    // The worker pool of RefineRound (Solve starts and stops it).
    void StartWorkers();
    void StopWorkers();
    static int SampleTarget(int level);
    int CurrentPreset() const { return mCurrentPreset; }
    // Intrinsics-cache saves that failed.
    int CacheSaveFailures() const { return mCacheSaveFailures.load(); }
    // Where the long-lens list is read from (tests point it elsewhere).
    std::filesystem::path longLensList;

private:
    struct Worker {
        cWandCalibrationEngine* engine = nullptr;
        int index = 0;
        bool busy = false;  // guarded by mWorkerMutex
        bool start = false;  // guarded by mWorkerMutex
        // Signalled when start is set, so that a slot wakes its worker alone.
        std::condition_variable started;
        int camera = -1;
        int mode = 0;
        Core::cThread thread;
    };
    bool TakeGroup(double key, int count, CameraLibrary::Frame** frames) override;
    std::unique_ptr<cWandSample> SampleOf(int camera, CameraLibrary::Frame& frame, double key) override;
    static std::uint32_t WorkerThread(Core::cThread* thread);
    void SolverWorkerLoop(int worker);
    void RunSlot(int camera);
    void WaitWorkersIdle();
    void InitialPosition();
    void RefinementIteration(int n, bool& includeFocal);
    void GlobalPass();
    void ResetCounters() { mPhaseCounter = 0; }
    double PatternSearch(cCameraParameterVector& vector, double firstStep, int budget,
                         double minimumStep, double divisor, bool global);
    void PublishTrials(int camera);
    // Keeps (fx, fy) only when strictly better than both (fy, fy) and (fx, fx).
    void ChooseFocalPair(cCameraParameterVector& vector, int camera, bool global);
    // Up to `trials` pose trials from random triangles of corresponding points
    // (reference frame, own frame); returns the number made.
    int MakeTrials(const std::vector<Eigen::Vector3d>& reference, const std::vector<Eigen::Vector3d>& own,
                   const Eigen::Vector3d& referencePosition, const Eigen::Matrix3d& referenceOrientation,
                   int trials);

    int mMaxPoseTrials = kMaxPoseTrialCount;
    int mMaxPoseFrames = kMaxPoseFrames;

    // Solver.
    int mCurrentPreset = 0;
    int mRoundCounter = 0;
    int mGlobalTurn = 0;
    std::vector<double> mCooldown, mPriority;
    bool mEqualFocalRound = false;
    bool mPoorRound = false;
    std::atomic<int> mCacheSaveFailures{0};
    double mBestMaxCost = 1e20;
    double mLastRefinementError = 9999999.0, mLastRefinementCost = 0.0;
    cSolverStopwatch mRepublishTimer{&solverClock};

    // Acquisition.
    int mLastFrameGroupId = std::numeric_limits<int>::min();

    std::array<Worker, kWorkers> mWorkers;
    std::mutex mWorkerMutex;
    // Signalled when a worker falls idle; the solver thread waits on it.
    std::condition_variable mWorkerChanged;
};
