/*
 * Spreads cameras over one or more point clouds, runs them for each frame and merges their
 * results. Camera parameters and settings are held here as master copies, and the clouds work on
 * clones and copies of them. Clouds come first, then cameras, since creating clouds hands out
 * settings but no cameras. For each frame, 2D points go in between BeginCameraFrame and
 * EndCameraFrame, ReconstructFrame does the work, and the index-based getters read the result
 * across the clouds. A combined cloud, if present, sees every camera but takes only the rays the
 * ordinary clouds left over.
 */
#include "reconstruction/CPointCloudManager.h"

CPointCloudManager::~CPointCloudManager() {
    for (int i = 0; i < mClouds.GetSize(); ++i) mClouds[i]->Stop();
    mClouds.RemoveAll();
}

// Applies a change to the master settings as well as to the running clouds, so clouds created
// later, which copy mSettings, start with the same values.
template <typename Apply>
void CPointCloudManager::ForEverySettings(Apply apply) {
    apply(mSettings);
    for (int i = 0; i < mClouds.GetSize(); ++i) apply(mClouds[i]->Settings());
}

// Replaces all clouds. A combined cloud is added only when there are at least two ordinary ones:
// count 3 with combined gives four clouds, count 1 with combined gives one. The new clouds have no
// cameras until SetCameras or DistributeCameras runs.
void CPointCloudManager::CreatePointClouds(int count, bool combined) {
    std::lock_guard<std::recursive_mutex> guard(mLock);
    for (int i = 0; i < mClouds.GetSize(); ++i) mClouds[i]->Stop();
    mClouds.RemoveAll();
    for (int i = 0; i < count; ++i) {
        auto* cloud = new CPointCloud();
        cloud->Settings() = mSettings;
        // The flag is true only with several clouds, which ReconstructFrame drives through
        // SignalStart and WaitDone; a lone cloud is run by a direct Reconstruct call.
        cloud->Start(count > 1);
        mClouds.Add(cloud);
    }
    // Appending the combined cloud last keeps index 0 an ordinary cloud, which ReconstructFrame
    // uses as the merge target.
    if (combined && count > 1) {
        auto* cloud = new CPointCloud();
        cloud->Settings() = mSettings;
        cloud->Start(true);
        cloud->SetCombined(true);
        mClouds.Add(cloud);
    }
}

// Replaces the master camera list and hands the cameras out again. An out-of-range count throws
// before anything is changed.
void CPointCloudManager::SetCameras(const ReconstructionCameraList& list) {
    if (!list.CountInRange()) throw PointCloudException{PointCloudException::kCameraCount};
    std::lock_guard<std::recursive_mutex> guard(mLock);
    mCameras.RemoveAll();
    for (int i = 0; i < list.cameraCount; ++i) {
        const int serial = list.cameras[i].serial;
        // The first entry with a given serial wins, because serials are the lookup key everywhere
        // else.
        if (mCameras.FindBySerial(serial) != nullptr) continue;
        auto* params = new CCameraParam();
        params->InitFromCameraModel(serial, list.models[i]);
        mCameras.Add(params);
    }
    if (list.ApplyLimits(mSettings, false)) {
        mergeMinimumRays = list.minimumRays;
        // The merge distance is kept at twice the residual, as in SetResidual: a residual of 0.002
        // gives 0.004.
        mergeDistance = 2 * mSettings.residual;
    }
    mSettings.frameSelection = 2;
    for (int i = 0; i < mClouds.GetSize(); ++i) mClouds[i]->ConfigureCameras(list);
    DistributeCameras();
}

