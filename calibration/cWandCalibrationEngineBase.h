#pragma once

// What the wand-calibration engines of both calibration variants share: state
// and error code, the camera array with its samples, the solver thread's
// control, the triangulated wand points with the error statistics and the
// residual statistics, the initial poses from the camera overlap hierarchy,
// the sample selection and the best-state store of the global phases, and the
// published display. `CameraT` is the variant's camera (cCalibrationCamera or
// cCalibrationCamera2), `SettingsT` its settings record and `DisplayT` its
// published results. The variants derive from it and add their solver.
//
// Threads and locks: acquisition runs on the core's frame-group thread under
// the module's holder lock; the solver thread owns all engine data while it
// runs, except the published display (written under the display lock) and the
// running flag and solving time (under the run lock). State and error code are
// atomic so the dialogs may read them at any time.

#include "calibration/PoseTrials.h"
#include "calibration/cWandSample.h"
#include "core/cLock.h"
#include "core/cThread.h"
#include "core/cTimer.h"

#include <Eigen/Core>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace CameraLibrary {
class Frame;
}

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

// CalibrationError (the first variant's numbering; the second variant's
// "No cameras to calibrate." is 8).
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

// The texts of CalibrationState; any other value an empty text.
const char* CalibrationStateName(int state);
// The texts of CalibrationError; any other value "No error".
const char* CalibrationErrorText(int code);

// The clock the solvers time their phases by, in seconds.
using cSolverClock = std::function<double()>;

// Seconds on the monotonic clock: the solvers' clock unless a test replaces it.
inline double MonotonicSeconds() {
    return static_cast<double>(Core::cTimer::Counter()) / static_cast<double>(Core::cTimer::Frequency());
}

// A stopwatch on a solver clock, read through the clock's owner so that a
// replaced clock is the one read.
class cSolverStopwatch {
public:
    explicit cSolverStopwatch(const cSolverClock* clock) : mClock(clock) {}
    void Restart() { mStart = (*mClock)(); }
    double Elapsed() const { return (*mClock)() - mStart; }

private:
    const cSolverClock* mClock;
    double mStart = 0.0;
};

template <class CameraT, class SettingsT, class DisplayT>
class cWandCalibrationEngineBase {
public:
    using Lens = typename CameraT::LensType;
    static constexpr int kMaxCameras = 256;

    virtual ~cWandCalibrationEngineBase();
    cWandCalibrationEngineBase(const cWandCalibrationEngineBase&) = delete;
    cWandCalibrationEngineBase& operator=(const cWandCalibrationEngineBase&) = delete;

    // --- State and texts -------------------------------------------------
    int State() const { return mState.load(); }
    void SetState(int state);
    // Waits up to seconds until done() holds; done is checked whenever the
    // state changes or a pass of the final phase ends. True when it held.
    bool WaitFor(const std::function<bool()>& done, double seconds);
    // Whole passes of the final phase since the solver started.
    int FinalPasses() const { return mFinalPasses.load(); }
    // Runs of the solver thread begun so far (waiters are woken as one begins).
    int SolverRuns() const { return mSolverRuns.load(); }
    int Error() const { return mError.load(); }
    // Sets the error code and state 9 and clears the phase counter.
    void RaiseError(int code);
    static const char* StateName(int state) { return CalibrationStateName(state); }

    // --- Cameras ------------------------------------------------------------
    // Appends a camera (at most 256; a further one is dropped and false is
    // returned); resets the coverage rows and gives every camera its palette
    // colour.
    bool AddCalibrationCamera(std::unique_ptr<CameraT> camera);
    int CameraCount() const { return static_cast<int>(mCameras.size()); }
    CameraT& Camera(int i) { return *mCameras[i]; }
    const CameraT& Camera(int i) const { return *mCameras[i]; }
    SettingsT& Settings() { return *mSettings; }

    // --- Solver thread ----------------------------------------------------
    // Starts the solver thread with the settings' priority. False when it
    // could not start (a solver still runs).
    bool StartSolver();
    // Requests the stop and waits until the solver thread ended.
    void StopSolver();
    bool IsSolverRunning();
    double SolvingTime();
    // The body of the solver thread.
    virtual void Solve() = 0;
    // The clock of the solver's phases: a global phase ends when its error
    // gained less than 1 % over a stall period on it, and the published
    // points are refreshed by it. The monotonic clock unless replaced. Tests
    // replace it with one that advances a fixed step at each reading, so that
    // a stall period stands for the same amount of work in every build.
    // Replace it only while the solver is stopped; the solver thread reads it.
    cSolverClock solverClock = MonotonicSeconds;

