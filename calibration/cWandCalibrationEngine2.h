#pragma once

// The wand-calibration engine of the second calibration variant: the same job
// as cWandCalibrationEngine with the selectable lens model (cLensModel), a
// focal sweep with per-camera distortion fits for the initial position and a
// whole-system least-squares bundle adjustment as its final phase. One solver
// thread and no worker pool; only the bundle adjustment's residuals are
// computed by an OpenMP thread team.
//
// Threads and locks: acquisition runs on the core's frame-group thread under
// the module's holder lock; the solver thread owns all engine data while it
// runs, except the published display (written under the display lock) and the
// running flag and solving time (under the run lock). State and error code are
// atomic so the dialogs may read them at any time. Every random choice comes
// from the engine's own generator, seeded at construction, so runs repeat.

#include "calibration/cCalibrationCamera2.h"
#include "calibration/cCalibrationDisplay.h"
#include "calibration/cCalibrationSettings2.h"
#include "calibration/cWandCalibrationEngine.h"
#include "calibration/cWandSample.h"
#include "core/cLock.h"
#include "core/cThread.h"
#include "core/cTimer.h"

#include <Eigen/Core>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// The error codes of this variant where they differ from CalibrationError.
enum CalibrationError2 : int { kError2NoCameras = 8 };

struct cCameraDisplay2 {
    static constexpr int kMaxResiduals = 500;

    // Coverage row of acquisition.
    int serial = 0;
    int sampleCount = 0;
    float coverage = 0.0f;

    float meanError = 0.0f;  // pixels
    float spread = 0.0f;
    float focalX_mm = 0.0f;
    float focalY_mm = 0.0f;
    CameraLibrary::Camera* device = nullptr;
    cLensModel lens;
    double position[3] = {};
    double orientation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};  // row-major, camera to world
    std::uint8_t valid = 0;
    int colour = 0;
    cSampleResidual residuals[kMaxResiduals];  // corrected observations
    int residualCount = 0;
};

struct cCalibrationDisplay2 {
    static constexpr int kMaxCameras = 256;
    static constexpr int kMaxWandPoints = 30000;

    cCameraDisplay2 cameras[kMaxCameras];
    int cameraCount = 0;
    cPublishedWandPoint wandPoints[kMaxWandPoints];
    int wandPointCount = 0;

    // Summary.
    double meanError = 0.0;  // pixels
    double spreadFigure = 0.0;
    double meanWandError = 0.0;    // mm
    double wandErrorSpread = 0.0;  // mm
    double residualMean = 0.0;     // metres
    double residualMaximum = 0.0;
    double residualSpread = 0.0;
    double recommendedResidual = 0.0;
    int colour[2] = {0xDCDCDC, 0xDCDCDC};
    int sufficiency = -2;
    int level = 0;
    int state = 0;
};

// One candidate of the focal sweep.
struct cFocalSweepEntry {
    double focal_px = 0.0;
    double error_mm2 = 0.0;  // mean squared wand-length error
    double seconds = 0.0;
};

class cWandCalibrationEngine2 {
public:
    static constexpr int kMaxCameras = 256;
    static constexpr int kMaxPoseTrials = 500;
    static constexpr int kMaxPoseFrames = 150;
    static constexpr int kSweepCandidates = 25;
    static constexpr int kRoundCounterPeriod = 50;

    // A new engine in state 1 "Wanding" reading the given settings live.
    explicit cWandCalibrationEngine2(cCalibrationSettings2* settings);
    // Stops the solver if it runs; then releases everything.
    ~cWandCalibrationEngine2();
    cWandCalibrationEngine2(const cWandCalibrationEngine2&) = delete;
    cWandCalibrationEngine2& operator=(const cWandCalibrationEngine2&) = delete;

    // --- State and texts -------------------------------------------------
    int State() const { return mState.load(); }
    void SetState(int state);
    // Waits up to seconds until done() holds; done is checked whenever the
    // state changes or a bundle-adjustment pass ends. True when it held.
    bool WaitFor(const std::function<bool()>& done, double seconds);
    // Bundle-adjustment passes since the solver started.
    int FinalPasses() const { return mFinalPasses.load(); }
    int Error() const { return mError.load(); }
    // Sets the error code and state 9 and clears the phase counter.
    void RaiseError(int code);
    static const char* StateName(int state);
    static const char* ErrorText(int code);

    // --- Cameras and samples ----------------------------------------------
    // Appends a camera (at most 256; a further one is dropped and false is
    // returned) and gives every camera its palette colour.
    bool AddCalibrationCamera(std::unique_ptr<cCalibrationCamera2> camera);
    int CameraCount() const { return static_cast<int>(mCameras.size()); }
    cCalibrationCamera2& Camera(int i) { return *mCameras[i]; }
    const cCalibrationCamera2& Camera(int i) const { return *mCameras[i]; }
    cCalibrationSettings2& Settings() { return *mSettings; }

    // --- Solver thread ----------------------------------------------------
    // Starts the solver thread with the settings' priority. False when it
    // could not start (a solver still runs).
    bool StartSolver();
    // Requests the stop and waits until the solver thread ended.
    void StopSolver();
    // The dialog's "Calculate" / "Stop": a running solver is stopped and the
    // engine returns to state 2 "Wanding Complete" with its phase counter
    // cleared, so the next start begins with the initial position; otherwise
    // the solver starts.
    void ToggleSolver();
    bool IsSolverRunning();
    double SolvingTime();
    // The body of the solver thread.
    void Solve();

