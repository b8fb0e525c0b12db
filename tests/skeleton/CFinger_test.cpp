#include "skeleton/CFinger.h"

#include "SkeletonFixtures.h"
#include "skeleton/CSkeleton.h"
#include "skeleton/SkeletonTables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace SkeletonSolver;

namespace {

using SkeletonSolver::testing::ExpectNear;
using SkeletonSolver::testing::MarkerAt;
using SkeletonSolver::testing::NearJoint;

constexpr float kDeg = 3.14159265f / 180.0f;

Quaternion AboutY(float degrees) {
    Quaternion q;
    QuaternionFromYRotation(q, degrees * kDeg);
    return q;
}
Quaternion AboutZ(float degrees) {
    Quaternion q;
    QuaternionFromZRotation(q, degrees * kDeg);
    return q;
}
// q1 x q2 (Hamilton; q2 applied first).
Quaternion Then(const Quaternion& q1, const Quaternion& q2) {
    Quaternion out;
    MultiplyQuaternions(out, q2, q1);
    return out;
}

void ExpectSameRotation(const Quaternion& expected, const Quaternion& actual, float tolerance) {
    const float dot = expected.x * actual.x + expected.y * actual.y + expected.z * actual.z +
                      expected.w * actual.w;
    EXPECT_NEAR(1.0f, std::fabs(dot), tolerance) << "(" << actual.x << ", " << actual.y << ", "
                                                 << actual.z << ", " << actual.w << ")";
}

// The angle of a rotation about Z, in degrees.
float ZAngle(const Quaternion& q) { return 2.0f * std::atan2(q.z, q.w) / kDeg; }

class FingerTest : public ::testing::Test {
protected:
    void Build(int code) {
        skeleton.CreateBones(code, 1.8f);
        std::mt19937 rng(4);
        SkeletonSolver::testing::RandomPose(skeleton, rng);
    }
    CFinger* Finger(int type) { return static_cast<CFinger*>(skeleton.bones.FindBoneExact(type)); }

    // Gives the first joint F a solved marker at offset o and assigns it where
    // o lands when F turns by q in its parent's frame.
    CTrackMarker* AssignFirstJoint(CFinger* f, const CVector3& o, const Quaternion& q, int quality) {
        CTrackMarker* m = f->AddTrackMarker(MarkerAt(1, NearJoint(*f, o.x, o.y, o.z)), 0, false);
        AssignTurned(f, m, q);
        f->solved = true;
        f->quality = quality;
        f->solveStage = 7;
        f->trackCounter = 12;
        return m;
    }
    void AssignTurned(CFinger* f, CTrackMarker* m, const Quaternion& q) {
        CVector3 p;
        RotatePointByQuaternion(p, m->offset, q);
        p = CVector3(p.x + f->restOffset.x, p.y + f->restOffset.y, p.z + f->restOffset.z);
        TransformPoint4x4InPlace(p, f->parent->worldMatrix);
        m->current.assigned = true;
        m->current.assignedPosition = p;
    }

