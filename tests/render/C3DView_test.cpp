/*
 * Checks a view camera and a light by arithmetic, mostly starting from a freshly reset camera.
 * Wheel, button and move messages go through HandleMouse with a null window, or drags are run
 * directly as a Begin call followed by Orbit or Pan; the eye, target, field of view and matrices
 * are then compared with values worked out by hand. The orbit tests set up a FakeDXApp first,
 * because the camera takes the selection centre from it without being handed it. The projection
 * tests send random points through WorldToScreen and check the pixels against ScreenToRay and
 * ScreenRectToPlanes. The last tests cover how a light turns with the view and what it writes into
 * an effect record.
 */
#include "render/C3DView.h"

#include "render/CDXEngine.h"
#include "core/Matrix4x4.h"
#include "render/DXMouse.h"
#include "tests/support/render/FakeDXApp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

float Distance(const float a[3], const float b[3]) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// A failed ASSERT in a helper returns from the helper only, so the calling test still runs its
// later checks. The streamed i tells which matrix element was not finite.
void ExpectFinite(const C3DView& camera) {
    for (const float* m : {camera.View, camera.Projection, camera.ViewProjection})
        for (int i = 0; i < 16; ++i) ASSERT_TRUE(std::isfinite(m[i])) << i;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(std::isfinite(camera.Eye[i]) && std::isfinite(camera.Target[i]));
}

// The projection kind is set before Reset so that Reset already works with it. The default 400 x
// 300 size puts the view centre at pixel (200, 150), which the zoom and pan tests use as their
// pointer position.
C3DView MakeCamera(bool perspective, int width = 400, int height = 300) {
    C3DView camera;
    camera.Perspective = perspective;
    camera.Reset(width, height);
    return camera;
}

// The position travels packed like a mouse message's, while the wheel delta is a separate last
// argument; 120 is one notch and a positive delta zooms in.
void Wheel(C3DView& camera, int delta, int x, int y, unsigned flags = 0) {
    camera.HandleMouse(nullptr, kMouseWheel, flags, PackPoint(x, y), delta);
}

TEST(C3DView, ResetPlacesTheEyeBehindTheTargetAndAZeroSizeCountsAsOnePixel) {
    C3DView camera = MakeCamera(true, 0, 0);
    EXPECT_EQ(1, camera.ViewportWidth);
    EXPECT_EQ(1, camera.ViewportHeight);
    ExpectFinite(camera);
    // Later tests build on this starting place: a pivot at z -2 lies at the eye's depth, and a
    // point at z -3 lies behind it.
    EXPECT_FLOAT_EQ(-2.0f, camera.Eye[2]);
    EXPECT_FLOAT_EQ(0.5f, camera.Target[1]);
    // Here only the width is zero, so the aspect ratio would be 0 / 5 if the size were not raised
    // to one pixel first.
    C3DView ortho = MakeCamera(false, 0, 5);
    ExpectFinite(ortho);
}

// One row of the zoom table: the camera's placement, one wheel message, and whether that message
// may change anything. The name becomes the test's suffix, so it has to consist of letters and
// digits.
struct ZoomCase {
    const char* name;
    bool perspective;
    float eye[3];
    float target[3];
    int delta;
    unsigned flags;
    bool moves;
};

class C3DViewZoom : public testing::TestWithParam<ZoomCase> {};

TEST_P(C3DViewZoom, StopsWhereItMustAndNeverMakesANaN) {
    const ZoomCase& c = GetParam();
    C3DView camera = MakeCamera(c.perspective);
    const float up[3] = {0, 1, 0};
    camera.SetLookAt(c.eye, c.target, up);
    camera.SetViewportSize(400, 300);
    // Copied from the camera after SetLookAt, so the comparison below measures the wheel step
    // alone.
    float eye[3] = {camera.Eye[0], camera.Eye[1], camera.Eye[2]};
    const float fov = camera.FieldOfView;
    // The pointer is at the centre of the 400 x 300 view, so a zoom towards the pointer runs along
    // the viewing line and the distances in the table apply directly.
    Wheel(camera, c.delta, 200, 150, c.flags);
    ExpectFinite(camera);
    // Either change counts as movement, because with Shift held the wheel acts on the field of
    // view. A refused step must leave the field of view exactly equal, while the eye gets a small
    // tolerance.
    const bool moved = Distance(eye, camera.Eye) > 1e-6f || camera.FieldOfView != fov;
    EXPECT_EQ(c.moves, moved);
    // An eye on its target would leave the viewing direction with zero length, and normalising
    // that is what yields NaN.
    EXPECT_GT(Distance(camera.Eye, camera.Target), 0.0f);
}

