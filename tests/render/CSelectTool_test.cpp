/*
 * Drives the select, assign, translate and rotate tools with made-up mouse events and checks what
 * they change in a fake application, in skeletons and in the view's mouse capture. ToolTest holds
 * the shared state: an engine, two views with the same camera and the application, and the
 * fixtures derived from it add pickable points or skeletons. World or gizmo points are projected
 * to whole pixels, fed in as press, move and release, and the outcome is compared with metres, so
 * the tolerances allow for pixel rounding. Gizmo tests first select something and activate the
 * tool, then hover to choose a handle, and only then press. The last test repeats a drag while a
 * solver works on the same skeleton from other threads.
 */
#include "render/CSelectTool.h"

#include "core/Matrix4x4.h"
#include "render/CDXEngine.h"
#include "render/CDXView.h"
#include "render/CRMarkerSet.h"
#include "render/CRSkeletonSet.h"
#include "render/DXMouse.h"
#include "skeleton/CSkeleton.h"
#include "skeleton/CSkeletonSolver.h"
#include "skeleton/ScopedLock.h"
#include "tests/support/render/FakeDXApp.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <thread>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using SkeletonSolver::CBone;
using SkeletonSolver::CSkeleton;
using Selection = std::set<std::pair<int, int>>;

// Points of one pick type, picked like markers: by a ray within `radius`
// (nearest, ties to the later) and by planes from the cursor.
class PointsRenderable : public CRenderable {
public:
    PointsRenderable(int type, std::vector<std::array<float, 3>> points) : mType(type), mPoints(std::move(points)) {}
    int RenderableType() override { return mType; }
    // Projects each point on the ray and compares the squared distance to the ray with 0.05 m
    // squared. The formula for `off` holds only for a direction of unit length. On a miss both
    // outputs stay -1.
    bool PickRay(const float origin[3], const float direction[3], bool, int* index, int* subIndex) override {
        *index = *subIndex = -1;
        float best = 1e9f;
        for (int i = 0; i < static_cast<int>(mPoints.size()); ++i) {
            const float* p = mPoints[i].data();
            const float d[3] = {p[0] - origin[0], p[1] - origin[1], p[2] - origin[2]};
            const float along = d[0] * direction[0] + d[1] * direction[1] + d[2] * direction[2];
            const float off = d[0] * d[0] + d[1] * d[1] + d[2] * d[2] - along * along;
            // Only a strictly larger distance is skipped, so of two points equally far along the
            // ray the later one wins.
            if (off > 0.05f * 0.05f || along > best) continue;
            best = along;
            *index = i;
        }
        return *index >= 0;
    }
    // `*index` is both input and output: the search starts there, with negative values counting as
    // 0, and the first point inside is returned. To find the next one a caller must pass the last
    // hit plus one, since passing the hit itself returns it again.
    bool PickVolume(const float planes[4][4], bool, int* index, int* subIndex) override {
        const int start = std::max(*index, 0);
        *index = *subIndex = -1;
        for (int i = start; i < static_cast<int>(mPoints.size()); ++i) {
            const float* p = mPoints[i].data();
            bool inside = true;
            // A point is inside when all four plane values are zero or more, so points exactly on
            // a plane count. The planes' normals therefore have to face inwards.
            for (int k = 0; k < 4; ++k)
                inside &= planes[k][0] * p[0] + planes[k][1] * p[1] + planes[k][2] * p[2] + planes[k][3] >= 0;
            if (inside) {
                *index = i;
                return true;
            }
        }
        return false;
    }

private:
    int mType;
    std::vector<std::array<float, 3>> mPoints;
};

// A skeleton of bones 1 to 21 in its rest pose, hips moved by dx.
std::unique_ptr<CSkeleton> Standing(int id, float dx = 0) {
    auto skeleton = std::make_unique<CSkeleton>(id);
    skeleton->CreateBones(38, 1.8f);
    CBone* root = skeleton->bones[0];
    root->position = CVector3(root->position.x + dx, root->position.y, root->position.z);
    // Moving the root only changes its own position, so the world matrices have to be rebuilt
    // before the solved pose is copied; in the other order the copy would still hold the unmoved
    // skeleton.
    root->UpdateWorldMatrix(true);
    skeleton->solvedPose.CopyFromSkeleton(*skeleton);
    return skeleton;
}

// An engine without a device, a 400 x 400 view looking along +z at the
// origin from 5 m, and the fake application: what the tools need of them.
class ToolTest : public testing::Test {
protected:
    void SetUp() override {
        Look(view);
        Look(otherView);
    }

    // Eye and target share the height y = 1, so the point (0, 1, 0) falls on the middle of the
    // viewport. Both views get the same camera, which makes a pixel computed for one valid in the
    // other.
    static void Look(CDXView& v) {
        const float eye[3] = {0, 1, -5}, target[3] = {0, 1, 0}, up[3] = {0, 1, 0};
        v.Camera().SetViewportSize(400, 400);
        v.SetLookAt(eye, target, up);
    }

    // Attaches the renderable to both views, so that a test with a release in the second view
    // differs from a normal gesture in the view alone and not in what could be picked there.
    void Add(CRenderable* renderable) {
        engine.AddRenderable(renderable, false);
        view.AttachRenderable(renderable, true);
        otherView.AttachRenderable(renderable, true);
    }

    // Returns the nearest whole pixel for a world point, always by the first view's camera. The
    // rounding loses up to half a pixel in each direction, and a point that can't be projected
    // fails the test here.
    QPoint Pixel(float x, float y, float z) {
        const float p[3] = {x, y, z};
        float s[2];
        EXPECT_TRUE(view.Camera().WorldToScreen(s, p));
        return QPoint(static_cast<int>(std::lround(s[0])), static_cast<int>(std::lround(s[1])));
    }

