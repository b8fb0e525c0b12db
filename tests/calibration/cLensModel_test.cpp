/*
 * Pins down how the lens model names its adjustable values and how it moves image points. Flags
 * say what may vary, RebuildFreeList turns them into an ordered list, and parameters are then read
 * and written by their position in that list. The correction works in units of the image width,
 * while the display mapping works in focal lengths, so each is checked against numbers worked out
 * by hand.
 */
#include "calibration/cLensModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// The braces hold two pointers and so select the vector's range constructor: the first freeCount
// entries are copied and what lies behind them is ignored.
std::vector<int> FreeList(const cLensModel& model) {
    return {model.freeList, model.freeList + model.freeCount};
}

// The focal lengths differ on purpose of the tests below: the ratio 800 / 790 makes a mapping that
// ignores it give another result.
cLensModel Camera() {
    cLensModel model = cLensModel::Default();
    model.cx = 410.0;
    model.cy = 330.0;
    model.fx = 800.0;
    model.fy = 790.0;
    model.imageWidth = 832.0;
    model.imageHeight = 640.0;
    return model;
}

TEST(LensModel, FreeListFollowsTheFlagsInParameterOrder) {
    struct Case {
        const char* name;
        bool principal, radial, k3, focal, tie, twoFocal, tangential;
        std::vector<int> list;
    };
    // The lists hold value numbers: 0 and 1 are the principal point, 2 to 4 the radial terms, 5
    // the single focal length, 6 the aspect, 7 and 8 the two focal lengths, 9 and 10 the
    // tangential terms. Order counts in the comparison, and the aspect comes before the single
    // focal length. Tying removes 6 from the single form and 8 from the double one.
    const Case cases[] = {
        {"default", false, true, true, false, false, true, false, {2, 3, 4}},
        {"k3 needs radial", false, false, true, false, false, true, false, {}},
        {"no k3", false, true, false, false, false, true, false, {2, 3}},
        {"everything", true, true, true, true, false, true, true, {0, 1, 2, 3, 4, 7, 8, 9, 10}},
        {"two focal tied", false, false, false, true, true, true, false, {7}},
        {"single focal", false, false, false, true, false, false, false, {6, 5}},
        {"single focal tied", false, false, false, true, true, false, false, {5}},
        {"aspect only", false, false, false, false, false, false, false, {6}},
        {"tangential", false, false, false, false, false, true, true, {9, 10}},
    };
    for (const Case& c : cases) {
        cLensModel model;
        model.principalPointFree = c.principal;
        model.radialFree = c.radial;
        model.k3Free = c.k3;
        model.focalFree = c.focal;
        model.tieFocal = c.tie;
        model.twoFocal = c.twoFocal;
        model.tangentialFree = c.tangential;
        model.RebuildFreeList();
        EXPECT_EQ(FreeList(model), c.list) << c.name;
    }
    EXPECT_EQ(FreeList(cLensModel::Default()), (std::vector<int>{2, 3, 4}));
}

TEST(LensModel, ParametersReadAndWriteThroughTheFreeList) {
    cLensModel model = Camera();
    model.twoFocal = 0;
    model.tieFocal = 1;
    model.focalFree = 1;
    model.principalPointFree = 1;
    model.RebuildFreeList();
    // The list has no gaps here, so position and value number agree. In general they do not: in
    // {2, 3, 4}, position 0 stands for value 2.
    ASSERT_EQ(FreeList(model), (std::vector<int>{0, 1, 2, 3, 4, 5}));

    model.SetParameter(5, 900.0);  // the tied single focal sets both
    EXPECT_EQ(model.fx, 900.0);
    EXPECT_EQ(model.fy, 900.0);
    model.SetParameter(1, 333.0);
    EXPECT_EQ(model.cy, 333.0);
    EXPECT_EQ(model.GetParameter(0), 410.0);
    EXPECT_EQ(model.GetParameter(5), 900.0);

    // Positions outside the list read nothing and write nothing.
    const double aspect = model.aspect;
    // Position 6 is one past the end of the list, yet value number 6 is the aspect. Code that
    // confused the two would change the aspect, which is why it is the value checked.
    model.SetParameter(6, 2.0);
    model.SetParameter(-1, 2.0);
    EXPECT_EQ(model.aspect, aspect);
    EXPECT_EQ(model.GetParameter(6), 0.0);

    // Untied, setting the focal leaves fy.
    model.tieFocal = 0;
    // The list is not rebuilt after the flag changes, so the tie has to be looked up when the
    // value is written.
    model.SetParameter(5, 700.0);
    EXPECT_EQ(model.fx, 700.0);
    EXPECT_EQ(model.fy, 900.0);
}

