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

#include "calibration/cCalibrationCamera.h"
#include "calibration/cCalibrationDisplay.h"
#include "calibration/cCalibrationSettings.h"
#include "calibration/cWandSample.h"
#include "core/cLock.h"
#include "core/cThread.h"
#include "core/cTimer.h"

#include <Eigen/Core>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

namespace CameraLibrary {
class Camera;
class Frame;
}  // namespace CameraLibrary

// CalibrationState.
enum CalibrationState : int {
    kStateReady = 0,
    kStateWanding = 1,
    kStateWandingComplete = 2,
    kStateInitialPosition = 3,
    kStateRefineInitial = 4,
    kStateGlobalInitial = 5,
    kStateGlobalPhase2 = 6,
    kStateGlobalFinal = 7,
    kStateComplete = 8,
    kStateError = 9,
};

// CalibrationError.
enum CalibrationError : int {
    kErrorNone = 0,
    kErrorSynchronization = 1,
    kErrorDuplicateIdentifier = 2,
    kErrorInsufficientWanding = 3,
    kErrorInsufficientData = 4,
    kErrorIdentifierChanged = 5,
    kErrorTimeStamps = 6,
    kErrorNoHierarchy = 7,
    kErrorCameraBar = 8,
    kErrorNoCameras = 9,
};

// The engine's own pseudo-random sequence (the classic 15-bit linear
// congruential generator), seeded so that runs repeat.
class cCalibrationRandom {
public:
    static constexpr int kMax = 32767;
    void Seed(unsigned seed) { mState = seed; }
    int Next() {
        mState = mState * 214013u + 2531011u;
        return static_cast<int>((mState >> 16) & 0x7FFF);
    }

private:
    unsigned mState = 1;
};

// One pose estimate from three point pairs.
struct cPoseTrial {
    Eigen::Vector3d a[3];  // in the reference camera's frame
    Eigen::Vector3d cA;
    Eigen::Vector3d b[3];  // in the camera's own frame
    Eigen::Vector3d cB;
    Eigen::Vector3d referencePosition;
    Eigen::Matrix3d referenceOrientation;
    Eigen::Vector3d position;
    Eigen::Matrix3d orientation;
    bool rejected = false;

    // The camera's pose that puts triangle b onto triangle a. False (and the
    // trial rejected) when either triangle is collinear.
    bool SolveChild();
};

// The parameters one camera search works on: 0..3 rotation quaternion (x, y, z,
// w), 4..6 position, 7 fx, 8 fy, 9 k1, 10 k2, 11 cx, 12 cy, 13 k3.
class cCameraParameterVector {
public:
    static constexpr int kCount = 14;

    // Takes the camera's values (fy = fx when equalFocal).
    void Load(cCalibrationCamera& camera, bool rescaleWithFocal, bool equalFocal);
    // Stores value at index; with the rescale flag a focal change moves the
    // position by new / previous focal first. Then writes all into the camera.
    void Set(int index, double value);
    // Writes all values into the camera.
    void Store();

    double values[kCount] = {};
    cCalibrationCamera* camera = nullptr;
    bool rescaleWithFocal = false;
    bool equalFocal = false;
};

class cWandCalibrationEngine {
public:
    static constexpr int kMaxCameras = 256;
    static constexpr int kWorkers = 8;
    static constexpr int kMaxPoseTrialCount = 2000;
    static constexpr int kMaxPoseFrames = 1000;
    static constexpr int kScheduleSlots = 100;

    // A new engine in state 1 "Wanding" reading the given settings live.
    explicit cWandCalibrationEngine(cCalibrationSettings* settings);
    // Stops the solver if it runs; then releases everything.
    ~cWandCalibrationEngine();
    cWandCalibrationEngine(const cWandCalibrationEngine&) = delete;
    cWandCalibrationEngine& operator=(const cWandCalibrationEngine&) = delete;

    // --- State and texts -------------------------------------------------
    int State() const { return mState.load(); }
    void SetState(int state);
    // Waits up to seconds until done() holds; done is checked whenever the
    // state changes or a pass of the final phase ends. True when it held.
    bool WaitFor(const std::function<bool()>& done, double seconds);
    // Whole passes of the final phase over all cameras since the solver started.
    int FinalPasses() const { return mFinalPasses.load(); }
    int Error() const { return mError.load(); }
    // Sets the error code and state 9 and clears the phase counters.
    void RaiseError(int code);
    static const char* StateName(int state);
    static const char* ErrorText(int code);

    // --- Cameras and samples ----------------------------------------------
    // Appends a camera (at most 256; a further one is dropped and false is
    // returned); gives every camera its palette colour.
    bool AddCalibrationCamera(std::unique_ptr<cCalibrationCamera> camera);
    int CameraCount() const { return static_cast<int>(mCameras.size()); }
    cCalibrationCamera& Camera(int i) { return *mCameras[i]; }
    const cCalibrationCamera& Camera(int i) const { return *mCameras[i]; }
    cCalibrationSettings& Settings() { return *mSettings; }

