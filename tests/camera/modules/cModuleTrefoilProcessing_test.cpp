/*
 * Checks how three marker points become a scaled pose relative to a centre, the points drawn for
 * it, and the smoothed variant. Most tests follow one path: solve a clip, call Recenter to make
 * that pose the centre, solve a moved clip, then read position, angles or display points. Recenter
 * works from the last good solve, so a solve has to come first. Helper functions build the clips
 * and move them by known amounts, which lets the expected outputs be worked out by hand.
 */
#include "camera/modules/cModuleTrefoilProcessing.h"

#include "camera/modules/cModuleTrefoil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using CameraLibrary::cModuleSmoothingTrefoilProcessing;
using CameraLibrary::cModuleTrefoil;
using CameraLibrary::cModuleTrefoilProcessing;
using CameraLibrary::TrefoilProcessingSettings;
using Core::cVector3d;

constexpr double kPi = 3.141592653589793;

// The order of the points matters: Solve passes them to SolvePose as they stand, and for
// arrangement 0 the first is the top marker.
struct Clip {
    cVector3d p[3];
};

// The clip of each arrangement facing the camera about 600 mm ahead (camera
// frame: x left, y up, z ahead), slightly turned so no angle is special.
Clip ClipOf(int arrangement) {
    if (arrangement == 0)  // top marker, then the lower pair 69.621 mm apart
        return {{{3, 110.71 + 2, 600}, {34.81 + 3, 2, 605}, {-34.81 + 3, 2, 598}}};
    // Any arrangement other than 0 gets these points, whose depths of 610, 600 and 640 tilt the
    // clip away from the camera plane.
    return {{{40, 60, 610}, {0, 0, 600}, {-50, 20, 640}}};
}

// Turns a point about the vertical axis through about, then adds the shift, so the shift itself is
// not turned. A positive yaw carries ahead towards left: at 90 degrees, a point 1 ahead of the
// axis ends up 1 to its left. Height changes by the shift alone.
cVector3d Turn(const cVector3d& p, const cVector3d& about, double yawDegrees,
               const cVector3d& shift = {}) {
    const double a = yawDegrees * kPi / 180.0;
    const double x = p.x - about.x, z = p.z - about.z;
    return {about.x + std::cos(a) * x + std::sin(a) * z + shift.x, p.y + shift.y,
            about.z - std::sin(a) * x + std::cos(a) * z + shift.z};
}

Clip Moved(const Clip& clip, const cVector3d& about, double yawDegrees, const cVector3d& shift) {
    Clip moved;
    for (int i = 0; i < 3; ++i) moved.p[i] = Turn(clip.p[i], about, yawDegrees, shift);
    return moved;
}

void Solve(cModuleTrefoilProcessing& module, int arrangement, const Clip& clip) {
    module.SolvePose(arrangement, clip.p[0], clip.p[1], clip.p[2]);
}

struct Pose {
    double x, y, z, yaw, pitch, roll;
};

// Position and Orientation write through their arguments, in the order x, y, z and yaw, pitch,
// roll.
Pose Output(const cModuleTrefoilProcessing& module) {
    Pose p;
    module.Position(p.x, p.y, p.z);
    module.Orientation(p.yaw, p.pitch, p.roll);
    return p;
}

// Compares each component on its own without wrapping angles, so 180 against -180 would fail. A
// tolerance of 0.0 demands equal values.
void ExpectPose(const Pose& actual, const Pose& expect, double tolerance) {
    EXPECT_NEAR(actual.x, expect.x, tolerance);
    EXPECT_NEAR(actual.y, expect.y, tolerance);
    EXPECT_NEAR(actual.z, expect.z, tolerance);
    EXPECT_NEAR(actual.yaw, expect.yaw, tolerance);
    EXPECT_NEAR(actual.pitch, expect.pitch, tolerance);
    EXPECT_NEAR(actual.roll, expect.roll, tolerance);
}

TEST(cModuleTrefoilProcessing, RecenterMakesTheSteadyClipTheZeroPose) {
    for (int arrangement : {0, 1}) {
        SCOPED_TRACE("arrangement " + std::to_string(arrangement));
        cModuleTrefoilProcessing module;
        Solve(module, arrangement, ClipOf(arrangement));
        const Pose before = Output(module);
        // Makes sure the first solve is not already at zero; otherwise the check after Recenter
        // would prove nothing.
        EXPECT_GT(std::fabs(before.x) + std::fabs(before.yaw), 1.0) << "not centred yet";
        module.Recenter();
        Solve(module, arrangement, ClipOf(arrangement));
        ExpectPose(Output(module), {0, 0, 0, 0, 0, 0}, 1e-6);
    }
}

