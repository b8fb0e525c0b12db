// The steps both calibration variants take alike: state, cameras, the solver
// thread's control, triangulation with its statistics, residual statistics,
// initial poses, sample selection and the best state. Made for the two
// variants at the end of this file.

#include "calibration/cWandCalibrationEngineBase.h"

#include "app/core/cModuleInterface.h"
#include "calibration/WandAcquisition.h"
#include "calibration/WandGeometry.h"
#include "calibration/cCalibrationCamera.h"
#include "calibration/cCalibrationCamera2.h"
#include "calibration/cCalibrationDisplay.h"
#include "calibration/cCalibrationSettings.h"
#include "calibration/cCalibrationSettings2.h"

#include "camera/Camera.h"
#include "camera/Frame.h"
#include "core/cLensDistortion.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <type_traits>

namespace {

// 2 + 3 + ... + n.
double PairRatioDenominator(int n) {
    double sum = 0.0;
    // Nothing is added for fewer than two cameras, so the result is 0 and the caller has to check
    // it before dividing.
    for (int i = 2; i <= n; ++i) sum += i;
    return sum;
}

// Every value of the lens rounded to single precision.
void RoundToSingle(Core::cLensDistortion& lens) {
    // The assignment narrows to float and widens back, so each member stays a double but holds a
    // value that single precision can represent exactly.
    for (double* v : {&lens.cx, &lens.cy, &lens.fx, &lens.fy, &lens.k1, &lens.k2, &lens.k3, &lens.p1, &lens.p2})
        *v = static_cast<float>(*v);
}

}  // namespace

const char* CalibrationStateName(int state) {
    switch (state) {
    case 0: return "Ready";
    case 1: return "Wanding";
    case 2: return "Wanding Complete";
    case 3: return "Initial Position";
    case 4: return "Refine Initial Solution";
    case 5: return "Global Optimization: Initial";
    case 6: return "Global Optimization: Phase 2";
    case 7: return "Global Optimization: Final";
    case 8: return "Calibration Complete";
    case 9: return "Calibration Error";
    // An unknown state gives an empty text and not a null pointer, so the result can be printed
    // unchecked.
    default: return "";
    }
}

// The codes are those of the shared numbering. The second variant uses 8 for another error, so its
// codes go through its own ErrorText first.
const char* CalibrationErrorText(int code) {
    switch (code) {
    case 1:
        return "Hardware camera synchronization required.  Ensure all cameras are synchronized and "
               "active.";
    case 2:
        return "All cameras must have a unique identifier.  Ensure all cameras are synchronized and "
               "have a unique identifier.";
    case 3:
        return "Insufficient data for calculation.  Ensure all cameras receive sufficient wanding "
               "data.";
    case 4: return "Insufficient data for calculation.";
    case 5:
        return "Camera identifier changed during wanding process.  Ensure all cameras are properly "
               "synchronized.";
    case 6: return "Frame data time stamps must be increasing in time.";
    case 7: return "Unable to find camera overlap hierarchy.";
    case 8:
        return "Rodel devices are pre-calibrated.  Calibration is performed at the factory and "
               "recalibration is not permitted.";
    case 9: return "No cameras to calibrate.";
    default: return "No error";
    }
}

// Shorthand for the template header and class name that each out-of-class definition below has to
// repeat; both are undefined again at the end.
#define ENGINE_TEMPLATE template <class CameraT, class SettingsT, class DisplayT>
#define ENGINE cWandCalibrationEngineBase<CameraT, SettingsT, DisplayT>

// mProjected starts all zero, and Retriangulate relies on finding it so on each call. mOverlap is
// a flat square table with a fixed row length of kMaxCameras, so its indices do not depend on how
// many cameras have joined. The trial buffer is sized once for the variant's maximum.
ENGINE_TEMPLATE
ENGINE::cWandCalibrationEngineBase(SettingsT* settings, std::unique_ptr<DisplayT> display,
                                   const Variant& variant)
    : mVariant(variant),
      mSettings(settings),
      mProjected(kMaxCameras, 0),
      mDisplay(std::move(display)),
      mOverlap(kMaxCameras * kMaxCameras, 0),
      mTrials(variant.maxPoseTrials) {
    mCameras.reserve(kMaxCameras);
    mConvergenceTimer.Restart();
}

ENGINE_TEMPLATE
ENGINE::~cWandCalibrationEngineBase() {
    // The variant stopped its solver already; the points go before the cameras.
    ClearWandPoints();
}

// ---------------------------------------------------------------------------
// State

ENGINE_TEMPLATE
void ENGINE::RaiseError(int code) {
    // The code is stored before the state changes, so a thread woken by the error state already
    // finds the code that belongs to it.
    mError.store(code);
    mPhaseCounter = 0;
    SetState(kStateError);
}

ENGINE_TEMPLATE
void ENGINE::SetState(int state) {
    {
        // The state is atomic, yet the mutex is needed: without it the change could fall between a
        // waiter's test of its condition and its going to sleep, and the notification would be
        // lost.
        std::lock_guard<std::mutex> lock(mStateMutex);
        mState.store(state);
    }
    mStateChanged.notify_all();
}

// Returns the condition's value when it became true or the time ran out. The condition is
// evaluated with mStateMutex held, so it must not call SetState, CountFinalPass or anything else
// that takes this mutex, or the thread would block on itself.
ENGINE_TEMPLATE
bool ENGINE::WaitFor(const std::function<bool()>& done, double seconds) {
    std::unique_lock<std::mutex> lock(mStateMutex);
    return mStateChanged.wait_for(lock, std::chrono::duration<double>(seconds), done);
}

// Raises the count under the state mutex for the same reason as SetState: a WaitFor on the number
// of passes must not miss the step.
ENGINE_TEMPLATE
void ENGINE::CountFinalPass() {
    {
        std::lock_guard<std::mutex> lock(mStateMutex);
        mFinalPasses.fetch_add(1);
    }
    mStateChanged.notify_all();
}

// Takes ownership of the camera; at the limit it returns false and the camera is destroyed with
// the argument. Every camera is recoloured, because the palette position depends on the total:
// three cameras sit at 0, 0.5 and 1, and a fourth moves the middle ones.
ENGINE_TEMPLATE
bool ENGINE::AddCalibrationCamera(std::unique_ptr<CameraT> camera) {
    if (CameraCount() >= kMaxCameras) return false;
    mCameras.push_back(std::move(camera));
    const int n = CameraCount();
    for (int i = 0; i < n; ++i) {
        mDisplay->cameras[i].serial = 0;
        mDisplay->cameras[i].sampleCount = 0;
        mDisplay->cameras[i].coverage = 0.0f;
        // A single camera takes the first colour.
        const int colour = CameraPaletteColour(n > 1 ? static_cast<float>(i) / (n - 1) : 0.0f);
        // The colour is packed with the first channel in the lowest byte: 0x0000FF becomes 1, 0,
        // 0.
        for (int c = 0; c < 3; ++c) mCameras[i]->colour[c] = ((colour >> (8 * c)) & 0xFF) / 255.0f;
    }
    return true;
}

// Copies the whole display under its lock, so the caller can read its own copy at leisure without
// holding up the solver.
ENGINE_TEMPLATE
void ENGINE::CopyDisplay(DisplayT& out) {
    mDisplayLock.Lock();
    out = *mDisplay;
    mDisplayLock.Unlock();
}

