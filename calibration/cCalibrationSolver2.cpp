// The solver thread of the second calibration variant: the initial position
// with its focal sweep, the per-camera parameter searches of the global phase
// and the whole-system bundle adjustment of the final phase, whose residuals
// an OpenMP thread team computes.

#include "calibration/LeastSquares.h"
#include "calibration/WandGeometry.h"
#include "calibration/cDistortionFit.h"
#include "calibration/cWandCalibrationEngine2.h"

#include <algorithm>
#include <bitset>
#include <chrono>
#include <cmath>
#include <cstring>
#ifdef _OPENMP
#include <omp.h>
#endif
#include <thread>

namespace {

// The blocks of the residual loops: consecutive runs of m / 8 points.
int BlockSize(int m) { return std::max(1, m / 8); }

// The threads an OpenMP team of the residual loops may have (1 in a build
// without OpenMP, whose loops run serially).
int TeamLimit() {
#ifdef _OPENMP
    return omp_get_max_threads();
#else
    return 1;
#endif
}

}  // namespace

// ---------------------------------------------------------------------------
// Thread control

void cWandCalibrationEngine2::ToggleSolver() {
    // The solver is stopped before the state changes, because the solver thread sets the state
    // itself while it runs. kStateWandingComplete also makes the next Solve begin with
    // InitialPosition.
    if (mSolverThread.IsRunning()) {
        StopSolver();
        mPhaseCounter = 0;
        SetState(kStateWandingComplete);
    } else {
        StartSolver();
    }
}

// ---------------------------------------------------------------------------
// Solve

int cWandCalibrationEngine2::SampleTarget(int level, int cameras) {
    // More cameras and a higher level ask for more samples: 8 cameras need 13 at level 0, 21 at
    // level 1, 124 at level 2 and 264 at level 3. Levels outside 1 to 3 take the smallest target.
    switch (level) {
    case 1: return 2 * cameras + 5;
    case 2: return 3 * cameras + 100;
    case 3: return 8 * cameras + 200;
    default: return cameras + 5;
    }
}

// InitialPosition chooses the entry phase, then GlobalTurn repeats while the state lies between
// kStateGlobalInitial and kStateGlobalFinal. A state outside that range ends the loop, so the
// order of the state constants matters. A state already past kStateWandingComplete skips the
// initial position and continues with the cameras as they are.
void cWandCalibrationEngine2::Solve() {
    BeginSolving();
    mPhaseTimer.Restart();
    mWindowStart = 0;

    if (State() <= kStateWandingComplete) InitialPosition();
    while (!StopRequested() && State() >= kStateGlobalInitial && State() <= kStateGlobalFinal)
        GlobalTurn();

    EndSolving();
}

void cWandCalibrationEngine2::InitialPosition() {
    cCalibrationSettings2& s = *mSettings;
    mLensChoice = s.lensType;
    mLevel = s.level;
    SetState(kStateInitialPosition);
    mPhaseCounter = 0;
    auto updateAll = [&] {
        for (auto& camera : mCameras) camera->UpdateSamplePositions(s);
    };
    if (s.calibrationType != 0) {
        mLensChoice = -1;
        updateAll();
        ComputeOverlap();
        if (!BuildOverlapHierarchy()) return;
    } else {
        ResetPoses();
        updateAll();
        ComputeOverlap();
        if (!BuildOverlapHierarchy()) return;
        SelectRootSamples();
        FocalSweep();
        // The pause is cut into 10 ms sleeps so that a stop request ends it early.
        for (auto stop = std::chrono::steady_clock::now() + std::chrono::duration<double>(initialPause_s);
             std::chrono::steady_clock::now() < stop && !StopRequested();)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!SelectSamples(SampleTarget(mLevel, CameraCount()))) {
        if (State() != kStateError) RaiseError(kErrorInsufficientWanding);
        return;
    }
    SetState(kStateRefineInitial);
    Triangulate(TriangulateMode::Rebuild);
    // Type 0 goes straight to the bundle adjustment, type 1 to the per-camera searches, and other
    // types are marked complete after triangulation alone. Type 0 can still reach the per-camera
    // searches later, through a change of level.
    switch (s.calibrationType) {
    case 0:
        RecentreCameras();
        Triangulate(TriangulateMode::Publish);
        Triangulate(TriangulateMode::Rebuild);
        SetState(kStateGlobalFinal);
        mPhaseCounter = 0;
        break;
    case 1:
        SetState(kStateGlobalInitial);
        mPhaseCounter = 0;
        Triangulate(TriangulateMode::Publish);
        PublishResults(true);
        break;
    default:
        Triangulate(TriangulateMode::Publish);
        SetState(kStateComplete);
        mPhaseCounter = 0;
        PublishResults(true);
        break;
    }
}