    // --- Solver thread ----------------------------------------------------
    // Starts the solver thread with the settings' priority. False when it
    // could not start (a solver still runs).
    bool StartSolver();
    // Requests the stop and waits until the solver thread (and its workers)
    // ended.
    void StopSolver();
    bool IsSolverRunning();
    double SolvingTime();
    // The body of the solver thread.
    void Solve();

    // --- Wand acquisition (cWandAcquisition.cpp) ----------------------------
    // One synchronised frame group of a camera group while wanding: checks it,
    // records it in the core's calibration timeline, adds cameras seen for the
    // first time and appends one sample per camera when enough cameras saw the
    // wand. Frame-group thread, under the module's holder lock.
    void AddFrameGroup(int frameGroupId, int cameraGroup, int count, CameraLibrary::Frame** frames);
    // A camera made from its first frame (at most 256; a further one is not
    // added); every camera gets its colour and, unless refining or only
    // visualising, the current lens preset.
    void AddCamera(CameraLibrary::Frame& frame);
    int FrameGroupsReceived() const { return mFrameGroupsReceived; }
    int AcceptedFrameGroups() const { return mAcceptedFrameGroups; }
    bool SingleMarker() const { return mSingleMarker; }
    // -2 (no samples) .. 3 (400 or more valid samples in every camera).
    int DataSufficiency() const { return mDataSufficiency; }
    static int SufficiencyFor(int fewestValidSamples);
    // The published cameras' lenses and poses into the cameras through the
    // module interface (limit in metres; 0 keeps the reconstruction's).
    void ApplyToCameras(float residualLimit);
    // Each camera's stored calibration back into the engine.
    void LoadCurrentCalibration();
    // Every camera back to the video type it had before wanding.
    void RestoreVideoTypes();
    // The stopwatch of the module's continuous apply.
    Core::cTimer& ContinuousApplyTimer() { return mContinuousApplyTimer; }

    // --- Published results -------------------------------------------------
    // Copies the published display under the display lock.
    void CopyDisplay(cCalibrationDisplay& out);
    Core::cLock& DisplayLock() { return mDisplayLock; }
    // The published display itself; read it only under the display lock.
    const cCalibrationDisplay& Display() const { return *mDisplay; }

    // --- Triangulation and statistics --------------------------------------
    enum class TriangulateMode { Rebuild, Publish };
    bool Triangulate(TriangulateMode mode);
    bool Retriangulate();
    void UpdateErrorStatistics(double wandErrorSum, double wandErrorSquares, int count);
    void AppendWandPoint(std::unique_ptr<cWandPoint> point);
    void ClearWandPoints();
    int WandPointCount() const { return static_cast<int>(mWandPoints.size()); }
    const cWandPoint& WandPoint(int i) const { return *mWandPoints[i]; }
    // Needs the solver stopped.
    void ComputeResidualStatistics();
    void PublishResults();

    // Summary of the last statistics.
    double MeanError() const { return mMeanError; }
    double MeanRayDistance() const { return mMeanRayDistance; }
    double MeanSquaredErrorSquared() const { return mQ; }
    double SpreadFigure() const { return mSpreadFigure; }
    double MeanWandError() const { return mMeanWandError; }          // mm
    double MeanSquaredWandError() const { return mMeanSqWandError; }  // mm^2
    double WandErrorSpread() const { return mWandErrorSpread; }       // mm

    // --- Initial poses ------------------------------------------------------
    void ResetPoses();
    void ComputeOverlap();
    bool BuildOverlapHierarchy();
    void SelectRootSamples();
    void BuildPoseHierarchy();
    void EstimateChildPose(int parent, int child);
    void EstimateCorrection(int reference, int camera) { EstimateChildPose(reference, camera); }
    bool ReseatCameras(int camera);
    void ReseatFromPoints(int camera);
    void RecentreCameras();
    int Overlap(int a, int b) const { return mOverlap[a * kMaxCameras + b]; }
    int RootCamera() const { return mRoot; }
    int PoseTrialCount() const { return mTrialCount; }
    std::atomic<std::uint8_t> keepOrigin{0};