    // --- Wand acquisition ----------------------------------------------------
    // A camera made from its first frame (at most 256; a further one is not
    // added); every camera gets its colour and, unless refining or only
    // visualising, the variant's lens presets.
    virtual void AddCamera(CameraLibrary::Frame& frame) = 0;
    int FrameGroupsReceived() const { return mFrameGroupsReceived; }
    int AcceptedFrameGroups() const { return mAcceptedFrameGroups; }
    bool SingleMarker() const { return mSingleMarker; }
    // -2 (no samples) .. 3 (400 or more valid samples in every camera).
    int DataSufficiency() const { return mDataSufficiency; }
    static int SufficiencyFor(int fewestValidSamples);
    // The published cameras' lenses and poses into the cameras through the
    // module interface (limit in metres; 0 keeps the reconstruction's).
    void ApplyToCameras(float residualLimit);
    // Each camera's stored calibration back into the engine's pose and lens
    // (other lens values keep theirs).
    void LoadCurrentCalibration();
    // Every camera back to the video type it had before wanding.
    void RestoreVideoTypes();
    // The stopwatch of the module's continuous apply.
    Core::cTimer& ContinuousApplyTimer() { return mContinuousApplyTimer; }

    // --- Published results -------------------------------------------------
    // Copies the published display under the display lock.
    void CopyDisplay(DisplayT& out);
    Core::cLock& DisplayLock() { return mDisplayLock; }
    // The published display itself; read it only under the display lock.
    const DisplayT& Display() const { return *mDisplay; }

    // --- Triangulation and statistics --------------------------------------
    enum class TriangulateMode { Rebuild, Publish, Refresh };
    // Rebuild: the wand points of the selected lists, with their ray pairs.
    // Publish: every sampleSpacing-th frame of the raw lists into the
    // display. Refresh: the projections and reprojection errors of every
    // frame of the raw lists with the current cameras, nothing else. No
    // cameras: error 4, false.
    bool Triangulate(TriangulateMode mode);
    // The wand points of the last rebuild again from their ray pairs with the
    // current camera parameters. No cameras: error 4, false.
    bool Retriangulate();
    void UpdateErrorStatistics(double wandErrorSum, double wandErrorSquares, int count);
    void AppendWandPoint(std::unique_ptr<cWandPoint> point);
    void ClearWandPoints();
    int WandPointCount() const { return static_cast<int>(mWandPoints.size()); }
    const cWandPoint& WandPoint(int i) const { return *mWandPoints[i]; }
    // The residual statistics over all raw frames and the recommended
    // residual limit, published. Needs the solver stopped.
    void ComputeResidualStatistics();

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
    void RecentreCameras();
    int Overlap(int a, int b) const { return mOverlap[a * kMaxCameras + b]; }
    int RootCamera() const { return mRoot; }
    int PoseTrialCount() const { return mTrialCount; }
    std::atomic<std::uint8_t> keepOrigin{0};
    std::atomic<std::uint8_t> extraMarkers{0};

    // --- Solver pieces ------------------------------------------------------
    // Selects about `target` frames per camera (clamped to the selected lists'
    // limit) into every camera's selected list. No cameras: the variant's
    // error, false; false also when the target cannot be reached.
    bool SelectSamples(int target);
    // The parameter list of the current phase by the settings' solver scope.
    void SelectParameters();
    const std::vector<int>& Parameters() const { return mParameters; }
    // Restarts the convergence timer, best = checkpoint = the current mean
    // error, and saves every camera's lens and pose.
    void SaveBest();
    int Level() const { return mLevel; }
    int PhaseCounter() const { return mPhaseCounter; }

protected:
    // The variant's limits and differences from the shared steps.
    struct Variant {
        int maxPoseTrials = 2000;
        int maxPoseFrames = 1000;
        int noCamerasError = kErrorNoCameras;
        // The sample selections restart the random sequence with seed 0.
        bool reseedSelections = true;
        // Frames of a pre-calibrated camera bar end wanding with error 8.
        bool refuseCameraBar = true;
        // A sample's weight is weightOffset + (1 - weightOffset) x the share
        // of cameras that found the wand.
        float weightOffset = 0.5f;
        // ApplyToCameras does nothing in states below this one.
        int applyFromState = 0;
        // Restoring a video type notifies the main window.
        bool notifyVideoTypes = true;
    };

    cWandCalibrationEngineBase(SettingsT* settings, std::unique_ptr<DisplayT> display, const Variant& variant);

    // One synchronised frame group of a camera group while wanding (`key` the
    // frame-group id): checks it, records it in the core's calibration
    // timeline, adds cameras seen for the first time and appends one sample
    // per camera when enough cameras saw the wand. Frame-group thread, under
    // the module's holder lock.
    void AddFrames(double key, int cameraGroup, int count, CameraLibrary::Frame** frames);
    // Whether a frame group with this key goes on to be recorded and used
    // (the variant's order or repeat rule).
    virtual bool TakeGroup(double key, int count, CameraLibrary::Frame** frames) = 0;
    // The wand sample of camera `camera` in its frame of this group.
    virtual std::unique_ptr<cWandSample> SampleOf(int camera, CameraLibrary::Frame& frame, double key) = 0;
    // A group's samples were appended.
    virtual void GroupAccepted(double key) { (void)key; }