// Fits one camera's distortion with the focal length held at the candidate and the principal point
// at the image centre. The camera's present lens supplies the remaining values, so later
// candidates of the sweep start from what earlier fits left there.
void cWandCalibrationEngine2::FitDistortion(int index, double focal) {
    cCalibrationCamera2& camera = *mCameras[index];
    cLensModel model = cLensModel::Default();
    model = camera.lens;
    model.fx = focal;
    model.cx = model.imageWidth / 2.0;
    model.cy = model.imageHeight / 2.0;
    model.k3 = 0.0;
    model.aspect = 1.0;
    model.focalFree = 0;
    model.RebuildFreeList();
    model.principalPointFree = 0;
    model.RebuildFreeList();
    model.tieFocal = 0;
    model.RebuildFreeList();
    model.k3Free = 1;
    model.RebuildFreeList();
    model.twoFocal = 0;

    // About 100 samples spread over the valid raw samples.
    int valid = 0;
    for (auto& s : camera.raw) valid += s->valid ? 1 : 0;
    std::vector<cWandImagePoints> samples;
    int k = 0;
    for (auto& s : camera.raw) {
        if (!s->valid) continue;
        // Thins the valid samples evenly by comparing the number taken with the share due so far.
        // With 400 valid samples the first is taken at k = 3, where 4 * 100 / 400 is 1, and then
        // every fourth; with 100 or fewer none is skipped until kMaxSamples is reached.
        if (static_cast<int>(samples.size()) < (k + 1) * 100 / valid &&
            static_cast<int>(samples.size()) < cDistortionFit::kMaxSamples) {
            cWandImagePoints p;
            for (int j = 0; j < 3; ++j) {
                p.x[j] = s->image[j][0];
                p.y[j] = s->image[j][1];
            }
            samples.push_back(p);
        }
        ++k;
    }
    cDistortionFit fit(model, samples);
    fit.Run();
    cLensModel fitted = fit.Model();
    fitted.fx = focal;
    fitted.fy = focal / fitted.aspect;
    fitted.twoFocal = 1;
    camera.lens = fitted;
}

double cWandCalibrationEngine2::FocalSweep() {
    const cCalibrationSettings2& s = *mSettings;
    // Every candidate poses the cameras from marker positions solved with its
    // own lens: the raw lists the pose estimates read are recomputed.
    auto poseWith = [&](double focal) {
        for (int i = 0; i < CameraCount(); ++i) FitDistortion(i, focal);
        ResetPoses();
        for (auto& camera : mCameras) {
            camera->lens.fx = focal;
            camera->lens.fy = focal / camera->lens.aspect;
            camera->UpdateSamplePositions(s, true);
        }
        BuildPoseHierarchy();
        Triangulate(TriangulateMode::Rebuild);
    };
    Core::cTimer timer;
    int best = 0;
    for (int c = 0; c < kSweepCandidates; ++c) {
        const double focal = 300.0 + 20.0 * c;
        poseWith(focal);
        mSweep[c] = {focal, MeanSquaredWandError(), timer.Elapsed()};
        timer.Restart();
        // The strict comparison keeps the shorter focal length on a tie.
        if (mSweep[c].error_mm2 < mSweep[best].error_mm2) best = c;
    }
    // The cameras still hold the last candidate's lenses and poses, so the best one is posed once
    // more.
    poseWith(mSweep[best].focal_px);
    PublishResults(true);
    return mSweep[best].focal_px;
}

