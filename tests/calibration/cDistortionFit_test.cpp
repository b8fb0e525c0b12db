/*
 * Tests the distortion fit on made-up wands: straight lines of three points are bent by a known
 * lens, and the fit has to find the radial coefficients that straighten them. The starting model
 * has the true focal length and principal point, so any error shows in the coefficients or in the
 * corrections compared across the image. Further tests cover input the fit must refuse and the
 * limit on its samples.
 */
#include "calibration/cDistortionFit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

// The principal point (420, 316) lies 4 px off the image centre (416, 320) on each axis, so code
// that took the centre for it would give different corrections.
cLensModel TrueLens() {
    cLensModel model = cLensModel::Default();
    model.cx = 420.0;
    model.cy = 316.0;
    model.fx = model.fy = 800.0;
    model.imageWidth = 832.0;
    model.imageHeight = 640.0;
    model.k1 = 0.16;
    model.k2 = -0.07;
    model.k3 = 0.02;
    return model;
}

// The observed point whose correction is the ideal point (fixed-point
// iteration; the test lenses are mild enough for it to converge).
void Distort(const cLensModel& lens, double& x, double& y) {
    // Starts at the ideal point and adds the remaining error in each round. If the ideal x is 700
    // and Correct turns 700 into 710, the next guess is 690. The number of rounds is fixed, with
    // no check for convergence.
    const double ix = x, iy = y;
    for (int i = 0; i < 100; ++i) {
        double cx = x, cy = y;
        lens.Correct(cx, cy);
        x += ix - cx;
        y += iy - cy;
    }
}

// Wand observations: three collinear ideal points (the centre 0.35 of the
// way along) anywhere in the image, distorted by the lens.
std::vector<cWandImagePoints> WandSamples(const cLensModel& lens, int count, double noise_px) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> ux(30.0, lens.imageWidth - 30.0);
    std::uniform_real_distribution<double> uy(30.0, lens.imageHeight - 30.0);
    // A normal distribution needs a positive deviation, so 1.0 fills in when there is no noise; it
    // is then not drawn from.
    std::normal_distribution<double> jitter(0.0, noise_px > 0 ? noise_px : 1.0);
    std::vector<cWandImagePoints> samples;
    while (static_cast<int>(samples.size()) < count) {
        const double ax = ux(random), ay = uy(random), bx = ux(random), by = uy(random);
        // Wands under 150 px are drawn again, because a short line shows little bending. The loop
        // runs until the requested count is reached.
        if (std::hypot(bx - ax, by - ay) < 150.0) continue;
        cWandImagePoints s;
        const double along[3] = {0.0, 0.35, 1.0};
        for (int j = 0; j < 3; ++j) {
            // With ends at x = 100 and 500, the middle point falls at 240. Noise is added after
            // the distortion, as an error of the measured position.
            s.x[j] = ax + along[j] * (bx - ax);
            s.y[j] = ay + along[j] * (by - ay);
            Distort(lens, s.x[j], s.y[j]);
            if (noise_px > 0) {
                s.x[j] += jitter(random);
                s.y[j] += jitter(random);
            }
        }
        samples.push_back(s);
    }
    return samples;
}

cLensModel StartingLens(bool k3Free) {
    cLensModel start = TrueLens();
    start.k1 = start.k2 = start.k3 = 0.0;
    start.k3Free = k3Free;
    // Changing k3Free does not by itself alter the list of free parameters, so it has to be
    // rebuilt before the model goes to a fit.
    start.RebuildFreeList();
    return start;
}

// The largest difference of the two lenses' corrections over the image's
// corners and edge midpoints, pixels.
double LargestCorrectionDifference(const cLensModel& a, const cLensModel& b) {
    double worst = 0.0;
    // Here fx and fy are fractions of the image size, not focal lengths: 0.5 and 0.0 give the
    // point (416, 0). The grid of nine also includes the image centre.
    for (double fx : {0.0, 0.5, 1.0})
        for (double fy : {0.0, 0.5, 1.0}) {
            double ax = fx * a.imageWidth, ay = fy * a.imageHeight;
            double bx = ax, by = ay;
            a.Correct(ax, ay);
            b.Correct(bx, by);
            worst = std::max(worst, std::hypot(ax - bx, ay - by));
        }
    return worst;
}

