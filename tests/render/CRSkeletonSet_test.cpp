/*
 * Tests the renderable that draws and picks skeletons: first its tables and body mesh, then rays
 * and plane volumes, and last the pixels of rendered frames. The pick fixture needs no engine; it
 * loads the body model and lists two skeletons, one metre apart in depth, in the fake app. The
 * drawing fixture registers the renderable before the engine is created, then aims one view at a
 * red skeleton. The helpers change bones, update world matrices and copy the result into
 * solvedPose, in that order.
 */
#include "render/CRSkeletonSet.h"

#include "core/Matrix4x4.h"
#include "render/CDXMesh.h"
#include "render/CSelectTool.h"
#include "skeleton/CSkeleton.h"
#include "tests/render/RenderFixture.h"
#include "tests/support/render/AllocationCounter.h"

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using SkeletonSolver::CBone;
using SkeletonSolver::CSkeleton;

// A body skeleton (bones 1 to 21) standing in its rest pose with its hips
// moved by (dx, 0, dz).
std::unique_ptr<CSkeleton> Standing(float dx = 0, float dz = 0) {
    auto skeleton = std::make_unique<CSkeleton>(1);
    skeleton->CreateBones(38, 1.8f);
    skeleton->SetName("Walker");
    CBone* root = skeleton->bones[0];
    root->position = CVector3(root->position.x + dx, root->position.y, root->position.z + dz);
    // Carries the root's move to the world matrices before solvedPose, the pose the renderable
    // reads, takes its copy. Copying first could leave the shift out.
    root->UpdateWorldMatrix(true);
    skeleton->solvedPose.CopyFromSkeleton(*skeleton);
    // An untracked skeleton is drawn only while selected, so without this the pixel tests would
    // find no body.
    skeleton->tracked = true;
    return skeleton;
}

// Picks report positions in the bones array while the test tables name ids, so expected values are
// converted here. An id the skeleton lacks gives -1, the same as a missed pick.
int BoneIndex(const CSkeleton& skeleton, int id) {
    for (int j = 0; j < skeleton.bones.GetSize(); ++j)
        if (skeleton.bones[j]->typeId == id) return j;
    return -1;
}

// A skeleton marker on a bone at a world position (the bone in its current pose).
void AddMarker(CSkeleton& skeleton, int boneId, int number, CVector3 world) {
    CBone* bone = skeleton.bones.FindBoneExact(boneId);
    // A failed ASSERT leaves this helper but not the calling test; it stops the null pointer from
    // being used on the next line.
    ASSERT_NE(nullptr, bone);
    bone->AddTrackMarker(SkeletonSolver::CMarker(number, number, 0, world), 0, false);
}

// Turns a bone about y and refreshes the pose the renderable reads.
void TurnBone(CSkeleton& skeleton, int boneId, float radians) {
    CBone* bone = skeleton.bones.FindBoneExact(boneId);
    QuaternionFromYRotation(bone->orientation, radians);
    bone->UpdateWorldMatrix(true);
    skeleton.solvedPose.CopyFromSkeleton(skeleton);
}

// ---- Tables and the body model: no GL. ----