    // A press and a release of the left button with modifiers.
    void Gesture(CSelectTool& tool, QPoint from, QPoint to, unsigned modifiers = 0, CDXView* upIn = nullptr) {
        // The left button's flag is set for the press and the move but not for the release, where
        // the button is already up. The modifiers stay the same through all three events.
        tool.OnButtonDown(&view, kKeyLButton | modifiers, from);
        tool.OnMouseMove(&view, kKeyLButton | modifiers, to);
        tool.OnButtonUp(upIn ? upIn : &view, modifiers, to);
    }

    // Members are destroyed in reverse order, so the application outlives the engine and the
    // views, and the members of derived fixtures go before all of these.
    FakeDXApp app;
    CDXEngine engine;
    CDXView view, otherView;
};

// ---- Selection ----

class SelectToolTest : public ToolTest {
protected:
    void SetUp() override {
        ToolTest::SetUp();
        Add(&markers);
        Add(&cameras);
        Add(&bodies);
    }
    // Markers at x = -1 and 0 (the second overlapping a rigid body), a camera
    // at x = 1, all at y = 1, z = 0.
    PointsRenderable markers{3, {{-1, 1, 0}, {0, 1, 0}}};
    PointsRenderable cameras{6, {{1, 1, 0}}};
    // Half a metre behind the marker at x = 0 and on the same line of sight through the view's
    // middle, so one click there could hit either of them.
    PointsRenderable bodies{8, {{0, 1, 0.5f}}};
    CSelectTool tool;
};

// Each case starts from a given selection and makes one gesture. The 40 x 5 case shows that one
// side of no more than five pixels is enough for a click: the press lies 40 pixels left of the
// marker, where nothing stands, so getting {3, 1} also proves that the pick uses the release
// point.
TEST_F(SelectToolTest, ClickOrRectangleByTheFivePixelRuleWithReplaceAddAndToggle) {
    const QPoint marker0 = Pixel(-1, 1, 0), marker1 = Pixel(0, 1, 0), camera = Pixel(1, 1, 0);
    const QPoint topLeft = Pixel(-1.5f, 1.5f, 0), bottomRight = Pixel(1.5f, 0.5f, 0);
    struct Case {
        const char* name;
        Selection before;
        QPoint from, to;
        unsigned modifiers;
        Selection after;
    };
    // Selections are pairs of pick type and index, with 3 for markers, 6 for cameras and 8 for
    // rigid bodies. In the Ctrl rectangle case all four items are hit: the two selected markers
    // drop out, and the camera and the body come in.
    const std::vector<Case> cases = {
        {"click picks the marker over the rigid body", {}, marker1, marker1, 0, {{3, 1}}},
        {"40 x 5 pixels is a click at the release", {}, marker1 + QPoint(-40, 5), marker1, 0, {{3, 1}}},
        {"rectangle takes every pass's items", {}, topLeft, bottomRight, 0, {{3, 0}, {3, 1}, {6, 0}, {8, 0}}},
        {"plain click replaces", {{3, 0}, {6, 0}, {8, 0}}, camera, camera, 0, {{6, 0}}},
        {"shift click adds", {{3, 0}}, camera, camera, kKeyShift, {{3, 0}, {6, 0}}},
        {"ctrl click toggles off", {{3, 0}, {6, 0}}, camera, camera, kKeyControl, {{3, 0}}},
        {"ctrl rectangle toggles each item",
         {{3, 0}, {3, 1}},
         topLeft,
         bottomRight,
         kKeyControl,
         {{6, 0}, {8, 0}}},
        {"shift rectangle keeps all", {{3, 0}, {3, 1}}, topLeft, bottomRight, kKeyShift,
         {{3, 0}, {3, 1}, {6, 0}, {8, 0}}},
        {"click on empty space clears", {{3, 0}, {6, 0}, {8, 0}}, Pixel(0, 3, 0), Pixel(0, 3, 0), 0, {}},
        {"click hits one item of the first pass that hits", {}, marker0, marker0, 0, {{3, 0}}},
    };
    // One tool and one view serve all cases, so leftovers of a gesture could spoil the next. The
    // equal start and current points and the released capture show that each gesture has ended
    // completely.
    for (const Case& c : cases) {
        app.selection = c.before;
        Gesture(tool, c.from, c.to, c.modifiers);
        EXPECT_EQ(c.after, app.selection) << c.name;
        EXPECT_EQ(tool.StartPoint, tool.CurrentPoint) << c.name;
        EXPECT_FALSE(view.MouseCaptured()) << c.name;
    }
}

// Uses pointers to the view's flags to turn off one pass at a time and expects the full
// rectangle's result without that pass's items. The second half presses in one view and releases
// in the other.
TEST_F(SelectToolTest, EachViewFlagSwitchesItsPassAndAReleaseInAnotherViewSelectsNothing) {
    const QPoint topLeft = Pixel(-1.5f, 1.5f, 0), bottomRight = Pixel(1.5f, 0.5f, 0);
    struct Case {
        bool CDXView::*flag;
        Selection after;
    };
    const Case cases[] = {
        {&CDXView::SelectMarkers, {{6, 0}, {8, 0}}},
        {&CDXView::SelectCameras, {{3, 0}, {3, 1}, {8, 0}}},
        {&CDXView::SelectRigidBodies, {{3, 0}, {3, 1}, {6, 0}}},
    };
    for (const Case& c : cases) {
        view.*c.flag = false;
        app.selection.clear();
        Gesture(tool, topLeft, bottomRight);
        EXPECT_EQ(c.after, app.selection);
        // The flag has to go back on before the next case, or the passes switched off would add
        // up.
        view.*c.flag = true;
    }
    // With markers off a click over the marker and the body takes the body.
    view.SelectMarkers = false;
    const QPoint overlap = Pixel(0, 1, 0);
    Gesture(tool, overlap, overlap);
    EXPECT_EQ((Selection{{8, 0}}), app.selection);
    view.SelectMarkers = true;

    app.selection = {{6, 0}};
    // The earlier gestures have left entries in the call record, so it is emptied before the one
    // under test. An empty record afterwards shows more than an unchanged selection: nothing was
    // cleared and then selected again.
    app.selectionCalls.clear();
    Gesture(tool, topLeft, bottomRight, 0, &otherView);
    EXPECT_EQ((Selection{{6, 0}}), app.selection);
    EXPECT_TRUE(app.selectionCalls.empty());
    EXPECT_FALSE(otherView.MouseCaptured());
}