// The pivot of the centred clip, in the camera frame: origin plus the pivot
// offset (the clip frame is the centre).
cVector3d CentredPivot(const cModuleTrefoilProcessing& module) {
    // Meaningful after Recenter, which stores the centre in the settings.
    const auto& s = module.Settings();
    return {s.centreX, s.centreY, s.centreZ};
}

TEST(cModuleTrefoilProcessing, TurnsAndShiftsAboutThePivotComeOutScaled) {
    struct Case {
        const char* name;
        bool rotateTranslation;
        double yaw;
        cVector3d shift;
        Pose expect;
    };
    // Scale 4 on every position axis and on yaw. A yaw of 60 degrees times 4 is
    // 240, wrapped to -120. Without rotate translation the output position is
    // the pivot's shift times 4 whatever the turn; with it, the shift is turned
    // by the output yaw (-120 degrees) first.
    const double c = std::cos(-120 * kPi / 180), s = std::sin(-120 * kPi / 180);
    const cVector3d shift{5, -3, 2};
    // With cosine -0.5 and sine about -0.866, the turned translation gives x = 4 * (-2.5 - 1.732),
    // about -16.93, and z = 4 * (4.330 - 1), about 13.32, while y stays -12. The small yaw of 10
    // becomes 40 and needs no wrapping.
    const Case cases[] = {
        {"yaw only", false, 60, {}, {0, 0, 0, -120, 0, 0}},
        {"shift only", false, 0, shift, {20, -12, 8, 0, 0, 0}},
        {"turn and shift", false, 60, shift, {20, -12, 8, -120, 0, 0}},
        {"turn and shift, translation turned", true, 60, shift,
         {4 * (c * 5 + s * 2), -12, 4 * (-s * 5 + c * 2), -120, 0, 0}},
        {"small yaw", false, 10, {}, {0, 0, 0, 40, 0, 0}},
    };
    for (int arrangement : {0, 1}) {
        for (const Case& k : cases) {
            SCOPED_TRACE(std::string(k.name) + ", arrangement " + std::to_string(arrangement));
            cModuleTrefoilProcessing module;
            // The factor 4 on position and yaw comes from the default settings; just the roll
            // factor is set below.
            TrefoilProcessingSettings settings;
            settings.rotateTranslation = k.rotateTranslation;
            settings.scaleRoll = 4.0;
            module.SetSettings(settings);
            const Clip clip = ClipOf(arrangement);
            Solve(module, arrangement, clip);
            module.Recenter();
            // The turn goes about the centred pivot, so the pivot stays where it is and a pure yaw
            // gives a zero position. Turning about another point would carry the pivot along and
            // add a translation.
            Solve(module, arrangement, Moved(clip, CentredPivot(module), k.yaw, k.shift));
            ExpectPose(Output(module), k.expect, 1e-6);
        }
    }
}

TEST(cModuleTrefoilProcessing, DisplayPointsOfEachSettingCombination) {
    struct Case {
        bool showProcessed, replaceRaw, showPivot;
        int count;
        bool rawFirst;
    };
    // The raw set and the processed set have three points each, plus one for the pivot if shown: 3
    // + 1 + 3 + 1 = 8 with both sets, 4 when the processed set replaces the raw one. Replacing has
    // no effect while processed points are off, so that row still counts 4 and starts with a raw
    // point.
    const Case cases[] = {
        {true, false, true, 8, true},   {true, false, false, 6, true},
        {true, true, true, 4, false},   {true, true, false, 3, false},
        {false, false, true, 4, true},  {false, true, true, 4, true},
        {false, false, false, 3, true},
    };
    const Clip clip = ClipOf(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "processed " << c.showProcessed << ", replace "
                                        << c.replaceRaw << ", pivot " << c.showPivot);
        cModuleTrefoilProcessing module;
        TrefoilProcessingSettings settings;
        settings.showProcessed = c.showProcessed;
        settings.replaceRawPoints = c.replaceRaw;
        settings.showPivot = c.showPivot;
        module.SetSettings(settings);
        Solve(module, 0, clip);
        module.Recenter();
        Solve(module, 0, Moved(clip, CentredPivot(module), 0, {10, 0, 0}));
        ASSERT_EQ(module.DisplayPointCount(), c.count);

        float x, y, z;
        module.DisplayPoint(0, x, y, z);
        // With a yaw of 0 this is just the shift: the top marker moves from x = 3 to 13. The
        // tolerance of 1e-3 leaves room for display points being floats.
        const cVector3d raw0 = Turn(clip.p[0], CentredPivot(module), 0, {10, 0, 0});
        if (c.rawFirst) {
            EXPECT_NEAR(x, raw0.x, 1e-3);
            EXPECT_NEAR(z, raw0.z, 1e-3);
        } else {
            // Processed: spread by 2 about the pivot, moved by the output (40, 0, 0).
            const cVector3d pivot = module.PivotPosition();
            EXPECT_NEAR(x, (raw0.x - pivot.x) * 2 + pivot.x + 40, 1e-3);
            EXPECT_NEAR(y, (raw0.y - pivot.y) * 2 + pivot.y, 1e-3);
        }
        if (c.showProcessed && c.showPivot) {
            // The last point is the processed pivot. Spreading about the pivot leaves it in place,
            // so it differs from PivotPosition by the output of 4 * 10 = 40 alone.
            module.DisplayPoint(c.count - 1, x, y, z);
            EXPECT_NEAR(x, module.PivotPosition().x + 40, 1e-3);
        }
        // An index equal to the count is out of range; the call overwrites x with 0 instead of
        // leaving the earlier value.
        module.DisplayPoint(c.count, x, y, z);
        EXPECT_EQ(x, 0.0f);
    }
}