TEST(CRSkeletonSetTables, SegmentSubsetsOfMainAndJointPieces) {
    // For type 38 the main piece of a bone is subset id - 1, so bone 51 gives 50, and the joint
    // pieces listed run from 51 to 65. Types 16 and -16 have mappings of their own: bone 1 gives 8
    // and 12. A bone without a joint piece must answer -1, not another bone's subset.
    struct Case {
        int type, id;
        bool secondary;
        int subset;
    };
    const Case cases[] = {
        {38, 1, false, 0},   {38, 5, false, 4},   {38, 51, false, 50}, {16, 1, false, 8},
        {-16, 1, false, 12}, {16, 2, false, 1},   {38, 2, true, 51},   {38, 4, true, 53},
        {38, 7, true, 54},   {38, 13, true, 59},  {38, 14, true, 60},  {38, 20, true, 65},
        {38, 1, true, -1},   {38, 5, true, -1},   {38, 10, true, -1},  {38, 17, true, -1},
        {38, 22, true, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.subset, CRSkeletonSet::SegmentSubset(c.type, c.id, c.secondary))
            << "type " << c.type << " bone " << c.id << (c.secondary ? " joint piece" : "");
}

// Selection wins when both bone and skeleton are selected; otherwise tracking colours apply if
// switched on, else the base colour. A counter above zero picks the colour by solve method. At
// zero or below, red is 0.99 less 0.01 per lost frame, so -50 gives 0.49, and it stops at 0 for
// -99 and -5000. Lost bones keep the base alpha of 0.6.
TEST(CRSkeletonSetTables, SegmentColourFollowsSelectionThenTrackingWithALostBoneFadingToBlack) {
    const float base[4] = {0.2f, 0.3f, 0.4f, 0.6f};
    struct Case {
        const char* name;
        bool skeletonSelected, boneSelected, trackingColours;
        int counter, method;
        std::array<float, 4> colour;
    };
    const Case cases[] = {
        {"plain", false, false, false, 10, 2, {0.2f, 0.3f, 0.4f, 0.6f}},
        {"selected bone of a selected skeleton", true, true, true, 10, 2, {1, 1, 0, 1}},
        {"selected bone of an unselected skeleton", false, true, false, 10, 2, {0.2f, 0.3f, 0.4f, 0.6f}},
        {"tracked by method 2", false, false, true, 10, 2, {0, 1, 0, 1}},
        {"tracked by method 3", false, false, true, 1, 3, {0.5f, 0.5f, 1, 1}},
        {"tracked by method 4", false, false, true, 1, 4, {1, 1, 0, 1}},
        {"tracked by method 5", false, false, true, 1, 5, {0, 1, 1, 1}},
        {"tracked by method 6", false, false, true, 1, 6, {0, 1, 1, 1}},
        {"tracked by method 7", false, false, true, 1, 7, {1, 0.5f, 1, 1}},
        {"tracked by method 8", false, false, true, 1, 8, {1, 0.5f, 0, 1}},
        {"tracked by an unknown method", false, false, true, 1, 1, {0.2f, 0.3f, 0.4f, 0.6f}},
        {"lost this frame", false, false, true, 0, 2, {0.99f, 0, 0, 0.6f}},
        {"lost 50 frames", false, false, true, -50, 2, {0.49f, 0, 0, 0.6f}},
        {"lost 99 frames", false, false, true, -99, 2, {0, 0, 0, 0.6f}},
        {"lost 5000 frames", false, false, true, -5000, 2, {0, 0, 0, 0.6f}},
    };
    auto skeleton = Standing();
    CBone& bone = *skeleton->bones[2];
    for (const Case& c : cases) {
        skeleton->selected = c.skeletonSelected;
        skeleton->showTrackingColor = c.trackingColours;
        bone.selected = c.boneSelected;
        bone.trackCounter = c.counter;
        bone.solveStage = c.method;
        float out[4];
        CRSkeletonSet::SegmentColour(*skeleton, bone, base, out);
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(c.colour[k], out[k], 1e-6f) << c.name << ", channel " << k;
    }
}

TEST(CRSkeletonSetBody, EverySegmentStartsAtItsJointOnceBoundAndTheModelIsOneMetreSeventyFiveTall) {
    FakeDXApp app;
    CRSkeletonSet set;
    ASSERT_TRUE(set.LoadBodyModel());
    CDXMesh& body = *set.BodyMesh;
    float low = 1e9f, high = -1e9f;
    for (int v = 0; v < body.NumVertices(); ++v) {
        low = std::min(low, body.Position(v)[1]);
        high = std::max(high, body.Position(v)[1]);
    }
    EXPECT_NEAR(0.0f, low, 1e-5f);
    EXPECT_NEAR(1.75f, high, 1e-5f);

    // Per subset: faces present, and the vertex nearest to the bone's joint
    // (the origin of its bound frame) close to it.
    std::vector<float> nearest(66, 1e9f);
    std::vector<int> faces(66, 0);
    for (int f = 0; f < body.NumFaces(); ++f) {
        const int s = static_cast<int>(body.Attributes()[f]);
        // The subset number indexes both vectors, so a value of 66 or more has to end the test
        // before it is used.
        ASSERT_LT(s, 66);
        ++faces[s];
        // Subsets 0 to 50 belong to bones 1 to 51, so subset 2 is bone 3. Joint pieces get 0 here:
        // their faces are counted, but no distance is measured.
        const int bone = s < 51 ? s + 1 : 0;
        if (bone == 0) continue;
        for (int k = 0; k < 3; ++k) {
            float p[3];
            // The bind matrix moves the vertex into the bone's own frame, where the joint is the
            // origin, so the length of p is the distance to the joint.
            TransformPoint4x4(p, body.Position(body.Indices()[3 * f + k]), set.BindMatrices[bone]);
            nearest[s] = std::min(nearest[s], std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]));
        }
    }
    // A subset without faces would leave a gap in the body. The 8 cm limit is for main pieces; the
    // joint pieces' nearest values are still the initial 1e9.
    for (int s = 0; s < 66; ++s) {
        EXPECT_GT(faces[s], 0) << "subset " << s;
        if (s < 51) { EXPECT_LT(nearest[s], 0.08f) << "bone " << s + 1; }
    }
}