// Puts a track marker just in front of the chest so that one pixel covers both the bone and the
// marker. The first click shows that the bone pass comes first, and switching that pass off lets
// the same pixel reach the marker.
TEST_F(SelectToolTest, SkeletonPassesSelectBonesAndSkeletonMarkersAndAnEmptyClickClearsThemToo) {
    CRSkeletonSet skeletons;
    ASSERT_TRUE(skeletons.LoadBodyModel());
    Add(&skeletons);
    // Three metres to the side, the skeleton is clear of the fixture's points, which lie between x
    // = -1 and 1.
    auto walker = Standing(1, 3);
    walker->bones.FindBoneExact(3)->AddTrackMarker(SkeletonSolver::CMarker(1, 0, 0, CVector3(3, 1.35f, -0.12f)), 0,
                                                   false);
    // The application gets a plain pointer; `walker` keeps the ownership.
    app.skeletons = {walker.get()};
    view.SelectSkeletonMarkers = true;

    const QPoint chest = Pixel(3, 1.35f, -0.12f);
    Gesture(tool, chest, chest);
    EXPECT_TRUE(walker->bones.FindBoneExact(3)->selected);
    EXPECT_TRUE(walker->selected);
    EXPECT_FALSE(walker->trackMarkers[0]->selected);  // the bone pass hit first

    view.SelectSkeletons = false;
    // Shift adds to the selection, which is why the bone from the first click is still selected
    // beside the marker.
    Gesture(tool, chest, chest, kKeyShift);
    EXPECT_TRUE(walker->trackMarkers[0]->selected);
    EXPECT_TRUE(walker->bones.FindBoneExact(3)->selected);

    // Fills the ordinary selection as well, so that a single click on empty space has to clear
    // items, bones, skeleton markers and the skeleton together.
    app.selection = {{3, 0}, {6, 0}, {8, 0}};
    Gesture(tool, Pixel(0, 3, 0), Pixel(0, 3, 0));
    EXPECT_TRUE(app.selection.empty());
    EXPECT_FALSE(walker->bones.FindBoneExact(3)->selected);
    EXPECT_FALSE(walker->trackMarkers[0]->selected);
    EXPECT_FALSE(walker->selected);
}

// ---- Assign ----

class AssignToolTest : public ToolTest {
protected:
    void SetUp() override {
        ToolTest::SetUp();
        Add(&markers);
        walker = Standing(2);
        other = Standing(3, 1.5f);
        // The position in this list is the skeleton index that the Select calls below pass as
        // their third argument: 0 for `walker`, 1 for `other`.
        app.skeletons = {walker.get(), other.get()};
        chest = walker->bones.FindBoneExact(3);
        // Gives the chest number -1 and another bone of the same skeleton number -3. The gap at -2
        // and the taken -3 let a test see that numbers are free or used per skeleton and not per
        // bone.
        chest->AddTrackMarker(SkeletonSolver::CMarker(-1, 0, 0, CVector3(0, 1.3f, -0.1f)), 0, false);
        walker->bones.FindBoneExact(5)->AddTrackMarker(SkeletonSolver::CMarker(-3, 0, 0, CVector3(0, 1.6f, -0.1f)),
                                                       0, false);
    }

    // Selects the chest bone (and the skeleton), the markers at the given
    // places, then clicks the marker pass with Shift as a user adds markers.
    int Assign(std::vector<std::array<float, 3>> selected) {
        // Choosing the bone is left to the caller; here only the list of selected markers is
        // replaced. Their positions are what gets assigned, while the point under the click at (0,
        // 0.5, 0) merely triggers the tool. The returned count includes the chest marker from
        // SetUp, so 1 means that nothing was added.
        app.selectedMarkers.clear();
        for (const auto& p : selected) {
            FakeDXApp::Marker m;
            std::copy(p.begin(), p.end(), m.position);
            app.selectedMarkers.push_back(m);
        }
        const QPoint marker = Pixel(0, 0.5f, 0);
        tool.OnButtonDown(&view, kKeyLButton | kKeyShift, marker);
        tool.OnButtonUp(&view, kKeyShift, marker);
        return chest->trackMarkers.GetSize();
    }

    // A marker's number is the signed low half of its id. The cast to short restores the sign:
    // 0xFFFE becomes -2, whatever the upper 16 bits hold.
    std::vector<int> Numbers() {
        std::vector<int> numbers;
        for (int k = 0; k < chest->trackMarkers.GetSize(); ++k)
            numbers.push_back(static_cast<short>(chest->trackMarkers[k]->id & 0xFFFF));
        return numbers;
    }

    PointsRenderable markers{3, {{0, 0.5f, 0}}};
    CAssignTool tool;
    std::unique_ptr<CSkeleton> walker, other;
    CBone* chest = nullptr;
};

