#pragma once

// CoverageGrid: a voxel grid over a camera group's reconstruction bounds (in
// the 3-D view's frame, z mirrored) that counts how many cameras see each
// voxel's centre, and lists the voxels on the surface of the region that at
// least a threshold of cameras cover, with the faces that show.
//
// Threads: none inside; the owning group guards it.

#include <cstdint>
#include <vector>

class CoverageGrid {
public:
    // Face bits of NextDrawVoxel: -x, +x, -y, +y, -z, +z.
    static constexpr std::uint8_t kFaceMinusX = 1, kFacePlusX = 2, kFaceMinusY = 4, kFacePlusY = 8,
                                  kFaceMinusZ = 16, kFacePlusZ = 32;
    // The largest resolution a grid is made with (256^3 voxels).
    static constexpr int kMaxResolution = 256;

    // A box (each pair sorted so that minimum <= maximum) of n voxels per
    // axis, n clamped to kMaxResolution; below 1 the grid holds no voxel.
    CoverageGrid(float x0, float y0, float z0, float x1, float y1, float z1, int n);
    CoverageGrid(const CoverageGrid&) = delete;
    CoverageGrid& operator=(const CoverageGrid&) = delete;

    // Counts to zero, the walk and the draw list back to their starts.
    void Clear();
    int Resolution() const { return mResolution; }
    float VoxelSizeX() const { return mSize[0]; }
    float VoxelSizeY() const { return mSize[1]; }
    float VoxelSizeZ() const { return mSize[2]; }

    // The next voxel centre, x fastest, then y, then z; false after the last
    // (the walk then starts again with the next call).
    bool NextVoxelCenter(float& x, float& y, float& z);
    // Adds one to the voxel whose centre was returned last (saturating at 255).
    void CountCurrentVoxel();
    // Restarts the voxel walk.
    void RestartWalk();
    std::uint8_t Count(int i, int j, int k) const { return mCounts[Index(i, j, k)]; }

    // Lists, in linear index order, the voxels counted at least threshold
    // times that have a neighbour outside the grid or counted fewer times,
    // with a face bit for each such neighbour.
    void BuildDrawList(int threshold);
    int DrawListLength() const { return static_cast<int>(mDrawList.size()); }
    void Rewind() { mDrawPosition = 0; }
    // The next listed voxel's centre and face mask; false after the last.
    bool NextDrawVoxel(float& x, float& y, float& z, std::uint8_t& faces);

private:
    std::size_t Index(int i, int j, int k) const {
        return static_cast<std::size_t>(i) +
               static_cast<std::size_t>(mResolution) * (static_cast<std::size_t>(j) +
                                                        static_cast<std::size_t>(mResolution) * k);
    }
    float Centre(int axis, int index) const { return mMin[axis] + (index + 0.5f) * mSize[axis]; }

    float mMin[3] = {};
    float mMax[3] = {};
    float mSize[3] = {};
    int mResolution = 0;
    std::vector<std::uint8_t> mCounts;
    std::vector<std::uint8_t> mFaces;
    std::vector<std::int32_t> mDrawList;
    int mWalk[3] = {};
    long long mCurrent = -1;  // linear index of the centre returned last
    std::size_t mDrawPosition = 0;
};