TEST(DistortionFit, RecoversKnownRadialCoefficients) {
    cLensModel truth = TrueLens();
    truth.k3 = 0.0;
    const std::vector<cWandImagePoints> samples = WandSamples(truth, 300, 0.0);
    cDistortionFit fit(StartingLens(false), samples);
    ASSERT_TRUE(fit.Run());
    EXPECT_NEAR(fit.Model().k1, truth.k1, 1e-4);
    EXPECT_NEAR(fit.Model().k2, truth.k2, 1e-4);
    // Exact, since a value outside the free list must not be touched. The truth has k3 = 0 as
    // well, so two coefficients suffice.
    EXPECT_EQ(fit.Model().k3, 0.0);  // not free
    EXPECT_LT(LargestCorrectionDifference(fit.Model(), truth), 0.01);
    // Only the free values move.
    EXPECT_EQ(fit.Model().fx, truth.fx);
    EXPECT_EQ(fit.Model().cx, truth.cx);
}

TEST(DistortionFit, ThirdOrderFitMatchesTheLensAtTheCornersWithNoise) {
    const cLensModel truth = TrueLens();
    for (double noise : {0.0, 0.2}) {
        SCOPED_TRACE(noise);
        cDistortionFit fit(StartingLens(true), WandSamples(truth, 1000, noise));
        ASSERT_TRUE(fit.Run());
        // Compares corrections rather than coefficients: with noise, k1, k2 and k3 can trade off
        // against each other and still describe nearly the same lens.
        EXPECT_LT(LargestCorrectionDifference(fit.Model(), truth), 0.5);
    }
}

TEST(DistortionFit, CollinearSamplesKeepZeroCoefficients) {
    cLensModel straight = TrueLens();
    straight.k1 = straight.k2 = straight.k3 = 0.0;
    cDistortionFit fit(StartingLens(true), WandSamples(straight, 50, 0.0));
    // The return value is left untested. The start is already the solution, so what matters is
    // that the coefficients stay at zero.
    fit.Run();
    EXPECT_NEAR(fit.Model().k1, 0.0, 1e-9);
    EXPECT_NEAR(fit.Model().k2, 0.0, 1e-9);
    EXPECT_NEAR(fit.Model().k3, 0.0, 1e-9);
}

TEST(DistortionFit, RefusedOrNonFiniteFitsLeaveTheModel) {
    cLensModel start = StartingLens(true);
    // A value that is neither zero nor the true 0.16, so a reset model and a partly fitted one
    // would both be noticed.
    start.k1 = 0.05;

    // Fewer samples than the three free parameters.
    cDistortionFit tooFew(start, WandSamples(TrueLens(), 2, 0.0));
    EXPECT_FALSE(tooFew.Run());
    EXPECT_TRUE(tooFew.Status().refused);
    EXPECT_EQ(tooFew.Model().k1, 0.05);

    // A damaged sample makes every sum of squares non-finite.
    std::vector<cWandImagePoints> samples = WandSamples(TrueLens(), 40, 0.0);
    samples[5].x[1] = std::numeric_limits<double>::quiet_NaN();
    cDistortionFit damaged(start, samples);
    EXPECT_FALSE(damaged.Run());
    EXPECT_EQ(damaged.Model().k1, 0.05);
    EXPECT_EQ(damaged.Model().k2, 0.0);
}

TEST(DistortionFit, UsesAtMost2000Samples) {
    // The points may all be alike because the fit is constructed but not run; the limit already
    // applies in the constructor.
    const std::vector<cWandImagePoints> samples(2100, cWandImagePoints{{1, 2, 3}, {1, 2, 3}});
    EXPECT_EQ(cDistortionFit(StartingLens(true), samples).SampleCount(), 2000);
}

}  // namespace