TEST(cModuleTrefoilProcessing, WithoutThreePointsTheDisplayEmptiesAndTheOutputsStay) {
    cModuleTrefoilProcessing module;
    Solve(module, 1, ClipOf(1));
    const Pose before = Output(module);
    // By default both sets are shown with their pivots, which gives 8 points and proves there is
    // something to empty.
    ASSERT_EQ(module.DisplayPointCount(), 8);
    cModuleTrefoil clip;  // no frame solved: no points
    module.SolveFromSelection(clip);
    EXPECT_EQ(module.DisplayPointCount(), 0);
    ExpectPose(Output(module), before, 0.0);
}

TEST(cModuleTrefoilProcessing, ADegeneratePoseChangesNothingButTheDisplay) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Three points on one line span no plane, so no orientation can be found. In the second clip a
    // single NaN coordinate has to be enough for rejection.
    const Clip collinear{{{0, 0, 600}, {10, 0, 600}, {20, 0, 600}}};
    const Clip notANumber{{{nan, 0, 600}, {10, 0, 600}, {20, 5, 600}}};
    for (const Clip& bad : {collinear, notANumber}) {
        cModuleSmoothingTrefoilProcessing module;
        module.SetSettings(TrefoilProcessingSettings{});
        // Repeated solves let the filters settle, so the comparison after the bad clip starts from
        // a steady state.
        for (int i = 0; i < 100; ++i) Solve(module, 0, ClipOf(0));
        const Pose before = Output(module);
        Solve(module, 0, bad);
        EXPECT_EQ(module.DisplayPointCount(), 0);
        ExpectPose(Output(module), before, 0.0);
        module.Recenter();  // the centre comes from the last good pose
        for (int i = 0; i < 200; ++i) Solve(module, 0, ClipOf(0));
        const Pose after = Output(module);
        // A recursive filter that takes in one NaN keeps returning NaN, so finite values after 200
        // good solves show that the bad clip never reached the filters.
        for (double v : {after.x, after.y, after.z, after.yaw, after.pitch, after.roll})
            EXPECT_TRUE(std::isfinite(v)) << "no filter was poisoned";
        EXPECT_NEAR(after.x, 0, 1.0);
        EXPECT_NEAR(after.yaw, 0, 1.0);
    }
}

TEST(cModuleSmoothingTrefoilProcessing, BanksAreKalmanFiltersScaledBySmoothing) {
    cModuleSmoothingTrefoilProcessing module;
    using M = cModuleSmoothingTrefoilProcessing;
    for (int bank = 0; bank < M::kBankCount; ++bank) {
        const CSmoothingBank& b = module.SmoothingBank(static_cast<M::Bank>(bank));
        EXPECT_EQ(b.current, CSmoothingBank::kKalman);
        // The scale is a double filled from a float, and 0.2f widened is not the double 0.2, so
        // the expected value takes the same route for an exact comparison.
        EXPECT_EQ(b.CurrentFilter()->scale, static_cast<double>(0.2f));
        EXPECT_EQ(b.CurrentFilter()->shapeA, 3.0f);
        EXPECT_EQ(b.CurrentFilter()->shapeB, 0.5f);
    }
    TrefoilProcessingSettings settings;
    settings.smoothingX = 4;
    settings.smoothingY = 0.5;
    settings.smoothingZ = 1;
    settings.smoothingRotation = 20;
    module.SetSettings(settings);
    // A smoothing value s gives (s / 40) squared times 2: 4 gives 0.02, 0.5 gives 0.0003125, 1
    // gives 0.00125 and 20 gives 0.5. The one rotation setting feeds the last three banks.
    const double expect[M::kBankCount] = {0.02, 0.5 / 40 * 0.5 / 40 * 2, 1.0 / 40 / 40 * 2,
                                          0.5, 0.5, 0.5};
    for (int bank = 0; bank < M::kBankCount; ++bank) {
        EXPECT_EQ(module.SmoothingBank(static_cast<M::Bank>(bank)).CurrentFilter()->scale,
                  static_cast<double>(static_cast<float>(expect[bank])))
            << "bank " << bank;
    }
}