// The existing chest marker is at x = 0, so the candidate 4 mm away is skipped and the one 6 mm
// away is added, as is the far third one. With -1 and -3 taken, the two new markers get -2 and -4.
TEST_F(AssignToolTest, AddsMarkersFartherThanFiveMillimetresWithConsecutiveFreeNumbers) {
    // Bones are selected by their index in the list, and the chest, found by id 3, has index 2.
    // The assertion below checks that both ways lead to the same bone.
    app.Select(7, 0, 0, walker->bones.GetSize() > 2 ? 2 : 0);
    ASSERT_TRUE(chest->selected);
    EXPECT_EQ(3, Assign({{0.004f, 1.3f, -0.1f}, {0.006f, 1.3f, -0.1f}, {0.05f, 1.2f, -0.1f}}));
    EXPECT_EQ((std::vector<int>{-1, -2, -4}), Numbers());
    const CVector3 added = chest->trackMarkers[1]->worldPosition;
    EXPECT_NEAR(0.006f, added.x, 1e-6f);
    EXPECT_NEAR(1.3f, added.y, 1e-6f);
    // The offset is measured from the bone's joint. In the rest pose the x parts simply add up to
    // the world position.
    EXPECT_EQ(added.x, chest->trackMarkers[1]->offset.x + chest->WorldPosition().x);
}

// The candidate marker is 0.2 m from the existing one, well past the 5 mm limit, so a count that
// stays at 1 can only come from the selection of bones and skeletons.
TEST_F(AssignToolTest, AddsNothingWithoutExactlyOneSkeletonAndOneBone) {
    struct Case {
        const char* name;
        std::function<void()> select;
    };
    const std::vector<Case> cases = {
        {"two bones", [&] {
             app.Select(7, 0, 0, 2);
             app.Select(7, 0, 0, 3);
         }},
        {"two skeletons", [&] {
             app.Select(7, 0, 0, 2);
             app.Select(7, 0, 1, 2);
         }},
        {"no bone", [&] { walker->selected = true; }},
        {"no skeleton", [] {}},
    };
    for (const Case& c : cases) {
        // The skeletons live through all cases, so the bones selected by the previous case must be
        // dropped before the next selects its own.
        app.Deselect(7, -1, -1, -1);
        c.select();
        EXPECT_EQ(1, Assign({{0.2f, 1.3f, -0.1f}})) << c.name;
    }
}

// The search runs from -1 down to -32768 and returns the first number not in use, or 0 when none
// is left. Zero and positive numbers in use have no influence on it.
TEST(CAssignTool, NextFreeMarkerNumberSearchesTheSixteenBitRangeOnly) {
    CSkeleton skeleton(4);
    std::vector<std::unique_ptr<SkeletonSolver::CTrackMarker>> owned;
    // Builds an id with the skeleton's number 4 in the upper half, so that -1 becomes 0x0004FFFF.
    // The skeleton's list gets raw pointers, and `owned` keeps the markers alive.
    auto carry = [&](int number) {
        owned.push_back(std::make_unique<SkeletonSolver::CTrackMarker>(nullptr));
        owned.back()->id = (4 << 16) | (number & 0xFFFF);
        skeleton.trackMarkers.Add(owned.back().get());
    };
    EXPECT_EQ(-1, CAssignTool::NextFreeMarkerNumber(skeleton));
    for (int number : {-1, -2, -4, 7, 0}) carry(number);
    EXPECT_EQ(-3, CAssignTool::NextFreeMarkerNumber(skeleton));
    // Takes every number down to -32767 except -4, which is in use already. That leaves -32768,
    // the lowest 16-bit value, as the last free one.
    for (int number = -3; number >= -32767; --number)
        if (number != -4) carry(number);
    EXPECT_EQ(-32768, CAssignTool::NextFreeMarkerNumber(skeleton));
    carry(-32768);
    EXPECT_EQ(0, CAssignTool::NextFreeMarkerNumber(skeleton));
}

// ---- Gizmo tools ----

class GizmoTest : public ToolTest {
protected:
    void SetUp() override {
        ToolTest::SetUp();
        walker = Standing(1);
        app.skeletons = {walker.get()};
        hips = walker->bones[0];
    }

    // Selects a bone, activates the tool from the select tool with the given
    // axis mode, with a gizmo unit of 1 m.
    void Prepare(CModifyTool& tool, int boneIndex, int mode) {
        // The arguments are pick type 7, 0 for bones or 1 for skeleton markers, the skeleton's
        // index and the index of the bone or marker. A call adds to what is selected, so a test
        // that wants another bone alone must deselect first.
        app.Select(7, 0, 0, boneIndex);
        CSelectTool previous;
        previous.SetAxisMode(mode);
        previous.View = &view;
        // The tool takes its view and axis mode from the tool it replaces, so both are set on
        // `previous` beforehand. The scale is overwritten after activation, which makes one gizmo
        // unit one metre whatever the camera distance.
        tool.Activate(&previous);
        std::memset(tool.GizmoScale, 0, sizeof(tool.GizmoScale));
        tool.GizmoScale[0] = tool.GizmoScale[5] = tool.GizmoScale[10] = tool.GizmoScale[15] = 1;
    }

    // Takes a point in gizmo coordinates through the tool's present transform to a pixel. The
    // result depends on where the gizmo stands at the time of the call.
    QPoint GizmoPixel(const CModifyTool& tool, float x, float y, float z) {
        const float local[3] = {x, y, z};
        float transform[16], world[3];
        tool.GizmoTransform(transform);
        TransformPoint4x4(world, local, transform);
        return Pixel(world[0], world[1], world[2]);
    }

    std::unique_ptr<CSkeleton> walker;
    CBone* hips = nullptr;
};