// ---- Picking: no GL. ----

class CRSkeletonSetPick : public testing::Test {
protected:
    // The second skeleton stands 1 m behind the first, so a ray along +z that passes the first can
    // still reach it. The app's list holds plain pointers while front and behind keep ownership;
    // list order gives the indices 0 and 1 that picks report.
    void SetUp() override {
        ASSERT_TRUE(set.LoadBodyModel());
        front = Standing();
        behind = Standing(0, 1);
        app.skeletons = {front.get(), behind.get()};
    }

    FakeDXApp app;
    CRSkeletonSet set;
    std::unique_ptr<CSkeleton> front, behind;
};

TEST_F(CRSkeletonSetPick, RayPicksTheNearestSegmentOfVisibleSelectableSkeletons) {
    struct Case {
        const char* name;
        float x, y;
        std::function<void(CSkeleton&)> change;  // of the front skeleton
        int skeleton, bone;                      // bone id
    };
    const auto none = [](CSkeleton&) {};
    // A front skeleton that is hidden, not selectable or without segments must let the ray through
    // to the same bone behind. In the last row a quarter turn about y (1.5708 radians) points the
    // front forearm along the ray's axis, away from x = -0.55.
    const std::vector<Case> cases = {
        {"chest", 0, 1.35f, none, 0, 3},
        {"head", 0, 1.68f, none, 0, 5},
        {"left thigh", -0.1f, 0.7f, none, 0, 14},
        {"right shin", 0.1f, 0.3f, none, 0, 19},
        {"left forearm", -0.55f, 1.46f, none, 0, 8},
        {"beside the body", 0.5f, 0.2f, none, -1, 0},
        {"front skeleton hidden", 0, 1.35f, [](CSkeleton& s) { s.visible = false; }, 1, 3},
        {"front skeleton not selectable", 0, 1.35f, [](CSkeleton& s) { s.pickable = false; }, 1, 3},
        {"front skeleton without segments", 0, 1.35f, [](CSkeleton& s) { s.showSegments = false; }, 1, 3},
        {"front forearm turned out of the ray", -0.55f, 1.46f, [](CSkeleton& s) { TurnBone(s, 8, 1.5708f); }, 1, 8},
    };
    for (const Case& c : cases) {
        // A fresh skeleton drops the previous row's change. The assignment destroys the old one,
        // so the app's pointer has to be renewed before the next pick.
        front = Standing();
        app.skeletons[0] = front.get();
        c.change(*front);
        const float origin[3] = {c.x, c.y, -5}, direction[3] = {0, 0, 1};
        // Starting from 9 shows that a miss writes -1 to both outputs instead of leaving them
        // alone.
        int index = 9, sub = 9;
        EXPECT_EQ(c.skeleton >= 0, set.PickRay(origin, direction, CRSkeletonSet::kPickBones, &index, &sub)) << c.name;
        EXPECT_EQ(c.skeleton, index) << c.name;
        const int expected = c.skeleton >= 0 ? BoneIndex(*app.skeletons[c.skeleton], c.bone) : -1;
        EXPECT_EQ(expected, sub) << c.name;
    }
    // A ray from behind picks the skeleton nearer to its origin.
    const float origin[3] = {0, 1.35f, 6}, direction[3] = {0, 0, -1};
    // From z = 6 the rear skeleton at z = 1 is about 5 m away and the front one 6 m, so distance
    // along the ray must decide, not list order.
    int index = -1, sub = -1;
    ASSERT_TRUE(set.PickRay(origin, direction, CRSkeletonSet::kPickBones, &index, &sub));
    EXPECT_EQ(1, index);
}

