// The second calibration variant's engine: cameras, triangulation of the wand
// ends, error statistics, published results, initial poses and lens presets.
// The solver thread and the bundle adjustment are in cCalibrationSolver2.cpp.

#include "calibration/cWandCalibrationEngine2.h"

#include "calibration/PoseTrials.h"
#include "calibration/WandGeometry.h"

#include <algorithm>
#include <cmath>

namespace {

// 2 + 3 + ... + n.
double PairRatioDenominator(int n) {
    double sum = 0.0;
    for (int i = 2; i <= n; ++i) sum += i;
    return sum;
}

}  // namespace

cWandCalibrationEngine2::cWandCalibrationEngine2(cCalibrationSettings2* settings)
    : mSettings(settings),
      mDisplay(std::make_unique<cCalibrationDisplay2>()),
      mOverlap(kMaxCameras * kMaxCameras, 0),
      mTrials(kMaxPoseTrials) {
    mCameras.reserve(kMaxCameras);
    mRandom.Seed(0);
}

cWandCalibrationEngine2::~cWandCalibrationEngine2() {
    StopSolver();
    ClearWandPoints();
}

void cWandCalibrationEngine2::RaiseError(int code) {
    mError.store(code);
    mPhaseCounter = 0;
    SetState(kStateError);
}

void cWandCalibrationEngine2::SetState(int state) {
    {
        std::lock_guard<std::mutex> lock(mStateMutex);
        mState.store(state);
    }
    mStateChanged.notify_all();
}

bool cWandCalibrationEngine2::WaitFor(const std::function<bool()>& done, double seconds) {
    std::unique_lock<std::mutex> lock(mStateMutex);
    return mStateChanged.wait_for(lock, std::chrono::duration<double>(seconds), done);
}

const char* cWandCalibrationEngine2::StateName(int state) {
    return cWandCalibrationEngine::StateName(state);
}

const char* cWandCalibrationEngine2::ErrorText(int code) {
    switch (code) {
    case kErrorSynchronization:
    case kErrorDuplicateIdentifier:
    case kErrorInsufficientWanding:
    case kErrorInsufficientData:
    case kErrorIdentifierChanged:
    case kErrorNoHierarchy: return cWandCalibrationEngine::ErrorText(code);
    case kError2NoCameras: return cWandCalibrationEngine::ErrorText(kErrorNoCameras);
    default: return "No error";
    }
}

bool cWandCalibrationEngine2::AddCalibrationCamera(std::unique_ptr<cCalibrationCamera2> camera) {
    if (CameraCount() >= kMaxCameras) return false;
    mCameras.push_back(std::move(camera));
    const int n = CameraCount();
    for (int i = 0; i < n; ++i) {
        mDisplay->cameras[i].serial = 0;
        mDisplay->cameras[i].sampleCount = 0;
        mDisplay->cameras[i].coverage = 0.0f;
        // A single camera takes the first colour.
        const int colour = CameraPaletteColour(n > 1 ? static_cast<float>(i) / (n - 1) : 0.0f);
        for (int c = 0; c < 3; ++c) mCameras[i]->colour[c] = ((colour >> (8 * c)) & 0xFF) / 255.0f;
    }
    return true;
}

void cWandCalibrationEngine2::CopyDisplay(cCalibrationDisplay2& out) {
    mDisplayLock.Lock();
    out = *mDisplay;
    mDisplayLock.Unlock();
}

// ---------------------------------------------------------------------------
// Triangulation

void cWandCalibrationEngine2::IntersectRays(int a, const double* imageA, int b,
                                            const double* imageB, Eigen::Vector3d& onA,
                                            Eigen::Vector3d& onB) const {
    const cCalibrationCamera2& ca = *mCameras[a];
    const cCalibrationCamera2& cb = *mCameras[b];
    Core::cVector3d outA, outB;
    Core::ClosestPointsBetweenLines(ToCore(ca.position), ToCore(ca.RayPoint(imageA[0], imageA[1])),
                                    ToCore(cb.position), ToCore(cb.RayPoint(imageB[0], imageB[1])),
                                    outA, outB);
    onA = FromCore(outA);
    onB = FromCore(outB);
}

