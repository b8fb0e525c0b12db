/*
 * Works in two stages that share one linear voxel index. First a caller walks the centres and
 * counts the ones it accepts; then BuildDrawList turns the counts into surface voxels and face
 * masks, which NextDrawVoxel hands out. The list is a snapshot, so counting after it was built
 * shows only once it is built again.
 */
#include "app/cameras/CoverageGrid.h"

#include <algorithm>
#include <utility>

CoverageGrid::CoverageGrid(float x0, float y0, float z0, float x1, float y1, float z1, int n)
    : mResolution(std::clamp(n, 0, kMaxResolution)) {
    const float low[3] = {x0, y0, z0};
    const float high[3] = {x1, y1, z1};
    for (int a = 0; a < 3; ++a) {
        mMin[a] = std::min(low[a], high[a]);
        mMax[a] = std::max(low[a], high[a]);
        mSize[a] = mResolution > 0 ? (mMax[a] - mMin[a]) / static_cast<float>(mResolution) : 0.0f;
    }
    // The cast comes first so that the product is formed in std::size_t. At the cap of 256 it is
    // 16777216, which also fits the 32-bit draw list entries.
    const std::size_t voxels = static_cast<std::size_t>(mResolution) * mResolution * mResolution;
    mCounts.assign(voxels, 0);
    mFaces.assign(voxels, 0);
    mDrawList.reserve(voxels);
}

void CoverageGrid::Clear() {
    std::fill(mCounts.begin(), mCounts.end(), 0);
    std::fill(mFaces.begin(), mFaces.end(), 0);
    mDrawList.clear();
    mDrawPosition = 0;
    RestartWalk();
}

void CoverageGrid::RestartWalk() {
    mWalk[0] = mWalk[1] = mWalk[2] = 0;
    mCurrent = -1;
}

bool CoverageGrid::NextVoxelCenter(float& x, float& y, float& z) {
    const int n = mResolution;
    // The restart also forgets the current voxel, so a CountCurrentVoxel after the end changes
    // nothing.
    if (n <= 0 || mWalk[2] >= n) {
        RestartWalk();
        return false;
    }
    x = Centre(0, mWalk[0]);
    y = Centre(1, mWalk[1]);
    z = Centre(2, mWalk[2]);
    mCurrent = static_cast<long long>(Index(mWalk[0], mWalk[1], mWalk[2]));
    if (++mWalk[0] == n) {
        mWalk[0] = 0;
        if (++mWalk[1] == n) {
            mWalk[1] = 0;
            ++mWalk[2];
        }
    }
    return true;
}

void CoverageGrid::CountCurrentVoxel() {
    if (mCurrent < 0) return;
    std::uint8_t& count = mCounts[static_cast<std::size_t>(mCurrent)];
    if (count < 255) ++count;
}

void CoverageGrid::BuildDrawList(int threshold) {
    mDrawList.clear();
    mDrawPosition = 0;
    const int n = mResolution;
    auto below = [&](int i, int j, int k) {
        // The range tests must come before the count, since Index does not check its arguments.
        // Outside counts as uncovered, so a covered voxel at the border shows its outer face.
        return i < 0 || j < 0 || k < 0 || i >= n || j >= n || k >= n || mCounts[Index(i, j, k)] < threshold;
    };
    for (int k = 0; k < n; ++k) {
        for (int j = 0; j < n; ++j) {
            for (int i = 0; i < n; ++i) {
                const std::size_t index = Index(i, j, k);
                mFaces[index] = 0;
                if (mCounts[index] < threshold) continue;
                std::uint8_t faces = 0;
                if (below(i - 1, j, k)) faces |= kFaceMinusX;
                if (below(i + 1, j, k)) faces |= kFacePlusX;
                if (below(i, j - 1, k)) faces |= kFaceMinusY;
                if (below(i, j + 1, k)) faces |= kFacePlusY;
                if (below(i, j, k - 1)) faces |= kFaceMinusZ;
                if (below(i, j, k + 1)) faces |= kFacePlusZ;
                // Six covered neighbours hide the voxel completely, so it is not listed.
                if (faces == 0) continue;
                mFaces[index] = faces;
                mDrawList.push_back(static_cast<std::int32_t>(index));
            }
        }
    }
}

bool CoverageGrid::NextDrawVoxel(float& x, float& y, float& z, std::uint8_t& faces) {
    if (mDrawPosition >= mDrawList.size()) return false;
    const std::size_t index = static_cast<std::size_t>(mDrawList[mDrawPosition++]);
    const int n = mResolution;
    // Undoes Index: with n = 4, index 27 gives i = 3, j = 2, k = 1, and 3 + 4 * (2 + 4 * 1) is 27
    // again.
    const int i = static_cast<int>(index % n);
    const int j = static_cast<int>((index / n) % n);
    const int k = static_cast<int>(index / (static_cast<std::size_t>(n) * n));
    x = Centre(0, i);
    y = Centre(1, j);
    z = Centre(2, k);
    faces = mFaces[index];
    return true;
}
