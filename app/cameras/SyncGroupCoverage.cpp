// A camera group's coverage grid: which parts of the reconstruction bounds
// how many of its cameras see.

#include "app/cameras/SyncGroup.h"
#include "app/cameras/TrackerCamera.h"

#include <algorithm>
#include <cmath>

void SyncGroup::FreeCoverageGrid() {
    std::lock_guard<std::mutex> guard(mCoverageMutex);
    mCoverageGrid.reset();
}

void SyncGroup::BuildCoverageGrid() {
    const SyncGroupSettings s = GetSettings();
    std::lock_guard<std::mutex> guard(mCoverageMutex);
    mCoverageGrid.reset();
    const double resolution = s.volumeResolution;
    if (!(resolution >= 1.0)) return;
    const int n = static_cast<int>(std::min<double>(resolution, CoverageGrid::kMaxResolution));
    // The view's z is the world's negated: the box runs from -max z to -min z.
    auto grid = std::make_unique<CoverageGrid>(static_cast<float>(s.bounds[0]), static_cast<float>(s.bounds[2]),
                                               static_cast<float>(-s.bounds[5]), static_cast<float>(s.bounds[1]),
                                               static_cast<float>(s.bounds[3]), static_cast<float>(-s.bounds[4]), n);
    grid->Clear();
    const float nearSquared = static_cast<float>(s.minimumRayLength * s.minimumRayLength);
    const float farSquared = static_cast<float>(s.maximumRayLength * s.maximumRayLength);
    for (int c = 0; c < mCameraCount; ++c) {
        const TrackerCamera* camera = mCameras[c];
        if (!camera) continue;
        float x, y, z;
        while (grid->NextVoxelCenter(x, y, z)) {
            z = -z;
            camera->WorldToCamera(x, y, z);
            // A camera looks along its own -z axis (as its glyph, frustum and
            // view are drawn); the frustum test takes the depth ahead of it.
            if (camera->PointInFrustum(x, y, -z, nearSquared, farSquared)) grid->CountCurrentVoxel();
        }
    }
    grid->BuildDrawList(static_cast<int>(s.cameraOverlap));
    mCoverageGrid = std::move(grid);
}
