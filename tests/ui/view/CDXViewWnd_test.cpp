// The 3D view window: camera placement per view type and the snap-back of
// the fixed views, following a camera (with its lens) or a rigid body, the
// mouse settings, the wheel, Delete's questions and the context menu.

#include "app/assets/cSkeletonResidualMarkerListener.h"
#include "app/cameras/CameraCalibration.h"
#include "core/DisplaySettings.h"
#include "core/Matrix4x4.h"
#include "mocapcore/ActiveMarkerList.h"
#include "mocapcore/RealMarker.h"
#include "render/CDXEngine.h"
#include "render/DXMouse.h"
#include "skeleton/CSkeleton.h"
#include "tests/ui/view/ViewTestSupport.h"
#include "ui/view/CDXViewWnd.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace {

using ViewTest::CoreFixture;
using ViewTest::ScriptedHost;

// Written into a body's x position to make it count as untracked.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Compares three components within 1e-5 and names the failing one by its index. The expected list
// must hold at least three values.
void ExpectVector(const float* actual, std::vector<float> expected, const std::string& what) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(actual[i], expected[static_cast<std::size_t>(i)], 1e-5f) << what << " " << i;
}

// The window is 400 x 200, and the projection tests rely on the resulting aspect of 2.
class ViewWndTest : public ::testing::Test {
protected:
    ViewWndTest() { wnd.resize(400, 200); }
    C3DView& camera() { return wnd.Camera(); }
    // The names of a menu's items, sub-menus as "name>" followed by their items.
    static QStringList Items(const QMenu* menu) {
        QStringList names;
        for (const QAction* action : menu->actions()) {
            // Separators are left out, so the menu tests below check items and nesting but not the
            // grouping.
            if (action->isSeparator()) continue;
            if (action->menu()) {
                names << action->text() + QStringLiteral(">");
                names << Items(action->menu());
                // Closes the sub-menu opened by "name>", which keeps the nesting readable in a
                // flat list.
                names << QStringLiteral("<");
            } else {
                names << action->text();
            }
        }
        return names;
    }

    // The window is built from the core and the host, so it has to stay the last of these members;
    // it is also the first to be destroyed.
    CoreFixture fixture;
    cAppCore& core = *fixture.core;
    ScriptedHost host;
    CDXViewWnd wnd{core, host.Host()};
};

TEST_F(ViewWndTest, EachViewTypePlacesItsCameraAndProjection) {
    struct Case {
        int type;
        std::vector<float> eye, target, up;
        int code;
        bool perspective;
    };
    // Codes 1 to 6 mark the six fixed orthographic views and 0 the perspective view. Top and
    // bottom look along y and so need z as their up direction, because a look-at cannot be built
    // from an up vector parallel to the view. Perspective comes last so that it is entered from
    // another type and really places its camera.
    const Case cases[] = {
        {CDXViewWnd::kFront, {0, 0, -2}, {0, 0, 0}, {0, 1, 0}, 1, false},
        {CDXViewWnd::kTop, {0, 2, 0}, {0, 0, 0}, {0, 0, 1}, 5, false},
        {CDXViewWnd::kLeft, {-2, 0, 0}, {0, 0, 0}, {0, 1, 0}, 3, false},
        {CDXViewWnd::kRight, {2, 0, 0}, {0, 0, 0}, {0, 1, 0}, 4, false},
        {CDXViewWnd::kBottom, {0, -2, 0}, {0, 0, 0}, {0, 0, 1}, 6, false},
        {CDXViewWnd::kBack, {0, 0, 2}, {0, 0, 0}, {0, 1, 0}, 2, false},
        {CDXViewWnd::kPerspective, {0, 0.5f, -2}, {0, 0.5f, 0}, {0, 1, 0}, 0, true},
    };
    for (const Case& c : cases) {
        const std::string name = "type " + std::to_string(c.type);
        wnd.ApplyViewType(c.type);
        EXPECT_EQ(wnd.ViewType(), c.type);
        ExpectVector(camera().Eye, c.eye, name + " eye");
        ExpectVector(camera().Target, c.target, name + " target");
        ExpectVector(camera().Up, c.up, name + " up");
        EXPECT_EQ(camera().OrthographicViewCode, c.code) << name;
        EXPECT_EQ(camera().Perspective, c.perspective) << name;
        float view[16], product[16];
        // The stored view matrix has to agree with one calculated anew from eye, target and up, so
        // the vectors and the matrix cannot drift apart.
        MatrixLookAtLH(view, camera().Eye, camera().Target, camera().Up);
        for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(camera().View[i], view[i]) << name << " view " << i;
        // The order is view times projection, the one for row vectors; the other order would give
        // a different matrix.
        MultiplyMatrix4x4(product, camera().View, camera().Projection);
        for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(camera().ViewProjection[i], product[i]) << name << " " << i;
        if (!c.perspective) {
            // Two units high at distance 2; aspect 2 of the 400 x 200 window.
            EXPECT_FLOAT_EQ(camera().Projection[5], 1.0f) << name;
            EXPECT_FLOAT_EQ(camera().Projection[0], 0.5f) << name;
            // With element 10 at 1 / (far - near) = 0.005 the depth range is 200 units, and
            // element 14 at 0.5 sets it from -100 to 100. A point at depth 0 lands at 0.5 and one
            // at depth 2 at 0.51, so geometry behind the eye is still inside the range.
            EXPECT_FLOAT_EQ(camera().Projection[10], 0.005f) << name;
            EXPECT_FLOAT_EQ(camera().Projection[14], 0.5f) << name;
            EXPECT_FLOAT_EQ(camera().Projection[15], 1.0f) << name;
        } else {
            // Element 11 of 1 copies the view depth into w, which is what makes this a left-handed
            // perspective projection. Below, the horizontal scale is half the vertical one for the
            // aspect of 2.
            EXPECT_FLOAT_EQ(camera().Projection[11], 1.0f) << name;
            EXPECT_FLOAT_EQ(camera().Projection[0] * 2.0f, camera().Projection[5]) << name;
        }
    }
}