    // --- Published results -------------------------------------------------
    void CopyDisplay(cCalibrationDisplay2& out);
    Core::cLock& DisplayLock() { return mDisplayLock; }
    // The published display itself; read it only under the display lock.
    const cCalibrationDisplay2& Display() const { return *mDisplay; }
    // Publishes every camera's statistics, lens and pose (with samples also
    // up to 500 residual entries per camera) and the summary.
    void PublishResults(bool withSamples);

    // --- Triangulation and statistics --------------------------------------
    enum class TriangulateMode { Rebuild, Publish };
    bool Triangulate(TriangulateMode mode);
    bool Retriangulate();
    void UpdateErrorStatistics(double wandErrorSum, double wandErrorSquares, int count);
    void ClearWandPoints();
    int WandPointCount() const { return static_cast<int>(mWandPoints.size()); }
    const cWandPoint& WandPoint(int i) const { return *mWandPoints[i]; }

    double MeanError() const { return mMeanError; }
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
    // The per-camera target of the sample selection at a quality level.
    static int SampleTarget(int level, int cameras);
    bool SelectSamples(int target);
    void SelectParameters();
    const std::vector<int>& Parameters() const { return mParameters; }
    void RefineRound();
    double CameraCost(int camera);
    void SaveBest();
    void CheckConvergence();
    // Makes samples beyond five reprojection spreads invalid for good.
    void CutOutliers();
    // Sets every camera's focal lengths (and k1..k3 where the table gives
    // them) from the preset table by revision.
    void ApplyLensPreset();
    // Prepares one camera for the focal sweep with candidate focal length F
    // and fits its distortion; the fitted model becomes the camera's.
    void FitDistortion(int camera, double focal_px);
    // The focal sweep of a full calibration; the winning focal length.
    double FocalSweep();
    const cFocalSweepEntry& SweepEntry(int i) const { return mSweep[i]; }

    // --- Bundle adjustment --------------------------------------------------
    // One pass over all cameras; true when the minimiser's result was taken
    // (finite and no worse than the start), false when the cameras kept their
    // parameters (also when the problem has fewer wand points than
    // parameters). The recentring and rebuilt wand points follow either way.
    bool BundleAdjust();
    // Fills the residual array for one parameter vector.
    void EvaluateResiduals(const double* parameters);
    // The residual of wand point i whose position was computed in this
    // evaluation: mean squared reprojection error over the cameras that saw it
    // plus 100000 x the squared wand-length error on a second end.
    double WandPointResidual(int i);
    // The residual array of the running pass (empty between passes).
    int ResidualCount() const { return static_cast<int>(mResiduals.size()); }
    double Residual(int i) const { return mResiduals[i]; }

    // The pause after the initial position is published, so that the user
    // sees it before the final phase moves the cameras; a stop ends it early.
    double initialPause_s = 4.0;
    // A global phase whose best error has not improved by 1 % for this long
    // counts as stalled.
    double stallSeconds = 15.0;

    int Level() const { return mLevel; }
    int LensChoice() const { return mLensChoice; }
    int PhaseCounter() const { return mPhaseCounter; }

private:
    static std::uint32_t SolverThread(Core::cThread* thread);
    bool StopRequested() const { return mSolverThread.IsStopRequested(); }
    void InitialPosition();
    void GlobalTurn();
    void ReselectForLevel();
    void SaveBestState();
    void RestoreBestState();
    void AppendWandPoint(std::unique_ptr<cWandPoint> point);
    void TriangulateEnd(int frame, int end, bool rebuild, std::unique_ptr<cWandPoint>& made,
                        double& gap);
    void IntersectRays(int a, const double* imageA, int b, const double* imageB,
                       Eigen::Vector3d& onA, Eigen::Vector3d& onB) const;
    int FreeParameters() const;
    void Unpack(const double* parameters);

    cCalibrationSettings2* mSettings;
    std::atomic<int> mState{kStateWanding};
    std::atomic<int> mError{kErrorNone};
    std::atomic<int> mFinalPasses{0};
    std::mutex mStateMutex;
    std::condition_variable mStateChanged;

    std::vector<std::unique_ptr<cCalibrationCamera2>> mCameras;
    std::deque<std::unique_ptr<cWandPoint>> mWandPoints;

    Core::cLock mDisplayLock;
    std::unique_ptr<cCalibrationDisplay2> mDisplay;

    Core::cLock mRunLock;
    bool mRunning = false;      // guarded by mRunLock
    double mSolvingTime = 0.0;  // guarded by mRunLock
    Core::cTimer mRunTimer;
    Core::cThread mSolverThread;

    // Statistics.
    double mMeanError = 0.0, mQ = 0.0, mSpreadFigure = 0.0;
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
    int mLensChoice = 0;
    int mRoundCounter = 0;  // kept across solver runs
    std::vector<int> mParameters;
    cFocalSweepEntry mSweep[kSweepCandidates];
    std::vector<cLensModel> mBestLens;
    std::vector<Eigen::Vector3d> mBestPosition;
    std::vector<Eigen::Matrix3d> mBestOrientation;
    double mBest = 0.0, mCheckpoint = 0.0, mSmoothed = 0.0;
    Core::cTimer mConvergenceTimer;
    Core::cTimer mPhaseTimer;

    // Bundle adjustment: the camera window and, for one pass, the wand points
    // and their residuals.
    int mWindowStart = 0;
    int mWindowSize = 0;
    std::vector<cWandPoint*> mPoints;
    std::vector<double> mResiduals;
};