TEST_F(GizmoTest, HoverActivatesTheHandleUnderThePointerNearestFirstLowerNumberOnTies) {
    CTranslateTool tool;
    // Nothing selected: nothing activates.
    tool.View = &view;
    // The hips are about 0.925 m high, so this pixel lies where the x axis handle would be if the
    // hips were selected.
    tool.OnMouseMove(&view, 0, Pixel(0.5f, 0.925f, 0));
    EXPECT_EQ(0, tool.ActiveHandle());

    Prepare(tool, 0, CSelectTool::kGlobalAxes);
    struct Case {
        const char* name;
        float x, y, z;
        int handle;
    };
    // Handles 1 and 2 are the x and y axes and 4 is the xy square. At (0.2, 0.05) the x strip and
    // the square overlap in the plane z = 0, so the ray meets both at the same distance and 1 wins
    // over 4.
    const Case cases[] = {
        {"x axis strip", 0.7f, 0.02f, 0, 1},       {"y axis strip", 0.03f, 0.7f, 0, 2},
        {"xy square", 0.3f, 0.3f, 0, 4},            {"x strip over the xy square: equal distance", 0.2f, 0.05f, 0, 1},
        {"beyond the x axis", 1.1f, 0, 0, 0},       {"beside everything", -0.5f, -0.5f, 0, 0},
    };
    for (const Case& c : cases) {
        tool.OnMouseMove(&view, 0, GizmoPixel(tool, c.x, c.y, c.z));
        EXPECT_EQ(c.handle, tool.ActiveHandle()) << c.name;
    }

    CRotateTool rotate;
    Prepare(rotate, 0, CSelectTool::kGlobalAxes);
    // Seen along z: the z ring is a circle, the x and y rings edge-on lines.
    rotate.OnMouseMove(&view, 0, GizmoPixel(rotate, 0.5f * std::cos(0.6f), 0.5f * std::sin(0.6f), 0));
    // The ring has a radius of 0.5, and an angle of 0.6 radians keeps the pointer off the vertical
    // and horizontal lines that the other two rings appear as. The next point, (0.2, 0.2), is only
    // 0.28 from the centre and so lies inside the ring without touching it.
    EXPECT_EQ(3, rotate.ActiveHandle());
    rotate.OnMouseMove(&view, 0, GizmoPixel(rotate, 0.2f, 0.2f, 0));
    EXPECT_EQ(0, rotate.ActiveHandle());
}

// Each move has to be measured from the press and not added to the last one. The expected 0.3 m is
// 0.9 - 0.6 in gizmo coordinates, which also relies on the gizmo's frame staying where the drag
// began until the button is released.
TEST_F(GizmoTest, TranslateDragMovesARootBoneAlongOneAxisOrInOnePlaneAndNeverAccumulates) {
    CTranslateTool tool;
    Prepare(tool, 0, CSelectTool::kGlobalAxes);
    const CVector3 start = hips->WorldPosition();
    const QPoint grip = GizmoPixel(tool, 0.6f, 0.02f, 0);
    tool.OnMouseMove(&view, 0, grip);
    ASSERT_EQ(1, tool.ActiveHandle());
    tool.OnButtonDown(&view, kKeyLButton, grip);
    EXPECT_TRUE(view.MouseCaptured());
    // Hundreds of moves back and forth, ending 0.3 m right and 0.2 m up.
    for (int i = 0; i < 300; ++i)
        tool.OnMouseMove(&view, kKeyLButton, GizmoPixel(tool, 0.6f + 0.001f * (i % 17), 0.02f + 0.01f * (i % 5), 0));
    // The pointer also rises by 0.2 m, but the x handle is held, so y and z must keep their start
    // values.
    tool.OnMouseMove(&view, kKeyLButton, GizmoPixel(tool, 0.9f, 0.22f, 0));
    EXPECT_NEAR(start.x + 0.3f, hips->WorldPosition().x, 0.01f);
    EXPECT_NEAR(start.y, hips->WorldPosition().y, 1e-4f);
    EXPECT_NEAR(start.z, hips->WorldPosition().z, 1e-4f);
    // The pose that the renderer reads moved too.
    EXPECT_NEAR(hips->WorldPosition().x, walker->solvedPose.FindTransform(1)->matrix[12], 1e-6f);
    tool.OnButtonUp(&view, 0, GizmoPixel(tool, 0.9f, 0.22f, 0));
    EXPECT_FALSE(view.MouseCaptured());
    EXPECT_NEAR(hips->WorldPosition().x, tool.GizmoFrame[12], 1e-5f);  // gizmo follows

    // The XY square drags in the plane.
    const CVector3 second = hips->WorldPosition();
    const QPoint square = GizmoPixel(tool, 0.3f, 0.3f, 0);
    tool.OnMouseMove(&view, 0, square);
    ASSERT_EQ(4, tool.ActiveHandle());
    tool.OnButtonDown(&view, kKeyLButton, square);
    // From (0.3, 0.3) to (0.1, 0.5) is 0.2 m left and 0.2 m up. The gizmo moved to the bone at the
    // last release, so this drag is measured from `second`.
    tool.OnMouseMove(&view, kKeyLButton, GizmoPixel(tool, 0.1f, 0.5f, 0));
    tool.OnButtonUp(&view, 0, GizmoPixel(tool, 0.1f, 0.5f, 0));
    EXPECT_NEAR(second.x - 0.2f, hips->WorldPosition().x, 0.01f);
    EXPECT_NEAR(second.y + 0.2f, hips->WorldPosition().y, 0.01f);
    EXPECT_NEAR(second.z, hips->WorldPosition().z, 1e-4f);
}

