/*
 * Projects wands of known position through a synthetic pinhole camera, hands the three pixels to
 * the solver and compares its answer with the truth in the solver's millimetre frame. A solver is
 * first given the marker spacing and the camera model, then solves, and only then is asked for
 * markers and tilt. The cases cover exact pixels, growing pixel noise, a view without a solution
 * and the default spacing.
 */
#include "camera/modules/LinearWandSolver.h"

#include "tests/camera/modules/SingleCameraScene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using CameraLibrary::LinearWandSolver;
using namespace SingleCameraScene;

// Lengths are in metres here, while the solver takes millimetres; SolverFor converts them.
struct Wand {
    Eigen::Vector3d firstEnd;  // metres, world
    Eigen::Vector3d direction;
    double length_m, inner_m;
};

LinearWandSolver SolverFor(const Wand& wand) {
    const SyntheticScene::Intrinsics in = Pinhole();
    LinearWandSolver solver;
    solver.SetMarkerSpacing(wand.inner_m * 1000, wand.length_m * 1000);
    // The imager size in millimetres matches pixels of 6 micrometres: 640 x 0.006 = 3.84 and 480 x
    // 0.006 = 2.88. Focal lengths and centre stay in pixels.
    solver.SetCameraModel(3.84, 2.88, in.fx, in.fy, in.width, in.height, in.cx, in.cy);
    return solver;
}

// The index i runs from 0 to 2, in the order in which the pixels were passed to Solve.
Eigen::Vector3d Marker(const LinearWandSolver& solver, int i) {
    double p[9];
    solver.GetMarkerPositions(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8]);
    return {p[3 * i], p[3 * i + 1], p[3 * i + 2]};
}

void Solve(LinearWandSolver& solver, const std::vector<Eigen::Vector2d>& px) {
    solver.Solve(px[0].x(), px[0].y(), px[1].x(), px[1].y(), px[2].x(), px[2].y());
}

const Wand kWands[] = {
    {{-0.10, 0.05, 0.9}, {1, 0.2, 0.1}, 0.29082, 0.09524},  // the solver's own wand
    {{0.05, -0.10, 1.2}, {-0.3, 1, 0.5}, 0.29082, 0.09524},
    {{0.00, 0.00, 0.6}, {1, 0, 0}, 0.140893, 0.081813},  // perpendicular to marker 1's ray
    {{0.10, 0.10, 1.5}, {-1, -0.5, -1}, 0.5, 0.25},      // leaning far back
};

TEST(LinearWandSolver, RecoversTheMarkersOfANoiseFreeView) {
    const auto camera = Camera();
    for (const Wand& wand : kWands) {
        SCOPED_TRACE(testing::Message() << "wand at " << wand.firstEnd.transpose());
        const auto world = SyntheticScene::LinearWandMarkers(wand.firstEnd, wand.direction,
                                                             wand.length_m, wand.inner_m);
        LinearWandSolver solver = SolverFor(wand);
        Solve(solver, Pixels(camera, world));
        for (int i = 0; i < 3; ++i)
            EXPECT_LT((Marker(solver, i) - SolverFrame(camera, world[i])).norm(), 1e-6)
                << "marker " << i + 1;

        // The tilt is the acute angle between the wand and marker 1's line of
        // sight, less 90 degrees.
        const Eigen::Vector3d sight = SolverFrame(camera, world[0]).normalized();
        const Eigen::Vector3d along =
            (SolverFrame(camera, world[2]) - SolverFrame(camera, world[0])).normalized();
        // The absolute value folds the angle into 0 to 90 degrees, so the expected tilt lies
        // between -90 and 0. For the perpendicular wand the dot product is 0, acos gives 90 and
        // the tilt is 0.
        const double acute = std::acos(std::fabs(sight.dot(along))) * 180.0 / 3.141592653589793;
        EXPECT_NEAR(solver.WandAngle(), acute - 90.0, 1e-6);
    }
}

TEST(LinearWandSolver, DegradesSmoothlyWithNoise) {
    const auto camera = Camera();
    const double sigmas[] = {0.05, 0.2, 0.8};
    double meanError[3] = {};
    for (int s = 0; s < 3; ++s) {
        // Reseeding for each sigma starts every noise level from the same random state, so the
        // means differ by sigma rather than by luck.
        SyntheticScene::Random random(17);
        int solved = 0;
        for (int trial = 0; trial < 200; ++trial) {
            const Wand& wand = kWands[trial % 2];
            const auto world = SyntheticScene::LinearWandMarkers(wand.firstEnd, wand.direction,
                                                                 wand.length_m, wand.inner_m);
            LinearWandSolver solver = SolverFor(wand);
            Solve(solver, Pixels(camera, world, sigmas[s], &random));
            double error = 0;
            for (int i = 0; i < 3; ++i)
                error += (Marker(solver, i) - SolverFrame(camera, world[i])).norm() / 3;
            // One NaN marker makes the sum NaN, so an unsolved trial is left out of the mean
            // instead of spoiling it; the check below allows at most 9 such trials in 200.
            if (std::isfinite(error)) {
                meanError[s] += error;
                ++solved;
            }
        }
        ASSERT_GT(solved, 190) << "sigma " << sigmas[s];
        meanError[s] /= solved;
    }
    EXPECT_LT(meanError[0], 5.0) << "millimetres at 0.05 pixels";
    for (int s = 1; s < 3; ++s) {
        // Four times the noise: more error, but no cliff.
        EXPECT_GT(meanError[s], meanError[s - 1] * 1.5);
        EXPECT_LT(meanError[s], meanError[s - 1] * 10.0);
    }
}

TEST(LinearWandSolver, ASingleLineOfSightHasNoSolutionAndLeavesNoTrace) {
    const auto camera = Camera();
    const Wand& wand = kWands[0];
    LinearWandSolver solver = SolverFor(wand);
    solver.Solve(300, 200, 300, 200, 300, 200);
    EXPECT_TRUE(std::isnan(Marker(solver, 0).x()));
    EXPECT_TRUE(std::isnan(solver.WandAngle()));

    const auto world = SyntheticScene::LinearWandMarkers(wand.firstEnd, wand.direction,
                                                         wand.length_m, wand.inner_m);
    // This is the same solver object, so state left over from the failed solve would show up in
    // marker 3.
    Solve(solver, Pixels(camera, world));
    EXPECT_LT((Marker(solver, 2) - SolverFrame(camera, world[2])).norm(), 1e-6);
}

TEST(LinearWandSolver, Defaults) {
    LinearWandSolver solver;
    EXPECT_EQ(solver.Length(), 290.82);
    // The inner distance over the full length, here 95.24 / 290.82.
    EXPECT_DOUBLE_EQ(solver.InnerRatio(), 0.3274877931366481);
    solver.SetMarkerSpacing(81.813, 140.893);
    EXPECT_EQ(solver.Length(), 140.893);
    EXPECT_DOUBLE_EQ(solver.InnerRatio(), 81.813 / 140.893);
}

}  // namespace