TEST_F(ViewWndTest, TheSameTypeAgainOrAnUnknownTypeKeepsTheCamera) {
    wnd.ApplyViewType(CDXViewWnd::kTop);
    const float moved[3] = {0.3f, 3, 0.1f}, target[3] = {0, 0, 0}, up[3] = {0, 0, 1};
    camera().SetLookAt(moved, target, up);
    // Asking for the current type is not a reset: the eye moved by hand stays.
    wnd.ApplyViewType(CDXViewWnd::kTop);
    ExpectVector(camera().Eye, {0.3f, 3, 0.1f}, "top again");
    wnd.ApplyViewType(42);
    // An unknown type is still stored as the current one, although it places no camera.
    EXPECT_EQ(wnd.ViewType(), 42);
    ExpectVector(camera().Eye, {0.3f, 3, 0.1f}, "unknown type");
    // Back to perspective resets; perspective while perspective keeps.
    wnd.ApplyViewType(CDXViewWnd::kPerspective);
    ExpectVector(camera().Eye, {0, 0.5f, -2}, "perspective from top");
    const float free[3] = {1, 1, -3};
    camera().SetLookAt(free, target, up);
    // Entering a following view does not move the camera by itself, and perspective entered from
    // one does not reset it, so (1, 1, -3) survives both calls. From the top view, above, it did
    // reset.
    wnd.ApplyViewType(CDXViewWnd::kRigidBody);
    wnd.ApplyViewType(CDXViewWnd::kPerspective);
    ExpectVector(camera().Eye, {1, 1, -3}, "perspective from a following view");
}