// Pairs of rows sit on either side of a limit: zooming out is refused at 190 and accepted at 189,
// and the orthographic zoom in is refused at 0.5 and accepted at 2. At a tenth of the distance per
// 120, a delta of 600 from 0.51 would end near 0.255, below the limit, so the whole step is
// dropped. A delta of 2400 is twenty tenths, twice the distance to the target, and is dropped too.
INSTANTIATE_TEST_SUITE_P(
    Cases, C3DViewZoom,
    testing::Values(ZoomCase{"OutStopsAt190FromTheOrigin", true, {0, 0, -190}, {0, 0, 0}, -120, 0, false},
                    ZoomCase{"OutMovesBelow190", true, {0, 0, -189}, {0, 0, 0}, -120, 0, true},
                    ZoomCase{"InMoves", true, {0, 0.5f, -2}, {0, 0.5f, 0}, 120, 0, true},
                    ZoomCase{"OrthographicInStopsAtHalfAMetre", false, {0, 0, -0.5f}, {0, 0, 0}, 120, 0, false},
                    ZoomCase{"OrthographicInMovesAboveHalfAMetre", false, {0, 0, -2}, {0, 0, 0}, 120, 0, true},
                    ZoomCase{"OrthographicStepPastTheNearLimitStops", false, {0, 0, -0.51f}, {0, 0, 0}, 600, 0, false},
                    ZoomCase{"AHugeStepWouldPassTheTargetAndStops", true, {0, 0, -2}, {0, 0, 0}, 2400, 0, false},
                    ZoomCase{"ShiftNarrowsTheFieldOfView", true, {0, 0, -2}, {0, 0, 0}, 120, kKeyShift, true},
                    ZoomCase{"ShiftPastAZeroFieldOfViewStops", true, {0, 0, -2}, {0, 0, 0}, 120 * 100, kKeyShift,
                             false},
                    ZoomCase{"ShiftIsIgnoredWhenOrthographic", false, {0, 0, -2}, {0, 0, 0}, 120, kKeyShift,
                             false}),
    [](const testing::TestParamInfo<ZoomCase>& info) { return std::string(info.param.name); });

TEST(C3DView, ZoomAtTheViewCentreMovesTheEyeStraightTowardsTheTarget) {
    // At the exact centre the ray under the pointer and the viewing line coincide, so both
    // settings of ZoomToCursor must give the same result.
    for (bool toCursor : {true, false}) {
        C3DView camera = MakeCamera(true, 400, 400);
        camera.ZoomToCursor = toCursor;
        const float before = Distance(camera.Eye, camera.Target);
        Wheel(camera, 120, 200, 200);
        EXPECT_NEAR(0.0f, camera.Eye[0], 1e-5f);
        EXPECT_NEAR(0.5f, camera.Eye[1], 1e-5f);
        // One notch removes a tenth of the distance, so a distance of 2 would become 1.8.
        EXPECT_NEAR(before * 0.9f, Distance(camera.Eye, camera.Target), 1e-4f) << toCursor;
    }
}