void cWandCalibrationEngine2::GlobalTurn() {
    cCalibrationSettings2& s = *mSettings;
    SelectParameters();
    // The publishing interval is longest in the final phase and shrinks as the sample spacing
    // grows: 3.5 at a spacing of 2 gives 1.75. A display change publishes at once, even with the
    // solver display off.
    const double period =
        (State() == kStateGlobalFinal ? 3.5 : State() == kStateGlobalPhase2 ? 2.5 : 1.5) /
        std::max(1, s.sampleSpacing);
    if ((s.showSolver == 1 && s.showProjectionError == 1 && mPhaseTimer.Elapsed() > period) ||
        s.displayChanged) {
        s.displayChanged = 0;
        Triangulate(TriangulateMode::Publish);
        mPhaseTimer.Restart();
    }
    if (s.calibrationType == 0 && s.lensType >= 0 && s.lensType != mLensChoice) {
        mLensChoice = s.lensType;
        ApplyLensPreset();
    }
    if (State() == kStateGlobalFinal) {
        if (s.level != mLevel) {
            mLevel = s.level;
            ReselectForLevel();
            // The next turn starts the per-camera phase afresh.
            return;
        }
        BundleAdjust();
        ++mPhaseCounter;
        return;
    }
    // On entering the phase, or after a settings change, earlier errors are no fair measure, so
    // the present state is saved as the new best instead of being tested for convergence.
    if (mPhaseCounter == 0 || s.settingsChanged) {
        if (s.level != mLevel) {
            mLevel = s.level;
            ReselectForLevel();
        }
        SaveBest();
        s.settingsChanged = 0;
    } else {
        CheckConvergence();
    }
    // A converged phase has restored its best state: no search spoils it.
    if (State() == kStateGlobalInitial || State() == kStateGlobalPhase2) RefineRound();
    ++mPhaseCounter;
}

// Points are rebuilt twice because CutOutliers reads reprojection errors and only clears valid
// flags; the second rebuild follows the cut. Setting the counter to 0 makes the next turn save a
// new best.
void cWandCalibrationEngine2::ReselectForLevel() {
    SelectSamples(SampleTarget(mLevel, CameraCount()));
    Triangulate(TriangulateMode::Rebuild);
    CutOutliers();
    Triangulate(TriangulateMode::Rebuild);
    SetState(kStateGlobalInitial);
    mPhaseCounter = 0;
}

void cWandCalibrationEngine2::CutOutliers() {
    for (auto& camera : mCameras) {
        // The limit follows each camera's own spread: a spread of 0.3 drops samples whose error
        // exceeds 1.5 on either axis.
        const double limit = 5.0 * camera->spread;
        for (auto& s : camera->raw)
            if (s->valid && s->projectionValid &&
                (s->reprojectionError[0] > limit || s->reprojectionError[1] > limit))
                s->valid = 0;
    }
}

double cWandCalibrationEngine2::CameraCost(int camera) {
    return mCameras[camera]->RayCost(mSettings->wandConstraint == 2, mSettings->wandLength);
}