// Deals the cameras out in turn over the ordinary clouds, while a combined cloud gets them all.
// With five cameras and two ordinary clouds, the first takes sorted positions 0, 2 and 4 and the
// second 1 and 3. Callers may already hold mLock, which works because it is recursive.
void CPointCloudManager::DistributeCameras() {
    std::lock_guard<std::recursive_mutex> guard(mLock);
    int ordinary = 0;
    for (int i = 0; i < mClouds.GetSize(); ++i) ordinary += mClouds[i]->IsCombined() ? 0 : 1;
    // Without this return the modulo below would divide by zero.
    if (ordinary == 0) return;
    // Sorting first means that neighbours in angle land in different clouds, so each cloud gets a
    // spread of views.
    mCameras.SortByAngle();
    int number = 0;
    for (int i = 0; i < mClouds.GetSize(); ++i) {
        CPointCloud* cloud = mClouds[i];
        cloud->RemoveAllCameras();
        const bool all = cloud->IsCombined();
        for (int a = 0; a < mCameras.GetSize(); ++a) {
            if (!all && a % ordinary != number) continue;
            CCameraParam* copy = mCameras[a]->Clone();
            // A negative result means the cloud did not take the clone, so it is freed here.
            if (cloud->AddCamera(copy, 10, true) < 0) delete copy;
        }
        // Only ordinary clouds use up a number, so a combined cloud leaves no gap in the dealing.
        if (!all) ++number;
    }
}

void CPointCloudManager::SetResidual(float metres) {
    ForEverySettings([&](ReconstructionSettings& s) { s.residual = metres; });
    mergeDistance = 2 * metres;
}

void CPointCloudManager::SetMinimumRays(int rays) {
    ForEverySettings([&](ReconstructionSettings& s) { s.minimumRays = rays; });
    mergeMinimumRays = rays;
}

void CPointCloudManager::SetMinimumAngle(float radians) {
    ForEverySettings([&](ReconstructionSettings& s) { s.minimumAngle = radians; });
}

void CPointCloudManager::SetMinimumRayLength(float metres) {
    ForEverySettings([&](ReconstructionSettings& s) { s.minimumRayLength = metres; });
}

void CPointCloudManager::SetMaximumRayLength(float metres) {
    ForEverySettings([&](ReconstructionSettings& s) { s.maximumRayLength = metres; });
}

void CPointCloudManager::SetRefinePositions(bool on) {
    ForEverySettings([&](ReconstructionSettings& s) { s.refinePositions = on; });
}

void CPointCloudManager::SetRefineParameter(int minimumRays) {
    ForEverySettings([&](ReconstructionSettings& s) { s.refineMinimumRays = minimumRays; });
}

void CPointCloudManager::SetTimeLimit(bool on, float seconds) {
    ForEverySettings([&](ReconstructionSettings& s) {
        s.timeLimitOn = on;
        s.timeLimit = seconds;
    });
}

void CPointCloudManager::SetThreadCount(int count) {
    ForEverySettings([&](ReconstructionSettings& s) { s.threadCount = count; });
}

void CPointCloudManager::SetDiameterCalculation(int rays) {
    ForEverySettings([&](ReconstructionSettings& s) { s.diameterRays = rays; });
}

// Returns the new camera count, not an index, or -1 for null or a serial already present. The list
// keeps the passed pointer itself, so the caller must not free it after success; clouds receive
// clones.
int CPointCloudManager::AddCamera(CCameraParam* params, int ringLength, bool ownsFrames) {
    if (params == nullptr || mCameras.FindBySerial(params->serial) != nullptr) return -1;
    std::lock_guard<std::recursive_mutex> guard(mLock);
    mCameras.Add(params);
    if (mClouds.GetSize() == 1) {
        CCameraParam* copy = params->Clone();
        if (mClouds[0]->AddCamera(copy, ringLength, ownsFrames) < 0) delete copy;
    } else if (mClouds.GetSize() > 1) {
        // One more camera shifts the dealing, so all clouds are refilled. That path uses the fixed
        // ring length and ownership flag of DistributeCameras instead of the arguments.
        DistributeCameras();
    }
    return mCameras.GetSize();
}

