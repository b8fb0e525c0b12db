/*
 * Checks the colour blending, colour unpacking and angle conversion of cAppCore together with the
 * HeatColor ramp. They are plain functions of their arguments, so no core or device is built here.
 * Blending runs from a table of cases, the ramp from a list of stops, and the angle conversion is
 * compared with the same rotation composed in Eigen from random angles.
 */
#include "app/core/HeatColor.h"
#include "app/core/cAppCore.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

namespace {

struct LerpCase {
    // Becomes the suffix of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* name;
    float value, low, high;
    std::uint32_t colourLow, colourHigh, expected;
};

class LerpColorCases : public ::testing::TestWithParam<LerpCase> {};

TEST_P(LerpColorCases, InterpolatesEachByte) {
    const LerpCase& c = GetParam();
    EXPECT_EQ(cAppCore::LerpColor(c.value, c.low, c.high, c.colourLow, c.colourHigh), c.expected);
}

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Equal bounds leave no span to divide by, and the low colour is expected on either side of them.
// With bounds 1 to 0, the value 0.75 lies (0.75 - 1) / (0 - 1) = 0.25 of the way, and 0.25 * 255 =
// 63.75 is cut to 0x3F.
INSTANTIATE_TEST_SUITE_P(
    Table, LerpColorCases,
    ::testing::Values(
        LerpCase{"EqualBoundsBelow", -5.0f, 1.0f, 1.0f, 0x112233, 0xAABBCC, 0x112233},
        LerpCase{"EqualBoundsAt", 1.0f, 1.0f, 1.0f, 0x112233, 0xAABBCC, 0x112233},
        LerpCase{"EqualBoundsAbove", 9.0f, 1.0f, 1.0f, 0x112233, 0xAABBCC, 0x112233},
        LerpCase{"AtLow", 2.0f, 2.0f, 4.0f, 0x00000000, 0xFFFFFFFF, 0x00000000},
        LerpCase{"BelowLow", 1.0f, 2.0f, 4.0f, 0x01020304, 0xFFFFFFFF, 0x01020304},
        LerpCase{"AtHigh", 4.0f, 2.0f, 4.0f, 0x01020304, 0xA0B0C0D0, 0xA0B0C0D0},
        LerpCase{"AboveHigh", 7.0f, 2.0f, 4.0f, 0x01020304, 0xA0B0C0D0, 0xA0B0C0D0},
        // Every byte, the fourth too; falling bytes truncate towards the low one.
        LerpCase{"Quarter", 0.25f, 0.0f, 1.0f, 0x00FF0000, 0xFF00FF64, 0x3FBF3F19},
        LerpCase{"ReversedBounds", 0.75f, 1.0f, 0.0f, 0x00000000, 0x000000FF, 0x0000003F},
        LerpCase{"NaNValue", kNaN, 0.0f, 1.0f, 0x00ABCDEF, 0x00FFFFFF, 0x00ABCDEF}),
    [](const ::testing::TestParamInfo<LerpCase>& info) { return std::string(info.param.name); });

TEST(Colours, UnpackColorFloatPutsRedInTheLowByte) {
    // -1 lies outside the range of a channel, so an output left unwritten fails the test.
    float r = -1, g = -1, b = -1;
    cAppCore::UnpackColorFloat(0xFF336699u, r, g, b);
    EXPECT_FLOAT_EQ(r, 0x99 / 255.0f);
    EXPECT_FLOAT_EQ(g, 0x66 / 255.0f);
    EXPECT_FLOAT_EQ(b, 0x33 / 255.0f);
}

TEST(Colours, HeatRampStops) {
    struct Stop {
        float value;
        std::uint32_t colour;
    };
    const Stop stops[] = {
        {-1.0f, 0x0000FF}, {0.0f, 0x0000FF},  {0.1f, 0x007FFF},  // half way red to cyan
        {0.2f, 0x00FFFF},  {0.3f, 0x00FF7F},  {0.4f, 0x00FF00},  {0.5f, 0x7FFF00},
        {0.6f, 0xFFFF00},  {0.7f, 0xFF7F00},  {0.85f, 0x3F00FF},  // a quarter from red to magenta
        {1.0f, 0xFF00FF},  {3.0f, 0xFF00FF},
    };
    for (const Stop& stop : stops) {
        SCOPED_TRACE(stop.value);
        const std::uint32_t colour = HeatColor(stop.value);
        // One step of rounding in either direction of each byte.
        for (int shift = 0; shift < 24; shift += 8)
            EXPECT_NEAR(static_cast<int>((colour >> shift) & 255u), static_cast<int>((stop.colour >> shift) & 255u), 1)
                << shift;
    }
}

// The quaternion is that of R = Ry(a) Rz(b) Rx(c), the rigid bodies' angle
// convention.
TEST(Angles, EulerDegreesToQuaternionIsYThenZThenX) {
    // The fixed seed gives the same 200 triples in each run, so a failure can be repeated.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> angle(-180.0f, 180.0f);
    for (int i = 0; i < 200; ++i) {
        const float a = angle(random), b = angle(random), c = angle(random);
        float x, y, z, w;
        cAppCore::EulerDegreesToQuaternion(a, b, c, x, y, z, w);
        const double toRadians = M_PI / 180.0;
        const Eigen::Matrix3d expected = (Eigen::AngleAxisd(a * toRadians, Eigen::Vector3d::UnitY()) *
                                          Eigen::AngleAxisd(b * toRadians, Eigen::Vector3d::UnitZ()) *
                                          Eigen::AngleAxisd(c * toRadians, Eigen::Vector3d::UnitX()))
                                             .toRotationMatrix();
        // Eigen's constructor takes w first, while the core returns it last.
        const Eigen::Quaterniond q(w, x, y, z);
        EXPECT_NEAR(q.norm(), 1.0, 1e-5);
        // Matrices are compared because q and -q are the same rotation, so comparing components
        // could fail on the sign alone.
        EXPECT_TRUE(q.toRotationMatrix().isApprox(expected, 1e-4)) << a << " " << b << " " << c;
    }
}

}  // namespace
