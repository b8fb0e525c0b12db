#include "calibration/cWandCalibrationEngine.h"

#include "calibration/WandGeometry.h"

#include <algorithm>
#include <cmath>

namespace {

// The closest points of the rays of two cameras through their image points.
void IntersectRays(const cCalibrationCamera& a, const double* imageA, const cCalibrationCamera& b,
                   const double* imageB, Eigen::Vector3d& onA, Eigen::Vector3d& onB) {
    Core::cVector3d outA, outB;
    Core::ClosestPointsBetweenLines(ToCore(a.position), ToCore(a.RayPoint(imageA[0], imageA[1])),
                                    ToCore(b.position), ToCore(b.RayPoint(imageB[0], imageB[1])),
                                    outA, outB);
    onA = FromCore(outA);
    onB = FromCore(outB);
}

// 2 + 3 + ... + n.
double PairRatioDenominator(int n) {
    double sum = 0.0;
    for (int i = 2; i <= n; ++i) sum += i;
    return sum;
}

}  // namespace

cWandCalibrationEngine::cWandCalibrationEngine(cCalibrationSettings* settings)
    : longLensList(),
      mSettings(settings),
      mDisplay(std::make_unique<cCalibrationDisplay>()),
      mOverlap(kMaxCameras * kMaxCameras, 0),
      mPartners(kMaxCameras, 0),
      mStrength(kMaxCameras, 0),
      mTrials(kMaxPoseTrialCount),
      mCooldown(kMaxCameras, 0.0),
      mPriority(kMaxCameras, 0.0) {
    mProjected.assign(kMaxCameras, 0);
    mCameras.reserve(kMaxCameras);
    for (int i = 0; i < kWorkers; ++i) {
        mWorkers[i].engine = this;
        mWorkers[i].index = i;
    }
}

cWandCalibrationEngine::~cWandCalibrationEngine() {
    StopSolver();
    ClearWandPoints();
}

void cWandCalibrationEngine::RaiseError(int code) {
    mError.store(code);
    mPhaseCounter = 0;
    SetState(kStateError);
}

void cWandCalibrationEngine::SetState(int state) {
    {
        std::lock_guard<std::mutex> lock(mStateMutex);
        mState.store(state);
    }
    mStateChanged.notify_all();
}

bool cWandCalibrationEngine::WaitFor(const std::function<bool()>& done, double seconds) {
    std::unique_lock<std::mutex> lock(mStateMutex);
    return mStateChanged.wait_for(lock, std::chrono::duration<double>(seconds), done);
}

const char* cWandCalibrationEngine::StateName(int state) {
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
    default: return "";
    }
}