TEST(C3DView, ZoomToCursorMovesTowardsThePointUnderThePointer) {
    C3DView camera = MakeCamera(true, 400, 300);
    float origin[3], direction[3];
    // The ray, the eye and the distance are read before the wheel message, since the expected step
    // is defined by the camera as it stood then.
    camera.ScreenToRay(300, 100, origin, direction);
    const float eye[3] = {camera.Eye[0], camera.Eye[1], camera.Eye[2]};
    const float w = Distance(camera.Eye, camera.Target);
    Wheel(camera, 120, 300, 100);
    // The step length is a tenth of the distance to the target, not of the distance to whatever
    // lies under the pointer; the ray gives only its direction.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(eye[i] + direction[i] * 0.1f * w, camera.Eye[i], 1e-5f);
    // The target stays on the old viewing line through the new eye.
    EXPECT_NEAR(camera.Eye[0], camera.Target[0], 1e-5f);
    // The starting view runs parallel to the z axis, so equal x and y are enough to show that the
    // viewing direction was kept.
    EXPECT_NEAR(camera.Eye[1], camera.Target[1], 1e-5f);
}

TEST(C3DView, ZoomLimitsStopInsideAndOutside) {
    C3DView camera = MakeCamera(true);
    // With both limits at the same value there is no room in either direction. One check after
    // both notches is enough, because two accepted steps would not cancel: 2 shrinks to 1.8, and a
    // tenth outwards from there gives only 1.98.
    camera.MinZoomDistance = 2.0f;
    camera.MaxZoomDistance = 2.0f;
    const float eye[3] = {camera.Eye[0], camera.Eye[1], camera.Eye[2]};
    Wheel(camera, 120, 200, 150);
    Wheel(camera, -120, 200, 150);
    EXPECT_EQ(0.0f, Distance(eye, camera.Eye));
}

// An orbit moves the target to the pivot's depth along the viewing line. Here that depth is zero,
// which would put the target on the eye, so the orbit must leave the camera alone.
TEST(C3DView, OrbitAboutAPivotAtTheEyesDepthChangesNothing) {
    C3DView camera = MakeCamera(true);
    FakeDXApp app;
    app.hasSelection = true;
    app.selectionCentre[0] = 1, app.selectionCentre[1] = 0.5f, app.selectionCentre[2] = -2;  // beside the eye
    camera.BeginOrbit(nullptr, 100, 100);
    camera.Orbit(150, 130, 100, false);
    EXPECT_FLOAT_EQ(-2.0f, camera.Eye[2]);
    EXPECT_FLOAT_EQ(0.0f, camera.Eye[0]);
}

TEST(C3DView, OrbitTurnsTheEyeAroundTheSelectionCentreAtItsDistance) {
    C3DView camera = MakeCamera(true);
    FakeDXApp app;
    app.hasSelection = true;
    app.selectionCentre[0] = 0.2f, app.selectionCentre[1] = 0.3f, app.selectionCentre[2] = 0.4f;
    // A rotation about the pivot keeps the eye's distance to it, which makes this value the
    // reference for the check after the drag.
    const float before = Distance(camera.Eye, app.selectionCentre);
    camera.HandleMouse(nullptr, kRButtonDown, kKeyRButton, PackPoint(100, 100));
    // DragState is -1 from the button press until the release sets it back to 0; the moves in
    // between are read as part of the drag.
    EXPECT_EQ(-1, camera.DragState);
    camera.HandleMouse(nullptr, kMouseMove, kKeyRButton, PackPoint(160, 80));
    EXPECT_TRUE(camera.Moved);
    EXPECT_NEAR(before, Distance(camera.Eye, app.selectionCentre), 1e-4f);
    ExpectFinite(camera);
    camera.HandleMouse(nullptr, kRButtonUp, 0, PackPoint(160, 80));
    EXPECT_EQ(0, camera.DragState);
    // The new target lies on the viewing line at the pivot's depth.
    float pivotInView[3];
    // In view space the viewing line is the z axis. A target on that line therefore has x 0, and
    // its z can be compared directly with the pivot's depth.
    TransformPoint4x4(pivotInView, app.selectionCentre, camera.View);
    float targetInView[3];
    TransformPoint4x4(targetInView, camera.Target, camera.View);
    EXPECT_NEAR(pivotInView[2], targetInView[2], 1e-4f);
    EXPECT_NEAR(0.0f, targetInView[0], 1e-4f);
}