TEST_F(CRSkeletonSetPick, RayPicksTheNearestSkeletonMarkerWithinTwoCentimetres) {
    // The sub result is the marker's position within its skeleton: here chest 0 and head 1. The
    // rear chest marker is the front one moved by 1 m (-0.12 + 1 = 0.88), so one ray meets both.
    AddMarker(*front, 3, 1, CVector3(0.05f, 1.3f, -0.12f));
    AddMarker(*front, 5, 2, CVector3(0, 1.65f, -0.11f));
    AddMarker(*behind, 3, 1, CVector3(0.05f, 1.3f, 0.88f));
    struct Case {
        const char* name;
        float x, y;
        bool showMarkers;
        int skeleton, marker;
    };
    // The middle rows bracket the 2 cm radius. The rear skeleton has no head marker, so at 2.1 cm
    // nothing in the list is hit, while hiding the front markers leaves the rear chest marker to
    // be found.
    const Case cases[] = {
        {"on the chest marker: the nearer of two skeletons", 0.05f, 1.3f, true, 0, 0},
        {"1.9 cm beside the head marker", 0.019f, 1.65f, true, 0, 1},
        {"2.1 cm beside the head marker", 0.021f, 1.65f, true, -1, -1},
        {"front markers hidden", 0.05f, 1.3f, false, 1, 0},
    };
    for (const Case& c : cases) {
        front->showMarkers = c.showMarkers;
        const float origin[3] = {c.x, c.y, -5}, direction[3] = {0, 0, 1};
        int index = 9, sub = 9;
        EXPECT_EQ(c.skeleton >= 0, set.PickRay(origin, direction, CRSkeletonSet::kPickMarkers, &index, &sub))
            << c.name;
        EXPECT_EQ(c.skeleton, index) << c.name;
        EXPECT_EQ(c.marker, sub) << c.name;
    }
    app.skeletons.clear();
    int index = 9, sub = 9;
    const float origin[3] = {0.05f, 1.3f, -5}, direction[3] = {0, 0, 1};
    EXPECT_FALSE(set.PickRay(origin, direction, CRSkeletonSet::kPickMarkers, &index, &sub));
}

// A plane row (a, b, c, d) has a point on its inner side where ax + by + cz + d is positive: y =
// 1.35 gives 0.15 for the third row and 0.35 for the fourth.
TEST_F(CRSkeletonSetPick, VolumeWalksJointsAndMarkersInsideThePlanesAcrossSkeletonsByCursor) {
    // x in [-0.05, 0.05], y in [1.2, 1.7]: chest, neck, head and both
    // shoulders' joints; no z planes, so both skeletons.
    const float box[4][4] = {{1, 0, 0, 0.05f}, {-1, 0, 0, 0.05f}, {0, 1, 0, -1.2f}, {0, -1, 0, 1.7f}};
    auto walk = [&](int mode) {
        std::vector<std::pair<int, int>> found;
        int index = 0, sub = 0;
        // The search includes the cursor's own position and leaves the cursor on what it found, so
        // sub must be stepped on before the next call or the same item would come back without
        // end. When nothing is left, both values become -1.
        while (set.PickVolume(box, mode, &index, &sub)) {
            found.emplace_back(index, sub);
            ++sub;
        }
        EXPECT_EQ(-1, index);
        EXPECT_EQ(-1, sub);
        return found;
    };
    std::vector<std::pair<int, int>> joints;
    for (int s = 0; s < 2; ++s)
        for (int id : {3, 4, 5, 6, 10}) joints.emplace_back(s, BoneIndex(*app.skeletons[s], id));
    // The walk goes by skeleton and then by rising bone position, which the order of ids above
    // need not match, so the expected pairs are sorted.
    std::sort(joints.begin(), joints.end());
    EXPECT_EQ(joints, walk(CRSkeletonSet::kPickBones));

    // The forearm marker at x = -0.5 is outside the planes, which leaves one marker per skeleton,
    // each at position 0.
    AddMarker(*front, 3, 1, CVector3(0, 1.3f, -0.12f));
    AddMarker(*front, 8, 2, CVector3(-0.5f, 1.46f, 0));
    AddMarker(*behind, 5, 1, CVector3(0, 1.6f, 1));
    EXPECT_EQ((std::vector<std::pair<int, int>>{{0, 0}, {1, 0}}), walk(CRSkeletonSet::kPickMarkers));

    // Hidden kinds and skeletons drop out.
    front->showSegments = false;
    // Joints can be picked while either segments or bones are shown, so both must be off to drop
    // them; bones alone bring the five joints back.
    front->showBones = false;
    behind->visible = false;
    EXPECT_TRUE(walk(CRSkeletonSet::kPickBones).empty());
    front->showBones = true;
    EXPECT_EQ(5u, walk(CRSkeletonSet::kPickBones).size());
    front->showMarkers = false;
    EXPECT_TRUE(walk(CRSkeletonSet::kPickMarkers).empty());

    // A cursor past the last skeleton's last bone finds nothing.
    behind->visible = true;
    // This is where a walk would stand after stepping on from the final bone; the call must end
    // there without reading past the array.
    int index = 1, sub = behind->bones.GetSize();
    EXPECT_FALSE(set.PickVolume(box, CRSkeletonSet::kPickBones, &index, &sub));
    EXPECT_EQ(-1, index);
}