TEST(LensModel, TwoFocalFlagChangesTheMappingButNotTheList) {
    cLensModel model = Camera();
    model.focalFree = 1;
    model.RebuildFreeList();
    const std::vector<int> list = FreeList(model);
    ASSERT_EQ(list, (std::vector<int>{2, 3, 4, 7, 8}));

    model.k1 = 0.2;
    model.aspect = 1.0;
    double x1 = 700.0, y1 = 500.0;
    model.Correct(x1, y1);  // ratio fx / fy
    model.twoFocal = 0;
    // The flag acts on the next correction, but the list keeps its old entries until
    // RebuildFreeList is called.
    EXPECT_EQ(FreeList(model), list);
    double x2 = 700.0, y2 = 500.0;
    model.Correct(x2, y2);  // the aspect, 1
    EXPECT_NE(y1, y2);
    // Equal to fx / fy, so the single-focal mapping must now land where the two-focal one did.
    model.aspect = 800.0 / 790.0;
    double x3 = 700.0, y3 = 500.0;
    model.Correct(x3, y3);
    EXPECT_DOUBLE_EQ(x3, x1);
    EXPECT_DOUBLE_EQ(y3, y1);
}

TEST(LensModel, CorrectionIsRadialAboutThePrincipalPoint) {
    cLensModel model = Camera();
    const double points[][2] = {{0, 0}, {831, 639}, {410, 12}, {600, 300}, {20, 620}};

    for (const auto& p : points) {  // no coefficients: unchanged
        double x = p[0], y = p[1];
        model.Correct(x, y);
        EXPECT_NEAR(x, p[0], 1e-9);
        EXPECT_NEAR(y, p[1], 1e-9);
    }

    model.k1 = 0.3;
    model.k2 = -0.1;
    model.k3 = 0.05;
    for (const auto& p : points) {  // radial only: along the ray from the principal point
        double x = p[0], y = p[1];
        model.Correct(x, y);
        // The cross product of the rays before and after is zero when both lie on one line through
        // the principal point.
        const double cross = (p[0] - model.cx) * (y - model.cy) - (p[1] - model.cy) * (x - model.cx);
        EXPECT_NEAR(cross, 0.0, 1e-6);
        const double before = std::hypot(p[0] - model.cx, p[1] - model.cy);
        const double after = std::hypot(x - model.cx, y - model.cy);
        // With t = r^2, the radial factor exceeds 1 by 0.3 t - 0.1 t^2 + 0.05 t^3, which is
        // positive for any t above zero, so the negative k2 does not pull points inwards.
        EXPECT_GE(after, before);  // positive net correction pushes outwards here
    }

    model.p1 = 0.01;
    model.p2 = -0.02;
    double x = model.cx, y = model.cy;  // the principal point never moves
    model.Correct(x, y);
    EXPECT_DOUBLE_EQ(x, model.cx);
    EXPECT_DOUBLE_EQ(y, model.cy);

    // One point by hand: u = 0.5, v = 0 (fx / fy = 1), r^2 = 0.25.
    cLensModel plain = Camera();
    plain.fy = plain.fx;
    plain.k1 = 0.4;
    plain.p2 = 0.01;
    double hx = plain.cx + 416.0, hy = plain.cy;
    plain.Correct(hx, hy);
    // The radial factor is 1 + 0.4 * 0.25 = 1.1, giving 0.55; the p2 term r^2 + 2 u^2 adds 0.0075.
    // In total 0.5575 * 832 = 463.84 px from the principal point, where the point started at 416.
    EXPECT_NEAR(hx, plain.cx + 832.0 * (1.1 * 0.5 + 0.01 * (0.25 + 0.5)), 1e-9);
    EXPECT_NEAR(hy, plain.cy, 1e-9);
}

TEST(LensModel, DisplayMappingUsesTheFocalLengths) {
    cLensModel model = Camera();
    model.k1 = 0.5;
    double x = model.cx + 400.0, y = model.cy;  // xn = 0.5, r^2 = 0.25, f = 1.125
    model.DistortPoint(x, y);
    // This mapping divides by the factor where the correction multiplies by it, so the point moves
    // inwards, from 400 px to about 355.6 px off the principal point.
    EXPECT_NEAR(x, model.cx + 0.5 / 1.125 * 800.0, 1e-9);
    EXPECT_NEAR(y, model.cy, 1e-9);
}

}  // namespace