TEST_F(ViewWndTest, MouseSettingsBecomeTheCameraRolesAndSpeeds) {
    struct Case {
        int left, right, middle, invertPan, invertRotate, zoomToMouse;
        double pan, rotate;
        int leftRole, rightRole, middleRole;
        bool zoomToCursor;
    };
    // A button's action 0, 1 or 2 becomes role 1, 2 or 3. InvertPan negates role 2 and
    // InvertRotate negates role 3. In the second row left 1 gives -2, right 0 gives 1 and middle 2
    // gives -3. The last row keeps the roles of the third, including -3 although InvertRotate is 0
    // by then.
    const Case cases[] = {
        {0, 2, 1, 0, 0, 1, 100, 100, 1, 3, 2, true},
        {1, 0, 2, 1, 1, 0, 55.9, 250.2, -2, 1, -3, false},
        {2, 1, 0, 0, 1, 2, 10, 1, -3, 2, 1, false},
        // An unknown action keeps the role the button had.
        {7, 9, -1, 0, 0, 1, 100, 100, -3, 2, 1, true},
    };
    // Set once before the loop, so the first round shows that the synchronisation stops a running
    // spin.
    camera().SpinRate = 30;
    for (const Case& c : cases) {
        // A reference to the core's own settings: SyncMouseSettings takes no arguments and reads
        // what is written here.
        cApplicationValues& settings = core.ApplicationSettings();
        settings.ViewportLeftButton = c.left, settings.ViewportRightButton = c.right;
        settings.ViewportMiddleButton = c.middle;
        settings.InvertPan = c.invertPan, settings.InvertRotate = c.invertRotate;
        settings.PanSensitivity = c.pan, settings.RotateSensitivity = c.rotate;
        settings.ZoomToMouse = c.zoomToMouse;
        wnd.SyncMouseSettings();
        const std::string name = std::to_string(c.left) + std::to_string(c.right) + std::to_string(c.middle);
        EXPECT_EQ(camera().LeftRole, c.leftRole) << name;
        EXPECT_EQ(camera().RightRole, c.rightRole) << name;
        EXPECT_EQ(camera().MiddleRole, c.middleRole) << name;
        // The speeds are cut off, not rounded: 55.9 becomes 55 and 250.2 becomes 250.
        EXPECT_EQ(camera().PanSpeed, static_cast<int>(c.pan)) << name;
        EXPECT_EQ(camera().OrbitSpeed, static_cast<int>(c.rotate)) << name;
        // Only the setting 1 turns this on; the rows with 0 and 2 both expect false.
        EXPECT_EQ(camera().ZoomToCursor, c.zoomToCursor) << name;
        EXPECT_EQ(camera().SpinRate, 0) << name;
    }
}

TEST(ViewWndKeyFlags, QtButtonsAndModifiersBecomeTheKeyFlags) {
    struct Case {
        Qt::MouseButtons buttons;
        Qt::KeyboardModifiers modifiers;
        unsigned flags;
    };
    // Alt has no key flag, so in the last row it drops out while the two buttons, Shift and
    // Control all remain.
    const Case cases[] = {
        {Qt::NoButton, Qt::NoModifier, 0},
        {Qt::LeftButton, Qt::NoModifier, kKeyLButton},
        {Qt::RightButton, Qt::ShiftModifier, kKeyRButton | kKeyShift},
        {Qt::MiddleButton, Qt::ControlModifier, kKeyMButton | kKeyControl},
        {Qt::LeftButton | Qt::RightButton, Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier,
         kKeyLButton | kKeyRButton | kKeyShift | kKeyControl},
    };
    for (const Case& c : cases) EXPECT_EQ(CDXViewWidget::KeyFlags(c.buttons, c.modifiers), c.flags) << c.flags;
}