TEST_F(GizmoTest, LocalAxesFollowTheBoneAndAChildBoneDoesNotMoveInGlobalMode) {
    // The hips turned a quarter about y: local x is world -z... or +z.
    QuaternionFromYRotation(hips->orientation, 3.14159265f / 2);
    // The new orientation takes effect in the world matrices and the solved pose only through
    // these two calls, and both should agree before the tool is activated.
    hips->UpdateWorldMatrix(true);
    walker->solvedPose.CopyFromSkeleton(*walker);
    CTranslateTool tool;
    Prepare(tool, 0, CSelectTool::kLocalAxes);
    // The first three elements of the frame are the gizmo's x axis in world space. A quarter turn
    // about y puts it on the world's z axis, and the test accepts either sign.
    float xAxis[3] = {tool.GizmoFrame[0], tool.GizmoFrame[1], tool.GizmoFrame[2]};
    EXPECT_NEAR(0, xAxis[0], 1e-5f);
    EXPECT_NEAR(1, std::fabs(xAxis[2]), 1e-5f);
    // Seen along z the local x axis is end-on: drag the y axis instead.
    const CVector3 start = hips->WorldPosition();
    // A turn about y leaves the y axis upright, so pulling from 0.6 to 0.9 still raises the hips
    // by 0.3 m.
    const QPoint grip = GizmoPixel(tool, 0.0f, 0.6f, 0.0f);
    tool.OnMouseMove(&view, 0, grip);
    ASSERT_EQ(2, tool.ActiveHandle());
    tool.OnButtonDown(&view, kKeyLButton, grip);
    tool.OnMouseMove(&view, kKeyLButton, GizmoPixel(tool, 0.0f, 0.9f, 0.0f));
    tool.OnButtonUp(&view, 0, GizmoPixel(tool, 0.0f, 0.9f, 0.0f));
    EXPECT_NEAR(start.y + 0.3f, hips->WorldPosition().y, 0.01f);

    // A selected shin in the global mode: TranslateFromEditStart leaves a
    // bone with a parent where it is.
    app.Deselect(7, -1, -1, -1);
    const int shinIndex = 14;  // of the bone list, a child bone
    ASSERT_NE(nullptr, walker->bones[shinIndex]->parent);
    CTranslateTool global;
    Prepare(global, shinIndex, CSelectTool::kGlobalAxes);
    const CVector3 shin = walker->bones[shinIndex]->WorldPosition(), root = hips->WorldPosition();
    const QPoint onAxis = GizmoPixel(global, 0.6f, 0.02f, 0);
    global.OnMouseMove(&view, 0, onAxis);
    ASSERT_EQ(1, global.ActiveHandle());
    global.OnButtonDown(&view, kKeyLButton, onAxis);
    global.OnMouseMove(&view, kKeyLButton, GizmoPixel(global, 0.9f, 0.02f, 0));
    global.OnButtonUp(&view, 0, GizmoPixel(global, 0.9f, 0.02f, 0));
    // The drag would be worth 0.3 m along x. Checking the root as well makes sure that the motion
    // isn't passed on to the skeleton instead.
    EXPECT_NEAR(shin.x, walker->bones[shinIndex]->WorldPosition().x, 1e-5f);
    EXPECT_NEAR(root.x, hips->WorldPosition().x, 1e-5f);
}

TEST_F(GizmoTest, RingDragTurnsTheBoneByOneTurnPerMetreAlongTheTangent) {
    CRotateTool tool;
    Prepare(tool, 0, CSelectTool::kGlobalAxes);
    // The z ring half-way between the x and y rings.
    const QPoint grip = GizmoPixel(tool, 0.3536f, -0.3536f, 0);
    tool.OnMouseMove(&view, 0, grip);
    ASSERT_EQ(3, tool.ActiveHandle());
    EXPECT_NEAR(0.7071f, std::fabs(tool.RingTangent[0]), 5e-3f);
    EXPECT_NEAR(0, tool.RingTangent[2], 1e-4f);
    tool.OnButtonDown(&view, kKeyLButton, grip);
    // 0.125 m along the tangent: an eighth of a turn about z.
    const float* h = tool.RingHitPoint;
    const float* t = tool.RingTangent;
    const QPoint to = Pixel(h[0] + 0.125f * t[0], h[1] + 0.125f * t[1], h[2] + 0.125f * t[2]);
    tool.OnMouseMove(&view, kKeyLButton, to);
    tool.OnButtonUp(&view, 0, to);
    // An eighth of a turn is 45 degrees, and a quaternion stores half the angle, hence cos and sin
    // of pi / 8, about 0.924 and 0.383. Absolute values are compared because q and -q are the same
    // rotation and the tangent may point either way round.
    Quaternion q = hips->orientation;
    q.Normalize();
    // Within the drag's pixel rounding (9 mm a pixel at 5 m).
    EXPECT_NEAR(std::cos(3.14159265f / 8), std::fabs(q.w), 0.02f);
    EXPECT_NEAR(std::sin(3.14159265f / 8), std::fabs(q.z), 0.02f);
    EXPECT_NEAR(0, q.x, 1e-4f);
    EXPECT_NEAR(0, q.y, 1e-4f);
}

