#include "solver/CGlobalSolver.h"

#include "tests/solver/SyntheticRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace Ombrel {
namespace {

using testing::Angles;
using testing::Degrees;
using testing::Radians;
using testing::SyntheticRig;

// Angle difference in degrees, folded into (-180, 180].
double AngleGap(double a, double b) {
    double d = std::fmod(a - b, 360.0);
    if (d > 180.0) d -= 360.0;
    if (d <= -180.0) d += 360.0;
    return d;
}

std::vector<double> TightOptions(const CGlobalSolver& solver, double threads) {
    std::vector<double> options = DefaultEngineOptions();
    options[kOptionIterationLimit] = 200;
    options[kOptionGradientTolerance] = 1e-12;
    options[kOptionStepTolerance] = 1e-14;
    options[kOptionJacobianThreads] = threads;
    return options;
}

struct EngineCase {
    int kind;
    int threads;
};

std::string EngineName(const ::testing::TestParamInfo<EngineCase>& info) {
    return "Kind" + std::to_string(info.param.kind) + "Threads" +
           std::to_string(info.param.threads);
}

class KnownAnswer : public ::testing::TestWithParam<EngineCase> {
protected:
    // Solves rig from start towards the marker positions of truth (frame after
    // frame, warm-started, at most a few frames) and checks the joint angles.
    void ExpectSolves(const SyntheticRig& rig, const std::vector<Angles>& start,
                      const std::vector<Angles>& truth, double toleranceDegrees) {
        CGlobalSolver solver(GetParam().kind);
        ASSERT_EQ(solver.SetOptions(TightOptions(solver, GetParam().threads)), 0);
        const RigDescription description = rig.Description(start);
        ASSERT_EQ(solver.SetSkeleton(&description), 0);
        const SolveRequest request = rig.Request(truth);
        for (int frame = 0; frame < 5; ++frame) {
            ASSERT_EQ(solver.Solve(&request), 0) << "frame " << frame;
            if (solver.Error() < 1e-20) break;
        }
        EXPECT_LT(solver.Error(), 1e-16);
        const std::vector<TransformState>& results = *solver.Results(true);
        ASSERT_EQ(results.size(), rig.joints.size());
        for (std::size_t j = 0; j < rig.joints.size(); ++j) {
            EXPECT_EQ(results[j].name, rig.joints[j].name);
            for (int i = 0; i < 3; ++i) {
                EXPECT_NEAR(AngleGap(results[j].rotation.values[i], Degrees(truth[j][i])), 0.0,
                            toleranceDegrees)
                    << rig.joints[j].name << " axis " << i;
            }
        }
    }
};

TEST_P(KnownAnswer, PlanarTwoLinkArm) {
    const SyntheticRig rig = testing::PlanarArm();
    const std::vector<Angles> truth{{0, 0, Radians(30)}, {0, 0, Radians(45)}};
    const std::vector<Angles> start{{0, 0, Radians(10)}, {0, 0, Radians(70)}};
    ExpectSolves(rig, start, truth, 1e-6);
}

TEST_P(KnownAnswer, ThreeJointChainInEveryRotationOrder) {
    std::mt19937 random(7);
    for (int order = 1; order <= 6; ++order) {
        SCOPED_TRACE("rotation order " + std::to_string(order));
        const SyntheticRig rig = testing::Chain(3, order);
        const std::vector<Angles> truth = testing::RandomAngles(random, 3, 40);
        std::vector<Angles> start = truth;
        const std::vector<Angles> offsets = testing::RandomAngles(random, 3, 8);
        for (std::size_t j = 0; j < start.size(); ++j) {
            for (int i = 0; i < 3; ++i) start[j][i] += offsets[j][i];
        }
        ExpectSolves(rig, start, truth, 1e-6);
    }
}

TEST_P(KnownAnswer, TwentyJointChainWithFortyMarkers) {
    std::mt19937 random(20);
    const SyntheticRig rig = testing::Chain(20, 1, 0.1);
    ASSERT_EQ(rig.markers.size(), 40u);
    const std::vector<Angles> truth = testing::RandomAngles(random, 20, 20);
    std::vector<Angles> start = truth;
    const std::vector<Angles> offsets = testing::RandomAngles(random, 20, 4);
    for (std::size_t j = 0; j < start.size(); ++j) {
        for (int i = 0; i < 3; ++i) start[j][i] += offsets[j][i];
    }
    ExpectSolves(rig, start, truth, 1e-5);
}

INSTANTIATE_TEST_SUITE_P(AllEngines, KnownAnswer,
                         ::testing::Values(EngineCase{1, 0}, EngineCase{1, 3}, EngineCase{2, 0},
                                           EngineCase{3, 0}),
                         EngineName);

}  // namespace
}  // namespace Ombrel