// Copies the parts chosen by mask into the master camera and then into the clouds' clones, which
// would otherwise keep old values. An empty mask, null params or unknown serial changes nothing
// and returns false.
bool CPointCloudManager::UpdateCamera(int serial, int mask, const CCameraParam* params) {
    CCameraParam* camera = mCameras.FindBySerial(serial);
    if (mask == 0 || params == nullptr || camera == nullptr) return false;
    camera->CopyParts(mask, *params);
    for (int i = 0; i < mClouds.GetSize(); ++i) mClouds[i]->UpdateCamera(serial, mask, params);
    return true;
}

// Pushes the whole master camera to the clones, for use after it was edited directly.
void CPointCloudManager::RefreshCamera(int serial) {
    const CCameraParam* camera = mCameras.FindBySerial(serial);
    if (camera == nullptr) return;
    for (int i = 0; i < mClouds.GetSize(); ++i) mClouds[i]->UpdateCamera(serial, kCameraParamAll, camera);
}

C2DPointSet* CPointCloudManager::BeginCameraFrame(int serial, int pointCount) {
    if (mClouds.GetSize() == 1) return mClouds[0]->BeginCameraFrame(serial, pointCount);
    for (int i = 0; i < mClouds.GetSize(); ++i) {
        CPointCloud* cloud = mClouds[i];
        // Each camera belongs to one ordinary cloud, so the first match is the owner. The combined
        // cloud is passed over because it gets its rays from the others in ReconstructFrame.
        if (!cloud->IsCombined() && cloud->CameraIndex(serial) >= 0) {
            return cloud->BeginCameraFrame(serial, pointCount);
        }
    }
    return nullptr;
}

void CPointCloudManager::EndCameraFrame(int serial) {
    if (mClouds.GetSize() == 1) {
        mClouds[0]->EndCameraFrame(serial);
        return;
    }
    for (int i = 0; i < mClouds.GetSize(); ++i) {
        if (!mClouds[i]->IsCombined()) mClouds[i]->EndCameraFrame(serial);
    }
}

void CPointCloudManager::BuildTreesAhead() {
    std::lock_guard<std::recursive_mutex> guard(mLock);
    for (int i = 0; i < mClouds.GetSize(); ++i) mClouds[i]->BuildTreesAhead();
}

// Returns false without clouds; a lone cloud's own result is passed through, and with several the
// result is true once all stages have finished.
bool CPointCloudManager::ReconstructFrame() {
    std::lock_guard<std::recursive_mutex> guard(mLock);
    if (mClouds.GetSize() == 0) return false;
    if (mClouds.GetSize() == 1) return mClouds[0]->Reconstruct();

    CPointCloud* combined = nullptr;
    for (int i = 0; i < mClouds.GetSize(); ++i) {
        CPointCloud* cloud = mClouds[i];
        if (cloud->IsCombined()) {
            if (combined == nullptr) combined = cloud;
            continue;
        }
        cloud->Settings().smallMarkerFilter = smallMarkerOptimisation > 0;
        // averageDiameter comes from the previous merged frame. With a factor of 0.5 and an
        // average of 0.012 the threshold is 0.006.
        if (smallMarkerOptimisation > 0) cloud->Settings().smallMarkerThreshold = smallMarkerFactor * averageDiameter;
        cloud->SignalStart();
    }
    // All clouds are signalled before the first wait, so they can run side by side. Leftover rays
    // and points may be read only after this loop.
    for (int i = 0; i < mClouds.GetSize(); ++i) {
        if (!mClouds[i]->IsCombined()) mClouds[i]->WaitDone();
    }
    if (mergeClouds) {
        if (combined != nullptr) {
            for (int i = 0; i < mClouds.GetSize(); ++i) {
                CPointCloud* cloud = mClouds[i];
                if (cloud == combined) continue;
                for (int c = 0; c < cloud->CameraCount(); ++c) {
                    CRaySet* rays = cloud->WorkingRaySet(c);
                    if (rays != nullptr) combined->FeedLeftoverRays(cloud->CameraAt(c)->serial, *rays);
                }
            }
            // Started only once all leftovers are fed in; it can work while the ordinary clouds
            // are merged below.
            combined->SignalStart();
        }
        CPointCloud* first = mClouds[0];
        for (int i = 1; i < mClouds.GetSize(); ++i) {
            if (mClouds[i]->IsCombined()) continue;
            first->MergePoints(mClouds[i]->Points(), mergeMinimumRays, mergeDistance);
        }
        if (combined != nullptr) {
            // The wait must precede the merge, since the combined cloud may still be producing its
            // own points.
            combined->WaitDone();
            if (combined != first) combined->MergePoints(first->Points(), mergeMinimumRays, mergeDistance);
            if (leftoverAfterMerge) combined->AssignLeftoverRays(combined->WorkingRays(), mergeDistance);
        }
        if (smallMarkerOptimisation > 0) {
            float sum = 0.0f;
            int counted = 0;
            for (int i = 0; i < mClouds.GetSize(); ++i) {
                if (mClouds[i]->Settings().diameterRays == 0) continue;
                const float top = mClouds[i]->Points().TopDiameterAverage();
                // Clouds with no measured diameter are left out so they don't pull the mean down:
                // 0.010, 0.014 and 0 average to 0.012.
                if (top > 0.0f) {
                    sum += top;
                    ++counted;
                }
            }
            averageDiameter = counted > 0 ? sum / float(counted) : 0.0f;
        }
    }
    return true;
}

