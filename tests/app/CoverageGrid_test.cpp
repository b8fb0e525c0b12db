#include "app/cameras/CoverageGrid.h"

#include "app/cameras/SyncGroup.h"
#include "app/cameras/TrackerCamera.h"
#include "app/core/cAppCore.h"
#include "tests/app/AppTestCameras.h"
#include "tests/app/AppTestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

const TarvexTest::AppTestEnvironment kEnvironment;

// Counts every voxel of the grid `times` times, except those (i, j, k) for
// which skip says so.
template <typename Skip>
void CountAll(CoverageGrid& grid, int times, Skip skip) {
    const int n = grid.Resolution();
    for (int t = 0; t < times; ++t) {
        float x, y, z;
        int index = 0;
        while (grid.NextVoxelCenter(x, y, z)) {
            const int i = index % n, j = (index / n) % n, k = index / (n * n);
            if (!skip(i, j, k)) grid.CountCurrentVoxel();
            ++index;
        }
    }
}

TEST(CoverageGrid, WalksCentresXFastestInASortedBox) {
    // Corners given the wrong way round on x and z.
    CoverageGrid grid(1, -1, 2, -1, 1, -2, 2);
    EXPECT_FLOAT_EQ(grid.VoxelSizeX(), 1.0f);
    EXPECT_FLOAT_EQ(grid.VoxelSizeZ(), 2.0f);
    std::vector<std::array<float, 3>> centres;
    float x, y, z;
    while (grid.NextVoxelCenter(x, y, z)) centres.push_back({x, y, z});
    ASSERT_EQ(centres.size(), 8u);
    EXPECT_EQ(centres[0], (std::array<float, 3>{-0.5f, -0.5f, -1}));
    EXPECT_EQ(centres[1], (std::array<float, 3>{0.5f, -0.5f, -1}));
    EXPECT_EQ(centres[2], (std::array<float, 3>{-0.5f, 0.5f, -1}));
    EXPECT_EQ(centres[4], (std::array<float, 3>{-0.5f, -0.5f, 1}));
    // After the last centre the walk starts again.
    ASSERT_TRUE(grid.NextVoxelCenter(x, y, z));
    EXPECT_FLOAT_EQ(x, -0.5f);
    EXPECT_FLOAT_EQ(z, -1.0f);
}

struct SurfaceCase {
    const char* name;
    int i, j, k;
    bool listed;
    std::uint8_t faces;
};

class CoverageSurfaceTest : public ::testing::TestWithParam<SurfaceCase> {};

TEST_P(CoverageSurfaceTest, ListsTheCoveredRegionsSurfaceWithItsOpenFaces) {
    // 4^3 voxels; every voxel seen by 3 cameras except voxel (3, 1, 1), seen
    // by 2. Threshold 3.
    CoverageGrid grid(0, 0, 0, 4, 4, 4, 4);
    CountAll(grid, 2, [](int, int, int) { return false; });
    CountAll(grid, 1, [](int i, int j, int k) { return i == 3 && j == 1 && k == 1; });
    grid.BuildDrawList(3);
    const SurfaceCase& c = GetParam();
    const float centre[3] = {c.i + 0.5f, c.j + 0.5f, c.k + 0.5f};
    bool found = false;
    float x, y, z;
    std::uint8_t faces = 0;
    grid.Rewind();
    while (grid.NextDrawVoxel(x, y, z, faces)) {
        if (x == centre[0] && y == centre[1] && z == centre[2]) {
            found = true;
            break;
        }
    }
    EXPECT_EQ(found, c.listed);
    if (c.listed) { EXPECT_EQ(faces, c.faces); }
}