// ---------------------------------------------------------------------------
// Solver thread

ENGINE_TEMPLATE
bool ENGINE::StartSolver() {
    // The priority can only be set on a thread that exists, so it follows the start; the solver
    // may already be running its first steps by then. A failed start leaves the priority alone and
    // returns false.
    if (!mSolverThread.Start(&ENGINE::SolverThread, this)) return false;
    switch (mSettings->solverPriority) {
    case 0: mSolverThread.SetPriorityNormal(); break;
    case 1: mSolverThread.SetPriorityAboveNormal(); break;
    default: mSolverThread.SetPriorityHighest(); break;
    }
    return true;
}

ENGINE_TEMPLATE
void ENGINE::StopSolver() { mSolverThread.Stop(); }

ENGINE_TEMPLATE
bool ENGINE::IsSolverRunning() {
    mRunLock.Lock();
    const bool running = mRunning;
    mRunLock.Unlock();
    return running;
}

ENGINE_TEMPLATE
double ENGINE::SolvingTime() {
    mRunLock.Lock();
    // Finished runs are summed in mSolvingTime and the current one is added from its timer: 12 s
    // from earlier runs and 3 s of this one read as 15. BeginSolving does not clear the sum, so it
    // spans stops and restarts.
    const double time = mSolvingTime + (mRunning ? mRunTimer.Elapsed() : 0.0);
    mRunLock.Unlock();
    return time;
}

ENGINE_TEMPLATE
void ENGINE::BeginSolving() {
    mRunLock.Lock();
    mRunTimer.Restart();
    mRunning = true;
    mRunLock.Unlock();
    // Cleared before the run count goes up, so that a waiter who sees the new run does not take
    // the previous run's final passes for its own.
    mFinalPasses.store(0);
    {
        std::lock_guard<std::mutex> lock(mStateMutex);
        mSolverRuns.fetch_add(1);
    }
    mStateChanged.notify_all();
}

ENGINE_TEMPLATE
void ENGINE::EndSolving() {
    mRunLock.Lock();
    // The time is added and the flag cleared under one lock. If SolvingTime could read in between,
    // it would count this run twice, once in the sum and once from the timer.
    mSolvingTime += mRunTimer.Elapsed();
    mRunning = false;
    mRunLock.Unlock();
    // Wake waiters: the solver has ended.
    SetState(State());
}

ENGINE_TEMPLATE
std::uint32_t ENGINE::SolverThread(Core::cThread* thread) {
    // The argument is the pointer StartSolver passed, of exactly this base type; the cast must
    // name the same type. Solve is virtual, so the variant's solver runs from here.
    static_cast<ENGINE*>(thread->Argument())->Solve();
    thread->ClearRunning();
    return 0;
}

// ---------------------------------------------------------------------------
// Triangulation

ENGINE_TEMPLATE
void ENGINE::IntersectRays(int a, const double* imageA, int b, const double* imageB,
                           Eigen::Vector3d& onA, Eigen::Vector3d& onB) const {
    IntersectRayPoints(a, mCameras[a]->RayPoint(imageA[0], imageA[1]), b,
                       mCameras[b]->RayPoint(imageB[0], imageB[1]), onA, onB);
}

// Takes points on the rays instead of image points, so a caller that has already computed a
// RayPoint need not do it again. Each ray is the line from the camera's position through its
// point. Two such lines rarely meet, so each gets its own closest point, and the distance between
// the two measures how well the cameras agree.
ENGINE_TEMPLATE
void ENGINE::IntersectRayPoints(int a, const Eigen::Vector3d& rayA, int b,
                                const Eigen::Vector3d& rayB, Eigen::Vector3d& onA,
                                Eigen::Vector3d& onB) const {
    Core::cVector3d outA, outB;
    Core::ClosestPointsBetweenLines(ToCore(mCameras[a]->position), ToCore(rayA),
                                    ToCore(mCameras[b]->position), ToCore(rayB), outA, outB);
    onA = FromCore(outA);
    onB = FromCore(outB);
}

// A sample's link is cleared only while it still names this point, since the sample may have been
// linked to another one meanwhile. The pairs hold plain pointers to samples, so this has to run
// before the samples themselves are deleted.
ENGINE_TEMPLATE
void ENGINE::ClearWandPoints() {
    // Samples link to the points: unlink before they go.
    for (auto& point : mWandPoints)
        for (cRayPair& pair : point->pairs)
            for (int k = 0; k < 2; ++k)
                if (pair.sample[k]->point[point->end] == point.get()) pair.sample[k]->point[point->end] = nullptr;
    mWandPoints.clear();
}

// Takes ownership and drops the oldest points from the front while the list is over its limit.
// With a limit of 4, a fifth point pushes out the oldest first end; its second end then leads the
// list and loses its partner mark, so no wand length is measured against a missing point.
ENGINE_TEMPLATE
void ENGINE::AppendWandPoint(std::unique_ptr<cWandPoint> point) {
    mWandPoints.push_back(std::move(point));
    while (static_cast<int>(mWandPoints.size()) > mSettings->maxWandPoints) {
        cWandPoint* first = mWandPoints.front().get();
        // The samples outlive the point, so their links to it are cleared before pop_front deletes
        // it.
        for (cRayPair& pair : first->pairs)
            for (int k = 0; k < 2; ++k)
                if (pair.sample[k]->point[first->end] == first) pair.sample[k]->point[first->end] = nullptr;
        mWandPoints.pop_front();
        // A second end whose first end went has no partner any more.
        if (!mWandPoints.empty() && mWandPoints.front()->end == kSecondEnd) mWandPoints.front()->hasPartner = 0;
    }
}