TEST_F(ViewWndTest, ACameraViewTakesTheCamerasLensAndPoseAndEndsWithTheCamera) {
    TrackerCamera* tracker = fixture.AddCamera(0, 11);
    ASSERT_NE(tracker, nullptr);
    const double W = tracker->Device()->ImageWidth(), H = tracker->Device()->ImageHeight();
    ASSERT_GT(W, 0);
    CameraCalibration calibration = tracker->Calibration();
    // The focal length in x is negative on purpose: the expectation below uses 700, so only its
    // magnitude may reach the projection.
    calibration.fx = -700, calibration.fy = 650;
    calibration.cx = W / 2, calibration.cy = H / 2;
    calibration.position[0] = 1, calibration.position[1] = 2, calibration.position[2] = -3;
    // A camera turned 90 degrees about y: its viewing direction -R's third column.
    const float R[9] = {0, 0, -1, 0, 1, 0, 1, 0, 0};
    std::copy(R, R + 9, calibration.orientation);
    tracker->SetCalibration(calibration);

    // The camera to follow is set before the type, and UpdateCamera then takes over its pose and
    // lens.
    wnd.SetFollowedCamera(tracker);
    wnd.ApplyViewType(CDXViewWnd::kCamera);
    wnd.UpdateCamera();
    ExpectVector(camera().Eye, {1, 2, -3}, "eye");
    // The third column of R is (-1, 0, 0), so the camera looks along (1, 0, 0). The target lies
    // one unit that way from the eye: (1, 2, -3) becomes (2, 2, -3).
    ExpectVector(camera().Target, {2, 2, -3}, "target");
    ExpectVector(camera().Up, {0, 1, 0}, "up");
    EXPECT_TRUE(wnd.CameraLocked);
    EXPECT_TRUE(wnd.ObjectView());
    // Centred principal point: a symmetric frustum whose height is the lens's.
    const float* P = camera().Projection;
    EXPECT_NEAR(P[8], 0.0f, 1e-6f);
    EXPECT_NEAR(P[9], 0.0f, 1e-6f);
    // The vertical scale is the focal length over half the image height, so the view spans the
    // same vertical angle as the lens.
    EXPECT_NEAR(P[5], 650.0 / (H / 2), 1e-3);
    EXPECT_NEAR(P[0], 700.0 / (H / 2) / 2.0, 1e-3) << "aspect 2 of the window, fx over fy";

    // Principal point 10 pixels right of centre: E = -20 / (a H) < 0 moves
    // the frustum, m20 = -E (the view's width spans a x H image pixels).
    calibration.cx = W / 2 + 10;
    // calibration is a local copy, so the changed principal point takes effect only once it is set
    // again.
    tracker->SetCalibration(calibration);
    wnd.UpdateCamera();
    EXPECT_NEAR(camera().Projection[8], 20.0 / (2.0 * H), 1e-5);

    // The camera goes: the view becomes the perspective view before the frame.
    core.RemoveAllCameras();
    // Nobody calls ApplyViewType here: UpdateCamera has to notice by itself that the followed
    // camera is gone, drop it and unlock the view. The tracker pointer must not be used after the
    // removal.
    wnd.UpdateCamera();
    EXPECT_EQ(wnd.ViewType(), CDXViewWnd::kPerspective);
    EXPECT_EQ(wnd.FollowedCamera(), nullptr);
    EXPECT_FALSE(wnd.CameraLocked);
    // Already perspective: the perspective view starts where the camera was.
    ExpectVector(camera().Eye, {1, 2, -3}, "perspective eye");
}

TEST_F(ViewWndTest, ARigidBodyViewFollowsThePoseAndKeepsItsCameraWhileUntracked) {
    cTrackable* body = fixture.AddRigidBody(1, 0.5f, 1.5f, 2, 90, 0, 0);
    wnd.SetFollowedRigidBody(body);
    wnd.ApplyViewType(CDXViewWnd::kRigidBody);
    wnd.UpdateCamera();
    // Ry(90): (0, 0, 1) x M = row 2 of M = (-sin 90 cos 0, ..., cos 90) = (-1, 0, 0).
    ExpectVector(camera().Eye, {0.5f, 1.5f, 2}, "eye");
    // The direction (-1, 0, 0) worked out above is added to the position: 0.5 - 1 = -0.5 in x,
    // with y and z unchanged.
    ExpectVector(camera().Target, {-0.5f, 1.5f, 2}, "target");
    ExpectVector(camera().Up, {0, 1, 0}, "up");
    EXPECT_TRUE(wnd.CameraLocked);

    // One NaN coordinate is enough for the body to count as untracked, although y, z and the
    // angles still hold numbers.
    body->CurrentState().x = kNaN;
    wnd.UpdateCamera();
    ExpectVector(camera().Eye, {0.5f, 1.5f, 2}, "untracked keeps the eye");
    // A NaN taken over from the pose would spread through the matrix product, so every element is
    // checked, not only the eye.
    for (int i = 0; i < 16; ++i) EXPECT_FALSE(std::isnan(camera().ViewProjection[i])) << i;
    // Untracked is not the same as removed: the view stays with the body here and falls back to
    // perspective only after RemoveTrackable below.
    EXPECT_EQ(wnd.ViewType(), CDXViewWnd::kRigidBody);

    core.RemoveTrackable(0);
    wnd.UpdateCamera();
    EXPECT_EQ(wnd.ViewType(), CDXViewWnd::kPerspective);
}