    CSkeleton skeleton{2};
};

TEST_F(FingerTest, TipMarkersByTemplateAndHeight) {
    Build(59);
    CFinger* thumb3 = Finger(24);
    ASSERT_NE(nullptr, thumb3->tipMarker);
    EXPECT_EQ((2 << 16) | 60, thumb3->tipMarker->id);
    EXPECT_EQ((2 << 16) | 69, Finger(51)->TipMarkerId());
    EXPECT_EQ(nullptr, Finger(23)->tipMarker);
    EXPECT_EQ(2, thumb3->BoneKind());
    thumb3->ScaleToHeight(1.0f);
    ExpectNear(CVector3(-0.04f, 0, 0), thumb3->tipMarker->offset, 0.0f);
    thumb3->ScaleToHeight(2.0f);
    ExpectNear(CVector3(-0.08f, 0, 0), thumb3->tipMarker->offset, 0.0f);
    CVector3 world = thumb3->tipMarker->offset;
    TransformPoint4x4InPlace(world, thumb3->worldMatrix);
    ExpectNear(world, thumb3->tipMarker->worldPosition, 0.0f);
    ExpectNear(CVector3(0.035f, 0, 0), *FingertipOffset(42), 0.0f);

    // Replacing the tip marker keeps the skeleton's set in step.
    const int markers = skeleton.trackMarkers.GetSize();
    skeleton.typeCode = 38;  // a template without fingertip numbers
    thumb3->UpdateVirtualMarker();
    EXPECT_EQ(markers, skeleton.trackMarkers.GetSize());
    EXPECT_EQ(2 << 16, thumb3->tipMarker->id);
    EXPECT_EQ(thumb3->tipMarker, skeleton.trackMarkers.Last());
}

TEST_F(FingerTest, FingerValuesByType) {
    Build(59);
    EXPECT_NEAR(-20 * kDeg, Finger(22)->bendMin, 1e-6f);
    EXPECT_NEAR(2.0f, Finger(26)->coupling, 0.0f);
    EXPECT_NEAR(110 * kDeg, Finger(35)->bendMax, 1e-6f);
    EXPECT_EQ(0.33f, Finger(29)->blendWeight);
    EXPECT_EQ(0.66f, Finger(47)->blendWeight);
    EXPECT_EQ(1.0f, Finger(27)->coupling);  // not in the table: the constructor's
    EXPECT_NEAR(-80 * kDeg, Finger(42)->bendMin, 1e-6f);
    EXPECT_NEAR(40 * kDeg, Finger(49)->spreadMax, 1e-6f);
    // Fingers keep the bone constructor's joint limits and settings.
    EXPECT_EQ(-1.0f, Finger(25)->swingLimit);
    EXPECT_TRUE(Finger(25)->jointSettings.translationDof[0]);
}

TEST_F(FingerTest, PlaceFingerChainBendsTowardsTheMarker) {
    Build(59);
    CFinger* index1 = Finger(25);
    CTrackMarker* m = AssignFirstJoint(index1, CVector3(-0.03f, 0, 0), AboutZ(30), 90);
    index1->PlaceFingerChain();
    ExpectSameRotation(AboutZ(30), index1->orientation, 1e-5f);
    CFinger* index2 = Finger(26);
    CFinger* index3 = Finger(27);
    EXPECT_NEAR(60.0f, ZAngle(index2->orientation), 1e-3f);  // coupling 2
    EXPECT_NEAR(30.0f, ZAngle(index3->orientation), 1e-3f);
    EXPECT_EQ(7, index3->solveStage);
    EXPECT_EQ(12, index2->trackCounter);

    // A bend past the limits is clamped in each joint.
    AssignTurned(index1, m, AboutZ(100));
    index1->PlaceFingerChain();
    EXPECT_NEAR(90.0f, ZAngle(index1->orientation), 1e-3f);
    EXPECT_NEAR(110.0f, ZAngle(index2->orientation), 1e-3f);
    EXPECT_NEAR(80.0f, ZAngle(index3->orientation), 1e-3f);

    // A poorly fitted joint keeps the direction it last trusted.
    index1->quality = 60;
    AssignTurned(index1, m, AboutZ(10));
    index1->PlaceFingerChain();
    EXPECT_NEAR(90.0f, ZAngle(index1->orientation), 1e-3f);
    index1->quality = 80;
    index1->PlaceFingerChain();
    EXPECT_NEAR(10.0f, ZAngle(index1->orientation), 1e-3f);

    // Not solved: nothing moves.
    index1->solved = false;
    AssignTurned(index1, m, AboutZ(45));
    index1->PlaceFingerChain();
    EXPECT_NEAR(10.0f, ZAngle(index1->orientation), 1e-3f);
}

TEST_F(FingerTest, ThumbJointsFollowTheSpread) {
    Build(59);
    CFinger* thumb1 = Finger(22);
    CTrackMarker* m = AssignFirstJoint(thumb1, CVector3(-0.03f, 0, 0.005f), AboutY(-30), 90);
    thumb1->PlaceFingerChain();
    ExpectSameRotation(AboutY(-30), thumb1->orientation, 1e-5f);
    ExpectSameRotation(AboutY(-15), Finger(23)->orientation, 1e-5f);  // coupling 0.5
    ExpectSameRotation(AboutY(-30), Finger(24)->orientation, 1e-5f);
    AssignTurned(thumb1, m, AboutY(30));
    thumb1->PlaceFingerChain();
    ExpectSameRotation(AboutY(30), thumb1->orientation, 1e-5f);
    ExpectSameRotation(AboutY(0), Finger(23)->orientation, 1e-5f);  // range -90 .. 0
}

TEST_F(FingerTest, BlendFingerChainTakesTheNearerChainsState) {
    Build(59);
    CFinger* index = Finger(25);
    CFinger* pinky = Finger(34);
    index->solveStage = 3;
    index->trackCounter = 30;
    pinky->solveStage = 5;
    pinky->trackCounter = 50;
    CFinger* indexJoint = index;
    CFinger* pinkyJoint = pinky;
    for (int k = 0; k < 3; ++k) {
        indexJoint->orientation = AboutZ(10.0f * (k + 1));
        pinkyJoint->orientation = AboutZ(40.0f * (k + 1));
        indexJoint = static_cast<CFinger*>(indexJoint->children.GetSize() ? indexJoint->children[0] : nullptr);
        pinkyJoint = static_cast<CFinger*>(pinkyJoint->children.GetSize() ? pinkyJoint->children[0] : nullptr);
    }
    CFinger* middle = Finger(28);
    CFinger* ring = Finger(31);
    CFinger::BlendFingerChain(*middle, *index, *pinky, 0.33f);
    CFinger::BlendFingerChain(*ring, *index, *pinky, 0.66f);
    EXPECT_EQ(3, middle->solveStage);
    EXPECT_EQ(30, Finger(30)->trackCounter);
    EXPECT_EQ(5, ring->solveStage);
    EXPECT_EQ(50, Finger(33)->trackCounter);
    EXPECT_NEAR(10.0f + 0.33f * 30.0f, ZAngle(middle->orientation), 1e-2f);
    EXPECT_NEAR(30.0f + 0.66f * 90.0f, ZAngle(Finger(33)->orientation), 1e-2f);
    // Positions stay; matrices follow.
    ExpectNear(middle->restOffset, middle->position, 0.0f);
    float expected[16];
    QuaternionToMatrix4x4(expected, Finger(29)->orientation);
    expected[12] = Finger(29)->position.x;
    expected[13] = Finger(29)->position.y;
    expected[14] = Finger(29)->position.z;
    MultiplyMatrix4x4InPlace(expected, middle->worldMatrix);
    SkeletonSolver::testing::ExpectMatrixNear(expected, Finger(29)->worldMatrix, 1e-6f);
}

TEST_F(FingerTest, UpdateFingerBonesPlacesAndBlendsTheHand) {
    Build(59);
    CBone* hand = skeleton.bones.FindBoneExact(9);
    AssignFirstJoint(Finger(25), CVector3(-0.03f, 0, 0), AboutZ(20), 90);
    AssignFirstJoint(Finger(34), CVector3(-0.03f, 0, 0), AboutZ(50), 90);
    hand->UpdateFingerBones();
    EXPECT_NEAR(20.0f, ZAngle(Finger(25)->orientation), 1e-3f);
    EXPECT_NEAR(50.0f, ZAngle(Finger(34)->orientation), 1e-3f);
    EXPECT_NEAR(20.0f + 0.33f * 30.0f, ZAngle(Finger(28)->orientation), 1e-2f);
    // Other skeleton types leave the hand alone.
    skeleton.typeCode = 36;
    Finger(25)->orientation = Quaternion();
    hand->UpdateFingerBones();
    EXPECT_EQ(1.0f, Finger(25)->orientation.w);
}

// Hand-only skeletons: for the four fingers, a target made from a pose inside
// the limits is reached within 1 cm, and a far target never drives a joint
// past its limit.
class HandChainTest : public FingerTest, public ::testing::WithParamInterface<int> {};

TEST_P(HandChainTest, PlaceHandFingerChainReachesTheTipTarget) {
    const int code = GetParam();
    Build(code);
    const bool left = code > 0;
    const float sign = left ? 1.0f : -1.0f;
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int first = left ? 25 : 40; first < (left ? 37 : 52); first += 3) {
        SCOPED_TRACE(first);
        CFinger* j1 = Finger(first);
        CFinger* j2 = Finger(first + 1);
        CFinger* j3 = Finger(first + 2);
        CTrackMarker* tip = j3->AddTrackMarker(
            MarkerAt(first, NearJoint(*j3, -sign * 0.02f, 0.008f, 0.0f)), 0, false);
        for (int round = 0; round < 5; ++round) {
            SCOPED_TRACE(round);
            // A pose inside the limits: moderate spread and bends.
            j1->orientation = Then(AboutY(sign * (-10.0f + 20.0f * unit(rng))),
                                   AboutZ(sign * (5.0f + 40.0f * unit(rng))));
            j2->orientation = AboutZ(sign * (5.0f + 40.0f * unit(rng)));
            j3->orientation = AboutZ(sign * (5.0f + 30.0f * unit(rng)));
            j1->UpdateWorldMatrix(true);
            j1->UpdateTrackMarkers(true);
            CMarker target = MarkerAt(50, tip->worldPosition);
            tip->current.assigned = true;
            tip->current.frameMarker = &target;
            j1->ResetSubtreePose();
            skeleton.bones[0]->UpdateHandFingers();
            EXPECT_LT(std::sqrt(SquaredDistance3(target.position, tip->worldPosition)), 0.01f);
        }
        // Far away along the bend: the joints stop at their limits.
        CMarker far = MarkerAt(51, NearJoint(*skeleton.bones[0], 0.0f, -3.0f, 0.0f));
        tip->current.frameMarker = &far;
        j1->PlaceHandFingerChain();
        const float j2Bend = sign * ZAngle(j2->orientation);
        const float j3Bend = sign * ZAngle(j3->orientation);
        EXPECT_LE(j2Bend, 150.0f + 1e-3f);
        EXPECT_GE(j2Bend, -1e-3f);
        EXPECT_LE(j3Bend, 90.0f + 1e-3f);
        EXPECT_GE(j3Bend, -1e-3f);
        // Without an assigned tip nothing happens.
        tip->current.assigned = false;
        const Quaternion before = j2->orientation;
        j1->PlaceHandFingerChain();
        EXPECT_EQ(before.z, j2->orientation.z);
    }
}