// Computes one wand end in one frame: each pair of cameras with a valid sample gives two closest
// points, and the mean of them all is the end's position. Rebuilding reads the selected lists and
// records the pairs for Retriangulate; otherwise the raw lists are read and gap receives the mean
// distance between the rays. With fewer than two valid cameras, made is null.
ENGINE_TEMPLATE
void ENGINE::TriangulateEnd(int frame, int end, bool rebuild, std::unique_ptr<cWandPoint>& made, double& gap) {
    const int n = CameraCount();
    const int imageIndex = cWandSample::ImageIndex(end);
    auto sampleOf = [&](int k) -> cWandSample& {
        return rebuild ? *mCameras[k]->selected[frame] : *mCameras[k]->raw[frame];
    };
    for (int k = 0; k < n; ++k) {
        // Cleared in invalid samples too, because the loop below only adds and would otherwise
        // build on the sums of an earlier call.
        sampleOf(k).closestSum[end].setZero();
        sampleOf(k).closestCount[end] = 0;
    }
    auto point = std::make_unique<cWandPoint>();
    point->end = end;
    int j = 0;
    gap = 0.0;
    for (int k = 0; k < n; ++k) {
        cWandSample& sk = sampleOf(k);
        if (!sk.valid) continue;
        for (int l = k + 1; l < n; ++l) {
            cWandSample& sl = sampleOf(l);
            if (!sl.valid) continue;
            Eigen::Vector3d onK, onL;
            IntersectRays(k, sk.image[imageIndex], l, sl.image[imageIndex], onK, onL);
            sk.closestSum[end] += onK;
            ++sk.closestCount[end];
            sl.closestSum[end] += onL;
            ++sl.closestCount[end];
            point->sum += onK + onL;
            // Counts closest points, not pairs: three valid cameras form three pairs and give 6.
            j += 2;
            if (rebuild) {
                cRayPair pair;
                pair.index[0] = k;
                pair.index[1] = l;
                // These pointers do not own the samples. The selected lists may only be emptied
                // after ClearWandPoints.
                pair.sample[0] = &sk;
                pair.sample[1] = &sl;
                pair.endKind = end == kFirstEnd ? 1 : 3;
                pair.closest[0] = onK;
                pair.closest[1] = onL;
                point->pairs.push_back(pair);
            } else {
                gap += (onK - onL).norm();
            }
        }
    }
    if (j < 2) {
        // No pair was found. Links and projection flags from earlier calls are cleared, so that no
        // sample keeps showing a point that this frame does not have.
        for (int k = 0; k < n; ++k) {
            sampleOf(k).projectionValid = 0;
            sampleOf(k).point[end] = nullptr;
        }
        made.reset();
        return;
    }
    point->count = j;
    point->mean = point->sum / j;
    // Relates the closest points found to a figure that grows with the number of cameras. Four
    // cameras give 2 + 3 + 4 = 9, so a point seen by just two of them gets 2 / 9 = 0.22.
    const double denominator = PairRatioDenominator(n);
    point->pairRatio = denominator > 0.0 ? static_cast<float>(j / denominator) : 0.0f;
    // j is even and at least 2 here, so j / 2 is the exact number of pairs and not zero.
    if (!rebuild) gap /= j / 2;
    for (int k = 0; k < n; ++k) {
        cWandSample& s = sampleOf(k);
        if (s.valid) {
            mCameras[k]->Project(point->mean, s.projection[end][0], s.projection[end][1]);
            // Copies, because Correct changes its arguments. The error compares the corrected
            // observation with the projection of the mean point, while the sample keeps its image
            // point as measured.
            double x = s.image[imageIndex][0], y = s.image[imageIndex][1];
            mCameras[k]->Correct(x, y);
            s.reprojectionError[end] = std::hypot(x - s.projection[end][0], y - s.projection[end][1]);
            s.projectionValid = 1;
            // Published points do not outlive this call: only rebuilt ones are linked.
            s.point[end] = rebuild ? point.get() : nullptr;
        } else {
            s.projectionValid = 0;
            s.point[end] = nullptr;
        }
    }
    made = std::move(point);
}

// Walks the frames and triangulates both wand ends of each. Rebuild replaces mWandPoints from the
// selected samples. The other modes read the raw samples and drop their points at the end of each
// frame: Publish copies them to the display, while Refresh is wanted just for what TriangulateEnd
// leaves in the samples.
ENGINE_TEMPLATE
bool ENGINE::Triangulate(TriangulateMode mode) {
    const int n = CameraCount();
    if (n == 0) {
        RaiseError(kErrorInsufficientData);
        return false;
    }
    const bool rebuild = mode == TriangulateMode::Rebuild;
    size_t frames = SIZE_MAX;
    // One index addresses the same frame in every camera's list, so the walk has to end with the
    // shortest list.
    for (auto& camera : mCameras) frames = std::min(frames, rebuild ? camera->selected.size() : camera->raw.size());
    if (rebuild) {
        ClearWandPoints();
        if constexpr (CameraT::kKeepsRayDistance)
            for (auto& camera : mCameras) {
                camera->raySum = 0.0;
                camera->rayCount = 0;
            }
    }
    const bool publish = mode == TriangulateMode::Publish;
    // A spacing of 0 would keep the loop on the first frame for ever, hence at least 1. A spacing
    // of 5 publishes frames 0, 5, 10 and so on.
    const int step = publish ? std::max(1, mSettings->sampleSpacing) : 1;
    double sum = 0.0, squares = 0.0;
    int count = 0;
    std::vector<cPublishedWandPoint> published;
    for (size_t frame = 0; frame < frames; frame += step) {
        std::unique_ptr<cWandPoint> first, second;
        double gap[2] = {0.0, 0.0};
        TriangulateEnd(static_cast<int>(frame), kFirstEnd, rebuild, first, gap[0]);
        // Kept because first is emptied when the list takes the point over. The list drops points
        // from its front, so the newest one stays valid as long as maxWandPoints is at least 1.
        cWandPoint* firstPoint = first.get();
        if (rebuild && first) AppendWandPoint(std::move(first));
        TriangulateEnd(static_cast<int>(frame), kSecondEnd, rebuild, second, gap[1]);
        if (firstPoint && second) {
            // The absolute deviation from the set wand length: ends 0.503 apart on a wand of 0.5
            // give 0.003. It is stored with the second end, which stands for the whole wand in the
            // statistics.
            const double e = std::fabs((firstPoint->mean - second->mean).norm() - mSettings->wandLength);
            second->wandError = e;
            second->hasPartner = 1;
            sum += e;
            squares += e * e;
            ++count;
            // The display array has a fixed size. Frames beyond it are no longer published but
            // still count in the sums.
            if (publish && static_cast<int>(published.size()) < DisplayT::kMaxWandPoints) {
                cPublishedWandPoint p;
                for (int c = 0; c < 3; ++c) {
                    p.first[c] = static_cast<float>(firstPoint->mean[c]);
                    p.second[c] = static_cast<float>(second->mean[c]);
                }
                p.wandError = static_cast<float>(e);
                p.gap[0] = static_cast<float>(gap[0]);
                p.gap[1] = static_cast<float>(gap[1]);
                published.push_back(p);
            }
        }
        if (rebuild && second) AppendWandPoint(std::move(second));
    }
    // The sums, projections and errors in the samples are up to date by now; the published figures
    // and error statistics stay as they were.
    if (mode == TriangulateMode::Refresh) return true;
    UpdateErrorStatistics(sum, squares, count);
    if (publish) {
        // The points were gathered in a local list, so the lock is held for the copy alone and not
        // for the whole triangulation.
        mDisplayLock.Lock();
        std::copy(published.begin(), published.end(), mDisplay->wandPoints);
        mDisplay->wandPointCount = static_cast<int>(published.size());
        mDisplayLock.Unlock();
    }
    return true;
}

