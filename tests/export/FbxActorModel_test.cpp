/*
 * Checks the tables and functions that turn a solver skeleton into the rows of an FBX actor. The
 * first tests feed plain numbers to the bone table, the default layout and the quaternion
 * conversion. The others pose a skeleton at rest, hang markers at known distances from its joints,
 * call FbxActorRows and compare slots, offsets, scales and node states with values worked out by
 * hand. Solver lengths are multiplied by 100 and x changes sign on the way into a row.
 */
#include "export/FbxActorModel.h"

#include "skeleton/CBone.h"
#include "skeleton/CFinger.h"
#include "skeleton/CMarker.h"
#include "skeleton/CSkeleton.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace {

using SkeletonSolver::CBone;
using SkeletonSolver::CSkeleton;
using SkeletonSolver::CTrackMarker;

void ExpectVector(const FbxVector& v, float x, float y, float z, const std::string& what) {
    EXPECT_NEAR(v.x, x, 1e-4f) << what;
    EXPECT_NEAR(v.y, y, 1e-4f) << what;
    EXPECT_NEAR(v.z, z, 1e-4f) << what;
}

// A skeleton of a template in its rest pose; markers are added at world
// positions relative to a bone's joint.
std::unique_ptr<CSkeleton> MakeSkeleton(int typeCode, float height) {
    auto skeleton = std::make_unique<CSkeleton>(4);
    skeleton->CreateBones(typeCode, height);
    skeleton->ResetToRestPose();
    return skeleton;
}

// The marker is given in world space, so fromJoint is added to the joint's present world position;
// the skeleton must already be in its rest pose. A missing bone fails the test without ending it
// and gives nullptr.
CTrackMarker* AddMarker(CSkeleton& skeleton, int boneType, int number, CVector3 fromJoint) {
    CBone* bone = skeleton.bones.FindBoneExact(boneType);
    EXPECT_NE(bone, nullptr) << boneType;
    if (!bone) return nullptr;
    const CVector3 joint = bone->WorldPosition();
    const CVector3 at(joint.x + fromJoint.x, joint.y + fromJoint.y, joint.z + fromJoint.z);
    return bone->AddTrackMarker(SkeletonSolver::CMarker(number, 0, 0, at), 0, false);
}

TEST(FbxActorModel, BoneTableLookupsAndDefaultOffsets) {
    const struct {
        int row;
        const char* name;
        int type;
    } rows[] = {{0, "Hips", 1}, {4, "LeftFoot", 17}, {10, "Chest", 3}, {20, "Head", 5},
                {21, "LeftThumbAIndex", 22}, {50, "RightPinkyCIndex", 51}};
    // Rows count from 0 and bone types from 1, in different orders: row 4 is type 17, row 20 is
    // type 5. Both directions are checked, so a pair wrong in just one of them shows up.
    for (const auto& r : rows) {
        EXPECT_STREQ(FbxBoneNameOf(r.row), r.name);
        EXPECT_EQ(SkeletonBoneFromFbxIndex(r.row), r.type);
        EXPECT_EQ(FbxIndexFromSkeletonBone(r.type), r.row);
    }
    for (int j : {-1, 51}) {
        EXPECT_EQ(FbxBoneNameOf(j), nullptr);
        EXPECT_EQ(SkeletonBoneFromFbxIndex(j), 0);
    }
    EXPECT_EQ(FbxIndexFromSkeletonBone(0), -1);
    EXPECT_EQ(FbxIndexFromSkeletonBone(52), -1);
    // Six bytes hold five letters and the terminator. The second call names a row that doesn't
    // exist and must leave the earlier text in place.
    char name[6] = "xxxxx";
    FbxBoneName(12, name, sizeof name);
    EXPECT_STREQ(name, "LeftS") << "cut to the buffer";
    FbxBoneName(60, name, sizeof name);
    EXPECT_STREQ(name, "LeftS") << "nothing written out of range";

    // A child's offset is its default position minus its parent's: the thigh's y is 93.6 - 97.2 =
    // -3.6. The root has no parent and gives its own position.
    ExpectVector(FbxDefaultBoneOffset(1), 0.0f, 97.2f, -7.3f, "root: its position");
    ExpectVector(FbxDefaultBoneOffset(22), 72.8f - 71.4f, 143.75f - 144.0f, 0.67f + 1.8f, "thumb from hand");
    ExpectVector(FbxDefaultBoneOffset(10), -8.9f, 143.2f - 122.0f, -1.1f + 4.0f, "collar from chest");
    ExpectVector(FbxDefaultBoneOffset(18), -9.6f, 93.6f - 97.2f, 7.3f, "thigh from hips");
    ExpectVector(FbxDefaultBoneOffset(5), 0.0f, 160.8f - 151.5f, 2.0f + 0.7f, "head from neck");
    ExpectVector(FbxDefaultBonePosition(99), 0.0f, 0.0f, 0.0f, "unknown type");
}