// ---- Drawing under Xvfb. ----

class CRSkeletonSetTest : public testing::Test, public RenderFixture {
protected:
    void SetUp() override {
        app.renderables.push_back([this] {
            auto* set = new CRSkeletonSet;
            if (!set->Create()) {
                delete set;
                // The cast gives both returns of the lambda one type, as its deduced return type
                // requires. After a failed Create, skeletons stays null and SetUp stops at a check
                // below.
                return static_cast<CRSkeletonSet*>(nullptr);
            }
            return skeletons = set;
        });
        ASSERT_TRUE(CreateEngine()) << engine->LastError().toStdString();
        ASSERT_NE(nullptr, skeletons);
        view = AddView(0, 0, 300, 400, false);
        const float eye[3] = {0, 1.0f, -3.2f}, target[3] = {0, 1.0f, 0}, up[3] = {0, 1, 0};
        Aim(*view, eye, target, up);
        subject = Standing();
        subject->segmentColor[0] = 1, subject->segmentColor[1] = 0.1f, subject->segmentColor[2] = 0.1f;
        app.skeletons = {subject.get()};
    }

    QImage Frame(const QString& screenshot) { return RenderFrame(*view, screenshot); }

    QPoint Pixel(float x, float y, float z) {
        const float p[3] = {x, y, z};
        float s[2];
        EXPECT_TRUE(view->Camera().WorldToScreen(s, p));
        return QPoint(static_cast<int>(s[0]), static_cast<int>(s[1]));
    }

    Rgba At(const QImage& frame, QPoint p) { return PixelAt(frame, p.x(), p.y()); }

    CRSkeletonSet* skeletons = nullptr;
    CDXView* view = nullptr;
    std::unique_ptr<CSkeleton> subject;
};