    // --- Solver pieces ------------------------------------------------------
    bool SelectSamples(int target);
    void SelectParameters();
    void RefineRound(bool includeFocal);
    void RefineCamera(int camera);
    void RefineCameraGlobal();
    double CameraCost(int camera);
    double GlobalCost();
    void RejectOutlierSamples();
    void SaveBest();
    void CheckConvergence();
    void RaiseLevel();
    void ApplyLensPreset(int preset, int camera);
    // The worker pool of RefineRound (Solve starts and stops it).
    void StartWorkers();
    void StopWorkers();
    static int SampleTarget(int level);
    const std::vector<int>& Parameters() const { return mParameters; }
    int Level() const { return mLevel; }
    int CurrentPreset() const { return mCurrentPreset; }
    int PhaseCounter() const { return mPhaseCounter; }
    // Intrinsics-cache saves that failed.
    int CacheSaveFailures() const { return mCacheSaveFailures.load(); }
    // Where the long-lens list is read from (tests point it elsewhere).
    std::filesystem::path longLensList;

    std::atomic<std::uint8_t> extraMarkers{0};

private:
    struct Worker {
        cWandCalibrationEngine* engine = nullptr;
        int index = 0;
        bool busy = false;  // guarded by mWorkerMutex
        bool start = false;  // guarded by mWorkerMutex
        int camera = -1;
        int mode = 0;
        Core::cThread thread;
    };
    static std::uint32_t SolverThread(Core::cThread* thread);
    static std::uint32_t WorkerThread(Core::cThread* thread);
    void SolverWorkerLoop(int worker);
    void RunSlot(int camera);
    void WaitWorkersIdle();
    bool StopRequested() const { return mSolverThread.IsStopRequested(); }
    void InitialPosition();
    void RefinementIteration(int n, bool& includeFocal);
    void GlobalPass();
    void SaveBestState();
    void RestoreBestState();
    void ResetCounters() { mPhaseCounter = 0; }
    void TriangulateEnd(int frame, int end, bool rebuild, std::vector<cCalibrationCamera::SampleList*>& lists,
                        std::unique_ptr<cWandPoint>& made, double& gap);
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

    cCalibrationSettings* mSettings;
    std::atomic<int> mState{kStateWanding};
    std::atomic<int> mError{kErrorNone};
    std::atomic<int> mFinalPasses{0};
    std::mutex mStateMutex;
    std::condition_variable mStateChanged;

    std::vector<std::unique_ptr<cCalibrationCamera>> mCameras;
    std::deque<std::unique_ptr<cWandPoint>> mWandPoints;
    std::vector<std::uint8_t> mProjected;  // per camera, while a point is projected

    Core::cLock mDisplayLock;
    std::unique_ptr<cCalibrationDisplay> mDisplay;

    Core::cLock mRunLock;
    bool mRunning = false;  // guarded by mRunLock
    double mSolvingTime = 0.0;  // guarded by mRunLock
    Core::cTimer mRunTimer;
    Core::cThread mSolverThread;

    // Statistics.
    double mMeanError = 0.0, mMeanRayDistance = 0.0, mQ = 0.0, mSpreadFigure = 0.0;
    double mMeanWandError = 0.0, mMeanSqWandError = 0.0, mWandErrorSpread = 0.0;

    // Initial poses.
    std::vector<std::uint16_t> mOverlap;
    std::vector<int> mPartners, mStrength;
    int mRoot = 0;
    std::vector<cPoseTrial> mTrials;
    int mTrialCount = 0;
    cCalibrationRandom mRandom;
    int mMaxPoseTrials = kMaxPoseTrialCount;
    int mMaxPoseFrames = kMaxPoseFrames;

    // Solver.
    int mPhaseCounter = 0;
    int mLevel = 0;
    int mCurrentPreset = 0;
    int mRoundCounter = 0;
    int mGlobalTurn = 0;
    std::vector<double> mCooldown, mPriority;
    std::vector<int> mParameters;
    bool mEqualFocalRound = false;
    bool mPoorRound = false;
    std::atomic<int> mCacheSaveFailures{0};
    std::vector<cLensRecord> mBestLens;
    std::vector<Eigen::Vector3d> mBestPosition;
    std::vector<Eigen::Matrix3d> mBestOrientation;
    double mBestMaxCost = 1e20;
    double mBest = 0.0, mCheckpoint = 0.0, mSmoothed = 0.0;
    double mLastRefinementError = 9999999.0, mLastRefinementCost = 0.0;
    Core::cTimer mConvergenceTimer;
    Core::cTimer mRepublishTimer;

    // Acquisition.
    int mLastFrameGroupId = std::numeric_limits<int>::min();
    int mFrameGroupsReceived = 0;
    int mDecimationCounter = 0;
    int mAcceptedFrameGroups = 0;
    int mCoverageCalls = 0;
    int mCoverageTurn = 0;
    bool mSingleMarker = false;
    int mDataSufficiency = -2;
    Core::cTimer mSufficiencyTimer;
    Core::cTimer mContinuousApplyTimer;

    std::array<Worker, kWorkers> mWorkers;
    std::mutex mWorkerMutex;
    std::condition_variable mWorkerChanged;
};
