#include "skeleton/CVelocity.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace SkeletonSolver;

namespace {

struct Sample {
    float time;
    float x;
};

// A sequence of samples along x fed to a track marker's velocity (2 samples,
// 0.2 s), and the mean velocity and history length after each one.
struct VelocityCase {
    std::string name;
    std::vector<Sample> samples;
    std::vector<float> velocity;
    std::vector<int> held;
};

class VelocityHistory : public ::testing::TestWithParam<VelocityCase> {};

TEST_P(VelocityHistory, MeanOfTheLastTwoSteps) {
    const VelocityCase& c = GetParam();
    CVelocity velocity(2, 0.2f);
    for (std::size_t i = 0; i < c.samples.size(); ++i) {
        SCOPED_TRACE(i);
        velocity.AddSample(c.samples[i].time, CVector3(c.samples[i].x, 0.5f * c.samples[i].x, 0));
        EXPECT_NEAR(c.velocity[i], velocity.x, 1e-3f);
        EXPECT_NEAR(0.5f * c.velocity[i], velocity.y, 1e-3f);
        EXPECT_EQ(c.held[i], velocity.SampleCount());
    }
    EXPECT_TRUE(velocity.enabled);
}

INSTANTIATE_TEST_SUITE_P(
    CVelocity, VelocityHistory,
    ::testing::Values(
        // Steps of 0 (from the start), 1 and 2 m/s.
        VelocityCase{"Steady", {{0.10f, 0}, {0.11f, 0.01f}, {0.12f, 0.03f}}, {0, 0.5f, 1.5f}, {1, 2, 2}},
        // The first sample after creation lies 0.3 s after time 0: a restart.
        VelocityCase{"LateStart", {{0.3f, 1}, {0.31f, 1.01f}}, {0, (1.0f / 0.3f + 1) / 2}, {1, 2}},
        // A pause of 0.5 s restarts; the step across it still counts.
        VelocityCase{"Pause",
                     {{0.10f, 0}, {0.11f, 0.01f}, {0.12f, 0.02f}, {0.62f, 0.52f}, {0.63f, 0.54f}},
                     {0, 0.5f, 1.0f, 1.0f, 1.5f},
                     {1, 2, 2, 1, 2}},
        // Time running back restarts; steps are divided by |dt|.
        VelocityCase{"Reversed",
                     {{0.10f, 0}, {0.11f, 0.01f}, {0.12f, 0.02f}, {0.11f, 0.04f}, {0.10f, 0.05f}},
                     {0, 0.5f, 1.0f, 1.0f, 1.5f},
                     {1, 2, 2, 1, 2}},
        // A sample at the time of the last changes nothing, not even the position.
        VelocityCase{"SameTime",
                     {{0.10f, 0}, {0.11f, 0.01f}, {0.11f, 5.0f}, {0.12f, 0.03f}},
                     {0, 0.5f, 0.5f, 1.5f},
                     {1, 2, 2, 2}}),
    [](const auto& info) { return info.param.name; });

TEST(CVelocity, SameTimeKeepsTheLastPosition) {
    CVelocity velocity(2, 0.2f);
    velocity.AddSample(0.1f, CVector3(1, 2, 3));
    velocity.AddSample(0.1f, CVector3(7, 7, 7));
    EXPECT_FLOAT_EQ(1.0f, velocity.LastPosition().x);
    EXPECT_FLOAT_EQ(0.1f, velocity.LastTime());
    EXPECT_TRUE(velocity.LastDirectionForward());
}

}  // namespace