// Points are retriangulated at the start of the round and not between cameras. Each search changes
// one camera, with the others as the searches before it left them.
void cWandCalibrationEngine2::RefineRound() {
    const cCalibrationSettings2& s = *mSettings;
    const int cameras = CameraCount();
    Retriangulate();
    SelectParameters();
    mRoundCounter = (mRoundCounter + 1) % kRoundCounterPeriod;
    PublishResults(true);

    // Every camera once, then the worst camera twice more; the whole order twice.
    std::vector<int> order;
    for (int i = 0; i < cameras; ++i) order.push_back(i);
    int worst = -1;
    for (int i = 0; i < cameras; ++i)
        if (mCameras[i]->meanSquareError > 0.0 &&
            (worst < 0 || mCameras[i]->meanSquareError > mCameras[worst]->meanSquareError))
            worst = i;
    // With three cameras and camera 1 the worst, the final order is 0 1 2 1 1 0 1 2 1 1. The worst
    // is picked once, from errors known before the searches, and an error of 0 never qualifies.
    if (worst >= 0) order.insert(order.end(), {worst, worst});
    // A copy is needed, since a vector's own range cannot be inserted into itself.
    const std::vector<int> once = order;
    order.insert(order.end(), once.begin(), once.end());

    const bool equalFocal = s.singleFocal == 1;
    for (int index : order) {
        if (StopRequested()) break;
        cCalibrationCamera2& camera = *mCameras[index];
        cCameraParameterVectorOf<cCalibrationCamera2> vector;
        vector.Load(camera, true, equalFocal);
        if (s.thirdOrder != 1) vector.values[13] = 0.0;
        if (s.lockPrincipalPoint == 1) {
            vector.values[11] = camera.lens.imageWidth / 2.0;
            vector.values[12] = camera.lens.imageHeight / 2.0;
        }
        // CameraCost reads the camera and not the vector, so the forced values are written to it
        // before the search takes its first cost.
        vector.Store();
        auto cost = [&] { return CameraCost(index); };
        PatternSearch(vector, mParameters, 1.0, 1000, 1e-10, 100.0, cost, [&] { return StopRequested(); });
        if (equalFocal || StopRequested()) continue;
        ChooseFocalPair(vector, cost);
    }
    if (mRoundCounter == 0) {
        Retriangulate();
        if (s.calibrationType != 1) RecentreCameras();
    }
}

// ---------------------------------------------------------------------------
// Convergence

void cWandCalibrationEngine2::CheckConvergence() {
    const double e = MeanError();
    // A running average that gives the new error a tenth of the weight. It restarts from 0, so it
    // lags: with a best of 1 and each error at 2 it passes 1.05 only on the eighth turn, and a
    // brief rise does not end the phase.
    mSmoothed = 0.9 * mSmoothed + 0.1 * e;
    if (e < mBest) {
        mBest = e;
        SaveBestState();
    }
    bool stalled = false;
    // Once stallSeconds have passed, the best must have dropped by more than 1 percent since the
    // checkpoint. From 1.00, a best of 0.98 becomes the next checkpoint, while 0.995 counts as
    // stalled.
    if (mConvergenceTimer.Elapsed() > stallSeconds) {
        if (mBest < 0.99 * mCheckpoint) {
            mCheckpoint = mBest;
            mConvergenceTimer.Restart();
        } else {
            stalled = true;
        }
    }
    if (!stalled && !(mSmoothed > 1.05 * mBest && e > mSmoothed)) return;
    RestoreBestState();
    if (State() == kStateGlobalInitial || State() == kStateGlobalPhase2) {
        SetState(kStateGlobalFinal);
        mPhaseCounter = 0;
        SelectParameters();
        Retriangulate();
    }
    // The restored state may just have been retriangulated, so its error is measured anew instead
    // of reusing the old best.
    mBest = mCheckpoint = MeanError();
    mSmoothed = 0.0;
    mConvergenceTimer.Restart();
}

// ---------------------------------------------------------------------------
// Bundle adjustment

int cWandCalibrationEngine2::FreeParameters() const {
    // Only the first camera of the window is read. BundleAdjust multiplies the result by the
    // window size, which is right only while the window's cameras have equal free counts.
    return mWindowSize > 0 ? mCameras[mWindowStart]->lens.freeCount + cCalibrationCamera2::kPoseParameters
                           : 0;
}