int CPointCloudManager::PointCount() const {
    int count = 0;
    for (int i = 0; i < mClouds.GetSize(); ++i) count += mClouds[i]->PointCount();
    return count;
}

// Treats the clouds as one list laid end to end. With clouds of 4 and 3 points, index 5 becomes
// index 1 of the second; a negative or too large index gives null.
C3DPoint* CPointCloudManager::Point(int i) const {
    if (i < 0) return nullptr;
    for (int c = 0; c < mClouds.GetSize(); ++c) {
        const int n = mClouds[c]->PointCount();
        if (i < n) return mClouds[c]->Point(i);
        i -= n;
    }
    return nullptr;
}

int CPointCloudManager::RayCount() const {
    int count = 0;
    for (int i = 0; i < mClouds.GetSize(); ++i) count += mClouds[i]->RayCount();
    return count;
}

CRay* CPointCloudManager::Ray(int i) const {
    if (i < 0) return nullptr;
    for (int c = 0; c < mClouds.GetSize(); ++c) {
        const int n = mClouds[c]->RayCount();
        if (i < n) return mClouds[c]->Ray(i);
        i -= n;
    }
    return nullptr;
}

// With one cloud the index is that cloud's own; with several it is a position in the master list,
// translated to a serial because each cloud numbers its cameras separately.
int CPointCloudManager::CameraRayCount(int cameraIndex) const {
    if (mClouds.GetSize() == 1) return mClouds[0]->CameraRayCountAt(cameraIndex);
    if (cameraIndex < 0 || cameraIndex >= mCameras.GetSize()) return 0;
    const int serial = mCameras[cameraIndex]->serial;
    int count = 0;
    for (int c = 0; c < mClouds.GetSize(); ++c) {
        if (!mClouds[c]->IsCombined()) count += mClouds[c]->CameraRayCount(serial);
    }
    return count;
}

CRay* CPointCloudManager::CameraRay(int cameraIndex, int j) const {
    if (mClouds.GetSize() == 1) return mClouds[0]->CameraRayAt(cameraIndex, j);
    if (cameraIndex < 0 || cameraIndex >= mCameras.GetSize() || j < 0) return nullptr;
    const int serial = mCameras[cameraIndex]->serial;
    for (int c = 0; c < mClouds.GetSize(); ++c) {
        if (mClouds[c]->IsCombined()) continue;
        const int n = mClouds[c]->CameraRayCount(serial);
        // CameraIndex is safe to use here: j is not negative, so j < n means this cloud holds rays
        // for the serial.
        if (j < n) return mClouds[c]->CameraRayAt(mClouds[c]->CameraIndex(serial), j);
        j -= n;
    }
    return nullptr;
}