// The frame thread solves the followed body under the residual-marker
// listener's lock while the GUI thread places the view at it: the view takes
// position and angles of one solve, never one's position with the other's
// angles.
TEST_F(ViewWndTest, ARigidBodyViewTakesItsPoseFromOneSolve) {
    struct Pose {
        float x, y, z, yaw;
        float direction[3];  // (0, 0, 1) turned by the yaw
    };
    // The poses differ in position and in direction, so a mixture fits neither. The first position
    // with the second yaw would put the target at (0.5, 1.5, 3) instead of (-0.5, 1.5, 2).
    const Pose poses[2] = {{0.5f, 1.5f, 2, 90, {-1, 0, 0}}, {-1, 0.25f, 3, 0, {0, 0, 1}}};
    // The body starts in the first pose, so a placement made before the thread's first solve
    // already meets the expectations.
    cTrackable* body = fixture.AddRigidBody(1, poses[0].x, poses[0].y, poses[0].z, poses[0].yaw);
    wnd.SetFollowedRigidBody(body);
    wnd.ApplyViewType(CDXViewWnd::kRigidBody);
    cSkeletonResidualMarkerListener& solveLock = *core.ResidualMarkerListener();
    std::atomic<bool> stop{false};
    std::atomic<int> solves{0};
    // The lambda works on the locals of this test by reference, so the thread has to be joined
    // before the test returns.
    std::thread frameThread([&] {
        for (int n = 0; !stop; ++n) {
            const Pose& p = poses[n % 2];
            // The lock covers all six assignments. Were it released between position and angles,
            // the view could read half of each pose.
            solveLock.Lock();
            cTrackableFrameState& state = body->CurrentState();
            state.x = p.x, state.y = p.y, state.z = p.z;
            state.yaw = p.yaw, state.pitch = 0, state.roll = 0;
            solveLock.Unlock();
            ++solves;
        }
    });
    int placed = 0;
    // Runs for at least 300 placements and until two solves are complete. Without the second
    // condition the loop could finish before the thread has written both poses.
    for (; placed < 300 || solves < 2; ++placed) {
        wnd.UpdateCamera();
        const float* eye = camera().Eye;
        // The x of the eye tells which pose was taken. An eye belonging to neither is compared
        // with the second pose and fails there.
        const Pose& p = std::fabs(eye[0] - poses[0].x) < 1e-5f ? poses[0] : poses[1];
        ExpectVector(eye, {p.x, p.y, p.z}, "eye");
        ExpectVector(camera().Target, {p.x + p.direction[0], p.y + p.direction[1], p.z + p.direction[2]},
                     "target of the same pose");
        // Leaves the loop but not the test: the thread must still be stopped and joined, since
        // destroying a joinable std::thread terminates the program. For the same reason the loop
        // uses no ASSERT.
        if (::testing::Test::HasFailure()) break;
    }
    stop = true;
    frameThread.join();
}

TEST_F(ViewWndTest, DeleteAsksAboutSkeletonsOrTheirMarkersThenRigidBodies) {
    // Two selected skeletons, the first with a selected bone: one question
    // closes both.
    for (int id : {21, 22}) {
        auto* skeleton = new SkeletonSolver::CSkeleton(id);
        ASSERT_TRUE(skeleton->CreateBones(1, 1.8f));
        core.AddSkeleton(skeleton);
        skeleton->selected = true;
    }
    // Selects bone 0 of the first skeleton on top of the two selected skeletons. The question must
    // still be the one about closing skeletons.
    core.SelectSkeletonBone(0, 0);
    fixture.AddRigidBody(1, 0, 0, 0);
    fixture.AddRigidBody(2, 0, 0, 0);
    fixture.AddRigidBody(3, 0, 0, 0);
    // Selection goes by index, not id: indices 0 and 2 are the bodies with ids 1 and 3, which
    // leaves id 2 as the one to survive.
    core.AddTrackableToSelection(0);
    core.AddTrackableToSelection(2);
    ASSERT_GE(core.SelectedSkeletonCount(), 1);
    // One scripted answer for each question, 6 for Yes as in the Windows message box codes; 7
    // further down is No.
    host.answers = {6, 6};
    wnd.OnKeyDown(Qt::Key_Delete);
    // Exactly two questions, in this order: one for both skeletons together, then one for both
    // bodies. The assertion also guards the indexing that follows.
    ASSERT_EQ(host.asked.size(), 2u);
    EXPECT_EQ(host.asked[0].first, QStringLiteral("Close currently selected skeleton(s)?"));
    EXPECT_EQ(host.asked[0].second, QStringLiteral("Close Confirmation"));
    EXPECT_EQ(host.asked[1].first, QStringLiteral("Close currently selected rigid bodies?"));
    EXPECT_EQ(host.asked[1].second, QStringLiteral("Close Confirmation"));
    EXPECT_EQ(core.SkeletonCount(), 0);
    ASSERT_EQ(core.TrackableEngine()->TrackableCount(), 1);
    EXPECT_EQ(core.TrackableAt(0)->ID(), 2) << "the unselected body stays";

    // Nothing selected: nothing asked.
    host.asked.clear();
    // This also requires that the deleted skeletons and bodies have left the selection; a leftover
    // would raise a question.
    wnd.OnKeyDown(Qt::Key_Delete);
    EXPECT_TRUE(host.asked.empty());

    // Delete switched off (the skeleton preview): nothing asked.
    core.AddTrackableToSelection(0);
    wnd.DeleteKeyEnabled = false;
    wnd.OnKeyDown(Qt::Key_Delete);
    EXPECT_TRUE(host.asked.empty());
    // Answered No: the body stays.
    wnd.DeleteKeyEnabled = true;
    // The body selected for the disabled case is still selected, so the key now has something to
    // ask about.
    host.answers = {7};
    wnd.OnKeyDown(Qt::Key_Delete);
    ASSERT_EQ(host.asked.size(), 1u);
    EXPECT_EQ(core.TrackableEngine()->TrackableCount(), 1);
}

