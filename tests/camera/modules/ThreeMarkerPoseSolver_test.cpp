/*
 * Projects three clip markers of known spacing into one camera's image and checks that the solver
 * finds their positions again. World builds the true markers, SolverFor configures a solver with
 * the same spacing, Solve hands it the projected pixels and Marker reads one result back. The true
 * points pass through SolverFrame before the comparison, because the solver does not answer in
 * world coordinates. Exact views, noisy views and a view without a solution are covered.
 */
#include "camera/modules/ThreeMarkerPoseSolver.h"

#include "tests/camera/modules/SingleCameraScene.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using CameraLibrary::ThreeMarkerPoseSolver;
using namespace SingleCameraScene;

struct ClipPose {
    int type;
    double d01, d02, d12;  // millimetres
    Eigen::Vector3d origin;  // metres, world
    double yaw, pitch, roll;
};

// The two clip arrangements' distances, worn 0.55 to 0.9 m from the camera and
// turned by up to 40 degrees. The solver's start depths suit a clip that leans
// back as worn: the first arrangement's top marker (0) and the second's marker
// 1 farther than the others. (From other poses Newton's method may reach
// another of the problem's roots.)
const ClipPose kPoses[] = {
    {0, 116.052, 116.052, 69.621, {0.00, 0.00, 0.60}, 0, -20, 0},
    {0, 116.052, 116.052, 69.621, {0.05, -0.03, 0.55}, 20, -25, 5},
    {0, 116.052, 116.052, 69.621, {-0.08, 0.06, 0.70}, -30, -40, -8},
    {1, 49.961, 112.014, 94.539, {0.00, 0.00, 0.80}, 0, 20, 0},
    {1, 49.961, 112.014, 94.539, {0.06, 0.04, 0.90}, -20, 30, 10},
};

// Distances are divided by 1000 because the origin is in metres: 116.052 becomes 0.116052.
std::vector<Eigen::Vector3d> World(const ClipPose& pose) {
    return SyntheticScene::ClipMarkers(pose.d01 / 1000, pose.d02 / 1000, pose.d12 / 1000,
                                       pose.origin, Turn(180 + pose.yaw, pose.pitch, pose.roll));
}

ThreeMarkerPoseSolver SolverFor(const ClipPose& pose) {
    const SyntheticScene::Intrinsics in = Pinhole();
    ThreeMarkerPoseSolver solver;
    solver.SetCameraModel(ImagerWidthMm(), ImagerHeightMm(), FocalLengthMm(), in.width, in.height,
                          in.cx, in.cy);
    solver.SetClipModel(pose.type, pose.d01, pose.d02, pose.d12);
    return solver;
}

void Solve(ThreeMarkerPoseSolver& solver, std::vector<Eigen::Vector2d> px) {
    const SyntheticScene::Intrinsics in = Pinhole();
    // The solver expects coordinates relative to the principal point. The vector is taken by
    // value, so the shift leaves the caller's pixels alone.
    for (auto& p : px) p -= Eigen::Vector2d(in.cx, in.cy);
    solver.Solve(px[0].x(), px[0].y(), px[1].x(), px[1].y(), px[2].x(), px[2].y());
}

Eigen::Vector3d Marker(const ThreeMarkerPoseSolver& solver, int i) {
    // Nine values come back, x, y and z for each marker in turn, so marker 2 starts at p[6].
    double p[9];
    solver.GetMarkerPositions(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8]);
    return {p[3 * i], p[3 * i + 1], p[3 * i + 2]};
}

TEST(ThreeMarkerPoseSolver, RecoversTheMarkersOfANoiseFreeView) {
    const auto camera = Camera();
    for (const ClipPose& pose : kPoses) {
        SCOPED_TRACE(testing::Message() << "type " << pose.type << " at "
                                        << pose.origin.transpose() << " yaw " << pose.yaw);
        const auto world = World(pose);
        ThreeMarkerPoseSolver solver = SolverFor(pose);
        Solve(solver, Pixels(camera, world));
        for (int i = 0; i < 3; ++i)
            EXPECT_LT((Marker(solver, i) - SolverFrame(camera, world[i])).norm(), 1e-6)
                << "marker " << i;
        EXPECT_LE(solver.Iterations(), 21);
    }
}

TEST(ThreeMarkerPoseSolver, DegradesSmoothlyWithNoise) {
    const auto camera = Camera();
    const double sigmas[] = {0.05, 0.2, 0.8};
    double meanError[3] = {};
    for (int s = 0; s < 3; ++s) {
        // The same seed for each sigma, so that the levels differ in the size of the noise and not
        // in the luck of the draw.
        SyntheticScene::Random random(5);
        const int trials = 200;
        for (int trial = 0; trial < trials; ++trial) {
            // The trials cycle through the five poses, 40 of the 200 for each.
            const ClipPose& pose = kPoses[trial % 5];
            const auto world = World(pose);
            ThreeMarkerPoseSolver solver = SolverFor(pose);
            Solve(solver, Pixels(camera, world, sigmas[s], &random));
            for (int i = 0; i < 3; ++i)
                meanError[s] += (Marker(solver, i) - SolverFrame(camera, world[i])).norm();
        }
        meanError[s] /= 3 * trials;
        // A single trial that is not finite spoils the whole sum, so this one check covers all 600
        // distances.
        ASSERT_TRUE(std::isfinite(meanError[s])) << "sigma " << sigmas[s];
    }
    EXPECT_LT(meanError[0], 5.0) << "millimetres at 0.05 pixels";
    // Sigma grows fourfold per step. An error proportional to the noise would grow about fourfold
    // too, and the limits of 1.5 and 10 leave room on both sides.
    for (int s = 1; s < 3; ++s) {
        EXPECT_GT(meanError[s], meanError[s - 1] * 1.5);
        EXPECT_LT(meanError[s], meanError[s - 1] * 10.0);
    }
}

TEST(ThreeMarkerPoseSolver, ASingularViewGivesValuesThatAreNotNumbers) {
    ThreeMarkerPoseSolver solver = SolverFor(kPoses[0]);
    solver.Solve(0, 0, 0, 0, 0, 0);  // three identical rays: the Newton step is singular
    EXPECT_FALSE(std::isfinite(Marker(solver, 0).x()));
    // The next view is solved as if nothing had happened.
    const auto camera = Camera();
    // Pose 1 has the same type and distances as pose 0, so the solver needs no new clip model.
    const auto world = World(kPoses[1]);
    Solve(solver, Pixels(camera, world));
    EXPECT_LT((Marker(solver, 1) - SolverFrame(camera, world[1])).norm(), 1e-6);
}

}  // namespace