TEST_F(CRSkeletonSetTest, SegmentsInTheirColourBonesThroughTheBodyAndFadedWhenSkeletonsAreNotSelectable) {
    // The chest point is on the front of the body, the hips point at the joint inside it. Yellow
    // must be missing there with segments alone and show through the body once bones are on.
    const QPoint chest = Pixel(0.05f, 1.35f, -0.1f), hips = Pixel(0, 0.925f, 0);
    const QImage body = Frame("skeleton-segments");
    const Rgba lit = At(body, chest);
    EXPECT_GT(lit.r, 80);
    EXPECT_LT(lit.g, lit.r / 2);
    EXPECT_LT(lit.b, lit.r / 2);
    EXPECT_FALSE(ColourNear(body, hips.x(), hips.y(), {255, 255, 0, 255}, 60));

    subject->showBones = true;
    const QImage bones = Frame("skeleton-segments-bones");
    const Rgba glyph = At(bones, hips);
    EXPECT_GT(glyph.r, 100);
    EXPECT_GT(glyph.g, 100);
    EXPECT_LT(glyph.b, 40);

    subject->showBones = false;
    view->SelectSkeletons = false;
    const Rgba faded = At(Frame("skeleton-not-selectable"), chest);
    // Fading leaves three tenths of the colour over black: a red of 200 should come back as 60,
    // within 12.
    EXPECT_NEAR(0.3 * lit.r, faded.r, 12);

    view->SelectSkeletons = true;
    subject->showTrackingColor = true;
    // With every bone long lost and the chest alone revived by method 2, one green segment among
    // black ones shows that colour is chosen per bone.
    for (int j = 0; j < subject->bones.GetSize(); ++j) subject->bones[j]->trackCounter = -5000;
    CBone* chestBone = subject->bones.FindBoneExact(3);
    chestBone->trackCounter = 20;
    chestBone->solveStage = 2;
    const QImage tracking = Frame("skeleton-tracking-colours");
    const Rgba green = At(tracking, chest);
    EXPECT_GT(green.g, 80);
    EXPECT_LT(green.r, green.g / 3);
    // Long lost: black, lit only by the specular and ambient grey.
    const Rgba lost = At(tracking, Pixel(0, 0.95f, -0.1f));
    EXPECT_NEAR(lost.g, lost.r, 6);
    EXPECT_LT(lost.r, lit.r / 2);
}

// An untracked skeleton stands in a rest pose, not where its subject is: it is
// drawn, body and name, only while selected.
TEST_F(CRSkeletonSetTest, AnUntrackedSkeletonIsDrawnOnlyWhileSelected) {
    const QPoint chest = Pixel(0.05f, 1.35f, -0.1f);
    const float anchor[3] = {0, 1.572f + 0.3f, 0};
    float s[2];
    ASSERT_TRUE(view->Camera().WorldToScreen(s, anchor));
    const QPoint nameRow(static_cast<int>(s[0]), static_cast<int>(s[1]) - 20);
    const struct {
        bool tracked, selected, drawn;
    } cases[] = {{true, false, true}, {false, false, false}, {false, true, true}};
    for (const auto& c : cases) {
        subject->tracked = c.tracked;
        subject->selected = c.selected;
        const QImage frame = Frame(QStringLiteral("skeleton-tracked-%1-selected-%2").arg(c.tracked).arg(c.selected));
        EXPECT_EQ(At(frame, chest).r > 80, c.drawn) << "tracked " << c.tracked << ", selected " << c.selected;
        // Both blues of the name pill, 73 and 102, exceed 50, and the black background does not.
        // The band of rows is clipped to the frame so that no pixel outside it is read.
        int lit = 0;
        for (int x = 0; x < frame.width(); ++x)
            for (int y = std::max(0, nameRow.y() - 20); y < std::min(frame.height(), nameRow.y() + 20); ++y)
                lit += PixelAt(frame, x, y).b > 50;
        EXPECT_EQ(lit > 0, c.drawn) << "the name above the head";
    }
}

TEST_F(CRSkeletonSetTest, TurningTheHeadChangesOnlyPixelsAboveTheNeck) {
    const QImage before = Frame({});
    TurnBone(*subject, 5, 1.2f);
    const QImage after = Frame("skeleton-head-turned");
    // Screen rows grow downwards, so a y above this value is below the neck. The minimum of 20
    // changed pixels proves that the turn was drawn at all.
    const int neckRow = Pixel(0, 1.5f, 0).y();
    int changed = 0, changedBelow = 0;
    for (int y = 0; y < before.height(); ++y)
        for (int x = 0; x < before.width(); ++x)
            if (before.pixel(x, y) != after.pixel(x, y)) {
                ++changed;
                if (y > neckRow) ++changedBelow;
            }
    EXPECT_GT(changed, 20);
    EXPECT_EQ(0, changedBelow);
}