// Quarter turns about x bring the sine to +1 or -1, where the other two angles can no longer be
// told apart; the pole branch must then give both as 0.
TEST(FbxActorModel, QuaternionAnglesIncludingThePoleBranch) {
    const float h = std::sqrt(0.5f);
    const struct {
        const char* name;
        float q[4];
        float angles[3];
    } cases[] = {
        {"identity", {0, 0, 0, 1}, {0, 0, 0}},
        {"quarter turn about y", {0, h, 0, h}, {0, -1.5707964f, 0}},
        {"pole, sn = +1", {-h, 0, 0, h}, {1.5707964f, 0, 0}},
        {"pole, sn = -1", {h, 0, 0, h}, {-1.5707964f, 0, 0}},
        {"quarter turn about z", {0, 0, h, h}, {0, 0, -1.5707964f}},
    };
    for (const auto& c : cases) {
        const auto a = QuaternionToEulerF(c.q[0], c.q[1], c.q[2], c.q[3]);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], c.angles[i], 1e-5f) << c.name << " angle " << i;
    }
}

// Bone 17 gets a marker, yet its row must show neither bone nor markers, since type code 36 has no
// toes. The row itself remains, with its type, so that later rows keep their index.
TEST(FbxActorModel, ToeRowsOfASkeletonWithoutToesStayEmptyButKeepTheirLayout) {
    auto skeleton = MakeSkeleton(36, 1.8f);
    ASSERT_FALSE(FbxSkeletonHasToes(36));
    ASSERT_TRUE(FbxSkeletonHasToes(-57));
    AddMarker(*skeleton, 17, 1, CVector3(0.0f, 0.0f, 0.05f));  // a toe marker, if the bone exists
    const std::vector<FbxActorRow> rows = FbxActorRows(*skeleton, false);
    ASSERT_EQ(rows.size(), 21u);
    const FbxActorRow& foot = rows[4];
    EXPECT_EQ(foot.boneType, 17);
    EXPECT_EQ(foot.bone, nullptr);
    for (const FbxMarkerSlot& slot : foot.slots) {
        EXPECT_EQ(slot.marker, nullptr);
        // x is negated on output, so an empty offset of 0 becomes -0, which a plain comparison
        // can't tell from +0.
        EXPECT_TRUE(std::signbit(slot.offset.x)) << "an empty slot prints -0";
        EXPECT_EQ(slot.offset.y, 0.0f);
    }
    ExpectVector(foot.nodeScale, 1, 1, 1, "scale");
    ExpectVector(rows[10].nodeScale, 1, 0.9f, 1, "chest scale");
}

// A skeleton with fingers that has one marker on hand 9 and two on its parent, forearm 8. The two
// lie about 0.022 and 0.112 from the forearm's joint, which sets near and far well apart.
class FingerSkeleton : public ::testing::Test {
protected:
    void SetUp() override {
        skeleton = MakeSkeleton(59, 1.8f);
        ASSERT_TRUE(skeleton->HasFingers());
        hand = skeleton->bones.FindBoneExact(9);
        ASSERT_NE(hand, nullptr);
        ASSERT_NE(hand->parent, nullptr);
        ASSERT_EQ(hand->parent->typeId, 8);
        handMarker = AddMarker(*skeleton, 9, 1, CVector3(0.02f, 0.01f, -0.03f));
        nearForearm = AddMarker(*skeleton, 8, 2, CVector3(0.01f, 0.02f, 0.0f));
        farForearm = AddMarker(*skeleton, 8, 3, CVector3(0.10f, -0.03f, 0.04f));
        ASSERT_NE(farForearm, nullptr);
    }
    std::unique_ptr<CSkeleton> skeleton;
    CBone* hand = nullptr;
    CTrackMarker* handMarker = nullptr;
    CTrackMarker* nearForearm = nullptr;
    CTrackMarker* farForearm = nullptr;
};