const char* cWandCalibrationEngine::ErrorText(int code) {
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

bool cWandCalibrationEngine::AddCalibrationCamera(std::unique_ptr<cCalibrationCamera> camera) {
    if (CameraCount() >= kMaxCameras) return false;
    mCameras.push_back(std::move(camera));
    const int n = CameraCount();
    for (int i = 0; i < n; ++i) {
        mDisplay->cameras[i].serial = 0;
        mDisplay->cameras[i].sampleCount = 0;
        mDisplay->cameras[i].coverage = 0.0f;
        // A single camera takes the first colour.
        const int colour = CameraPaletteColour(n > 1 ? static_cast<float>(i) / (n - 1) : 0.0f);
        for (int c = 0; c < 3; ++c)
            mCameras[i]->colour[c] = ((colour >> (8 * c)) & 0xFF) / 255.0f;
    }
    return true;
}

void cWandCalibrationEngine::CopyDisplay(cCalibrationDisplay& out) {
    mDisplayLock.Lock();
    out = *mDisplay;
    mDisplayLock.Unlock();
}

// ---------------------------------------------------------------------------
// Triangulation

void cWandCalibrationEngine::ClearWandPoints() {
    // Samples link to the points: unlink before they go.
    for (auto& point : mWandPoints)
        for (cRayPair& pair : point->pairs)
            for (int k = 0; k < 2; ++k)
                if (pair.sample[k]->point[point->end] == point.get())
                    pair.sample[k]->point[point->end] = nullptr;
    mWandPoints.clear();
}

void cWandCalibrationEngine::AppendWandPoint(std::unique_ptr<cWandPoint> point) {
    mWandPoints.push_back(std::move(point));
    while (static_cast<int>(mWandPoints.size()) > mSettings->maxWandPoints) {
        cWandPoint* first = mWandPoints.front().get();
        for (cRayPair& pair : first->pairs)
            for (int k = 0; k < 2; ++k)
                if (pair.sample[k]->point[first->end] == first) pair.sample[k]->point[first->end] = nullptr;
        mWandPoints.pop_front();
        // A second end whose first end went has no partner any more.
        if (!mWandPoints.empty() && mWandPoints.front()->end == kSecondEnd)
            mWandPoints.front()->hasPartner = 0;
    }
}

void cWandCalibrationEngine::TriangulateEnd(int frame, int end, bool rebuild,
                                            std::vector<cCalibrationCamera::SampleList*>& lists,
                                            std::unique_ptr<cWandPoint>& made, double& gap) {
    const int n = CameraCount();
    const int imageIndex = cWandSample::ImageIndex(end);
    for (int k = 0; k < n; ++k) {
        cWandSample& s = *(*lists[k])[frame];
        s.closestSum[end].setZero();
        s.closestCount[end] = 0;
    }
    auto point = std::make_unique<cWandPoint>();
    point->end = end;
    int j = 0;
    gap = 0.0;
    for (int k = 0; k < n; ++k) {
        cWandSample& sk = *(*lists[k])[frame];
        if (!sk.valid) continue;
        for (int l = k + 1; l < n; ++l) {
            cWandSample& sl = *(*lists[l])[frame];
            if (!sl.valid) continue;
            Eigen::Vector3d onK, onL;
            IntersectRays(*mCameras[k], sk.image[imageIndex], *mCameras[l], sl.image[imageIndex], onK,
                          onL);
            sk.closestSum[end] += onK;
            ++sk.closestCount[end];
            sl.closestSum[end] += onL;
            ++sl.closestCount[end];
            point->sum += onK + onL;
            j += 2;
            if (rebuild) {
                cRayPair pair;
                pair.camera[0] = mCameras[k].get();
                pair.camera[1] = mCameras[l].get();
                pair.index[0] = k;
                pair.index[1] = l;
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
        for (int k = 0; k < n; ++k) {
            cWandSample& s = *(*lists[k])[frame];
            s.projectionValid = 0;
            s.point[end] = nullptr;
        }
        made.reset();
        return;
    }
    point->count = j;
    point->mean = point->sum / j;
    const double denominator = PairRatioDenominator(n);
    point->pairRatio = denominator > 0.0 ? static_cast<float>(j / denominator) : 0.0f;
    if (!rebuild) gap /= j / 2;
    for (int k = 0; k < n; ++k) {
        cWandSample& s = *(*lists[k])[frame];
        if (s.valid) {
            mCameras[k]->Project(point->mean, s.projection[end][0], s.projection[end][1]);
            double x = s.image[imageIndex][0], y = s.image[imageIndex][1];
            mCameras[k]->Undistort(x, y);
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

bool cWandCalibrationEngine::Triangulate(TriangulateMode mode) {
    const int n = CameraCount();
    if (n == 0) {
        RaiseError(kErrorInsufficientData);
        return false;
    }
    const bool rebuild = mode == TriangulateMode::Rebuild;
    std::vector<cCalibrationCamera::SampleList*> lists(n);
    size_t frames = SIZE_MAX;
    for (int k = 0; k < n; ++k) {
        lists[k] = rebuild ? &mCameras[k]->selected : &mCameras[k]->raw;
        frames = std::min(frames, lists[k]->size());
    }
    if (rebuild) {
        ClearWandPoints();
        for (auto& camera : mCameras) {
            camera->raySum = 0.0;
            camera->rayCount = 0;
        }
    }
    const int step = rebuild ? 1 : std::max(1, mSettings->sampleSpacing);
    double sum = 0.0, squares = 0.0;
    int count = 0;
    std::vector<cPublishedWandPoint> published;
    for (size_t frame = 0; frame < frames; frame += step) {
        std::unique_ptr<cWandPoint> first, second;
        double gap[2] = {0.0, 0.0};
        TriangulateEnd(static_cast<int>(frame), kFirstEnd, rebuild, lists, first, gap[0]);
        cWandPoint* firstPoint = first.get();
        if (rebuild && first) AppendWandPoint(std::move(first));
        TriangulateEnd(static_cast<int>(frame), kSecondEnd, rebuild, lists, second, gap[1]);
        if (firstPoint && second) {
            const double length = (firstPoint->mean - second->mean).norm();
            const double e = std::fabs(length - mSettings->wandLength);
            second->wandError = e;
            second->hasPartner = 1;
            sum += e;
            squares += e * e;
            ++count;
            if (!rebuild && static_cast<int>(published.size()) < cCalibrationDisplay::kMaxWandPoints) {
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
    UpdateErrorStatistics(sum, squares, count);
    if (!rebuild) {
        mDisplayLock.Lock();
        std::copy(published.begin(), published.end(), mDisplay->wandPoints);
        mDisplay->wandPointCount = static_cast<int>(published.size());
        mDisplayLock.Unlock();
    }
    return true;
}

bool cWandCalibrationEngine::Retriangulate() {
    const int n = CameraCount();
    if (n == 0) {
        RaiseError(kErrorInsufficientData);
        return false;
    }
    for (auto& camera : mCameras)
        for (auto& s : camera->selected)
            for (int end = 0; end < 2; ++end) {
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
            IntersectRays(*pair.camera[0], pair.sample[0]->image[imageIndex], *pair.camera[1],
                          pair.sample[1]->image[imageIndex], pair.closest[0], pair.closest[1]);
            for (int k = 0; k < 2; ++k) {
                pair.sample[k]->closestSum[end] += pair.closest[k];
                ++pair.sample[k]->closestCount[end];
            }
            point.sum += pair.closest[0] + pair.closest[1];
        }
        point.count = 2 * static_cast<int>(point.pairs.size());
        if (point.count > 0) point.mean = point.sum / point.count;
        if (point.hasPartner && previous && previous->end == kFirstEnd) {
            const double e = (point.mean - previous->mean).norm() - mSettings->wandLength;
            d += std::fabs(e);
            squares += e * e;
            ++count;
        }
        // Each contributing camera's sample receives the projection once.
        for (cRayPair& pair : point.pairs)
            for (int k = 0; k < 2; ++k) {
                if (mProjected[pair.index[k]]) continue;
                mProjected[pair.index[k]] = 1;
                cWandSample& s = *pair.sample[k];
                pair.camera[k]->Project(point.mean, s.projection[end][0], s.projection[end][1]);
                s.projectionValid = 1;
                s.point[end] = &point;
            }
        for (cRayPair& pair : point.pairs) mProjected[pair.index[0]] = mProjected[pair.index[1]] = 0;
        previous = &point;
    }
    UpdateErrorStatistics(d, squares, count);
    return true;
}

void cWandCalibrationEngine::UpdateErrorStatistics(double wandErrorSum, double wandErrorSquares,
                                                   int count) {
    const int n = CameraCount();
    for (auto& camera : mCameras) {
        camera->raySum = 0.0;
        camera->rayCount = 0;
    }
    for (auto& point : mWandPoints)
        for (cRayPair& pair : point->pairs)
            for (int k = 0; k < 2; ++k) {
                pair.camera[k]->raySum += (pair.closest[k] - point->mean).norm();
                ++pair.camera[k]->rayCount;
            }
    double errors = 0.0, rays = 0.0, q = 0.0, spreads = 0.0;
    for (auto& camera : mCameras) {
        camera->meanRayDistance = camera->rayCount > 0 ? camera->raySum / camera->rayCount : 0.0;
        camera->UpdateReprojectionError();
        errors += camera->meanError;
        rays += camera->meanRayDistance;
        q += camera->meanSquareError * camera->meanSquareError;
        spreads += camera->spread * camera->spread;
    }
    mMeanError = n > 0 ? errors / n : 0.0;
    mMeanRayDistance = n > 0 ? rays / n : 0.0;
    mQ = n > 0 ? q / n : 0.0;
    mSpreadFigure = n >= 2 ? std::sqrt(spreads) / n : 0.0;
    if (count > 0) {
        mMeanWandError = wandErrorSum / count * 1000.0;
        mMeanSqWandError = wandErrorSquares / count * 1e6;
        double deviations = 0.0;
        int m = 0;
        for (auto& point : mWandPoints) {
            if (!point->hasPartner) continue;
            const double d = mMeanWandError - 1000.0 * point->wandError;
            deviations += d * d;
            ++m;
        }
        mWandErrorSpread = m > 1 ? std::sqrt(deviations / (m - 1)) : 0.0;
    } else {
        mMeanWandError = 0.0;
        mMeanSqWandError = 0.0;
        mWandErrorSpread = 0.0;
    }
}

void cWandCalibrationEngine::ComputeResidualStatistics() {
    const int n = CameraCount();
    size_t frames = SIZE_MAX;
    for (auto& camera : mCameras) frames = std::min(frames, camera->raw.size());
    if (n == 0) frames = 0;
    // Both walks need the distances; keep them per end.
    std::vector<double> distances[2];
    double maximum = 0.0;
    for (size_t f = 0; f < frames; ++f) {
        for (int end = 0; end < 2; ++end) {
            const int imageIndex = cWandSample::ImageIndex(end);
            std::vector<Eigen::Vector3d> closest;
            for (int k = 0; k < n; ++k) {
                const cWandSample& sk = *mCameras[k]->raw[f];
                if (!sk.valid) continue;
                for (int l = k + 1; l < n; ++l) {
                    const cWandSample& sl = *mCameras[l]->raw[f];
                    if (!sl.valid) continue;
                    Eigen::Vector3d a, b;
                    IntersectRays(*mCameras[k], sk.image[imageIndex], *mCameras[l],
                                  sl.image[imageIndex], a, b);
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
    const double b = distances[0].empty() || distances[1].empty()
                         ? 0.0
                         : (meanOf(distances[1]) + meanOf(distances[0])) / 2.0;
    double squares = 0.0;
    size_t total = 0;
    for (int end = 0; end < 2; ++end)
        for (double d : distances[end]) {
            squares += (b - d) * (b - d);
            ++total;
        }
    const double a = total >= 2 ? std::sqrt(squares / (total - 1)) : 0.0;
    mDisplayLock.Lock();
    mDisplay->residualMean = b;
    mDisplay->residualMaximum = maximum;
    mDisplay->residualSpread = a;
    mDisplay->recommendedResidual = std::min(100.0 * a + b + 0.005, 0.01);
    mDisplayLock.Unlock();
}

void cWandCalibrationEngine::PublishResults() {
    const int n = CameraCount();
    double largestDistance = 0.0;
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j)
            largestDistance = std::max(largestDistance, (mCameras[i]->position - mCameras[j]->position).norm());
    const double c = std::max(1.0, 0.7 * largestDistance);
    mDisplayLock.Lock();
    cCalibrationDisplay& d = *mDisplay;
    d.cameraCount = n;
    double largestError = 0.0;
    for (int i = 0; i < n; ++i) {
        cCalibrationCamera& camera = *mCameras[i];
        cCameraDisplay& row = d.cameras[i];
        row.meanError = static_cast<float>(camera.meanError);
        row.meanRayDistance = static_cast<float>(camera.meanRayDistance);
        row.spread = static_cast<float>(camera.spread);
        const cLensRecord& l = camera.lens;
        row.focalX_mm = static_cast<float>(l.fx / l.imageWidth * l.imagerWidth * 1000.0);
        row.focalY_mm = static_cast<float>(l.fy / l.imageHeight * l.imagerHeight * 1000.0);
        row.qualityScale = static_cast<float>(c);
        row.device = camera.device;
        row.lens = camera.lens;
        for (int k = 0; k < 3; ++k) row.position[k] = camera.position[k];
        ToRowMajor(camera.orientation, row.orientation);
        row.valid = 1;
        row.colour = camera.behind ? 200 : QualityColour(c, camera.meanError, 170);
        largestError = std::max(largestError, camera.meanError);
        int count = 0;
        for (auto& s : camera.selected) {
            if (count >= cCameraDisplay::kMaxResiduals) break;
            if (!s->valid || !s->projectionValid) continue;
            cSampleResidual& r = row.residuals[count++];
            for (int end = 0; end < 2; ++end) {
                double x = s->image[cWandSample::ImageIndex(end)][0];
                double y = s->image[cWandSample::ImageIndex(end)][1];
                camera.Undistort(x, y);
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
    d.meanError = mMeanError;
    d.meanRayDistance = mMeanRayDistance;
    d.spreadFigure = mSpreadFigure;
    d.meanWandError = mMeanWandError;
    d.wandErrorSpread = mWandErrorSpread;
    d.qualityScale = c;
    d.colour[0] = QualityColour(c, largestError, 220);
    d.colour[1] = QualityColour(c, largestError, 170);
    d.level = mLevel;
    d.state = State();
    mDisplayLock.Unlock();
}
