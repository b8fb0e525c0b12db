/*
 * Checks a lens model that moves image points between ideal and distorted pixel positions. Distort
 * takes a point's offset from the principal point, divides it by the focal lengths, applies three
 * radial and two tangential coefficients and goes back to pixels; Undistort finds the inverse in
 * steps. Both change their two float arguments in place, so the grid tests work on copies and
 * compare them with the point they started from.
 */
#include "core/cLensDistortion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using Core::cLensDistortion;

// The third radial coefficient comes before the two tangential ones, and all nine numbers are
// doubles, so a swapped pair still compiles. The lens is switched on here; a test that wants it
// off clears the flag afterwards.
cLensDistortion MakeLens(double cx, double cy, double fx, double fy, double k1, double k2,
                         double k3, double p1, double p2) {
    cLensDistortion lens;
    lens.enabled = true;
    lens.cx = cx, lens.cy = cy, lens.fx = fx, lens.fy = fy;
    lens.k1 = k1, lens.k2 = k2, lens.k3 = k3, lens.p1 = p1, lens.p2 = p2;
    return lens;
}

TEST(cLensDistortion, ConstructedDisabledWithoutTangentialTerms) {
    const cLensDistortion lens;
    EXPECT_FALSE(lens.enabled);
    EXPECT_EQ(lens.p1, 0);
    EXPECT_EQ(lens.p2, 0);
}

TEST(cLensDistortion, DisabledLeavesCoordinatesUnchanged) {
    // The coefficients are not zero, so a mapping that ignored the flag would move the point and
    // fail the exact comparison.
    cLensDistortion lens = MakeLens(320, 240, 500, 510, -0.3, 0.1, 0.01, 0.002, -0.001);
    lens.enabled = false;
    float x = 17.25f, y = 401.5f;
    lens.Distort(x, y);
    EXPECT_EQ(x, 17.25f);
    EXPECT_EQ(y, 401.5f);
    lens.Undistort(x, y);
    EXPECT_EQ(x, 17.25f);
    EXPECT_EQ(y, 401.5f);
}

// A lens without a focal length (a calibration record left empty or damaged) describes no lens:
// both mappings leave the point as it is instead of dividing by zero.
TEST(cLensDistortion, AZeroFocalLengthLeavesCoordinatesUnchanged) {
    // A check of fx alone would let the {500, 0} row through to a division by zero.
    const struct { double fx, fy; } rows[] = {{0, 510}, {500, 0}, {0, 0}};
    for (const auto& row : rows) {
        const cLensDistortion lens = MakeLens(320, 240, row.fx, row.fy, -0.3, 0.1, 0.01, 0.002, -0.001);
        float x = 17.25f, y = 401.5f;
        lens.Undistort(x, y);
        EXPECT_EQ(x, 17.25f) << row.fx << " " << row.fy;
        EXPECT_EQ(y, 401.5f) << row.fx << " " << row.fy;
        lens.Distort(x, y);
        EXPECT_EQ(x, 17.25f) << row.fx << " " << row.fy;
        EXPECT_EQ(y, 401.5f) << row.fx << " " << row.fy;
    }
}

TEST(cLensDistortion, ZeroCoefficientsAreTheIdentity) {
    const cLensDistortion lens = MakeLens(320, 240, 500, 510, 0, 0, 0, 0, 0);
    for (float x = 0; x <= 640; x += 80) {
        for (float y = 0; y <= 480; y += 60) {
            float dx = x, dy = y;
            lens.Distort(dx, dy);
            // The point may still be divided by the focal length and multiplied back, which can
            // round, so a few units in the last place are allowed.
            EXPECT_FLOAT_EQ(dx, x);
            EXPECT_FLOAT_EQ(dy, y);
            lens.Undistort(dx, dy);
            EXPECT_FLOAT_EQ(dx, x);
            EXPECT_FLOAT_EQ(dy, y);
        }
    }
}