// Takes each camera's free lens parameters and then its pose, starting at mWindowStart and
// wrapping round: 4 cameras from 3 give 3, 0, 1, 2. BundleAdjust packs its start vector in the
// same order, so the two must change together.
void cWandCalibrationEngine2::Unpack(const double* parameters) {
    const int n = CameraCount();
    int p = 0;
    for (int w = 0; w < mWindowSize; ++w) {
        cCalibrationCamera2& camera = *mCameras[(mWindowStart + w) % n];
        for (int k = 0; k < camera.lens.freeCount; ++k) camera.lens.SetParameter(k, parameters[p++]);
        for (int k = 0; k < camera.poseCount; ++k) camera.SetPoseParameter(k, parameters[p++]);
        camera.StorePoseBlock();
    }
}

namespace {

// What a camera's rays, corrected points and projections depend on.
void ValuesOf(const cCalibrationCamera2& camera, double* v) {
    // Fills 24 numbers: 12 of the lens, 3 of the position and 9 of the orientation. A further
    // value that RayPoint, Correct or Project comes to depend on must be added here, or a change
    // to it would go unnoticed and old cached results be reused.
    const cLensModel& l = camera.lens;
    const double lens[] = {l.cx,     l.cy, l.k1, l.k2, l.k3, l.imageWidth,
                           l.aspect, l.p1, l.p2, l.fx, l.fy, double(l.twoFocal)};
    std::copy(std::begin(lens), std::end(lens), v);
    for (int k = 0; k < 3; ++k) v[12 + k] = camera.position[k];
    for (int k = 0; k < 9; ++k) v[15 + k] = camera.orientation.data()[k];
}

}  // namespace

// Cache entries belong to places in mPoints, and only the sizes are checked. BundleAdjust
// therefore clears them when it refills the list, since a new list of equal length would match the
// old entries.
void cWandCalibrationEngine2::ClearEvaluationCache() {
    mEvaluatedCameras.clear();
    mCameraChanged.clear();
    mPairCache.clear();
}

void cWandCalibrationEngine2::NoteChangedCameras() {
    const int n = CameraCount();
    const bool kept =
        static_cast<int>(mEvaluatedCameras.size()) == n && mPairCache.size() == mPoints.size();
    if (!kept) {
        mEvaluatedCameras.assign(n, CameraValues{});
        mPairCache.assign(mPoints.size(), {});
        for (size_t i = 0; i < mPoints.size(); ++i) mPairCache[i].resize(mPoints[i]->pairs.size());
    }
    mCameraChanged.assign(n, 1);
    for (int c = 0; c < n; ++c) {
        CameraValues now;
        ValuesOf(*mCameras[c], now.v);
        // Bitwise: the same values give the same results.
        if (kept && std::memcmp(now.v, mEvaluatedCameras[c].v, sizeof now.v) == 0)
            mCameraChanged[c] = 0;
        mEvaluatedCameras[c] = now;
    }
}

// The parameters stay in the cameras afterwards; BundleAdjust relies on this to apply a result or
// to go back to its start.
void cWandCalibrationEngine2::EvaluateResiduals(const double* parameters) {
    Unpack(parameters);
    NoteChangedCameras();
    const int m = static_cast<int>(mPoints.size());
    const int size = BlockSize(m);
    // Rounded up so that a short last block takes the rest: 100 points give a size of 12 and 9
    // blocks, the ninth with 4 points.
    const int blocks = (m + size - 1) / size;
    // One team for both loops, which meets at the end of the first: every
    // wand point's position first, so that a second end reads its partner as
    // computed in this same evaluation, whichever thread made it.
#pragma omp parallel num_threads(std::min(mTeam, blocks))
    {
#pragma omp for schedule(static)
    for (int b = 0; b < blocks; ++b)
        for (int i = b * size; i < std::min(m, (b + 1) * size); ++i) {
            cWandPoint& point = *mPoints[i];
            const int imageIndex = cWandSample::ImageIndex(point.end);
            Eigen::Vector3d sum = Eigen::Vector3d::Zero();
            int count = 0;
            for (size_t p = 0; p < point.pairs.size(); ++p) {
                const cRayPair& pair = point.pairs[p];
                PairCache& cache = mPairCache[i][p];
                const bool changedA = mCameraChanged[pair.index[0]],
                           changedB = mCameraChanged[pair.index[1]];
                // When one camera moved, only its ray is computed again and the other's cached ray
                // is reused. The intersection depends on both, so it is redone.
                if (changedA || changedB) {
                    for (int k = 0; k < 2; ++k)
                        if (mCameraChanged[pair.index[k]]) {
                            const double* image = pair.sample[k]->image[imageIndex];
                            cache.ray[k] = mCameras[pair.index[k]]->RayPoint(image[0], image[1]);
                        }
                    IntersectRayPoints(pair.index[0], cache.ray[0], pair.index[1], cache.ray[1],
                                       cache.closest[0], cache.closest[1]);
                }
                sum += cache.closest[0] + cache.closest[1];
                count += 2;
            }
            // A point without pairs keeps its former mean.
            if (count > 0) point.mean = sum / count;
        }
#pragma omp for schedule(static)
    for (int b = 0; b < blocks; ++b)
        for (int i = b * size; i < std::min(m, (b + 1) * size); ++i) mResiduals[i] = WandPointResidual(i);
    }
    PublishResults(false);
}