// Recomputes the existing wand points in place after the cameras have moved. The ray pairs
// recorded by the last rebuild are reused, so the set of points and their order stay the same and
// no sample has to be searched again.
ENGINE_TEMPLATE
bool ENGINE::Retriangulate() {
    const int n = CameraCount();
    if (n == 0) {
        RaiseError(kErrorInsufficientData);
        return false;
    }
    for (auto& camera : mCameras)
        for (auto& s : camera->selected)
            for (int end = 0; end < 2; ++end) {
                // The sums of all selected samples are cleared first, since the pairs below add to
                // them one at a time.
                s->closestSum[end].setZero();
                s->closestCount[end] = 0;
            }
    double d = 0.0, squares = 0.0;
    int count = 0;
    const cWandPoint* previous = nullptr;
    for (auto& pointPtr : mWandPoints) {
        cWandPoint& point = *pointPtr;
        const int end = point.end;
        const int imageIndex = cWandSample::ImageIndex(end);
        point.sum.setZero();
        for (cRayPair& pair : point.pairs) {
            IntersectRays(pair.index[0], pair.sample[0]->image[imageIndex], pair.index[1],
                          pair.sample[1]->image[imageIndex], pair.closest[0], pair.closest[1]);
            for (int k = 0; k < 2; ++k) {
                pair.sample[k]->closestSum[end] += pair.closest[k];
                ++pair.sample[k]->closestCount[end];
            }
            point.sum += pair.closest[0] + pair.closest[1];
        }
        point.count = 2 * static_cast<int>(point.pairs.size());
        if (point.count > 0) point.mean = point.sum / point.count;
        // Relies on the list order: a second end with a partner directly follows its first end.
        // The end check keeps two second ends in a row from being measured against each other.
        if (point.hasPartner && previous && previous->end == kFirstEnd) {
            const double e = (point.mean - previous->mean).norm() - mSettings->wandLength;
            d += std::fabs(e);
            squares += e * e;
            ++count;
        }
        // Each contributing camera's sample receives the projection once.
        for (cRayPair& pair : point.pairs)
            for (int k = 0; k < 2; ++k) {
                // With three cameras each one is in two pairs, and this flag lets just the first
                // of them project.
                if (mProjected[pair.index[k]]) continue;
                mProjected[pair.index[k]] = 1;
                cWandSample& s = *pair.sample[k];
                mCameras[pair.index[k]]->Project(point.mean, s.projection[end][0], s.projection[end][1]);
                s.projectionValid = 1;
                s.point[end] = &point;
            }
        // Resets just the flags this point has set, so the array is all zero again for the next
        // point without clearing every entry.
        for (cRayPair& pair : point.pairs) mProjected[pair.index[0]] = mProjected[pair.index[1]] = 0;
        previous = &point;
    }
    UpdateErrorStatistics(d, squares, count);
    return true;
}

// Turns the sums gathered by the caller, and the errors held by the cameras and wand points, into
// the summary figures. The sums arrive in the unit of the wand length; the wand figures leave in
// millimetres.
ENGINE_TEMPLATE
void ENGINE::UpdateErrorStatistics(double wandErrorSum, double wandErrorSquares, int count) {
    const int n = CameraCount();
    double rays = 0.0;
    // Decided at compile time, so a camera type that keeps no ray distances need not have these
    // members. The mean ray distance is then 0.
    if constexpr (CameraT::kKeepsRayDistance) {
        for (auto& camera : mCameras) {
            camera->raySum = 0.0;
            camera->rayCount = 0;
        }
        for (auto& point : mWandPoints)
            for (cRayPair& pair : point->pairs)
                for (int k = 0; k < 2; ++k) {
                    CameraT& camera = *mCameras[pair.index[k]];
                    camera.raySum += (pair.closest[k] - point->mean).norm();
                    ++camera.rayCount;
                }
        for (auto& camera : mCameras) {
            camera->meanRayDistance = camera->rayCount > 0 ? camera->raySum / camera->rayCount : 0.0;
            rays += camera->meanRayDistance;
        }
    }
    double errors = 0.0, q = 0.0, spreads = 0.0;
    for (auto& camera : mCameras) {
        camera->UpdateReprojectionError();
        errors += camera->meanError;
        // Squaring each camera's mean square error lets a poor camera weigh more than in a plain
        // mean: values of 1 and 3 give (1 + 9) / 2 = 5.
        q += camera->meanSquareError * camera->meanSquareError;
        spreads += camera->spread * camera->spread;
    }
    mMeanError = n > 0 ? errors / n : 0.0;
    mMeanRayDistance = n > 0 ? rays / n : 0.0;
    mQ = n > 0 ? q / n : 0.0;
    // The root of the summed squares divided by the number of cameras: spreads of 0.3 and 0.4 give
    // 0.5 / 2 = 0.25. A single camera gives 0.
    mSpreadFigure = n >= 2 ? std::sqrt(spreads) / n : 0.0;
    // Cleared before the early return, so without a complete wand the figures read 0 instead of
    // keeping those of an earlier call.
    mMeanWandError = mMeanSqWandError = mWandErrorSpread = 0.0;
    if (count <= 0) return;
    // A sum of 0.006 over 3 wands gives 2 mm. The squares need the factor twice, hence 1e6 for the
    // mean square.
    mMeanWandError = wandErrorSum / count * 1000.0;
    mMeanSqWandError = wandErrorSquares / count * 1e6;
    double deviations = 0.0;
    int m = 0;
    for (auto& point : mWandPoints) {
        // Triangulate marks second ends alone as having a partner, so each wand enters once, with
        // the error stored there.
        if (!point->hasPartner) continue;
        const double dev = mMeanWandError - 1000.0 * point->wandError;
        deviations += dev * dev;
        ++m;
    }
    // The root of the whole quotient.
    mWandErrorSpread = m > 1 ? std::sqrt(deviations / (m - 1)) : 0.0;
}

// Measures how far the closest points of all camera pairs lie from their mean, over all raw
// frames, and derives a recommended residual from it. It only reads the samples and leaves the
// wand points alone; the results go straight to the display.
ENGINE_TEMPLATE
void ENGINE::ComputeResidualStatistics() {
    const int n = CameraCount();
    size_t frames = SIZE_MAX;
    for (auto& camera : mCameras) frames = std::min(frames, camera->raw.size());
    // Without cameras the minimum above is still SIZE_MAX, and the loop would not end in any
    // useful time.
    if (n == 0) frames = 0;
    // Both walks need the distances; keep them per end.
    std::vector<double> distances[2];
    double maximum = 0.0;
    std::vector<Eigen::Vector3d> closest;
    for (size_t f = 0; f < frames; ++f) {
        for (int end = 0; end < 2; ++end) {
            const int imageIndex = cWandSample::ImageIndex(end);
            closest.clear();
            for (int k = 0; k < n; ++k) {
                const cWandSample& sk = *mCameras[k]->raw[f];
                if (!sk.valid) continue;
                for (int l = k + 1; l < n; ++l) {
                    const cWandSample& sl = *mCameras[l]->raw[f];
                    if (!sl.valid) continue;
                    Eigen::Vector3d a, b;
                    IntersectRays(k, sk.image[imageIndex], l, sl.image[imageIndex], a, b);
                    closest.push_back(a);
                    closest.push_back(b);
                }
            }
            if (closest.empty()) continue;
            Eigen::Vector3d mean = Eigen::Vector3d::Zero();
            for (const auto& c : closest) mean += c;
            mean /= static_cast<double>(closest.size());
            for (const auto& c : closest) {
                const double d = (c - mean).norm();
                maximum = std::max(maximum, d);
                distances[end].push_back(d);
            }
        }
    }
    auto meanOf = [](const std::vector<double>& v) {
        double sum = 0.0;
        for (double d : v) sum += d;
        return sum / static_cast<double>(v.size());
    };
    // Each end counts equally, however many distances it has: means of 0.002 and 0.004 give 0.003.
    // The test for an empty list also keeps meanOf from dividing by zero.
    const double b =
        distances[0].empty() || distances[1].empty() ? 0.0 : (meanOf(distances[1]) + meanOf(distances[0])) / 2.0;
    double squares = 0.0;
    size_t total = 0;
    for (int end = 0; end < 2; ++end)
        for (double d : distances[end]) {
            squares += (b - d) * (b - d);
            ++total;
        }
    // The spread around the mean of both ends, with one less than the number of values as divisor,
    // so fewer than two values give 0.
    const double a = total >= 2 ? std::sqrt(squares / (total - 1)) : 0.0;
    mDisplayLock.Lock();
    mDisplay->residualMean = b;
    mDisplay->residualMaximum = maximum;
    mDisplay->residualSpread = a;
    // Mean plus a hundred spreads plus a margin, capped at 0.01. A spread of 0.00001 with a mean
    // of 0.002 gives 0.001 + 0.002 + 0.005 = 0.008; ten times that spread would give 0.017 and is
    // cut to 0.01.
    mDisplay->recommendedResidual = std::min(100.0 * a + b + 0.005, 0.01);
    mDisplayLock.Unlock();
}