TEST(cModuleSmoothingTrefoilProcessing, AfterRecenterTheOutputsSettleTowardsZero) {
    cModuleSmoothingTrefoilProcessing module;
    module.SetSettings(TrefoilProcessingSettings{});
    const Clip clip = ClipOf(0);
    // The clip arrives and moves a little before the user recentres.
    for (int i = 0; i < 30; ++i) Solve(module, 0, Moved(clip, {0, 0, 620}, i * 0.2, {i * 0.5, 0, 0}));
    module.Recenter();
    // Repeats the last pose of the loop, i = 29, which is 5.8 degrees and 14.5 mm. The filters
    // still lag behind the motion at Recenter, so the outputs need some frames to die away.
    const Clip still = Moved(clip, {0, 0, 620}, 29 * 0.2, {29 * 0.5, 0, 0});
    double previous = std::numeric_limits<double>::infinity();
    for (int i = 0; i < 60; ++i) {
        Solve(module, 0, still);
        // The position turns with the output angles: measure its length.
        const Pose p = Output(module);
        // Adds millimetres and degrees into one size that is zero only at the zero pose. It may
        // not grow from frame to frame, beyond 1e-6 for rounding, so an overshoot fails; infinity
        // lets the first frame pass.
        const double size = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z) + std::fabs(p.yaw) +
                            std::fabs(p.pitch) + std::fabs(p.roll);
        EXPECT_LE(size, previous + 1e-6) << "frame " << i;
        previous = size;
    }
    EXPECT_LT(previous, 0.5);
}

TEST(cModuleSmoothingTrefoilProcessing, ZeroSmoothingPassesAValueUnfiltered) {
    cModuleSmoothingTrefoilProcessing module;
    TrefoilProcessingSettings settings;
    settings.smoothingX = 0;
    module.SetSettings(settings);
    const Clip clip = ClipOf(0);
    for (int i = 0; i < 50; ++i) Solve(module, 0, clip);
    const cVector3d rest = module.PivotPosition();
    Solve(module, 0, Moved(clip, {}, 0, {30, 30, 0}));
    // In a single solve x follows the full 30 mm, while y, still smoothed by its default, covers
    // less than 29 of its 30. The pivot position is therefore a filtered value, axis by axis.
    EXPECT_NEAR(module.PivotPosition().x, rest.x + 30, 1e-9) << "x unfiltered";
    EXPECT_LT(module.PivotPosition().y, rest.y + 29) << "y filtered";
}

TEST(cModuleSmoothingTrefoilProcessing, RecenterRestartsFarValuesAtZero) {
    cModuleSmoothingTrefoilProcessing module;
    TrefoilProcessingSettings settings;
    settings.smoothingX = settings.smoothingY = settings.smoothingZ = 0;
    settings.smoothingRotation = 0;
    module.SetSettings(settings);
    // With smoothing at zero, one solve is enough to carry the pivot all the way out.
    Solve(module, 1, Moved(ClipOf(1), {}, 0, {20000, 0, 0}));
    ASSERT_GT(module.PivotPosition().x, 10000);
    module.Recenter();
    // The far x drops to 0 within Recenter itself, without another solve, while z, which was not
    // moved away, keeps its value.
    EXPECT_EQ(module.PivotPosition().x, 0.0);
    EXPECT_NE(module.PivotPosition().z, 0.0);
    // The filter bank has to restart together with the pivot, or the next filtered value would
    // start from the old far one. A bank's result is called outputX whatever its axis, hence the
    // comparison with z below.
    EXPECT_EQ(module.SmoothingBank(cModuleSmoothingTrefoilProcessing::kX).outputX, 0.0);
    EXPECT_EQ(module.SmoothingBank(cModuleSmoothingTrefoilProcessing::kZ).outputX,
              module.PivotPosition().z);
}

}  // namespace