// Adds the mean squared image distance between projected and corrected points to 100000 times the
// squared error of the wand length. A wand of 0.5 measured as 0.502 adds 100000 * 0.000004 = 0.4,
// which is how a small length error weighs against image distances.
double cWandCalibrationEngine2::WandPointResidual(int i) {
    const cWandPoint& point = *mPoints[i];
    double length = 0.0;
    // The length error is charged once per wand, to the point that directly follows its first end,
    // so partners must be neighbours in mPoints.
    if (point.hasPartner && i > 0 && mPoints[i - 1]->end == kFirstEnd) {
        const double e = (point.mean - mPoints[i - 1]->mean).norm() - mSettings->wandLength;
        length = e * e;
    }
    const int end = point.end;
    const int imageIndex = cWandSample::ImageIndex(end);
    // The corrected image points kept by the evaluation, when it keeps them.
    const bool kept =
        mPairCache.size() == mPoints.size() && mCameraChanged.size() == mCameras.size();
    // A camera can occur in several pairs of a point but weighs once in the mean.
    std::bitset<kMaxCameras> counted;
    double squares = 0.0;
    int cameras = 0;
    for (size_t p = 0; p < point.pairs.size(); ++p) {
        const cRayPair& pair = point.pairs[p];
        for (int k = 0; k < 2; ++k) {
            const int index = pair.index[k];
            if (counted[index]) continue;
            counted[index] = true;
            const cCalibrationCamera2& camera = *mCameras[index];
            cWandSample& s = *pair.sample[k];
            camera.Project(point.mean, s.projection[end][0], s.projection[end][1]);
            double x = s.image[imageIndex][0], y = s.image[imageIndex][1];
            if (!kept) {
                camera.Correct(x, y);
            } else {
                // The corrected point is kept in the first pair that names the camera. The pair
                // order stays the same between evaluations, so the same slot is found again, and
                // the first evaluation fills it because each camera then counts as changed.
                double* observed = mPairCache[i][p].observed[k];
                if (mCameraChanged[index]) {
                    camera.Correct(x, y);
                    observed[0] = x;
                    observed[1] = y;
                }
                x = observed[0];
                y = observed[1];
            }
            const double dx = s.projection[end][0] - x, dy = s.projection[end][1] - y;
            squares += dx * dx + dy * dy;
            ++cameras;
        }
    }
    return (cameras > 0 ? squares / cameras : 0.0) + 100000.0 * length;
}

namespace {

void EvaluateBundle(const double* parameters, int m, void* context, double* fvec) {
    auto* engine = static_cast<cWandCalibrationEngine2*>(context);
    engine->EvaluateResiduals(parameters);
    // The negative sign leaves the sum of squares unchanged.
    for (int i = 0; i < m; ++i) fvec[i] = -engine->Residual(i);
}

double SumOfSquares(const std::vector<double>& values) {
    double sum = 0.0;
    for (double v : values) sum += v * v;
    return sum;
}

}  // namespace