// ---------------------------------------------------------------------------
// Initial poses

ENGINE_TEMPLATE
void ENGINE::ResetPoses() {
    for (auto& camera : mCameras) camera->ResetPose();
}

// Counts for each pair of cameras the raw frames in which both have a valid sample, then chooses
// the root camera from these counts. BuildOverlapHierarchy and SelectRootSamples both depend on
// the root found here.
ENGINE_TEMPLATE
void ENGINE::ComputeOverlap() {
    const int n = CameraCount();
    std::fill(mOverlap.begin(), mOverlap.end(), 0);
    size_t frames = SIZE_MAX;
    for (auto& camera : mCameras) frames = std::min(frames, camera->raw.size());
    if (n == 0) frames = 0;
    for (size_t f = 0; f < frames; ++f)
        for (int a = 0; a < n; ++a) {
            if (!mCameras[a]->raw[f]->valid) continue;
            for (int b = a + 1; b < n; ++b) {
                if (!mCameras[b]->raw[f]->valid) continue;
                std::uint16_t& shared = mOverlap[a * kMaxCameras + b];
                // Stops at the largest 16-bit value. A wrap to 0 would make the pair with the most
                // shared frames look like one with none.
                if (shared < UINT16_MAX) ++shared;
                mOverlap[b * kMaxCameras + a] = shared;
            }
        }
    // The root has the most partners of more than 10 shared frames; on a tie
    // the larger strength (shared frames beyond 10), then the first.
    mRoot = 0;
    // Starting at -1 makes the first camera the root even if no camera has a partner, so mRoot is
    // a usable index whenever there are cameras.
    int rootPartners = -1, rootStrength = -1;
    for (int a = 0; a < n; ++a) {
        int partners = 0, strength = 0;
        for (int b = 0; b < n; ++b) {
            const int shared = Overlap(a, b);
            if (b == a || shared <= 10) continue;
            ++partners;
            // A camera that shares 15 and 30 frames with two others has two partners and a
            // strength of 5 + 20 = 25.
            strength += shared - 10;
        }
        if (partners > rootPartners || (partners == rootPartners && strength > rootStrength)) {
            mRoot = a;
            rootPartners = partners;
            rootStrength = strength;
        }
    }
}

// Grows a tree from the root over pairs that share more than 10 frames, one level per round, and
// stores each camera's parent. Returns false and raises the error if some camera cannot be
// reached.
ENGINE_TEMPLATE
bool ENGINE::BuildOverlapHierarchy() {
    const int n = CameraCount();
    for (auto& camera : mCameras) camera->parent = -1;
    auto inTree = [&](int i) { return i == mRoot || mCameras[i]->parent >= 0; };
    std::vector<std::uint8_t> wasInTree(n);
    for (;;) {
        // A camera attached in this round becomes a parent only in the next. This keeps the chains
        // to the root as short as the overlaps allow, which matters because each pose is estimated
        // from the parent's.
        for (int i = 0; i < n; ++i) wasInTree[i] = inTree(i);
        bool attached = false;
        for (int p = 0; p < n; ++p) {
            if (!wasInTree[p]) continue;
            for (int c = 0; c < n; ++c) {
                if (inTree(c) || Overlap(p, c) <= 10) continue;
                mCameras[c]->parent = p;
                attached = true;
            }
        }
        if (!attached) break;
    }
    for (int i = 0; i < n; ++i)
        if (!inTree(i)) {
            RaiseError(kErrorNoHierarchy);
            return false;
        }
    return true;
}

// Picks about ten frames for each camera that it shares with the root, spread evenly over the
// recording, and replaces the selected lists with them.
ENGINE_TEMPLATE
void ENGINE::SelectRootSamples() {
    if (mVariant.reseedSelections) mRandom.Seed(0);
    const int n = CameraCount();
    if (n == 0) return;
    size_t frames = SIZE_MAX;
    for (auto& camera : mCameras) frames = std::min(frames, camera->raw.size());
    const CameraT& root = *mCameras[mRoot];
    std::vector<double> stride(n, 1.0), counter(n, 0.0);
    for (int i = 0; i < n; ++i) {
        int count = 0;
        for (size_t f = 0; f < frames; ++f)
            if (root.raw[f]->valid && mCameras[i]->raw[f]->valid) ++count;
        // 50 shared frames give a stride of 5; with 9 or fewer every shared frame is taken.
        stride[i] = count > 9 ? count / 10.0 : 1.0;
    }
    // The wand points' pairs refer to the selected samples, so the points have to go before the
    // lists are emptied.
    ClearWandPoints();
    for (auto& camera : mCameras) camera->selected.clear();
    for (size_t f = 0; f < frames; ++f) {
        if (!root.raw[f]->valid) continue;
        for (int i = 0; i < n; ++i) {
            if (i == mRoot || !mCameras[i]->raw[f]->valid) continue;
            // The counter starts at 0 and loses 1 per shared frame. With a stride of 5 it stands
            // at 4 after the first pick and is back at 0 for the sixth shared frame, which is the
            // next one taken.
            if (counter[i] <= 0.0) {
                for (int k = 0; k < n; ++k) {
                    std::unique_ptr<cWandSample> entry;
                    if (k == mRoot || k == i) {
                        entry = CopyForSelection(*mCameras[k]->raw[f]);
                    } else {
                        // Cameras outside this pair get an invalid placeholder with their own
                        // frame counter. It keeps all selected lists the same length, so one index
                        // still means one frame in each of them.
                        entry = std::make_unique<cWandSample>();
                        entry->valid = 0;
                        entry->frameCounter = mCameras[k]->raw[f]->frameCounter;
                    }
                    mCameras[k]->AddSelectedSample(std::move(entry), mSettings->maxSelectedSamples);
                }
                counter[i] += stride[i];
            }
            counter[i] -= 1.0;
        }
    }
}

// Estimates the poses from the root outwards along the parents set by BuildOverlapHierarchy. If
// any camera but the root lacks a parent, nothing is estimated and all poses stay as they are.
ENGINE_TEMPLATE
void ENGINE::BuildPoseHierarchy() {
    const int n = CameraCount();
    // No cameras, no root to start from (the sample selection reports it).
    if (n == 0) return;
    for (int i = 0; i < n; ++i)
        if (i != mRoot && mCameras[i]->parent < 0) return;
    // Visited cameras have had their turn at a pose, and expanded ones have passed theirs on to
    // their children. A parent is visited before it is expanded, because EstimateChildPose starts
    // from the parent's pose.
    for (auto& camera : mCameras) camera->visited = camera->expanded = false;
    mCameras[mRoot]->visited = true;
    for (;;) {
        bool expandedAny = false;
        for (int p = 0; p < n; ++p) {
            if (!mCameras[p]->visited || mCameras[p]->expanded) continue;
            mCameras[p]->expanded = true;
            expandedAny = true;
            for (int c = 0; c < n; ++c) {
                if (c == mRoot || mCameras[c]->parent != p) continue;
                EstimateChildPose(p, c);
                mCameras[c]->visited = true;
            }
        }
        bool all = true;
        for (auto& camera : mCameras) all = all && camera->visited;
        // The second condition ends the loop when no visited camera is left to expand, even if
        // some camera was not reached.
        if (all || !expandedAny) break;
    }
}