using G = CoverageGrid;
INSTANTIATE_TEST_SUITE_P(
    Voxels, CoverageSurfaceTest,
    ::testing::Values(
        // Surrounded on all sides by voxels as covered: not drawn.
        SurfaceCase{"Interior", 1, 2, 2, false, 0},
        SurfaceCase{"Corner", 0, 0, 0, true, G::kFaceMinusX | G::kFaceMinusY | G::kFaceMinusZ},
        SurfaceCase{"Border", 1, 3, 2, true, G::kFacePlusY},
        SurfaceCase{"FarCorner", 3, 3, 3, true, G::kFacePlusX | G::kFacePlusY | G::kFacePlusZ},
        // The under-covered voxel opens a face on its inner neighbour.
        SurfaceCase{"BesideAHole", 2, 1, 1, true, G::kFacePlusX},
        SurfaceCase{"Hole", 3, 1, 1, false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CoverageGrid, DrawListRunsInLinearOrderAndClearStartsOver) {
    CoverageGrid grid(0, 0, 0, 3, 3, 3, 3);
    CountAll(grid, 1, [](int, int, int) { return false; });
    grid.BuildDrawList(1);
    EXPECT_EQ(grid.DrawListLength(), 26);  // all but the centre
    float x, y, z, lastKey = -1;
    std::uint8_t faces;
    while (grid.NextDrawVoxel(x, y, z, faces)) {
        const float key = x + 3 * (y + 3 * z);
        EXPECT_GT(key, lastKey);
        lastKey = key;
    }
    grid.Clear();
    EXPECT_EQ(grid.DrawListLength(), 0);
    EXPECT_EQ(grid.Count(1, 1, 1), 0);
    grid.BuildDrawList(1);
    EXPECT_EQ(grid.DrawListLength(), 0);
}

TEST(CoverageGrid, ResolutionIsBounded) {
    CoverageGrid none(0, 0, 0, 1, 1, 1, 0);
    float x, y, z;
    EXPECT_FALSE(none.NextVoxelCenter(x, y, z));
    none.BuildDrawList(0);
    EXPECT_EQ(none.DrawListLength(), 0);
    CoverageGrid negative(0, 0, 0, 1, 1, 1, -5);
    EXPECT_EQ(negative.Resolution(), 0);
    CoverageGrid huge(0, 0, 0, 1, 1, 1, 1 << 30);
    EXPECT_EQ(huge.Resolution(), CoverageGrid::kMaxResolution);
}

// ---- a camera group's grid ----

class GroupCoverageTest : public ::testing::Test {
protected:
    void SetUp() override { group = core->CameraGroupAt(0); }
    // A camera at p looking at target along its -z axis.
    TrackerCamera* AddCamera(const Eigen::Vector3f& p, const Eigen::Vector3f& target) {
        TrackerCamera* camera =
            core->AddCameraDevice(new TarvexTest::AppTestCamera(400 + core->CameraCount(), 11, false), true);
        const Eigen::Vector3f back = (p - target).normalized();
        const Eigen::Vector3f right = Eigen::Vector3f::UnitY().cross(back).normalized();
        Eigen::Matrix3f R;
        R.col(0) = right, R.col(1) = back.cross(right), R.col(2) = back;
        CameraCalibration c = camera->Calibration();
        for (int i = 0; i < 3; ++i) c.position[i] = p[i];
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k) c.orientation[r * 3 + k] = R(r, k);
        c.focalLengthMm = 3.0;
        camera->SetCalibration(c);
        return camera;
    }
    void Settings(double resolution, double overlap = 1) {
        SyncGroupSettings s = group->GetSettings();
        s.volumeResolution = resolution;
        s.cameraOverlap = overlap;
        s.bounds[0] = -1, s.bounds[1] = 1, s.bounds[2] = 0, s.bounds[3] = 2, s.bounds[4] = -1, s.bounds[5] = 1;
        s.minimumRayLength = 0.1;
        s.maximumRayLength = 6;
        group->ApplySettings(s);
    }
    int GridResolution() {
        int n = -1;
        group->WithCoverageGrid([&](CoverageGrid* grid) { n = grid ? grid->Resolution() : -1; });
        return n;
    }

    CameraLibrary::CameraManager cameras{{}};
    std::unique_ptr<cAppCore> core{new cAppCore()};
    SyncGroup* group = nullptr;
};

TEST_F(GroupCoverageTest, CountsWhatEachCameraSeesInFrontOfIt) {
    Settings(10);
    // One camera on +z looking at the box, one on -x looking away from it.
    AddCamera({0, 1, 4}, {0, 1, 0});
    AddCamera({-1.5f, 1, 0}, {-5, 1, 0});
    group->BuildCoverageGrid();
    group->WithCoverageGrid([&](CoverageGrid* grid) {
        ASSERT_NE(grid, nullptr);
        // The grid is in the view's frame: world z = -(view z). Its centre
        // voxel lies ahead of the first camera only.
        const int centre = grid->Count(5, 5, 5);
        EXPECT_EQ(centre, 1);
        for (int k = 0; k < 10; ++k)
            for (int j = 0; j < 10; ++j)
                for (int i = 0; i < 10; ++i) ASSERT_LE(grid->Count(i, j, k), 1);
    });
}

TEST_F(GroupCoverageTest, BuildsNothingBelowResolutionOneAndIsFreedOnChanges) {
    AddCamera({0, 1, 4}, {0, 1, 0});
    Settings(0.5);
    group->BuildCoverageGrid();
    EXPECT_EQ(GridResolution(), -1);
    Settings(8);
    group->BuildCoverageGrid();
    EXPECT_EQ(GridResolution(), 8);
    // The same settings again keep it; a change, a camera or a move frees it.
    Settings(8);
    EXPECT_EQ(GridResolution(), 8);
    Settings(8, 2);
    EXPECT_EQ(GridResolution(), -1);
    group->BuildCoverageGrid();
    AddCamera({0, 1, -4}, {0, 1, 0});
    EXPECT_EQ(GridResolution(), -1);
    group->BuildCoverageGrid();
    group->Translate(0.1, 0, 0);
    EXPECT_EQ(GridResolution(), -1);
    // A camera's new calibration handed to the reconstruction (as a module
    // that calibrates does) frees it too.
    group->BuildCoverageGrid();
    TrackerCamera* camera = core->CameraAt(0);
    CameraCalibration moved = camera->Calibration();
    moved.position[0] += 0.5;
    camera->SetCalibration(moved);
    group->AddCameraToReconstruction(camera, 0.0);
    EXPECT_EQ(GridResolution(), -1);
}

}  // namespace
