/*
 * Tests the step that lays a body skeleton onto measured joint targets, and the helper that turns
 * a bone towards a point about the vertical. The fitting tests start from one symmetric set of
 * targets, change a few of them, run the fit and read the bones' world positions and axes back.
 * Expected values follow from the targets by hand. The fit's result tells the cases apart: 0 for
 * success, -1 for arm targets that cannot be met and -2 for a skeleton without the body bones.
 */
#include "skeleton/creator/BoneFitting.h"

#include "skeleton/CSkeleton.h"
#include "skeleton/creator/SegmentSets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace SkeletonSolver;

namespace {

float Distance(const CVector3& a, const CVector3& b) { return std::sqrt(SquaredDistance3(a, b)); }

// The type must exist in the skeleton, because the lookup's result is used directly.
CVector3 World(const CSkeleton& s, int type) { return s.bones.FindBoneExact(type)->WorldPosition(); }

// A subject standing facing +Z, mirrored about X = 0 (left at -X).
JointTargets MirroredTargets() {
    JointTargets t;
    t[kBoneHip] = CVector3(0.0f, 0.95f, 0.0f);
    t[kBoneHead] = CVector3(0.0f, 1.7f, 0.02f);
    const float side[2] = {-1.0f, 1.0f};
    const int shoulder[2] = {kBoneLUArm, kBoneRUArm}, elbow[2] = {kBoneLFArm, kBoneRFArm};
    const int wrist[2] = {kBoneLHand, kBoneRHand}, knee[2] = {kBoneLShin, kBoneRShin};
    const int ankle[2] = {kBoneLFoot, kBoneRFoot}, toe[2] = {kBoneLToe, kBoneRToe};
    // Index 0 is the left side and 1 the right. The arms are level and straight, with an upper arm
    // of 0.46 - 0.18 = 0.28 and a forearm of 0.72 - 0.46 = 0.26; the expected lengths in the tests
    // build on these.
    for (int i = 0; i < 2; ++i) {
        t[shoulder[i]] = CVector3(0.18f * side[i], 1.45f, 0.0f);
        t[elbow[i]] = CVector3(0.46f * side[i], 1.45f, 0.0f);
        t[wrist[i]] = CVector3(0.72f * side[i], 1.45f, 0.0f);
        t[knee[i]] = CVector3(0.1f * side[i], 0.5f, 0.02f);
        t[ankle[i]] = CVector3(0.1f * side[i], 0.08f, 0.0f);
        t[toe[i]] = CVector3(0.13f * side[i], 0.03f, 0.14f);
    }
    return t;
}

class FitSegmentBonesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // At a height of 1.8 the body scale h is 1, so offsets given as multiples of h can be
        // compared as plain metres.
        skeleton.CreateBones(-37, 1.8f);
        skeleton.ResetToRestPose();
    }
    CSkeleton skeleton{1};
    const CVector3 facing{0.0f, 0.0f, 1.0f};
};

TEST_F(FitSegmentBonesTest, MirroredTargetsPlaceTheHipAndTurnTheFeetToTheirToes) {
    const JointTargets t = MirroredTargets();
    ASSERT_EQ(0, FitSegmentBones(skeleton, facing, t));
    const CVector3 hip = World(skeleton, kBoneHip);
    EXPECT_NEAR(0.0f, hip.x, 1e-5f);
    EXPECT_NEAR(0.95f, hip.y, 1e-5f);
    EXPECT_NEAR(0.0f, hip.z, 1e-5f);
    // Shoulder-bone roots 0.04 h to either side of the neck base (h = 1).
    const CVector3 rootL = World(skeleton, kBoneLShoulder), rootR = World(skeleton, kBoneRShoulder);
    EXPECT_NEAR(-0.04f, rootL.x, 1e-4f);
    EXPECT_NEAR(0.04f, rootR.x, 1e-4f);
    // Each foot's +Z axis points horizontally at its toe target, +Y stays up.
    for (int foot : {kBoneLFoot, kBoneRFoot}) {
        const CBone* bone = skeleton.bones.FindBoneExact(foot);
        // The toe's type directly follows its foot's, so foot + 1 picks the toe target of the same
        // side.
        const CVector3& toe = t[foot + 1];
        // Elements 12 to 14 of the world matrix hold the bone's position. The height difference is
        // dropped because the foot only yaws: a toe target lower than the ankle must not pitch it.
        CVector3 toward(toe.x - bone->worldMatrix[12], 0.0f, toe.z - bone->worldMatrix[14]);
        NormalizeVector3InPlace(toward);
        // Elements 8 to 10 are the bone's Z axis in world space, and element 5 is the vertical
        // part of its Y axis, which is 1 only while the foot stays level.
        EXPECT_NEAR(toward.x, bone->worldMatrix[8], 1e-5f) << foot;
        EXPECT_NEAR(0.0f, bone->worldMatrix[9], 1e-5f) << foot;
        EXPECT_NEAR(toward.z, bone->worldMatrix[10], 1e-5f) << foot;
        EXPECT_NEAR(1.0f, bone->worldMatrix[5], 1e-5f) << foot;
    }
    // Knees and ankles land on their targets; left and right share lengths.
    EXPECT_LT(Distance(World(skeleton, kBoneLShin), t[kBoneLShin]), 1e-4f);
    EXPECT_LT(Distance(World(skeleton, kBoneRFoot), t[kBoneRFoot]), 1e-4f);
    EXPECT_LT(Distance(World(skeleton, kBoneLHand), t[kBoneLHand]), 1e-4f);
    EXPECT_NEAR(0.26f, Distance(World(skeleton, kBoneLFArm), World(skeleton, kBoneLHand)), 1e-4f);
}