bool cWandCalibrationEngine2::BundleAdjust() {
    const int cameras = CameraCount();
    if (cameras == 0) return false;
    // The window covers every camera, so the advance after the pass returns to the same start: (0
    // + 4) % 4 is 0.
    mWindowSize = cameras;
    mWindowStart %= cameras;
    for (int w = 0; w < mWindowSize; ++w) {
        cCalibrationCamera2& camera = *mCameras[(mWindowStart + w) % cameras];
        cLensModel& l = camera.lens;
        // The cameras all get these same free flags, whatever the searches had set. The list is
        // rebuilt before the parameters are counted because the count is read from freeCount.
        l.tieFocal = 0;
        l.twoFocal = 1;
        l.focalFree = 1;
        l.principalPointFree = 1;
        l.radialFree = 1;
        l.tangentialFree = 1;
        l.RebuildFreeList();
        camera.LoadPoseBlock();
    }
    const int n = FreeParameters() * mWindowSize;
    // Each point gives one residual, and the fit needs at least as many residuals as parameters.
    // With 100 parameters and fewer than 100 points, 110 samples are asked for.
    if (WandPointCount() < n) {
        SelectSamples(n + 10);
        Triangulate(TriangulateMode::Rebuild);
    }
    const int m = WandPointCount();
    // mPoints borrows pointers owned by mWandPoints, so it is filled after the last Triangulate
    // and emptied before the next.
    mPoints.clear();
    long pairs = 0;
    for (auto& point : mWandPoints) {
        mPoints.push_back(point.get());
        pairs += static_cast<long>(point->pairs.size());
    }
    // The team grows with the number of ray pairs but stays between 1 and TeamLimit: if
    // pairsPerThread were 200, 1000 pairs would ask for 5 threads and a limit of 4 would give 4. A
    // pairsPerThread of 1 or less asks for the full limit.
    mTeam = static_cast<int>(std::clamp<long>(pairsPerThread > 1 ? pairs / pairsPerThread : TeamLimit(), 1, TeamLimit()));
    ClearEvaluationCache();
    mResiduals.assign(m, 0.0);
    std::vector<double> start;
    for (int w = 0; w < mWindowSize; ++w) {
        const cCalibrationCamera2& camera = *mCameras[(mWindowStart + w) % cameras];
        for (int k = 0; k < camera.lens.freeCount; ++k) start.push_back(camera.lens.GetParameter(k));
        for (int k = 0; k < camera.poseCount; ++k) start.push_back(camera.GetPoseParameter(k));
    }
    std::vector<double> parameters = start;
    cLmControl control = LmDefaultControl();
    const cLmStatus status =
        LmMinimize(n, parameters.data(), m, this, EvaluateBundle, control);

    // The minimiser's result reaches the cameras only when it is finite and
    // no worse than where the pass started.
    bool accepted = false;
    if (!status.refused) {
        // The start is evaluated first and the result second, so an accepted result is already in
        // the cameras and only a rejected one needs another evaluation to restore the start.
        EvaluateResiduals(start.data());
        const double before = SumOfSquares(mResiduals);
        EvaluateResiduals(parameters.data());
        const double after = SumOfSquares(mResiduals);
        const bool finite = std::all_of(parameters.begin(), parameters.end(),
                                        [](double v) { return std::isfinite(v); });
        // Equal sums are accepted. A start whose sum is not a number does not block a finite
        // result, because a comparison with it is false.
        accepted = finite && std::isfinite(after) && !(after > before);
        if (!accepted) EvaluateResiduals(start.data());
    }
    mPoints.clear();
    mResiduals.clear();
    ClearEvaluationCache();
    mWindowStart = (mWindowStart + mWindowSize) % cameras;

    // Recentring and the new parameters can move the cameras, so the points are rebuilt before the
    // results are published.
    RecentreCameras();
    Triangulate(TriangulateMode::Rebuild);
    PublishResults(true);
    CountFinalPass();
    return accepted;
}