TEST_F(ViewWndTest, EscapeReturnsToTheHomeViewWhenOneIsSet) {
    const float eye[3] = {3, 3, 3}, target[3] = {0, 0, 0}, up[3] = {0, 1, 0};
    wnd.SetLookAt(eye, target, up);
    // Escape without a home view must leave the camera alone, which is why this case runs before
    // HomeViewSet is turned on.
    wnd.OnKeyDown(Qt::Key_Escape);
    ExpectVector(camera().Eye, {3, 3, 3}, "no home view");
    wnd.HomeViewSet = true;
    wnd.HomeEye[0] = 0, wnd.HomeEye[1] = 1, wnd.HomeEye[2] = -4;
    // The up vector is filled in as well as the eye, because a look-at cannot be built from an up
    // vector of zero length.
    wnd.HomeUp[1] = 1;
    wnd.OnKeyDown(Qt::Key_Escape);
    ExpectVector(camera().Eye, {0, 1, -4}, "home");
}

TEST_F(ViewWndTest, ContextMenuListsTheSelectedMarkersWithTheirDistance) {
    MoCapCore::ActiveMarkerList& live = *core.ActiveMarkerList();
    struct Case {
        float second_x;
        QString distance;
    };
    // One distance on each side of a metre: 0.5 is shown as 500 mm and 2.0 stays in metres.
    for (const Case& c : {Case{0.5f, QStringLiteral("Distance: 500.000000 mm")},
                          Case{2.0f, QStringLiteral("Distance: 2.000000 m")}}) {
        // The second round reuses the same list, so selection and markers of the first are
        // cleared; otherwise the count of two in the title would not hold.
        live.ClearSelection();
        live.ClearLiveMarkers();
        for (int i = 0; i < 2; ++i) {
            MoCapCore::RealMarker* marker = live.AcquireLiveMarker();
            marker->SetID(MoCapCore::UID(0x55, 100 + i));
            marker->SetPositionKey(INT_MIN, MoCapCore::Vector3<float>(i ? c.second_x : 0.0f, 1, 0));
            // The second marker has no name on purpose. The menu then calls it "Marker #2", its
            // position in the selection counted from 1.
            marker->SetName(i ? "" : "Knee");
        }
        // The acquired markers become the current ones with this commit. The selection is then
        // made on the committed list, not on the pointers handed out above.
        live.CommitLiveFrame();
        const MoCapCore::MarkerHandle all = live.CurrentMarkers();
        for (MoCapCore::RealMarker* marker : *all) marker->SetSelected(true);

        const std::unique_ptr<CContextMenu> menu = wnd.BuildViewContextMenu(QPoint(10, 10));
        const QStringList items = Items(menu->Controls());
        // Coordinates are printed with six decimals and without a unit; the distance line follows
        // the two markers inside the Marker Info sub-menu.
        const QStringList expected = {
            QStringLiteral("Selected Markers (2)"),
            QStringLiteral("Rigid Body>"), QStringLiteral("Create From Selected Markers"), QStringLiteral("<"),
            QStringLiteral("Marker Info>"), QStringLiteral("Knee: (0.000000,1.000000,0.000000)"),
            QString::asprintf("Marker #2: (%f,1.000000,0.000000)", static_cast<double>(c.second_x)),
            c.distance, QStringLiteral("<"),
            QStringLiteral("Clear Selection")};
        EXPECT_EQ(items, expected);
    }
}