TEST_F(CRSkeletonSetTest, NameSitsInABluePillAboveTheHeadDarkerWhileFewBonesAreTracked) {
    const float anchor[3] = {0, 1.572f + 0.3f, 0};
    float s[2];
    ASSERT_TRUE(view->Camera().WorldToScreen(s, anchor));
    const float dx = anchor[0] - view->Camera().Eye[0], dy = anchor[1] - view->Camera().Eye[1],
                dz = anchor[2] - view->Camera().Eye[2];
    // The label rises by 60 pixels divided by the eye's distance, capped at 60 for distances under
    // 1 m. Here the distance is about 3.32 m, which gives about 18 pixels.
    const float lift = std::min(60.0f, 60.0f / std::sqrt(dx * dx + dy * dy + dz * dz));
    // Just inside the pill's left cap, clear of the text.
    const QPoint probe(static_cast<int>(s[0]) - 28, static_cast<int>(s[1] - lift));
    // Four and five solved body bones sit on either side of the limit between the darker and the
    // brighter pill.
    subject->bodyBonesSolved = 4;
    const QImage weak = Frame("skeleton-name-weak");
    EXPECT_TRUE(ColourNear(weak, probe.x(), probe.y(), {0, 0, 73, 255}, 3));
    subject->bodyBonesSolved = 5;
    const QImage strong = Frame("skeleton-name");
    EXPECT_TRUE(ColourNear(strong, probe.x(), probe.y(), {0, 0, 102, 255}, 3));
    subject->showLabel = false;
    EXPECT_TRUE(ColourNear(Frame({}), probe.x(), probe.y(), {0, 0, 0, 255}, 3));
}

TEST_F(CRSkeletonSetTest, WhileAssigningASelectedBoneShowsItsMarkerCountAndLinesToItsMarkers) {
    subject->showSegments = false;
    CBone* chest = subject->bones.FindBoneExact(3);
    AddMarker(*subject, 3, 1, CVector3(0.15f, 1.35f, -0.1f));
    AddMarker(*subject, 3, 2, CVector3(-0.15f, 1.35f, -0.1f));
    subject->selected = true;
    chest->selected = true;
    const QPoint joint = Pixel(chest->WorldPosition().x, chest->WorldPosition().y, chest->WorldPosition().z);
    // Beside the digit, inside the count's grey box (16 pixels high, 6 average
    // characters wide).
    const QPoint box(joint.x() - 12, joint.y() + 5);
    // Bone and skeleton are already selected here, so the missing box shows that selection alone
    // does not bring up the count.
    const QImage selecting = Frame({});
    EXPECT_FALSE(ColourNear(selecting, box.x(), box.y(), {128, 128, 128, 255}, 3));

    app.SwitchTool(CSelectTool::kAssign);
    const QImage assigning = Frame("skeleton-assigning");
    EXPECT_TRUE(ColourNear(assigning, box.x(), box.y(), {128, 128, 128, 255}, 3));
    // A line from each marker to the joint, light blue at the marker's end.
    const QPoint nearMarker = Pixel(0.13f, 1.345f, -0.1f);
    bool blue = false;
    // The line is thin and its position is rounded to pixels, so one match in a 5 by 5 square is
    // enough.
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
            const Rgba c = PixelAt(assigning, nearMarker.x() + dx, nearMarker.y() + dy);
            blue |= c.b > 150 && c.r < 30 && c.g > 60;
        }
    EXPECT_TRUE(blue);
    app.SwitchTool(CSelectTool::kAssign);  // back to the select tool
}

TEST_F(CRSkeletonSetTest, DrawingAFrameOfSkeletonsAllocatesNothing) {
    subject->showBones = true;
    subject->showAxis = true;
    subject->rimLightIntensity = 0.5f;
    AddMarker(*subject, 3, 1, CVector3(0, 1.3f, -0.12f));
    auto second = Standing(0.8f);
    second->showTrackingColor = true;
    app.skeletons.push_back(second.get());
    // Anything allocated on first use is set up by this frame, before the hook starts counting.
    Frame({});
    int drawn = 0, allocations = -1;
    app.renderHook = [&](CDXEngine*, CDXView* drawing) {
        // The counter spans Render alone, which keeps the engine's and the readback's own
        // allocations out. If the hook did not run, allocations would still be -1 and the test
        // would fail.
        AllocationCounter counter;
        skeletons->Render(drawing, 0);
        allocations = counter.Count();
        ++drawn;
    };
    Frame("skeleton-two-subjects");
    EXPECT_EQ(1, drawn);
    EXPECT_EQ(0, allocations);
}

}  // namespace