TEST_F(GizmoTest, SkeletonMarkersMoveAndTurnWithTheirOwnOperations) {
    hips->AddTrackMarker(SkeletonSolver::CMarker(-1, 0, 0, CVector3(0.2f, 1.0f, 0)), 0, false);
    hips->AddTrackMarker(SkeletonSolver::CMarker(-2, 0, 0, CVector3(-0.2f, 1.0f, 0)), 0, false);
    // The second argument 1 selects a skeleton marker instead of a bone. Prepare would select a
    // bone, so its remaining steps are repeated here by hand.
    app.Select(7, 1, 0, 0);
    CTranslateTool tool;
    CSelectTool previous;
    previous.View = &view;
    previous.SetAxisMode(CSelectTool::kGlobalAxes);
    tool.Activate(&previous);
    tool.GizmoScale[0] = tool.GizmoScale[5] = tool.GizmoScale[10] = 1;
    ASSERT_EQ(1, tool.SelectedMarkerCount);
    EXPECT_NEAR(0.2f, tool.GizmoFrame[12], 1e-5f);  // at the selected marker
    const QPoint grip = GizmoPixel(tool, 0.02f, 0.6f, 0);
    tool.OnMouseMove(&view, 0, grip);
    ASSERT_EQ(2, tool.ActiveHandle());
    tool.OnButtonDown(&view, kKeyLButton, grip);
    tool.OnMouseMove(&view, kKeyLButton, GizmoPixel(tool, 0.02f, 0.7f, 0));
    tool.OnButtonUp(&view, 0, GizmoPixel(tool, 0.02f, 0.7f, 0));
    // The pull from 0.6 to 0.7 lifts the selected marker from 1.0 to 1.1 m. The second marker
    // hangs on the same bone and must stay, which shows that the marker moves and not the bone.
    EXPECT_NEAR(1.1f, walker->trackMarkers[0]->worldPosition.y, 0.005f);
    EXPECT_NEAR(1.0f, walker->trackMarkers[1]->worldPosition.y, 1e-6f);
    EXPECT_NEAR(1.0f, hips->WorldPosition().y + 0.075f, 0.01f);  // the bone stays

    // The rotate gizmo stands at the marker's bone and turns the marker about it.
    CRotateTool rotate;
    // The marker stays selected across the change of tool, and the view is handed over from the
    // translate tool.
    rotate.Activate(&tool);
    rotate.GizmoScale[0] = rotate.GizmoScale[5] = rotate.GizmoScale[10] = 1;
    EXPECT_NEAR(hips->WorldPosition().x, rotate.GizmoFrame[12], 1e-5f);
    const QPoint ring = GizmoPixel(rotate, 0.3536f, -0.3536f, 0);
    rotate.OnMouseMove(&view, 0, ring);
    ASSERT_EQ(3, rotate.ActiveHandle());
    rotate.OnButtonDown(&view, kKeyLButton, ring);
    const float* h = rotate.RingHitPoint;
    const float* t = rotate.RingTangent;
    // At one turn per metre, 0.25 m along the tangent makes 90 degrees.
    const QPoint to = Pixel(h[0] + 0.25f * t[0], h[1] + 0.25f * t[1], h[2] + 0.25f * t[2]);
    rotate.OnMouseMove(&view, kKeyLButton, to);
    rotate.OnButtonUp(&view, 0, to);
    // A quarter turn about z through the hips: the marker's offset from the
    // joint keeps its length and turns by 90 degrees.
    const CVector3 joint = hips->WorldPosition(), moved = walker->trackMarkers[0]->worldPosition;
    const float before[2] = {0.2f - joint.x, 1.1f - joint.y}, after[2] = {moved.x - joint.x, moved.y - joint.y};
    EXPECT_NEAR(std::hypot(before[0], before[1]), std::hypot(after[0], after[1]), 0.005f);
    // Vectors at right angles have a dot product of zero, so this checks the quarter turn without
    // caring about its direction.
    EXPECT_NEAR(0, before[0] * after[0] + before[1] * after[1], 0.005f);
}

// A translate tool whose handle a test sets.
class HeldTranslateTool : public CTranslateTool {
public:
    // Needed where an axis points straight at the eye and hovering can't be relied on to find its
    // handle. Call it right before the press, because a move without the button chooses the handle
    // anew.
    void Hold(int handle) { mActiveHandle = handle; }
};

// When the ray runs parallel to the axis, no single point on the axis is nearest to it, so the
// drag has no position to compute. The bone must then stay where the last usable move put it.
TEST_F(GizmoTest, ARayAlongTheDraggedAxisKeepsTheLastDisplacement) {
    HeldTranslateTool tool;
    Prepare(tool, 0, CSelectTool::kGlobalAxes);
    // The eye on the gizmo's z axis, looking along it: the ray through the
    // middle pixel runs along the axis.
    const float eye[3] = {tool.GizmoFrame[12], tool.GizmoFrame[13], -5};
    const float target[3] = {tool.GizmoFrame[12], tool.GizmoFrame[13], 0}, up[3] = {0, 1, 0};
    view.SetLookAt(eye, target, up);
    // The centre of the 400 x 400 viewport, where the ray coincides with the line of sight.
    const QPoint middle(200, 200);
    tool.Hold(3);
    tool.OnButtonDown(&view, kKeyLButton, QPoint(260, 200));
    // Off the middle the ray is no longer parallel to the axis, so this move yields a finite
    // displacement for the next one to keep.
    tool.OnMouseMove(&view, kKeyLButton, QPoint(250, 200));
    const CVector3 moved = hips->WorldPosition();
    ASSERT_TRUE(std::isfinite(moved.z));
    tool.OnMouseMove(&view, kKeyLButton, middle);
    const CVector3 kept = hips->WorldPosition();
    EXPECT_FLOAT_EQ(moved.x, kept.x);
    EXPECT_FLOAT_EQ(moved.y, kept.y);
    EXPECT_FLOAT_EQ(moved.z, kept.z);
    tool.OnButtonUp(&view, 0, middle);
    EXPECT_FALSE(view.MouseCaptured());
}