TEST_F(FitSegmentBonesTest, ShoulderJointsLieTheMeanArmLengthFromTheirWrists) {
    JointTargets t = MirroredTargets();
    // The wrists now lie 0.70 and 0.60 from their shoulder targets, so the two arms disagree and
    // the fit has to settle on the mean, 0.65.
    t[kBoneLHand] = CVector3(-0.18f - 0.70f, 1.45f, 0.0f);
    t[kBoneRHand] = CVector3(0.18f + 0.60f, 1.45f, 0.0f);
    ASSERT_EQ(0, FitSegmentBones(skeleton, facing, t));
    // Upper arm and forearm together span the 0.65 from joint to wrist (the
    // joints are raised by 0.01 h after they were placed, which adds 0.0002).
    const float upper = Distance(World(skeleton, kBoneLUArm), World(skeleton, kBoneLFArm));
    // The forearm is taken from the other side than the upper arm, so the sum comes out right only
    // if both sides share their lengths.
    const float fore = Distance(World(skeleton, kBoneRFArm), World(skeleton, kBoneRHand));
    EXPECT_NEAR(0.65f, upper + fore, 5e-4f);
    // The forearm targets are 0.88 - 0.46 = 0.42 on the left and 0.78 - 0.46 = 0.32 on the right,
    // whose mean is 0.37.
    EXPECT_NEAR(0.37f, fore, 1e-4f);
}

TEST_F(FitSegmentBonesTest, OnlyASidewaysNeckOffsetMovesTheHip) {
    struct Case {
        CVector3 shift;
        float expectedHipX;
    };
    // The hip takes half of a sideways shift, 0.05 of 0.1. A shift along the facing direction or
    // upwards leaves it over its own target.
    for (const Case& c : {Case{{0.1f, 0.0f, 0.0f}, 0.05f}, Case{{0.0f, 0.0f, 0.1f}, 0.0f},
                          Case{{0.0f, 0.1f, 0.0f}, 0.0f}}) {
        // The previous case has already moved the bones, so the skeleton is built again to start
        // each case from the rest pose.
        SetUp();
        JointTargets t = MirroredTargets();
        // Only the arm targets move. The hip, head and legs keep theirs, which is what sets the
        // neck off from the hip.
        for (int type : {kBoneLUArm, kBoneRUArm, kBoneLFArm, kBoneRFArm, kBoneLHand, kBoneRHand}) {
            t[type] = CVector3(t[type].x + c.shift.x, t[type].y + c.shift.y, t[type].z + c.shift.z);
        }
        ASSERT_EQ(0, FitSegmentBones(skeleton, facing, t));
        EXPECT_NEAR(c.expectedHipX, World(skeleton, kBoneHip).x, 1e-5f);
        EXPECT_NEAR(0.0f, World(skeleton, kBoneHip).z, 1e-5f);
    }
}