TEST(C3DView, PanKeepsTheGrabbedPointUnderThePointerAndReversalAndSpeedChangeIt) {
    for (bool perspective : {true, false}) {
        C3DView camera = MakeCamera(perspective);
        float before[2];
        camera.WorldToScreen(before, camera.Target);
        camera.BeginPan(nullptr, 200, 150);
        // The third argument is the speed in percent and the fourth reverses the direction. The
        // pointer went 40 right and 20 down from (200, 150), so the grabbed point must now appear
        // at (240, 170).
        camera.Pan(240, 170, 100, false);
        float after[2];
        // Saved.target is the target as it was at BeginPan, a fixed world point that started at
        // the view centre. The live target has moved with the camera and would still project to
        // the centre.
        camera.WorldToScreen(after, camera.Saved.target);
        EXPECT_NEAR(240.0f, after[0], 0.05f) << perspective;
        EXPECT_NEAR(170.0f, after[1], 0.05f) << perspective;

        // Each Pan starts again from the state saved by BeginPan instead of adding to the previous
        // call. That is why the reversed pan ends at 200 - 40 and 150 - 20, not back at the
        // centre.
        camera.Pan(240, 170, 100, true);  // reversed: the other way
        camera.WorldToScreen(after, camera.Saved.target);
        EXPECT_NEAR(160.0f, after[0], 0.05f) << perspective;
        EXPECT_NEAR(130.0f, after[1], 0.05f) << perspective;

        // Half of the (40, 20) movement is (20, 10), giving (220, 160).
        camera.Pan(240, 170, 50, false);  // half speed
        camera.WorldToScreen(after, camera.Saved.target);
        EXPECT_NEAR(220.0f, after[0], 0.05f) << perspective;
        EXPECT_NEAR(160.0f, after[1], 0.05f) << perspective;
    }
}

TEST(C3DView, AConstrainedPanKeepsTheTargetInItsBox) {
    C3DView camera = MakeCamera(true);
    camera.Constrained = true;
    camera.BoxMin[0] = -0.1f, camera.BoxMin[1] = 0, camera.BoxMin[2] = -1;
    camera.BoxMax[0] = 0.1f, camera.BoxMax[1] = 1, camera.BoxMax[2] = 1;
    camera.BeginPan(nullptr, 200, 150);
    // Dragging 200 pixels to the left sends the camera right, past the box's upper x limit, so the
    // target is held at 0.1.
    camera.Pan(0, 150, 100, false);
    EXPECT_FLOAT_EQ(0.1f, camera.Target[0]);
    EXPECT_NEAR(camera.Target[0], camera.Eye[0], 1e-6f);  // the eye moved by the same correction
}

TEST(C3DView, ButtonRolesDecideWhatTheCameraTakes) {
    struct Case {
        int leftRole;
        bool taken;
        int dragState;
    };
    // Role 1 leaves the left button to others, and the other listed roles claim it. Press, move
    // and release must all give the same answer, or another handler would see half a drag. Each
    // role gets a fresh camera so that no drag state carries over.
    for (const Case& c : {Case{1, false, 0}, Case{2, true, -1}, Case{3, true, -1}, Case{-2, true, -1}}) {
        C3DView camera = MakeCamera(true);
        camera.LeftRole = c.leftRole;
        EXPECT_EQ(c.taken, camera.HandleMouse(nullptr, kLButtonDown, kKeyLButton, PackPoint(10, 10))) << c.leftRole;
        EXPECT_EQ(c.dragState, camera.DragState);
        EXPECT_EQ(c.taken, camera.HandleMouse(nullptr, kMouseMove, kKeyLButton, PackPoint(30, 10)));
        EXPECT_EQ(c.taken, camera.HandleMouse(nullptr, kLButtonUp, 0, PackPoint(30, 10)));
    }
    // A move without a held button is never the camera's; the middle button pans.
    C3DView camera = MakeCamera(true);
    EXPECT_FALSE(camera.HandleMouse(nullptr, kMouseMove, 0, PackPoint(30, 10)));
    const float eye[3] = {camera.Eye[0], camera.Eye[1], camera.Eye[2]};
    camera.HandleMouse(nullptr, kMButtonDown, kKeyMButton, PackPoint(100, 100));
    camera.HandleMouse(nullptr, kMouseMove, kKeyMButton, PackPoint(130, 100));
    EXPECT_LT(camera.Eye[0], eye[0]);  // dragging right moves the scene right: the eye goes left
}

