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

#include "calibration/CameraSearch.h"
#include "calibration/cCalibrationCamera2.h"
#include "calibration/cCalibrationDisplay.h"
#include "calibration/cCalibrationSettings2.h"
#include "calibration/cWandCalibrationEngineBase.h"
#include "calibration/cWandSample.h"

#include <Eigen/Core>

#include <memory>
#include <vector>

// The error codes of this variant where they differ from CalibrationError.
enum CalibrationError2 : int { kError2NoCameras = 8 };

// One candidate of the focal sweep.
struct cFocalSweepEntry {
    double focal_px = 0.0;
    double error_mm2 = 0.0;  // mean squared wand-length error
    double seconds = 0.0;
};

class cWandCalibrationEngine2
    : public cWandCalibrationEngineBase<cCalibrationCamera2, cCalibrationSettings2, cCalibrationDisplay2> {
public:
    static constexpr int kMaxPoseTrials = 500;
    static constexpr int kMaxPoseFrames = 150;
    static constexpr int kSweepCandidates = 25;
    static constexpr int kRoundCounterPeriod = 50;

    // A new engine in state 1 "Wanding" reading the given settings live.
    explicit cWandCalibrationEngine2(cCalibrationSettings2* settings);
    // Stops the solver if it runs; then releases everything.
    ~cWandCalibrationEngine2() override;

    static const char* ErrorText(int code);

    // --- Wand acquisition (cWandAcquisition2.cpp) ---------------------------
    // One synchronised frame group of a camera group while wanding, keyed by
    // its frame-group id: groups may arrive in any order, a group seen before
    // is refused.
    void AddFrameGroup(double key, int cameraGroup, int count, CameraLibrary::Frame** frames);
    void AddCamera(CameraLibrary::Frame& frame) override;

    // The dialog's "Calculate" / "Stop": a running solver is stopped and the
    // engine returns to state 2 "Wanding Complete" with its phase counter
    // cleared, so the next start begins with the initial position; otherwise
    // the solver starts.
    void ToggleSolver();
    // The body of the solver thread.
    void Solve() override;

    // --- Published results -------------------------------------------------
    // Publishes every camera's statistics, lens and pose (with samples also
    // up to 500 residual entries per camera) and the summary.
    void PublishResults(bool withSamples);

    // --- Solver pieces ------------------------------------------------------
    // The per-camera target of the sample selection at a quality level.
    static int SampleTarget(int level, int cameras);
    void RefineRound();
    double CameraCost(int camera);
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
    // The residual loops of the bundle adjustment give each thread of their
    // OpenMP team at least this many ray pairs of the pass's wand points: a
    // smaller problem takes fewer threads (one below twice this), as waking
    // a thread and meeting it at the loop's end costs more than the work it
    // would take over. 1 or less: the whole team (the loops' results do not
    // depend on it).
    int pairsPerThread = 8192;

    int LensChoice() const { return mLensChoice; }

private:
    bool TakeGroup(double key, int count, CameraLibrary::Frame** frames) override;
    std::unique_ptr<cWandSample> SampleOf(int camera, CameraLibrary::Frame& frame, double key) override;
    void GroupAccepted(double key) override;
    // Whether the raw lists hold a sample of this key.
    bool HoldsKey(double key) const;
    void InitialPosition();
    void GlobalTurn();
    void ReselectForLevel();
    int FreeParameters() const;
    void Unpack(const double* parameters);
    // Marks the cameras whose lens or pose differ from the last evaluation's
    // (all of them when nothing is kept) and notes their values.
    void NoteChangedCameras();
    // Forgets what the evaluations keep.
    void ClearEvaluationCache();

    // Acquisition: the key of the last accepted frame group.
    bool mAcceptedAny = false;
    double mLastAcceptedKey = 0.0;

    // Solver.
    int mLensChoice = 0;
    int mRoundCounter = 0;  // kept across solver runs
    cFocalSweepEntry mSweep[kSweepCandidates];
    cSolverStopwatch mPhaseTimer{&solverClock};

    // Bundle adjustment: the camera window and, for one pass, the wand points
    // and their residuals.
    int mWindowStart = 0;
    int mWindowSize = 0;
    std::vector<cWandPoint*> mPoints;
    std::vector<double> mResiduals;
    int mTeam = 1;  // the residual loops' threads for this pass (pairsPerThread)

    // The evaluations of one pass differ mostly in one camera (the forward
    // differences of the Jacobian change one parameter each): what depends
    // on the cameras of a ray pair alone is kept from the last evaluation and
    // computed again only where one of them changed, with the same arithmetic,
    // so that the residuals are the same as computed afresh.
    static constexpr int kCameraValues = 24;
    struct CameraValues {
        double v[kCameraValues];
    };
    struct PairCache {
        Eigen::Vector3d ray[2];  // RayPoint of each camera's image point
        Eigen::Vector3d closest[2];
        double observed[2][2];  // each camera's corrected image point
    };
    std::vector<CameraValues> mEvaluatedCameras;  // empty: nothing kept
    std::vector<std::uint8_t> mCameraChanged;
    std::vector<std::vector<PairCache>> mPairCache;  // per point of mPoints, per pair
};