TEST(cLensDistortion, DistortKnownValues) {
    // x' = y' = 1, r^2 = 2, radial = 1 + 0.1 * 2 + 0.01 * 4 + 0.001 * 8 = 1.248.
    const cLensDistortion lens = MakeLens(320, 240, 200, 100, 0.1, 0.01, 0.001, 0.01, 0.02);
    // (520 - 320) / 200 = 1 and (340 - 240) / 100 = 1; the expected pixels are 589.6 and 372.8.
    float x = 520, y = 340;
    lens.Distort(x, y);
    // xd = 1.248 + 2 p1 + p2 (2 + 2) = 1.348; yd = 1.248 + p1 (2 + 2) + 2 p2 = 1.328.
    EXPECT_FLOAT_EQ(x, 1.348f * 200 + 320);
    EXPECT_FLOAT_EQ(y, 1.328f * 100 + 240);

    // The principal point never moves.
    float px = 320, py = 240;
    // The offset from the centre is 0, which makes the radial and tangential shifts 0 as well, so
    // an exact comparison holds.
    lens.Distort(px, py);
    EXPECT_EQ(px, 320);
    EXPECT_EQ(py, 240);
}

struct LensCase {
    const char* name;
    cLensDistortion lens;
};

class LensRoundTrip : public ::testing::TestWithParam<LensCase> {};

// Over a grid that covers a 640 x 480 image, Undistort inverts Distort and vice versa.
TEST_P(LensRoundTrip, UndistortInvertsDistortOverImage) {
    const cLensDistortion& lens = GetParam().lens;
    double worst = 0;
    for (float x = 0; x <= 640; x += 20) {
        for (float y = 0; y <= 480; y += 20) {
            float ux = x, uy = y;
            lens.Distort(ux, uy);
            lens.Undistort(ux, uy);
            // Tracks the first direction alone, for the report; pass or fail comes from the
            // EXPECT_NEAR checks.
            worst = std::fmax(worst, std::fmax(std::fabs(ux - x), std::fabs(uy - y)));
            EXPECT_NEAR(ux, x, 1e-2) << "ideal (" << x << ", " << y << ")";
            EXPECT_NEAR(uy, y, 1e-2) << "ideal (" << x << ", " << y << ")";

            float dx = x, dy = y;
            lens.Undistort(dx, dy);
            lens.Distort(dx, dy);
            EXPECT_NEAR(dx, x, 1e-2) << "distorted (" << x << ", " << y << ")";
            EXPECT_NEAR(dy, y, 1e-2) << "distorted (" << x << ", " << y << ")";
        }
    }
    RecordProperty("worst_error_px", std::to_string(worst));
}

// With Barrel, the corner (0, 0) has x' = -0.64, y' = -0.48 and r^2 = 0.64, so radial = 1 - 0.16 +
// 0.032768 = 0.872768 and the corner moves inwards to about (40.7, 30.5).
INSTANTIATE_TEST_SUITE_P(
    cLensDistortion, LensRoundTrip,
    ::testing::Values(LensCase{"Barrel", MakeLens(320, 240, 500, 500, -0.25, 0.08, 0, 0, 0)},
                      LensCase{"Pincushion", MakeLens(320, 240, 500, 500, 0.15, 0.02, 0, 0, 0)},
                      LensCase{"ThirdRadialTerm",
                               MakeLens(318.5, 243.25, 480, 480, -0.2, 0.05, -0.01, 0, 0)},
                      LensCase{"Tangential", MakeLens(320, 240, 500, 500, 0, 0, 0, 0.004, -0.003)},
                      LensCase{"FullModelUnequalFocal",
                               MakeLens(330, 235, 520, 470, -0.22, 0.06, 0.005, 0.002, -0.0015)}),
    [](const ::testing::TestParamInfo<LensCase>& info) { return std::string(info.param.name); });

// A strong pincushion where one round of steps is far from converged: further rounds run until
// the estimate, distorted again, lies within a pixel of the input.
TEST(cLensDistortion, StrongDistortionIteratesUntilWithinAPixel) {
    // At the corner (0, 0) r^2 is 1 and radial is 1.6, which throws the point out to (-192, -144).
    const cLensDistortion lens = MakeLens(320, 240, 400, 400, 0.5, 0.1, 0, 0, 0);
    for (float x = 0; x <= 640; x += 20) {
        for (float y = 0; y <= 480; y += 20) {
            float dx = x, dy = y;
            lens.Distort(dx, dy);
            float ux = dx, uy = dy;
            lens.Undistort(ux, uy);
            float rx = ux, ry = uy;
            lens.Distort(rx, ry);
            // The error is measured between distorted points, not against the ideal x and y.
            EXPECT_LT(std::fabs(rx - dx), 1.0f) << "ideal (" << x << ", " << y << ")";
            EXPECT_LT(std::fabs(ry - dy), 1.0f) << "ideal (" << x << ", " << y << ")";
        }
    }
}

}  // namespace