// Both projections, and the off-centre perspective of a camera view (its
// principal point away from the picture's centre).
TEST(C3DView, ScreenToRayAndWorldToScreenRoundTripInEveryProjection) {
    // A fixed seed repeats the same points on each run with a given standard library, so a failing
    // point number can be found again.
    std::mt19937 random(42);
    std::uniform_real_distribution<float> coordinate(-3.0f, 3.0f);
    for (int kind : {0, 1, 2}) {
        const bool perspective = kind != 1;
        C3DView camera = MakeCamera(perspective, 640, 360);
        const float eye[3] = {1.5f, 2.0f, -4.0f}, target[3] = {0.2f, 0.1f, 0.5f}, up[3] = {0, 1, 0};
        camera.SetLookAt(eye, target, up);
        if (kind == 2) {
            // Only Projection is replaced; ViewProjection is not rebuilt here. The round trip
            // therefore holds only if both conversions work from the same projection.
            MatrixPerspectiveOffCenterLH(camera.Projection, -0.03f, 0.08f, -0.05f, 0.02f, 0.1f, 100.0f);
            // Elements 8 and 9 hold the shift off the centre and are zero for a symmetric frustum.
            // Here -0.03 and 0.08 do not cancel, nor do -0.05 and 0.02.
            ASSERT_NE(camera.Projection[8], 0.0f);
            ASSERT_NE(camera.Projection[9], 0.0f);
        }
        int checked = 0;
        for (int i = 0; i < 200; ++i) {
            const float point[3] = {coordinate(random), coordinate(random), coordinate(random)};
            float pixel[2];
            if (!camera.WorldToScreen(pixel, point)) continue;
            float origin[3], direction[3];
            EXPECT_GT(camera.ScreenToRay(pixel[0], pixel[1], origin, direction), 0.0f);
            // The point lies on the ray through its own pixel.
            const float v[3] = {point[0] - origin[0], point[1] - origin[1], point[2] - origin[2]};
            // This dot product is the distance along the ray only because the direction has unit
            // length; what remains after subtracting it is the perpendicular miss.
            const float along = v[0] * direction[0] + v[1] * direction[1] + v[2] * direction[2];
            const float off[3] = {v[0] - along * direction[0], v[1] - along * direction[1], v[2] - along * direction[2]};
            // The allowed miss grows with distance, since a small error in the pixel spreads along
            // the ray: 5 units away it is 2e-4 * 6 = 0.0012.
            EXPECT_LT(std::sqrt(off[0] * off[0] + off[1] * off[1] + off[2] * off[2]), 2e-4f * (1 + std::fabs(along)))
                << "projection " << kind << " point " << i;
            ++checked;
        }
        // Skipped points would let the loop pass without testing anything, so more than half of
        // the 200 must have been projected.
        EXPECT_GT(checked, 100);
    }
}

TEST(C3DView, WorldToScreenOfAPointBehindTheEyeAnswersFalse) {
    C3DView camera = MakeCamera(true);
    const float behind[3] = {0, 0.5f, -3};
    float pixel[2];
    EXPECT_FALSE(camera.WorldToScreen(pixel, behind));
    const float ahead[3] = {0, 0.5f, 1};
    EXPECT_TRUE(camera.WorldToScreen(pixel, ahead));
    // The point ahead shares the eye's x and y, so it lies on the viewing line and lands on the
    // centre of the 400 x 300 view.
    EXPECT_NEAR(200.0f, pixel[0], 1e-3f);
    EXPECT_NEAR(150.0f, pixel[1], 1e-3f);
}