// Checks how the axis mode is handed on. Global mode set on the translate tool isn't taken back to
// the select tool, so the rotate tool started from there is local again. A direct change from
// rotate to translate does carry the mode over.
TEST_F(GizmoTest, AxisModeFollowsTheToolSwitchesAndTwoBonesShowWorldAxes) {
    CSelectTool& select = app.SelectTool();
    ASSERT_EQ(&select, app.ActiveTool());
    app.SwitchTool(CSelectTool::kTranslate);
    ASSERT_EQ(static_cast<CDXMouseTool*>(&app.TranslateTool()), app.ActiveTool());
    app.SetToolAxisMode(CSelectTool::kGlobalAxes);
    app.SwitchTool(CSelectTool::kTranslate);  // again: back to the select tool
    EXPECT_EQ(&select, app.ActiveTool());
    EXPECT_EQ(CSelectTool::kLocalAxes, select.AxisMode());
    app.SwitchTool(CSelectTool::kRotate);
    EXPECT_EQ(CSelectTool::kLocalAxes, app.RotateTool().AxisMode());
    app.SetToolAxisMode(CSelectTool::kGlobalAxes);
    app.SwitchTool(CSelectTool::kTranslate);
    EXPECT_EQ(CSelectTool::kGlobalAxes, app.TranslateTool().AxisMode());

    // Local mode, two bones selected: world axes at their mean.
    QuaternionFromYRotation(hips->orientation, 0.7f);
    hips->UpdateWorldMatrix(true);
    app.Select(7, 0, 0, 0);
    app.Select(7, 0, 0, 2);
    CTranslateTool tool;
    CSelectTool previous;
    tool.Activate(&previous);
    ASSERT_EQ(CSelectTool::kLocalAxes, tool.AxisMode());
    // The first twelve elements are the three axis rows of the frame, expected unrotated although
    // the hips are turned by 0.7 radians. Elements 12 to 14 hold the position.
    const float identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    for (int k = 0; k < 12; ++k) EXPECT_NEAR(identity[k], tool.GizmoFrame[k], 1e-6f) << k;
    EXPECT_NEAR((hips->WorldPosition().y + walker->bones[2]->WorldPosition().y) / 2, tool.GizmoFrame[13], 1e-5f);
    app.Deselect(7, -1, -1, -1);
    app.Select(7, 0, 0, 0);
    // With the hips alone selected, activating again gives the frame of that one bone, and its
    // first element becomes cos 0.7, about 0.765.
    tool.Activate(&previous);
    EXPECT_NEAR(std::cos(0.7f), tool.GizmoFrame[0], 1e-5f);
}

}  // namespace

namespace {

// Skeleton markers of a standing skeleton as frame markers, shifted by dx.
std::vector<SkeletonSolver::CMarker> FrameOf(const CSkeleton& skeleton, float dx) {
    std::vector<SkeletonSolver::CMarker> frame;
    for (int k = 0; k < skeleton.trackMarkers.GetSize(); ++k) {
        const SkeletonSolver::CTrackMarker& m = *skeleton.trackMarkers[k];
        frame.emplace_back(k + 1, static_cast<std::uint32_t>(k + 1), m.id,
                           CVector3(m.worldPosition.x + dx, m.worldPosition.y, m.worldPosition.z));
    }
    return frame;
}

// A bone dragged while the solver's threads solve the same skeleton live: the
// edits and the solve take turns on the skeleton's lock, nothing deadlocks
// and the bone ends where a solve or the drag put it.
TEST_F(GizmoTest, ABoneDraggedWhileTheSolverSolvesLive) {
    SkeletonSolver::CSkeletonSolver solver;
    solver.SetThreaded(true);
    auto owned = Standing(1);
    // Kept because `owned` gives up the skeleton below when it is handed to the solver; the test
    // goes on working through this plain pointer.
    CSkeleton* subject = owned.get();
    for (int j = 0; j < 4; ++j) {
        CBone* bone = subject->bones[j];
        for (int k = 0; k < 3; ++k) {
            const CVector3 p = bone->WorldPosition();
            // Three markers on each of the first four bones, numbered without repeats: j = 0 gives
            // -1 to -3 and j = 3 gives -10 to -12.
            bone->AddTrackMarker(SkeletonSolver::CMarker(-1 - 3 * j - k, 0, 0,
                                                         CVector3(p.x + 0.05f * (k - 1), p.y + 0.03f * k, p.z - 0.1f)),
                                 0, false);
        }
    }
    const std::vector<SkeletonSolver::CMarker> frame = FrameOf(*subject, 0);
    solver.AddSkeleton(owned.release(), false);
    solver.StartThreads();
    app.skeletons = {subject};
    hips = subject->bones[0];

    std::atomic<bool> stop{false};
    // Feeds the same markers again and again with times rising by 1/120, so that solves keep
    // coming during the whole drag. The flag is atomic because this thread reads it while the
    // test's thread writes it.
    std::thread feeder([&] {
        for (int n = 1; !stop.load(); ++n) {
            solver.SetFrameMarkers(static_cast<float>(n) / 120.0f, static_cast<int>(frame.size()), frame.data(), true,
                                   true);
            solver.Solve(true);
        }
    });
    CTranslateTool tool;
    Prepare(tool, 0, CSelectTool::kGlobalAxes);
    const QPoint grip = GizmoPixel(tool, 0.6f, 0.02f, 0);
    tool.OnMouseMove(&view, 0, grip);
    ASSERT_EQ(1, tool.ActiveHandle());
    tool.OnButtonDown(&view, kKeyLButton, grip);
    // The pointer sweeps right by 0 to 39 pixels five times over; the last move, at i = 199, is at
    // 39 and so matches the release.
    for (int i = 0; i < 200; ++i)
        tool.OnMouseMove(&view, kKeyLButton, grip + QPoint(i % 40, 0));
    tool.OnButtonUp(&view, 0, grip + QPoint(39, 0));
    stop = true;
    // The order matters: the feeder ends first, so that no solve is requested while the solver's
    // threads are being stopped.
    feeder.join();
    solver.StopThreads();
    // The fixture's application outlives the solver, which is local to this test and was given the
    // skeleton, so it must not keep the pointer.
    app.skeletons.clear();
    // Declared after the solver, the lock is released before the solver is destroyed.
    SkeletonSolver::ScopedLock lock(subject->skeletonLock);
    const CVector3 end = hips->WorldPosition();
    // No exact position can be expected, since a solve may have replaced the drag's result. One
    // sum is enough for the check, as an infinite or undefined part makes the sum non-finite too.
    EXPECT_TRUE(std::isfinite(end.x + end.y + end.z));
    EXPECT_FALSE(view.MouseCaptured());
}

}  // namespace