TEST_F(FitSegmentBonesTest, OffsetsScaleWithTheHeight) {
    skeleton.SetHeight(1.62f);
    skeleton.ResetToRestPose();
    ASSERT_EQ(0, FitSegmentBones(skeleton, facing, MirroredTargets()));
    // A height of 1.62 gives a scale of 1.62 / 1.8 = 0.9, so the shoulder roots lie 2 * 0.04 * 0.9
    // = 0.072 apart.
    EXPECT_NEAR(0.072f, Distance(World(skeleton, kBoneLShoulder), World(skeleton, kBoneRShoulder)), 1e-4f);
}

TEST_F(FitSegmentBonesTest, AWristBeyondTheMeanArmFailsBeforeAnyBoneMoves) {
    JointTargets t = MirroredTargets();
    t[kBoneRHand] = CVector3(0.25f, 1.45f, 0.0f);  // arm of 0.07
    // The left wrist is 0.55 below shoulder height, while the mean of the two arms is only about
    // (0.07 + 0.64) / 2 = 0.35. No point at shoulder height is that close to the wrist, so the arm
    // has no solution.
    t[kBoneLHand] = CVector3(-0.5f, 0.9f, 0.0f);   // 0.62 below and beside the line
    float before[16];
    std::memcpy(before, skeleton.bones.FindBoneExact(kBoneLUArm)->worldMatrix, sizeof(before));
    EXPECT_EQ(-1, FitSegmentBones(skeleton, facing, t));
    // The matrices are compared byte for byte, so even a tiny change to the upper arm before the
    // failure is caught.
    EXPECT_EQ(0, std::memcmp(before, skeleton.bones.FindBoneExact(kBoneLUArm)->worldMatrix, sizeof(before)));
}

TEST(FitSegmentBones, ASkeletonWithoutBodyBonesIsLeftAlone) {
    CSkeleton hand(1);
    // Template 16 builds a hand alone. The fit must notice the absent body bones before it moves
    // the root towards the hip target.
    hand.CreateBones(16, 1.8f);
    const CVector3 rootBefore = hand.bones[0]->WorldPosition();
    EXPECT_EQ(-2, FitSegmentBones(hand, CVector3(0.0f, 0.0f, 1.0f), MirroredTargets()));
    EXPECT_EQ(rootBefore.y, hand.bones[0]->WorldPosition().y);
}

TEST(YawTowards, TurnsAboutTheVerticalWhateverTheParentsRotation) {
    CSkeleton skeleton(1);
    skeleton.CreateBones(-37, 1.8f);
    CBone* shin = skeleton.bones.FindBoneExact(kBoneLShin);
    CBone* foot = skeleton.bones.FindBoneExact(kBoneLFoot);
    QuaternionFromXRotation(shin->orientation, 0.4f);
    // The tilted shin has to reach the foot's world matrix before the foot's position is read, as
    // the targets below are placed relative to it.
    shin->UpdateWorldMatrix(true);
    const CVector3 at = foot->WorldPosition();

    struct Case {
        CVector3 target;
        float zAxisX, zAxisZ;
    };
    for (const Case& c : {Case{{at.x, at.y, at.z + 1.0f}, 0.0f, 1.0f},
                          Case{{at.x - 2.0f, at.y + 0.3f, at.z}, -1.0f, 0.0f}}) {
        // Each case starts from an unturned foot, so the second result cannot lean on the yaw left
        // by the first.
        foot->orientation.SetIdentity();
        foot->UpdateWorldMatrix(true);
        ASSERT_TRUE(YawTowards(*foot, c.target));
        const float* m = foot->worldMatrix;
        EXPECT_NEAR(c.zAxisX, m[8], 1e-5f);
        EXPECT_NEAR(0.0f, m[9], 1e-5f);
        EXPECT_NEAR(c.zAxisZ, m[10], 1e-5f);
        // The foot must end level although its parent is tilted. With the shin's 0.4 radians left
        // in, this element would be cos 0.4, about 0.92.
        EXPECT_NEAR(1.0f, m[5], 1e-5f);
    }
    // A target straight above has no direction: nothing changes.
    const Quaternion before = foot->orientation;
    EXPECT_FALSE(YawTowards(*foot, CVector3(at.x, at.y + 1.0f, at.z)));
    // The saved orientation is the quarter turn from the last case, so a reset to identity would
    // show up here as well.
    EXPECT_EQ(before.y, foot->orientation.y);
    EXPECT_EQ(before.w, foot->orientation.w);
}

}  // namespace