    static std::uint32_t SolverThread(Core::cThread* thread);
    bool StopRequested() const { return mSolverThread.IsStopRequested(); }
    // The closest points of the rays of cameras a and b through their image points.
    void IntersectRays(int a, const double* imageA, int b, const double* imageB,
                       Eigen::Vector3d& onA, Eigen::Vector3d& onB) const;
    // The same from the rays' second points (RayPoint of each image point).
    void IntersectRayPoints(int a, const Eigen::Vector3d& rayA, int b, const Eigen::Vector3d& rayB,
                            Eigen::Vector3d& onA, Eigen::Vector3d& onB) const;
    void TriangulateEnd(int frame, int end, bool rebuild, std::unique_ptr<cWandPoint>& made,
                        double& gap);
    // Every camera's lens and pose into the best state, and back.
    void SaveBestState();
    void RestoreBestState();
    // Wakes WaitFor after a pass of the final phase.
    void CountFinalPass();
    // The solver thread's first and last steps: the running flag and the run
    // timer under the run lock, the final-pass count cleared, the run counted
    // and the waiters woken; at the end the solving time accumulated and the
    // waiters woken.
    void BeginSolving();
    void EndSolving();
    // Up to the row's limit of the camera's selected samples that are valid
    // and projected: corrected observations, projections and marker positions.
    template <class Row>
    static void PublishSampleResiduals(const CameraT& camera, Row& row);

    Variant mVariant;
    SettingsT* mSettings;
    std::atomic<int> mState{kStateWanding};
    std::atomic<int> mError{kErrorNone};
    std::atomic<int> mFinalPasses{0};
    std::atomic<int> mSolverRuns{0};
    std::mutex mStateMutex;
    std::condition_variable mStateChanged;

    std::vector<std::unique_ptr<CameraT>> mCameras;
    std::deque<std::unique_ptr<cWandPoint>> mWandPoints;
    std::vector<std::uint8_t> mProjected;  // per camera, while a point is projected

    Core::cLock mDisplayLock;
    std::unique_ptr<DisplayT> mDisplay;

    Core::cLock mRunLock;
    bool mRunning = false;      // guarded by mRunLock
    double mSolvingTime = 0.0;  // guarded by mRunLock
    Core::cTimer mRunTimer;
    Core::cThread mSolverThread;

    // Statistics.
    double mMeanError = 0.0, mMeanRayDistance = 0.0, mQ = 0.0, mSpreadFigure = 0.0;
    double mMeanWandError = 0.0, mMeanSqWandError = 0.0, mWandErrorSpread = 0.0;

    // Initial poses.
    std::vector<std::uint16_t> mOverlap;
    int mRoot = 0;
    std::vector<cPoseTrial> mTrials;
    int mTrialCount = 0;
    cCalibrationRandom mRandom;

    // Solver.
    int mPhaseCounter = 0;
    int mLevel = 0;
    std::vector<int> mParameters;
    std::vector<Lens> mBestLens;
    std::vector<Eigen::Vector3d> mBestPosition;
    std::vector<Eigen::Matrix3d> mBestOrientation;
    double mBest = 0.0, mCheckpoint = 0.0, mSmoothed = 0.0;
    cSolverStopwatch mConvergenceTimer{&solverClock};

    // Acquisition.
    int mFrameGroupsReceived = 0;
    int mDecimationCounter = 0;
    int mAcceptedFrameGroups = 0;
    int mCoverageCalls = 0;
    int mCoverageTurn = 0;
    bool mSingleMarker = false;
    int mDataSufficiency = -2;
    Core::cTimer mSufficiencyTimer;
    Core::cTimer mContinuousApplyTimer;
};

template <class CameraT, class SettingsT, class DisplayT>
template <class Row>
void cWandCalibrationEngineBase<CameraT, SettingsT, DisplayT>::PublishSampleResiduals(const CameraT& camera,
                                                                                   Row& row) {
    int count = 0;
    for (auto& s : camera.selected) {
        if (count >= Row::kMaxResiduals) break;
        if (!s->valid || !s->projectionValid) continue;
        auto& r = row.residuals[count++];
        for (int end = 0; end < 2; ++end) {
            double x = s->image[cWandSample::ImageIndex(end)][0];
            double y = s->image[cWandSample::ImageIndex(end)][1];
            camera.Correct(x, y);
            r.observed[end][0] = x;
            r.observed[end][1] = y;
            r.projection[end][0] = s->projection[end][0];
            r.projection[end][1] = s->projection[end][1];
            const Eigen::Vector3d& m = s->marker[end == kFirstEnd ? 0 : 2];
            for (int k = 0; k < 3; ++k) r.marker[end][k] = static_cast<float>(m[k]);
        }
    }
    row.residualCount = count;
}