TEST_F(FingerSkeleton, HandSlotsTakeTheForearmsFartherMarkerWithShiftedBase) {
    const std::vector<FbxActorRow> rows = FbxActorRows(*skeleton, false);
    ASSERT_EQ(rows.size(), 51u);
    const FbxActorRow& elbow = rows[13];
    EXPECT_EQ(elbow.slots[0].marker, nearForearm);
    EXPECT_EQ(elbow.slots[1].marker, nullptr) << "the farther forearm marker is dropped";

    const FbxActorRow& wrist = rows[14];
    ASSERT_EQ(wrist.slots[0].marker, handMarker);
    ASSERT_EQ(wrist.slots[1].marker, farForearm);
    for (int k = 2; k < 5; ++k) EXPECT_EQ(wrist.slots[k].marker, nullptr);
    // Slot 1: base (0, 0, 0) moved by -1 in x; written with x negated.
    const CVector3 o = handMarker->offset;
    // With o = (0.02, 0.01, -0.03) this gives x = -(-1 + 2) = -1, y = 1 and z = -3.
    ExpectVector(wrist.slots[0].offset, -(-1.0f + 100 * o.x), 100 * o.y, 100 * o.z, "hand slot");
    // Slot 2: base moved by -100 x the hand's rest offset and by -2 in x in all.
    const CVector3 r = hand->restOffset;
    const CVector3 f = farForearm->offset;
    // The marker's offset is relative to the forearm, so the hand's rest offset is taken off to
    // express it from the hand.
    ExpectVector(wrist.slots[1].offset, -(-100 * r.x - 2.0f + 100 * f.x), -100 * r.y + 100 * f.y,
                 -100 * r.z + 100 * f.z, "forearm slot");
    EXPECT_NEAR(o.x, 0.02f, 1e-5f) << "offsets are taken in the rest pose";
}

TEST_F(FingerSkeleton, VirtualFingertipsEmptyFirstSegmentsAndFillLastOnes) {
    AddMarker(*skeleton, 22, 10, CVector3(0.0f, 0.01f, 0.0f));
    AddMarker(*skeleton, 24, 11, CVector3(0.0f, 0.01f, 0.0f));
    auto* thumbTip = static_cast<SkeletonSolver::CFinger*>(skeleton->bones.FindBoneExact(24));
    ASSERT_TRUE(thumbTip->IsFinger());
    if (!thumbTip->tipMarker) thumbTip->UpdateVirtualMarker();
    ASSERT_NE(thumbTip->tipMarker, nullptr);

    const std::vector<FbxActorRow> plain = FbxActorRows(*skeleton, false);
    EXPECT_NE(plain[21].slots[0].marker, nullptr);
    EXPECT_EQ(plain[23].slots[0].marker, thumbTip->trackMarkers[0]);

    // Rows 21 and 23 hold thumb bones 22 and 24. The same skeleton is read twice, so the flag
    // alone makes the first segment lose its marker and the last one swap its own for the tip.
    const std::vector<FbxActorRow> tips = FbxActorRows(*skeleton, true);
    for (const FbxMarkerSlot& slot : tips[21].slots) EXPECT_EQ(slot.marker, nullptr);
    EXPECT_EQ(tips[23].slots[0].marker, thumbTip->tipMarker);
}

TEST(FbxActorModel, HeightScalesOffsetsScalesAndNodeStates) {
    auto skeleton = MakeSkeleton(36, 2.0f);
    CTrackMarker* chest = AddMarker(*skeleton, 3, 1, CVector3(0.0f, 0.1f, 0.05f));
    ASSERT_NE(chest, nullptr);
    const std::vector<FbxActorRow> rows = FbxActorRows(*skeleton, false);
    // s brings the default layout, made for a height of 1.8, up to this one; u = 0.9 is its
    // inverse, for marker offsets.
    const float s = 2.0f / 1.8f;
    const float u = 1.8f / 2.0f;
    // Chest: base (0, 0, 4 s); y stretched by 1.1111112.
    const CVector3 o = chest->offset;
    // For o = (0, 0.1, 0.05) y is 10 * 0.9 * 1.1111112 = 10 and z is (5 + 4.444) * 0.9 = 8.5.
    // Multiplied by the node scale (s, 0.9 s, s) these give 10 and 9.444, so the scaling cancels
    // out.
    ExpectVector(rows[10].slots[0].offset, -(100 * o.x) * u, 100 * o.y * u * 1.1111112f,
                 (100 * o.z + 4.0f * s) * u, "chest slot");
    ExpectVector(rows[10].nodeScale, s, s * 0.9f, s, "chest scale");
    // Hips: x negated world position, z from the default layout.
    const CVector3 hips = skeleton->bones.FindBoneExact(1)->WorldPosition();
    ExpectVector(rows[0].nodeState, -100 * hips.x, 100 * hips.y, -7.3f * s, "hips state");
    // Left collar: x from the default layout.
    const CVector3 collar = skeleton->bones.FindBoneExact(6)->WorldPosition();
    ExpectVector(rows[11].nodeState, 8.9f * s, 100 * collar.y, 100 * collar.z, "collar state");
}

}  // namespace