TEST_F(ViewWndTest, ContextMenuNamesTheSelectedSkeletons) {
    for (int id : {31, 32}) {
        auto* skeleton = new SkeletonSolver::CSkeleton(id);
        ASSERT_TRUE(skeleton->CreateBones(1, 1.8f));
        core.AddSkeleton(skeleton);
    }
    // The temporary menu lives until the end of this statement, and Items copies the texts, so the
    // list stays valid after the menu is gone.
    QStringList items = Items(wnd.BuildViewContextMenu(QPoint(0, 0))->Controls());
    ASSERT_FALSE(items.isEmpty());
    // The title entry remains when nothing is selected and says so, while the command to close
    // skeletons is left out.
    EXPECT_EQ(items[0], QStringLiteral("Selected Skeletons <None>"));
    EXPECT_FALSE(items.contains(QStringLiteral("Close Selected Skeletons")));
    core.SkeletonAt(0)->selected = true;
    core.SkeletonAt(1)->selected = true;
    items = Items(wnd.BuildViewContextMenu(QPoint(0, 0))->Controls());
    // The names are joined with ", " in the order of the skeletons in the core.
    EXPECT_EQ(items[0], QStringLiteral("Selected Skeletons (") + QString::fromLatin1(core.SkeletonAt(0)->name) +
                            QStringLiteral(", ") + QString::fromLatin1(core.SkeletonAt(1)->name) + QStringLiteral(")"));
    EXPECT_TRUE(items.contains(QStringLiteral("Close Selected Skeletons")));
    // The camera preview has none of the 3D items.
    wnd.ApplyViewType(CDXViewWnd::kCameraPreview);
    EXPECT_TRUE(Items(wnd.BuildViewContextMenu(QPoint(0, 0))->Controls()).isEmpty());
}

// ---- with the renderer's engine: the window bound to its view ----

class BoundViewWndTest : public ViewWndTest {
protected:
    // The steps depend on each other: the engine is created on the parent window, the view becomes
    // its child and both are shown, then the frame grab forces a first rendering before the view
    // is bound. A failed assertion here keeps the test body from running.
    void SetUp() override {
        window.resize(400, 200);
        ASSERT_TRUE(engine->Create(&window));
        wnd.setParent(&window);
        wnd.setGeometry(0, 0, 400, 200);
        window.show();
        wnd.show();
        wnd.grabFramebuffer();
        ASSERT_TRUE(wnd.BindView());
    }
    // The parent window belongs to this class and is destroyed before the view in the base class.
    // A QWidget deletes its children, and the view is a member, not a heap object, so it has to be
    // detached first.
    void TearDown() override { wnd.setParent(nullptr); }