// Gathers the markers that parent and child both place in the same frames, makes random pose
// trials from them on top of the parent's pose, and averages the trials. If there are too few
// points or no average is found, the child keeps the pose it has.
ENGINE_TEMPLATE
void ENGINE::EstimateChildPose(int parent, int child) {
    CameraT& p = *mCameras[parent];
    CameraT& c = *mCameras[child];
    std::vector<Eigen::Vector3d> a, b;
    const size_t frames = std::min(p.raw.size(), c.raw.size());
    int used = 0;
    for (size_t f = 0; f < frames && used < mVariant.maxPoseFrames; ++f) {
        const cWandSample& sp = *p.raw[f];
        const cWandSample& sc = *c.raw[f];
        if (!sp.valid || !sp.depthValid || !sc.valid || !sc.depthValid) continue;
        // Entry i of a and entry i of b have to be the same marker in the same frame, so both
        // lists grow in step.
        a.push_back(sp.marker[0]);
        b.push_back(sc.marker[0]);
        a.push_back(sp.marker[2]);
        b.push_back(sc.marker[2]);
        ++used;
    }
    // Each frame gives two points, so a single shared frame is not enough; two frames give four
    // and pass.
    if (a.size() < 3) return;
    mTrialCount = MakePoseTrials(mRandom, mTrials, a, b, p.position, p.orientation, mVariant.maxPoseTrials);
    Eigen::Vector3d position;
    Eigen::Matrix3d orientation;
    if (AverageTrials(mTrials, mTrialCount, 3, position, orientation)) {
        c.position = position;
        c.orientation = orientation;
    }
}

// Moves the origin to the mean of all wand points by shifting every camera by the same amount,
// which leaves their relative poses unchanged. The points themselves are not moved here, so they
// match the cameras again only after the next triangulation. Does nothing while keepOrigin is set.
ENGINE_TEMPLATE
void ENGINE::RecentreCameras() {
    if (keepOrigin.load()) return;
    if (mWandPoints.size() <= 1) return;
    Eigen::Vector3d mean = Eigen::Vector3d::Zero();
    for (auto& point : mWandPoints) mean += point->mean;
    mean /= static_cast<double>(mWandPoints.size());
    for (auto& camera : mCameras) camera->position -= mean;
}

// ---------------------------------------------------------------------------
// Solver pieces

ENGINE_TEMPLATE
bool ENGINE::SelectSamples(int target) {
    const int n = CameraCount();
    if (n == 0) {
        RaiseError(mVariant.noCamerasError);
        return false;
    }
    // A target above the lists' limit could never be reached.
    const int limit = mSettings->maxSelectedSamples;
    target = std::min(target, limit);
    if (mVariant.reseedSelections) mRandom.Seed(0);
    size_t frames = SIZE_MAX;
    for (auto& camera : mCameras) frames = std::min(frames, camera->raw.size());
    std::vector<double> stride(n), counter(n);
    std::vector<int> validRaw(n, 0);
    const int half = target / 2;
    for (int i = 0; i < n; ++i) {
        for (size_t f = 0; f < frames; ++f)
            if (mCameras[i]->raw[f]->valid) ++validRaw[i];
        const int s = validRaw[i];
        // With a target of 400, four cameras and 1000 valid samples, the stride is 4 * 1000 / 200
        // = 20, so this camera contributes at most about 50 of the 200 frames. The test for 0 also
        // keeps a target below 2 from dividing by zero.
        stride[i] = (half == 0 || s < half / n) ? n : static_cast<double>(n) * s / half;
        // A random start within the stride keeps the cameras from all choosing their frames at the
        // same places.
        counter[i] = (mRandom.Next() % 1000) / 1000.0 * stride[i];
    }
    // The points go first, because their pairs refer to the samples released on the next line.
    ClearWandPoints();
    for (auto& camera : mCameras) camera->selected.clear();
    // Adds the frame to every camera's list, also where the sample is invalid, so the lists stay
    // aligned by index.
    auto selectFrame = [&](size_t f) {
        for (auto& camera : mCameras) camera->AddSelectedSample(CopyForSelection(*camera->raw[f]), limit);
    };
    for (size_t f = 0; f < frames; ++f)
        for (int i = 0; i < n; ++i) {
            if (!mCameras[i]->raw[f]->valid) continue;
            if (counter[i] <= 0.0) {
                selectFrame(f);
                counter[i] += stride[i];
            }
            counter[i] -= 1.0;
            // Just the first camera with a valid sample decides on a frame, so this pass selects
            // no frame twice.
            break;
        }
    auto validSelected = [&](int i) {
        int count = 0;
        for (auto& s : mCameras[i]->selected) count += s->valid ? 1 : 0;
        return count;
    };
    // The number of tries is limited because a frame that is already selected uses up a round
    // without adding anything; a short recording might never fill the lists.
    for (int round = 0; round < 10 * target; ++round) {
        bool full = true;
        for (auto& camera : mCameras) full = full && static_cast<int>(camera->selected.size()) >= target;
        if (full) break;
        int fewest = 0, fewestCount = validSelected(0);
        for (int i = 1; i < n; ++i) {
            const int count = validSelected(i);
            if (count < fewestCount) {
                fewest = i;
                fewestCount = count;
            }
        }
        // Too few raw samples to choose from. The check also keeps the remainder below from
        // dividing by zero.
        if (validRaw[fewest] < 5) return false;
        // A position among this camera's valid frames, counted down over those alone: 2 means the
        // third valid one.
        int pick = mRandom.Next() % validRaw[fewest];
        size_t frame = 0;
        for (size_t f = 0; f < frames; ++f)
            if (mCameras[fewest]->raw[f]->valid && pick-- == 0) {
                frame = f;
                break;
            }
        // The frame counter identifies the frame within the camera's list, so a frame chosen
        // earlier is recognised and skipped.
        const int counterValue = mCameras[fewest]->raw[frame]->frameCounter;
        bool known = false;
        for (auto& s : mCameras[fewest]->selected) known = known || s->frameCounter == counterValue;
        if (known) continue;
        // The raw lists are aligned: every camera holds this frame at the same place.
        selectFrame(frame);
    }
    // Each selected frame was added to all cameras, so the first list's length stands for all of
    // them.
    return static_cast<int>(mCameras[0]->selected.size()) >= target;
}