INSTANTIATE_TEST_SUITE_P(Hands, HandChainTest, ::testing::Values(16, -16),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param > 0 ? "Left" : "Right");
                         });

// The thumb of a hand-only skeleton keeps the form skeleton creation gives it:
// first joint at rest, the turn in the second joint, its markers fixed on the
// third joint one near the tip and one back towards the wrist. A thumb moved
// about its second joint is found again from both markers exactly, and from
// one marker while the other is hidden (the hidden one carried along).
class HandThumbTest : public HandChainTest {};

TEST_P(HandThumbTest, KeepsTheCreatedFormAndFollowsItsMarkers) {
    const int code = GetParam();
    Build(code);
    const float sign = code > 0 ? 1.0f : -1.0f;
    const int first = code > 0 ? 22 : 37;
    CFinger* j1 = Finger(first);
    CFinger* j2 = Finger(first + 1);
    CFinger* j3 = Finger(first + 2);
    // As created: the second joint turned sideways and down, towards the tip.
    j1->ResetSubtreePose();
    j2->orientation = Then(AboutY(sign * 85.0f), AboutZ(sign * 20.0f));
    j1->UpdateWorldMatrix(true);
    CTrackMarker* tip = j3->AddTrackMarker(MarkerAt(1, NearJoint(*j3, -sign * 0.01f, 0.005f, 0.0f)), 0, false);
    CTrackMarker* base = j3->AddTrackMarker(MarkerAt(2, NearJoint(*j3, sign * 0.05f, 0.0f, -sign * 0.03f)), 0, false);
    CTrackMarker* markers[2] = {tip, base};

    // The thumb's markers where the thumb turned about its second joint by
    // turn (a world rotation) would carry them.
    auto turnedAbout = [&](const Quaternion& turn, CMarker* frame) {
        const CVector3 pivot = j2->WorldPosition();
        for (int k = 0; k < 2; ++k) {
            const CVector3 p = markers[k]->worldPosition;
            CVector3 d(p.x - pivot.x, p.y - pivot.y, p.z - pivot.z);
            RotatePointByQuaternionInPlace(d, turn);
            frame[k] = MarkerAt(10 + k, CVector3(pivot.x + d.x, pivot.y + d.y, pivot.z + d.z));
        }
    };
    auto see = [&](CTrackMarker* m, CMarker* frame) {
        m->current.assigned = frame != nullptr;
        m->current.frameMarker = frame;
        if (frame != nullptr) m->current.assignedPosition = frame->position;
    };
    auto distance = [](const CVector3& a, const CVector3& b) { return std::sqrt(SquaredDistance3(a, b)); };

    // Both seen, the chain left anywhere (here bent away from the created
    // form): the created form, turned as the markers show.
    CMarker moved[2];
    turnedAbout(Then(AboutY(25.0f), AboutZ(-15.0f)), moved);
    j1->orientation = Then(AboutY(sign * 40.0f), AboutZ(sign * 30.0f));
    j3->orientation = AboutZ(sign * 45.0f);
    j1->UpdateWorldMatrix(true);
    see(tip, &moved[0]);
    see(base, &moved[1]);
    skeleton.bones[0]->UpdateHandFingers();
    EXPECT_LT(distance(moved[0].position, tip->worldPosition), 1e-4f);
    EXPECT_LT(distance(moved[1].position, base->worldPosition), 1e-4f);
    ExpectSameRotation(Quaternion(), j1->orientation, 1e-6f);
    ExpectSameRotation(Quaternion(), j3->orientation, 1e-6f);

    // The tip hidden: the base marker is followed, the tip carried along
    // (within what a turn of 6 degrees can leave about the base's direction).
    CMarker again[2];
    turnedAbout(AboutZ(6.0f), again);
    see(tip, nullptr);
    see(base, &again[1]);
    skeleton.bones[0]->UpdateHandFingers();
    EXPECT_LT(distance(again[1].position, base->worldPosition), 1e-4f);
    EXPECT_LT(distance(again[0].position, tip->worldPosition), 0.005f);
    ExpectSameRotation(Quaternion(), j1->orientation, 1e-6f);

    // Nothing seen: nothing moves.
    see(base, nullptr);
    const Quaternion before = j2->orientation;
    skeleton.bones[0]->UpdateHandFingers();
    EXPECT_EQ(before.x, j2->orientation.x);
    EXPECT_EQ(before.y, j2->orientation.y);
    EXPECT_EQ(before.z, j2->orientation.z);
    EXPECT_EQ(before.w, j2->orientation.w);
}

INSTANTIATE_TEST_SUITE_P(Hands, HandThumbTest, ::testing::Values(16, -16),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param > 0 ? "Left" : "Right");
                         });

}  // namespace
