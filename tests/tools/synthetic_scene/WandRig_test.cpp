#include "tools/synthetic_scene/WandRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

using SyntheticScene::WandRig;

// Eight cameras on a 3 m ring at 2 m height around a volume centred 1 m high.
WandRig Ring() {
    WandRig rig(7, 0.5, 0.175, 120.0, {0, 1, 0}, {1.4, 0.8, 1.4});
    SyntheticScene::WandCamera lens;
    lens.fx = lens.fy = 1100.0;
    lens.cx = 652.0;
    lens.cy = 505.0;
    lens.k1 = 0.08;
    lens.k2 = -0.03;
    rig.AddCameraRing(8, 3.0, 2.0, lens);
    return rig;
}

struct Coverage {
    int emptyCells = 0;            // of a 6 x 6 grid over the image
    double nearestCorner_px = 1e9;  // the farthest corner's nearest marker
};

Coverage CoverageOf(const WandRig& rig, int camera, int frames) {
    const auto& c = rig.Cameras()[camera];
    int cells[6][6] = {};
    const double corners[4][2] = {{0, 0}, {double(c.width), 0}, {0, double(c.height)}, {double(c.width), double(c.height)}};
    double nearest[4] = {1e9, 1e9, 1e9, 1e9};
    for (int frame = 0; frame < frames; frame += 3)
        for (const auto& o : rig.Observe(camera, frame, 0.0, 20.0, false)) {
            ++cells[int(o.y / c.height * 6)][int(o.x / c.width * 6)];
            for (int k = 0; k < 4; ++k)
                nearest[k] = std::min(nearest[k], std::hypot(o.x - corners[k][0], o.y - corners[k][1]));
        }
    Coverage coverage;
    for (auto& row : cells)
        for (int count : row) coverage.emptyCells += count == 0 ? 1 : 0;
    coverage.nearestCorner_px = *std::max_element(nearest, nearest + 4);
    return coverage;
}

// A user waving for a calibration fills every camera's image, corners
// included; the box sweep leaves the image's rim empty, where the lens
// distortion is largest.
TEST(WandRig, CoveringPathReachesEveryCamerasWholeImage) {
    WandRig sweep = Ring();
    int sweepEmpty = 0;
    for (int camera = 0; camera < 8; ++camera) sweepEmpty += CoverageOf(sweep, camera, 4500).emptyCells;
    EXPECT_GT(sweepEmpty, 8);

    WandRig rig = Ring();
    const int frames = rig.CoverEveryImage(4, 4, 0.03, 1.2, 4.0, 0.1, 2.4, 2.5);
    EXPECT_GT(frames, 1000);
    EXPECT_LT(frames, 12000);
    for (int camera = 0; camera < 8; ++camera) {
        const Coverage coverage = CoverageOf(rig, camera, frames);
        EXPECT_EQ(coverage.emptyCells, 0) << "camera " << camera;
        EXPECT_LT(coverage.nearestCorner_px, 250.0) << "camera " << camera;
    }
    // A hand's path: above the floor, within reach, no jumps between frames.
    double fastest = 0.0;
    for (int frame = 0; frame < frames; ++frame) {
        const auto a = rig.PoseAt(frame), b = rig.PoseAt(frame + 1);
        const Eigen::Vector3d middle = (a.marker[0] + a.marker[2]) / 2.0;
        EXPECT_GE(middle.y(), 0.1 - 1e-9);
        EXPECT_LE(middle.y(), 2.4 + 1e-9);
        fastest = std::max(fastest, ((b.marker[0] + b.marker[2]) / 2.0 - middle).norm() * 120.0);
    }
    EXPECT_LE(fastest, 2.5 + 1e-6);
}

// The observed pixel is the ideal one seen through the lens: the correction
// of either model maps it back onto the pinhole projection.
TEST(WandRig, ObservationInvertsTheCorrection) {
    for (auto model : {SyntheticScene::CorrectionModel::Radial, SyntheticScene::CorrectionModel::WidthNormalised}) {
        SyntheticScene::WandCamera c = SyntheticScene::WandCamera::LookingAt(1, {3, 2, 0}, {0, 1, 0});
        c.model = model;
        c.k1 = 0.08;
        c.k2 = -0.03;
        c.p1 = model == SyntheticScene::CorrectionModel::WidthNormalised ? 0.001 : 0.0;
        c.p2 = model == SyntheticScene::CorrectionModel::WidthNormalised ? -0.0007 : 0.0;
        for (const Eigen::Vector3d& world : {Eigen::Vector3d(0, 1, 0), Eigen::Vector3d(-0.5, 0.6, 0.8),
                                            Eigen::Vector3d(0.6, 1.5, -0.7)}) {
            const auto ideal = c.ProjectIdeal(world);
            const auto observed = c.Project(world);
            ASSERT_TRUE(ideal && observed);
            EXPECT_LT((c.Correct(*observed) - *ideal).norm(), 1e-6);
            if (world.x() != 0.0) { EXPECT_GT((*observed - *ideal).norm(), 0.1) << "the lens distorts off-centre"; }
        }
    }
}

}  // namespace