// Lists the indices of the parameters the solver may change, by scope and state. Scope 0 in the
// first global phase with nothing locked gives 0 to 12; index 13 joins if thirdOrder is 1, or in
// the final phase if it is 2.
ENGINE_TEMPLATE
void ENGINE::SelectParameters() {
    const SettingsT& s = *mSettings;
    const int scope = s.solverScope;
    mParameters.clear();
    if (scope == 0 || scope == 1 || scope == 3)
        for (int i = 0; i <= 6; ++i) mParameters.push_back(i);
    // While the initial solution is refined, just indices 0 to 6 may be free, so the list is empty
    // for scope 2.
    if (State() == kStateRefineInitial) return;
    if (scope == 0 || scope == 2 || scope == 3) {
        mParameters.push_back(7);
        if (s.singleFocal != 1) mParameters.push_back(8);
    }
    // Compares states by order, so the global phases have to keep higher numbers than the earlier
    // ones.
    if ((scope == 0 || scope == 2) && State() >= kStateGlobalInitial) {
        mParameters.push_back(9);
        mParameters.push_back(10);
        if (s.lockPrincipalPoint != 1) {
            mParameters.push_back(11);
            mParameters.push_back(12);
        }
        if (s.thirdOrder == 1 || (s.thirdOrder == 2 && State() == kStateGlobalFinal)) mParameters.push_back(13);
    }
}

// Copies the lens and pose of every camera. Wand points and statistics are not part of it, so they
// have to be computed again after RestoreBestState.
ENGINE_TEMPLATE
void ENGINE::SaveBestState() {
    const int n = CameraCount();
    mBestLens.resize(n);
    mBestPosition.resize(n);
    mBestOrientation.resize(n);
    for (int i = 0; i < n; ++i) {
        mBestLens[i] = mCameras[i]->lens;
        mBestPosition[i] = mCameras[i]->position;
        mBestOrientation[i] = mCameras[i]->orientation;
    }
}

ENGINE_TEMPLATE
void ENGINE::RestoreBestState() {
    // Limited to what was saved: before the first save nothing is restored, and cameras added
    // since then keep their values.
    const int n = std::min<int>(CameraCount(), static_cast<int>(mBestLens.size()));
    for (int i = 0; i < n; ++i) {
        mCameras[i]->lens = mBestLens[i];
        mCameras[i]->position = mBestPosition[i];
        mCameras[i]->orientation = mBestOrientation[i];
    }
}

// Makes the current mean error the mark that later rounds have to beat. Timer, checkpoint and
// smoothed value start afresh with it, so that progress is judged from this state on.
ENGINE_TEMPLATE
void ENGINE::SaveBest() {
    mConvergenceTimer.Restart();
    mBest = mCheckpoint = MeanError();
    mSmoothed = 0.0;
    SaveBestState();
}

// ---------------------------------------------------------------------------
// Wand acquisition and the hand-over to the cameras

ENGINE_TEMPLATE
int ENGINE::SufficiencyFor(int fewestValidSamples) {
    // Converts the sample count of the poorest camera to a level: 0 gives -2, 50 gives -1, 100
    // gives 0, 250 gives 1, and 400 or more gives 3.
    if (fewestValidSamples <= 0) return -2;
    if (fewestValidSamples < 100) return -1;
    return std::min(fewestValidSamples / 100 - 1, 3);
}

// Takes one frame group through all stages of wanding: the variant's own check, thinning, the
// checks on the set of cameras, one sample per camera, and storing these if enough cameras saw the
// wand. Coverage and sufficiency for the display follow. A group that breaks a camera rule raises
// an error, which ends wanding because the first test then fails.
ENGINE_TEMPLATE
void ENGINE::AddFrames(double key, int cameraGroup, int count, CameraLibrary::Frame** frames) {
    if (State() != kStateWanding || cameraGroup != mSettings->cameraGroup) return;
    // A group is only usable when every frame names its camera.
    if (frames == nullptr || count <= 0 || count > kMaxCameras) return;
    for (int i = 0; i < count; ++i)
        if (frames[i] == nullptr || frames[i]->Camera() == nullptr) return;
    if (!TakeGroup(key, count, frames)) return;

    cModuleInterface::Instance()->AddCalibrationTimelineFrame(frames[0]->TimeStamp(), static_cast<int>(key),
                                                              count, frames);
    ++mFrameGroupsReceived;
    ++mDecimationCounter;
    if (mFrameGroupsReceived == 1)
        for (int i = 0; i < count; ++i)
            if (frames[i]->ObjectCount() > 3) extraMarkers.store(1);

    // The counter was raised just before, so with an interval of 3 the groups 3, 6, 9 and so on
    // pass. The interval must not be 0.
    if (mDecimationCounter % mSettings->FrameGroupInterval() != 0) return;

    // The samples of a group are triangulated against each other, so all its frames must come from
    // the same moment.
    for (int i = 1; i < count; ++i)
        if (frames[i]->FrameID() != frames[0]->FrameID()) return RaiseError(kErrorSynchronization);
    // The cameras are taken from the first group that holds every camera of
    // the camera group: a group delivered without some of them (late or
    // dropped frames) would leave those to join the known cameras later,
    // which only an unsynchronised camera does.
    if (CameraCount() == 0) {
        // (A synchronisation device's frames are not in the group.)
        int groupCameras = 0;
        for (int i = 0; i < kMaxCameras; ++i) {
            CameraLibrary::Camera* device = cModuleInterface::Instance()->CameraInGroup(mSettings->cameraGroup, i);
            if (device == nullptr) break;
            if (device->IsCamera() || !device->IsSyncDevice()) ++groupCameras;
        }
        if (count < groupCameras) return;
    }

    auto indexOf = [&](int serial) {
        for (int k = 0; k < CameraCount(); ++k)
            if (mCameras[k]->serial == serial) return k;
        return -1;
    };
    int added = 0;
    for (int i = 0; i < count; ++i) {
        // Known cameras are skipped, so cameras are only created by groups that bring a new serial
        // number.
        if (indexOf(frames[i]->Camera()->Serial()) >= 0) continue;
        AddCamera(*frames[i]);
        ++added;
        for (int a = 0; a < CameraCount(); ++a)
            for (int b = a + 1; b < CameraCount(); ++b) {
                CameraLibrary::Camera* da = mCameras[a]->device;
                CameraLibrary::Camera* db = mCameras[b]->device;
                if (da && db && da->CameraID() == db->CameraID()) return RaiseError(kErrorDuplicateIdentifier);
            }
    }
    if (mVariant.refuseCameraBar)
        for (int i = 0; i < count; ++i)
            if (frames[i]->Camera()->IsCameraBar()) return RaiseError(kErrorCameraBar);
    // Either all cameras of a group are new or none is. A mixture means that a camera joined after
    // the others had begun.
    if (added > 0 && added < count) return RaiseError(kErrorSynchronization);
    for (const auto& camera : mCameras)
        if (camera->device && camera->device->CameraID() != camera->cameraId)
            return RaiseError(kErrorIdentifierChanged);

    // One pass of neighbour swaps per group, so the order by identifier settles over several
    // groups: 3, 2, 1 becomes 2, 1, 3 and then 1, 2, 3. Each camera takes its raw samples along,
    // but indices found earlier no longer hold, which is why they are looked up again below.
    for (int k = 0; k + 1 < CameraCount(); ++k)
        if (mCameras[k + 1]->cameraId < mCameras[k]->cameraId) std::swap(mCameras[k], mCameras[k + 1]);

    const int n = CameraCount();
    std::vector<std::unique_ptr<cWandSample>> samples(n);
    int valid = 0;
    for (int i = 0; i < count; ++i) {
        const int k = indexOf(frames[i]->Camera()->Serial());
        if (k < 0 || samples[k]) continue;  // a camera beyond the limit, or a repeated frame
        samples[k] = SampleOf(k, *frames[i], key);
        if (samples[k]->valid) ++valid;
    }
    int singleMarker = 0;
    for (const auto& camera : mCameras)
        if (camera->unblockedObjects == 1) ++singleMarker;
    mSingleMarker = singleMarker >= n / 2;

    if (n > 0) {
        // The setting is a percentage: 50 with 8 cameras needs 4 valid samples, as 3 / 8 = 0.375
        // falls short.
        const bool covered = !(mSettings->minCameraCoverage / 100.0 > static_cast<double>(valid) / n);
        const bool complete = std::all_of(samples.begin(), samples.end(), [](const auto& s) { return s != nullptr; });
        // Storing a group with a missing sample would leave one raw list shorter and shift all its
        // later frames against the other cameras.
        if (covered && !complete) return;
        if (covered) {
            const float offset = mVariant.weightOffset;
            // Rises from the offset to 1 with the share of valid cameras: an offset of 0.25 with 6
            // of 8 gives 0.25 + 0.75 * 0.75 = 0.8125.
            const float weight = offset + (1.0f - offset) * static_cast<float>(valid) / n;
            for (int k = 0; k < n; ++k) {
                samples[k]->cameraCount = valid;
                samples[k]->weight = weight;
                // Every camera receives its sample, valid or not, and owns it from here on. This
                // keeps one index the same frame in all raw lists.
                mCameras[k]->AddRawSample(std::move(samples[k]), mSettings->maxRawSamples);
            }
            ++mAcceptedFrameGroups;
            GroupAccepted(key);
        }
        samples.clear();

        ++mCoverageCalls;
        // One camera is updated per turn, because the walk covers its whole raw list. With 8
        // cameras this happens on every call below 250 accepted groups and on every fourth one
        // after that.
        if (mAcceptedFrameGroups < 2000 / n || mCoverageCalls % 4 == 0) {
            const int k = mCoverageTurn++ % n;
            CameraT& camera = *mCameras[k];
            camera.UpdateSamplePositions(false, *mSettings);
            double sumX = 0.0, sumY = 0.0, squaresX = 0.0, squaresY = 0.0;
            int m = 0;
            for (const auto& s : camera.raw) {
                if (!s->valid) continue;
                sumX += s->image[0][0];
                sumY += s->image[0][1];
                squaresX += s->image[0][0] * s->image[0][0];
                squaresY += s->image[0][1] * s->image[0][1];
                ++m;
            }
            double coverage = 0.0;
            if (m > 0) {
                double sx = 0.0, sy = 0.0;
                if (m > 1) {
                    // Rounding can push the difference slightly below zero when the points hardly
                    // vary; the maximum keeps the root defined.
                    sx = std::sqrt(std::max(0.0, (squaresX - sumX * sumX / m) / (m - 1)));
                    sy = std::sqrt(std::max(0.0, (squaresY - sumY * sumY / m) / (m - 1)));
                }
                const double w = camera.lens.imageWidth, h = camera.lens.imageHeight;
                // The spread of the wand's image positions relative to the image size, at most 1.
                // On 640 x 480 with spreads of 128 and 64 this is 0.2 + 0.133 + 12 * 8 / 480 =
                // 0.533.
                coverage = std::min(1.0, sx / w + sy / h + 12.0 * std::sqrt(sy) / h);
            }
            mDisplayLock.Lock();
            mDisplay->cameras[k].sampleCount = m;
            mDisplay->cameras[k].serial = camera.serial;
            mDisplay->cameras[k].coverage = static_cast<float>(coverage);
            mDisplayLock.Unlock();
        }

        if (mSufficiencyTimer.Elapsed() > 1.0) {
            mSufficiencyTimer.Restart();
            // The camera with the fewest valid samples decides. The start value is well above 400,
            // from where the level no longer rises.
            int fewest = 1000;
            for (const auto& camera : mCameras) {
                const int validSamples = static_cast<int>(std::count_if(
                    camera->raw.begin(), camera->raw.end(), [](const auto& s) { return s->valid != 0; }));
                fewest = std::min(fewest, validSamples);
            }
            mDataSufficiency = SufficiencyFor(fewest);
        }
    }

    mDisplayLock.Lock();
    mDisplay->ResetSummary();
    mDisplay->sufficiency = mDataSufficiency;
    mDisplayLock.Unlock();
}