    // sendEvent delivers at once, so the effect can be checked on the next line. The buttons
    // argument is the state after the event, which is why a release passes NoButton.
    void Send(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons, QPoint at) {
        QMouseEvent event(type, QPointF(at), QPointF(wnd.mapToGlobal(at)), button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(&wnd, &event);
    }
    // With release set to false the button stays down, so a test can look at the camera in the
    // middle of a drag and send the release itself.
    void Drag(Qt::MouseButton button, QPoint from, QPoint to, bool release = true) {
        Send(QEvent::MouseButtonPress, button, button, from);
        // Moves in two steps, first to the midpoint: a drag from (100, 100) to (180, 60) passes
        // through (140, 80).
        Send(QEvent::MouseMove, Qt::NoButton, button, (from + to) / 2);
        Send(QEvent::MouseMove, Qt::NoButton, button, to);
        if (release) Send(QEvent::MouseButtonRelease, button, Qt::NoButton, to);
    }
    // The pointer is at the centre of the 400 x 200 view. A delta of 120 is one notch of an
    // ordinary wheel.
    void Wheel(int delta) {
        const QPoint at(200, 100);
        QWheelEvent event(QPointF(at), QPointF(wnd.mapToGlobal(at)), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&wnd, &event);
    }

    CDXApp app;
    QWidget window;
    // Declared after the window it was created on, so it is destroyed before that window.
    std::unique_ptr<CDXEngine> engine = std::make_unique<CDXEngine>();
};

TEST_F(BoundViewWndTest, FixedViewsSnapBackAfterARotateDragUnlessRotationIsInverted) {
    cApplicationValues& settings = core.ApplicationSettings();
    settings.ViewportRightButton = 2;  // rotate
    wnd.ApplyViewType(CDXViewWnd::kTop);
    Drag(Qt::RightButton, QPoint(100, 100), QPoint(180, 60), false);
    // The top view's eye is (0, 2, 0), so its x and z are zero until something rotates it.
    EXPECT_GT(std::fabs(camera().Eye[0]) + std::fabs(camera().Eye[2]), 0.01f) << "rotated while dragging";
    Send(QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoButton, QPoint(180, 60));
    ExpectVector(camera().Eye, {0, 2, 0}, "snapped back");
    EXPECT_EQ(host.menusShown, 0) << "a right drag shows no menu";

    settings.InvertRotate = 1;
    // The same complete drag, release included. With inverted rotation the release must not
    // restore the fixed view.
    Drag(Qt::RightButton, QPoint(100, 100), QPoint(180, 60));
    EXPECT_GT(std::fabs(camera().Eye[0]) + std::fabs(camera().Eye[2]), 0.01f) << "inverted: the rotation stays";

    // The perspective view keeps a rotation too.
    settings.InvertRotate = 0;
    // Entering perspective from the top view puts the eye back at x = 0, so an x other than zero
    // afterwards comes from the drag.
    wnd.ApplyViewType(CDXViewWnd::kPerspective);
    Drag(Qt::RightButton, QPoint(100, 100), QPoint(180, 60));
    EXPECT_GT(std::fabs(camera().Eye[0]), 0.01f);

    // A right click without a drag opens the context menu.
    Send(QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, QPoint(50, 50));
    Send(QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoButton, QPoint(51, 50));
    // The count covers the whole test: none of the three drags opened a menu, and the click did
    // although the pointer moved one pixel between press and release.
    EXPECT_EQ(host.menusShown, 1);
    ASSERT_NE(host.shown, nullptr);
    // The menu opens at the release point, (51, 50), in screen coordinates, not where the button
    // went down.
    EXPECT_EQ(host.shown->X(), wnd.mapToGlobal(QPoint(51, 50)).x());
}

TEST_F(BoundViewWndTest, TheWheelChangesTheFieldOfViewInFollowingViewsAndMovesTheEyeElsewhere) {
    struct Case {
        int type;
        bool fieldOfViewChanges;
    };
    cTrackable* body = fixture.AddRigidBody(1, 0, 1, -1);
    wnd.SetFollowedRigidBody(body);
    // Perspective is tried before and after the rigid body view, so the last row shows that the
    // wheel goes back to moving the eye once the view no longer follows.
    for (const Case& c : {Case{CDXViewWnd::kPerspective, false}, Case{CDXViewWnd::kRigidBody, true},
                          Case{CDXViewWnd::kPerspective, false}}) {
        wnd.ApplyViewType(c.type);
        // Must come before the values are recorded: it moves the eye to the body, and that jump
        // would otherwise be taken for the wheel's work.
        wnd.UpdateCamera();
        const float fov = camera().FieldOfView;
        // The eye is copied because Camera() returns the live object that the wheel is about to
        // change.
        const float eye[3] = {camera().Eye[0], camera().Eye[1], camera().Eye[2]};
        Wheel(120);
        const bool eyeMoved = std::fabs(camera().Eye[0] - eye[0]) + std::fabs(camera().Eye[1] - eye[1]) +
                                  std::fabs(camera().Eye[2] - eye[2]) >
                              1e-4f;
        EXPECT_EQ(camera().FieldOfView != fov, c.fieldOfViewChanges) << c.type;
        // Uses the same flag negated, so exactly one of the two may change: the field of view when
        // following, the eye otherwise.
        EXPECT_EQ(eyeMoved, !c.fieldOfViewChanges) << c.type;
    }
}

}  // namespace