TEST(C3DView, ScreenRectToPlanesKeepsExactlyThePointsInsideTheRectangle) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> coordinate(-2.0f, 2.0f);
    for (bool perspective : {true, false}) {
        C3DView camera = MakeCamera(perspective, 400, 300);
        float planes[4][4];
        const float x1 = 250, y1 = 60, x2 = 100, y2 = 200;  // given in either order
        camera.ScreenRectToPlanes(x1, y1, x2, y2, planes);
        int inside = 0, outside = 0;
        for (int i = 0; i < 2000; ++i) {
            // The offsets centre the cloud on (0, 0.5, 1), on the viewing line, with z from -1 to
            // 3 and so in front of the eye at -2.
            const float p[3] = {coordinate(random), coordinate(random) + 0.5f, coordinate(random) + 1.0f};
            float pixel[2];
            if (!camera.WorldToScreen(pixel, p)) continue;
            const bool inRect = pixel[0] > 100 && pixel[0] < 250 && pixel[1] > 60 && pixel[1] < 200;
            // Within 0.05 pixel of an edge, rounding could put the two tests on different sides,
            // so such points are left out.
            const bool onEdge = std::fabs(pixel[0] - 100) < 0.05f || std::fabs(pixel[0] - 250) < 0.05f ||
                                std::fabs(pixel[1] - 60) < 0.05f || std::fabs(pixel[1] - 200) < 0.05f;
            if (onEdge) continue;
            bool inPlanes = true;
            // The planes face inwards: a point is inside when it is on the non-negative side of
            // all four.
            for (const auto& plane : planes)
                inPlanes = inPlanes && plane[0] * p[0] + plane[1] * p[1] + plane[2] * p[2] + plane[3] >= 0.0f;
            EXPECT_EQ(inRect, inPlanes) << perspective << " (" << pixel[0] << ", " << pixel[1] << ")";
            (inRect ? inside : outside)++;
        }
        EXPECT_GT(inside, 50);
        EXPECT_GT(outside, 50);
    }
}

TEST(C3DLight, FollowsTheViewAboutTheVerticalAxis) {
    struct Case {
        float direction[3];
        float expected[3];  // light position from base (1, 2, 0)
    };
    const Case cases[] = {
        {{0, 0, 1}, {1, 2, 0}},    // the view of the base placement
        {{1, 0, 0}, {0, 2, -1}},   // a quarter turn to the right
        {{-1, 0, 0}, {0, 2, 1}},   // and to the left
        {{0, -1, 0}, {1, 2, 0}},   // straight down: no horizontal part, as the base
        {{0, 0, -1}, {-1, 2, 0}},  // turned round
    };
    for (const Case& c : cases) {
        C3DLight light;
        light.BasePosition[0] = 1, light.BasePosition[1] = 2, light.BasePosition[2] = 0;
        light.FollowView(c.direction);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(c.expected[i], light.Position[i], 1e-5f) << i;
        // The base (1, 2, 0) has length sqrt(1 + 4), and turning about the vertical axis keeps it.
        // Direction is thus the unit vector from the origin towards the light, about (0.447,
        // 0.894, 0) in the first case.
        const float length = std::sqrt(5.0f);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(c.expected[i] / length, light.Direction[i], 1e-5f);
    }
    C3DLight fixed;
    fixed.Fixed = true;
    fixed.BasePosition[0] = 1;
    const float right[3] = {1, 0, 0};
    fixed.FollowView(right);
    EXPECT_EQ(0.0f, fixed.Position[0]);
}

TEST(C3DLight, EffectRecordDropsSwitchedOffParts) {
    C3DLight light;
    for (int i = 0; i < 4; ++i) light.Diffuse[i] = light.Ambient[i] = light.Specular[i] = 0.5f;
    light.SpecularPower = 20;
    DXEffectLight record;
    light.DiffuseOn = false;
    light.SpecularOn = true;
    light.ToEffectLight(&record);
    EXPECT_EQ(0.0f, record.diffuse[0]);
    EXPECT_EQ(0.5f, record.specular[0]);
    EXPECT_EQ(20.0f, record.power);
    EXPECT_EQ(0.5f, record.ambient[0]);
    light.SpecularOn = false;
    // The same record is filled again and still holds 0.5 and 20 from the first call, so
    // switched-off parts must be written as zero, not merely left out.
    light.ToEffectLight(&record);
    EXPECT_EQ(0.0f, record.specular[0]);
    EXPECT_EQ(0.0f, record.power);
}

}  // namespace