// Hands over the published results and not the cameras' own values, since the solver may be
// changing those at this moment. The display lock keeps lens and pose of each row together.
ENGINE_TEMPLATE
void ENGINE::ApplyToCameras(float residualLimit) {
    // The second variant hands nothing over before it has solved.
    if (State() < mVariant.applyFromState) return;
    cModuleInterface& modules = *cModuleInterface::Instance();
    mDisplayLock.Lock();
    for (int i = 0; i < mDisplay->cameraCount; ++i) {
        const auto& published = mDisplay->cameras[i];
        if (published.device == nullptr) continue;
        Core::cLensDistortion lens;
        lens.enabled = true;
        lens.cx = published.lens.cx;
        lens.cy = published.lens.cy;
        lens.fx = published.lens.fx;
        lens.fy = published.lens.fy;
        lens.k1 = published.lens.k1;
        lens.k2 = published.lens.k2;
        lens.k3 = published.lens.k3;
        // Resolved at compile time, because p1 and p2 are read for the selectable lens model
        // alone. That variant also hands over its lens in single precision.
        if constexpr (std::is_same_v<Lens, cLensModel>) {
            lens.p1 = published.lens.p1;
            lens.p2 = published.lens.p2;
            RoundToSingle(lens);
        }
        float position[3], orientation[9];
        for (int k = 0; k < 3; ++k) position[k] = static_cast<float>(published.position[k]);
        for (int k = 0; k < 9; ++k) orientation[k] = static_cast<float>(published.orientation[k]);
        modules.SetCameraCalibration(published.device, lens, position, orientation, residualLimit);
    }
    mDisplayLock.Unlock();
}

// Replaces pose and lens of each camera by the calibration stored for its device. Cameras without
// a device or a stored calibration keep what they have.
ENGINE_TEMPLATE
void ENGINE::LoadCurrentCalibration() {
    cModuleInterface& modules = *cModuleInterface::Instance();
    for (const auto& camera : mCameras) {
        if (camera->device == nullptr) continue;
        Core::cLensDistortion stored;
        float position[3], orientation[9];
        if (!modules.GetCameraCalibration(camera->device, stored, position, orientation)) continue;
        TakeStoredPose(position, orientation, *camera);
        TakeStoredLens(stored, camera->lens);
    }
}

ENGINE_TEMPLATE
void ENGINE::RestoreVideoTypes() {
    for (const auto& camera : mCameras) {
        // Cameras already in their saved mode are left alone, so a second call changes nothing and
        // sends no notification.
        if (camera->device == nullptr || camera->device->VideoType() == camera->savedVideoType) continue;
        camera->device->SetVideoType(camera->savedVideoType);
        if (mVariant.notifyVideoTypes) cModuleInterface::Instance()->NotifyCameraSettingsChanged();
    }
}

// The member definitions are in this source file, so the two engines can only link against what is
// instantiated here. Another combination of camera, settings and display types needs its own line.
template class cWandCalibrationEngineBase<cCalibrationCamera, cCalibrationSettings, cCalibrationDisplay>;
template class cWandCalibrationEngineBase<cCalibrationCamera2, cCalibrationSettings2, cCalibrationDisplay2>;

// The definitions above only.
#undef ENGINE
#undef ENGINE_TEMPLATE