void cWandCalibrationEngine2::ClearWandPoints() {
    // Samples link to the points: unlink before they go.
    for (auto& point : mWandPoints)
        for (cRayPair& pair : point->pairs)
            for (int k = 0; k < 2; ++k)
                if (pair.sample[k]->point[point->end] == point.get())
                    pair.sample[k]->point[point->end] = nullptr;
    mWandPoints.clear();
}

void cWandCalibrationEngine2::AppendWandPoint(std::unique_ptr<cWandPoint> point) {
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

void cWandCalibrationEngine2::TriangulateEnd(int frame, int end, bool rebuild,
                                             std::unique_ptr<cWandPoint>& made, double& gap) {
    const int n = CameraCount();
    const int imageIndex = cWandSample::ImageIndex(end);
    auto sampleOf = [&](int k) -> cWandSample& {
        return rebuild ? *mCameras[k]->selected[frame] : *mCameras[k]->raw[frame];
    };
    for (int k = 0; k < n; ++k) {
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
            j += 2;
            if (rebuild) {
                cRayPair pair;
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
            sampleOf(k).projectionValid = 0;
            sampleOf(k).point[end] = nullptr;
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
        cWandSample& s = sampleOf(k);
        if (s.valid) {
            mCameras[k]->Project(point->mean, s.projection[end][0], s.projection[end][1]);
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

bool cWandCalibrationEngine2::Triangulate(TriangulateMode mode) {
    const int n = CameraCount();
    if (n == 0) {
        RaiseError(kErrorInsufficientData);
        return false;
    }
    const bool rebuild = mode == TriangulateMode::Rebuild;
    size_t frames = SIZE_MAX;
    for (auto& camera : mCameras)
        frames = std::min(frames, rebuild ? camera->selected.size() : camera->raw.size());
    if (rebuild) ClearWandPoints();
    const int step = rebuild ? 1 : std::max(1, mSettings->sampleSpacing);
    double sum = 0.0, squares = 0.0;
    int count = 0;
    std::vector<cPublishedWandPoint> published;
    for (size_t frame = 0; frame < frames; frame += step) {
        std::unique_ptr<cWandPoint> first, second;
        double gap[2] = {0.0, 0.0};
        TriangulateEnd(static_cast<int>(frame), kFirstEnd, rebuild, first, gap[0]);
        cWandPoint* firstPoint = first.get();
        if (rebuild && first) AppendWandPoint(std::move(first));
        TriangulateEnd(static_cast<int>(frame), kSecondEnd, rebuild, second, gap[1]);
        if (firstPoint && second) {
            const double e = std::fabs((firstPoint->mean - second->mean).norm() - mSettings->wandLength);
            second->wandError = e;
            second->hasPartner = 1;
            sum += e;
            squares += e * e;
            ++count;
            if (!rebuild && static_cast<int>(published.size()) < cCalibrationDisplay2::kMaxWandPoints) {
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

bool cWandCalibrationEngine2::Retriangulate() {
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
    std::vector<std::uint8_t> projected(n, 0);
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
        if (point.hasPartner && previous && previous->end == kFirstEnd) {
            const double e = (point.mean - previous->mean).norm() - mSettings->wandLength;
            d += std::fabs(e);
            squares += e * e;
            ++count;
        }
        // Each contributing camera's sample receives the projection once.
        for (cRayPair& pair : point.pairs)
            for (int k = 0; k < 2; ++k) {
                if (projected[pair.index[k]]) continue;
                projected[pair.index[k]] = 1;
                cWandSample& s = *pair.sample[k];
                mCameras[pair.index[k]]->Project(point.mean, s.projection[end][0], s.projection[end][1]);
                s.projectionValid = 1;
                s.point[end] = &point;
            }
        for (cRayPair& pair : point.pairs) projected[pair.index[0]] = projected[pair.index[1]] = 0;
        previous = &point;
    }
    UpdateErrorStatistics(d, squares, count);
    return true;
}

void cWandCalibrationEngine2::UpdateErrorStatistics(double wandErrorSum, double wandErrorSquares,
                                                    int count) {
    const int n = CameraCount();
    double errors = 0.0, q = 0.0, spreads = 0.0;
    for (auto& camera : mCameras) {
        camera->UpdateReprojectionError();
        errors += camera->meanError;
        q += camera->meanSquareError * camera->meanSquareError;
        spreads += camera->spread * camera->spread;
    }
    mMeanError = n > 0 ? errors / n : 0.0;
    mQ = n > 0 ? q / n : 0.0;
    mSpreadFigure = n >= 2 ? std::sqrt(spreads) / n : 0.0;
    mMeanWandError = mMeanSqWandError = mWandErrorSpread = 0.0;
    if (count <= 0) return;
    mMeanWandError = wandErrorSum / count * 1000.0;
    mMeanSqWandError = wandErrorSquares / count * 1e6;
    double deviations = 0.0;
    int m = 0;
    for (auto& point : mWandPoints) {
        if (!point->hasPartner) continue;
        const double dev = mMeanWandError - 1000.0 * point->wandError;
        deviations += dev * dev;
        ++m;
    }
    // The root of the whole quotient.
    mWandErrorSpread = m > 1 ? std::sqrt(deviations / (m - 1)) : 0.0;
}

void cWandCalibrationEngine2::PublishResults(bool withSamples) {
    const int n = CameraCount();
    mDisplayLock.Lock();
    cCalibrationDisplay2& d = *mDisplay;
    d.cameraCount = n;
    double largestError = 0.0;
    for (int i = 0; i < n; ++i) {
        cCalibrationCamera2& camera = *mCameras[i];
        cCameraDisplay2& row = d.cameras[i];
        const cLensModel& l = camera.lens;
        row.meanError = static_cast<float>(camera.meanError);
        row.spread = static_cast<float>(camera.spread);
        row.focalX_mm = static_cast<float>(l.fx / l.imageWidth * l.imagerWidth * 1000.0);
        row.focalY_mm = static_cast<float>(l.fy / l.imageHeight * l.imagerHeight * 1000.0);
        row.device = camera.device;
        row.lens = l;
        for (int k = 0; k < 3; ++k) row.position[k] = camera.position[k];
        ToRowMajor(camera.orientation, row.orientation);
        row.valid = 1;
        row.colour = PixelQualityColour(static_cast<float>(camera.meanError), 170);
        largestError = std::max(largestError, camera.meanError);
        if (!withSamples) continue;
        int count = 0;
        for (auto& s : camera.selected) {
            if (count >= cCameraDisplay2::kMaxResiduals) break;
            if (!s->valid || !s->projectionValid) continue;
            cSampleResidual& r = row.residuals[count++];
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
    d.meanError = mMeanError;
    d.spreadFigure = mSpreadFigure;
    d.meanWandError = mMeanWandError;
    d.wandErrorSpread = mWandErrorSpread;
    d.colour[0] = PixelQualityColour(static_cast<float>(largestError), 220);
    d.colour[1] = PixelQualityColour(static_cast<float>(largestError), 170);
    d.level = mLevel;
    d.state = State();
    mDisplayLock.Unlock();
}

// ---------------------------------------------------------------------------
// Initial poses

void cWandCalibrationEngine2::ResetPoses() {
    for (auto& camera : mCameras) camera->ResetPose();
}

void cWandCalibrationEngine2::ComputeOverlap() {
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
                if (shared < UINT16_MAX) ++shared;
                mOverlap[b * kMaxCameras + a] = shared;
            }
        }
    mRoot = 0;
    int rootPartners = -1, rootStrength = -1;
    for (int a = 0; a < n; ++a) {
        int partners = 0, strength = 0;
        for (int b = 0; b < n; ++b) {
            const int shared = Overlap(a, b);
            if (b == a || shared <= 10) continue;
            ++partners;
            strength += shared - 10;
        }
        if (partners > rootPartners || (partners == rootPartners && strength > rootStrength)) {
            mRoot = a;
            rootPartners = partners;
            rootStrength = strength;
        }
    }
}

bool cWandCalibrationEngine2::BuildOverlapHierarchy() {
    const int n = CameraCount();
    for (auto& camera : mCameras) camera->parent = -1;
    auto inTree = [&](int i) { return i == mRoot || mCameras[i]->parent >= 0; };
    std::vector<std::uint8_t> wasInTree(n);
    for (;;) {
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

void cWandCalibrationEngine2::SelectRootSamples() {
    const int n = CameraCount();
    if (n == 0) return;
    size_t frames = SIZE_MAX;
    for (auto& camera : mCameras) frames = std::min(frames, camera->raw.size());
    const cCalibrationCamera2& root = *mCameras[mRoot];
    std::vector<double> stride(n, 1.0), counter(n, 0.0);
    for (int i = 0; i < n; ++i) {
        int count = 0;
        for (size_t f = 0; f < frames; ++f)
            if (root.raw[f]->valid && mCameras[i]->raw[f]->valid) ++count;
        stride[i] = count > 9 ? count / 10.0 : 1.0;
    }
    ClearWandPoints();
    for (auto& camera : mCameras) camera->selected.clear();
    for (size_t f = 0; f < frames; ++f) {
        if (!root.raw[f]->valid) continue;
        for (int i = 0; i < n; ++i) {
            if (i == mRoot || !mCameras[i]->raw[f]->valid) continue;
            if (counter[i] <= 0.0) {
                for (int k = 0; k < n; ++k) {
                    std::unique_ptr<cWandSample> entry;
                    if (k == mRoot || k == i) {
                        entry = CopyForSelection(*mCameras[k]->raw[f]);
                    } else {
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

void cWandCalibrationEngine2::BuildPoseHierarchy() {
    const int n = CameraCount();
    for (int i = 0; i < n; ++i)
        if (i != mRoot && mCameras[i]->parent < 0) return;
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
        if (all || !expandedAny) break;
    }
}

void cWandCalibrationEngine2::EstimateChildPose(int parent, int child) {
    cCalibrationCamera2& p = *mCameras[parent];
    cCalibrationCamera2& c = *mCameras[child];
    std::vector<Eigen::Vector3d> a, b;
    const size_t frames = std::min(p.raw.size(), c.raw.size());
    int used = 0;
    for (size_t f = 0; f < frames && used < kMaxPoseFrames; ++f) {
        const cWandSample& sp = *p.raw[f];
        const cWandSample& sc = *c.raw[f];
        if (!sp.valid || !sp.depthValid || !sc.valid || !sc.depthValid) continue;
        a.push_back(sp.marker[0]);
        b.push_back(sc.marker[0]);
        a.push_back(sp.marker[2]);
        b.push_back(sc.marker[2]);
        ++used;
    }
    if (a.size() < 3) return;
    mTrialCount = MakePoseTrials(mRandom, mTrials, a, b, p.position, p.orientation, kMaxPoseTrials);
    Eigen::Vector3d position;
    Eigen::Matrix3d orientation;
    if (AverageTrials(mTrials, mTrialCount, 3, position, orientation)) {
        c.position = position;
        c.orientation = orientation;
    }
}

void cWandCalibrationEngine2::RecentreCameras() {
    if (keepOrigin.load()) return;
    if (mWandPoints.size() <= 1) return;
    Eigen::Vector3d mean = Eigen::Vector3d::Zero();
    for (auto& point : mWandPoints) mean += point->mean;
    mean /= static_cast<double>(mWandPoints.size());
    for (auto& camera : mCameras) camera->position -= mean;
}

// ---------------------------------------------------------------------------
// Lens presets

void cWandCalibrationEngine2::ApplyLensPreset() {
    const int lensType = mSettings->lensType;
    if (lensType < 0 && lensType != -2) return;
    for (auto& camera : mCameras) {
        cLensModel& l = camera->lens;
        auto set = [&](double focal) { l.fx = l.fy = focal; };
        auto radial = [&](double k1, double k2, double k3) {
            l.k1 = k1;
            l.k2 = k2;
            l.k3 = k3;
        };
        if (camera->revision > 11) {
            switch (mLensChoice) {
            case 1:
                set(605.0);
                radial(0.09, 0.05, -0.209);
                break;
            case 2: set(960.0); break;
            default: set(740.0); break;
            }
        } else if (camera->revision <= 10) {
            set(lensType == 1 ? 600.0 : lensType == 2 ? 960.0 : 770.0);
        } else if (lensType == 1) {
            set(1054.0);
            radial(0.128, -0.158, 0.0);
        } else {
            set(776.0);
            radial(0.12066932, -0.15053783, 0.0049657);
        }
    }
}
