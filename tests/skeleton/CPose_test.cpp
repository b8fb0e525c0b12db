/*
 * Checks that a pose agrees with the skeleton it was taken from. InitFromSkeleton fills one
 * transform per bone plus the lookups from bone id to transform and to parent; the tests then find
 * transforms by id, recompute matrices from positions and orientations, and copy transforms
 * between poses and back onto skeletons. Random poses use fixed seeds, so a failure repeats.
 * Tolerance 0 is used where values must arrive as exact copies, a small tolerance where matrices
 * are recomputed.
 */
#include "skeleton/CPose.h"

#include "SkeletonFixtures.h"
#include "skeleton/CSkeleton.h"

#include <gtest/gtest.h>

#include <random>

using namespace SkeletonSolver;

namespace {

using SkeletonSolver::testing::ExpectMatrixNear;
using SkeletonSolver::testing::ExpectNear;
using SkeletonSolver::testing::RandomPose;

// Set takes each part by pointer, and a null leaves that part as it was: the first call changes
// position and orientation while the matrix stays zero, the second changes the matrix alone. Set
// does not derive the matrix from the other two.
TEST(CTransform, DefaultsAndSet) {
    CTransform t;
    for (float v : t.matrix) EXPECT_EQ(0.0f, v);
    EXPECT_EQ(1.0f, t.orientation.w);
    const CVector3 p(1, 2, 3);
    const Quaternion q(0, 1, 0, 0);
    t.Set(&p, &q, nullptr);
    ExpectNear(p, t.position, 0.0f);
    EXPECT_EQ(1.0f, t.orientation.y);
    for (float v : t.matrix) EXPECT_EQ(0.0f, v);
    float m[16] = {};
    m[15] = 2.0f;
    t.Set(nullptr, nullptr, m);
    EXPECT_EQ(2.0f, t.matrix[15]);
    ExpectNear(p, t.position, 0.0f);
}

TEST(CPose, LookupByBoneId) {
    CSkeleton hand(1);
    hand.CreateBones(16, 1.8f);  // bones 1 and 22..36; the id map has 37 entries
    CPose pose;
    pose.InitFromSkeleton(hand);
    // Lookups are compared by address, which shows the exact slot found; two bones with equal
    // contents could not be mistaken for each other.
    const CTransform* first = &pose.Transform(0);
    // reader is the result expected from FindTransform, writer the one from FindTransformExact.
    // For an id without a bone the first falls back to transform 0 and the second gives null, so a
    // write cannot land on the root by mistake. Id 0 gives null from both.
    struct Case {
        int id;
        const CTransform* reader;
        const CTransform* writer;
    } cases[] = {
        {0, nullptr, nullptr},
        {1, first, first},
        {22, &pose.Transform(1), &pose.Transform(1)},
        {36, &pose.Transform(15), &pose.Transform(15)},
        {9, first, nullptr},    // in the map without a bone of its own
        {40, first, nullptr},   // beyond the map
        {-3, first, nullptr},   // negative
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(c.reader, pose.FindTransform(c.id));
        EXPECT_EQ(c.writer, pose.FindTransformExact(c.id));
    }
    // Without transforms there is nothing to fall back on, so even the lenient lookup gives null.
    CPose empty;
    EXPECT_EQ(nullptr, empty.FindTransform(1));
    EXPECT_EQ(nullptr, empty.FindTransform(-1));
}

TEST(CPose, InitFromSkeletonTwiceDescribesTheSecondBoneSetOnly) {
    CSkeleton body(1), hand(2);
    body.CreateBones(59, 1.8f);
    hand.CreateBones(-16, 1.8f);
    CPose pose;
    pose.InitFromSkeleton(body);
    // The second call must clear what the first left in the id and parent maps. Bone 3 exists in
    // the body but not in this hand, so a stale entry would show up as a parent or a transform for
    // it.
    pose.InitFromSkeleton(hand);
    EXPECT_EQ(2, pose.SkeletonID());
    ASSERT_EQ(16, pose.TransformCount());
    ASSERT_EQ(16, pose.BoneIds().GetSize());
    EXPECT_EQ(1, pose.BoneIds()[0]);
    EXPECT_EQ(37, pose.BoneIds()[1]);
    EXPECT_EQ(0, pose.ParentId(3));   // the body's chest is gone
    EXPECT_EQ(1, pose.ParentId(37));  // the thumb hangs from bone 1
    EXPECT_EQ(37, pose.ParentId(38));
    EXPECT_EQ(nullptr, pose.FindTransformExact(3));
}

TEST(CPose, UpdateMatricesEqualsTheBonesForRandomPoses) {
    std::mt19937 rng(1234);
    for (int code : {36, 59, 16, -16}) {
        SCOPED_TRACE(code);
        CSkeleton skeleton(1);
        skeleton.CreateBones(code, 1.75f);
        for (int round = 0; round < 5; ++round) {
            RandomPose(skeleton, rng);
            CPose pose;
            pose.InitFromSkeleton(skeleton);
            // InitFromSkeleton has already brought the matrices along; zeroing them makes sure the
            // comparison below sees what UpdateMatrices computed.
            for (int i = 0; i < pose.TransformCount(); ++i) {
                for (float& v : pose.Transform(i).matrix) v = 0.0f;
            }
            pose.UpdateMatrices();
            for (int i = 0; i < skeleton.bones.GetSize(); ++i) {
                ExpectMatrixNear(skeleton.bones[i]->worldMatrix, pose.Transform(i).matrix, 2e-5f);
            }
        }
    }
}

TEST(CPose, UpdateMatricesRootAndChild) {
    CSkeleton skeleton(1);
    skeleton.CreateBones(36, 1.8f);
    CPose pose;
    pose.InitFromSkeleton(skeleton);
    CTransform& hip = *pose.FindTransformExact(1);
    CTransform& ab = *pose.FindTransformExact(2);
    QuaternionFromYRotation(hip.orientation, 0.5f);
    hip.position = CVector3(1, 2, 3);
    QuaternionFromXRotation(ab.orientation, 0.25f);
    pose.UpdateMatrices();
    float expected[16];
    QuaternionToMatrix4x4(expected, hip.orientation);
    expected[12] = 1;
    expected[13] = 2;
    expected[14] = 3;
    ExpectMatrixNear(expected, hip.matrix, 1e-6f);
    float local[16];
    QuaternionToMatrix4x4(local, ab.orientation);
    local[12] = ab.position.x;
    local[13] = ab.position.y;
    local[14] = ab.position.z;
    // The child's local matrix stands on the left and the parent's world matrix on the right, with
    // the translation in elements 12 to 14. Swapping the factors would rotate and shift the child
    // in the wrong frame.
    MultiplyMatrix4x4InPlace(local, hip.matrix);
    ExpectMatrixNear(local, ab.matrix, 1e-6f);
}

TEST(CPose, CaptureApplyAndCopiesRoundTrip) {
    std::mt19937 rng(99);
    CSkeleton body(1), hand(2);
    body.CreateBones(59, 1.8f);
    hand.CreateBones(16, 1.8f);
    RandomPose(body, rng);
    CPose captured;
    captured.InitFromSkeleton(body);

    // Apply onto a skeleton of the same template in another pose.
    CSkeleton other(3);
    other.CreateBones(59, 1.8f);
    RandomPose(other, rng);
    captured.ApplyToSkeleton(other);
    for (int i = 0; i < body.bones.GetSize(); ++i) {
        ExpectMatrixNear(body.bones[i]->worldMatrix, other.bones[i]->worldMatrix, 0.0f);
        ExpectNear(body.bones[i]->position, other.bones[i]->position, 0.0f);
    }

    // CopyFrom: same count keeps the array and does not copy the parent map.
    CPose same;
    same.InitFromSkeleton(other);
    const CTransform* array = &same.Transform(0);
    same.CopyFrom(captured);
    EXPECT_EQ(array, &same.Transform(0));
    // The skeleton id stays too: captured came from skeleton 1, yet this pose still reports 3.
    EXPECT_EQ(3, same.SkeletonID());
    ExpectMatrixNear(captured.Transform(30).matrix, same.Transform(30).matrix, 0.0f);
    CPose fresh;
    fresh.CopyFrom(captured);
    // An empty pose has a different count, so it takes on the 51 transforms and the id lookup, but
    // again no parents: ParentId gives 0.
    EXPECT_EQ(51, fresh.TransformCount());
    EXPECT_EQ(0, fresh.ParentId(2));
    EXPECT_EQ(captured.FindTransform(27), &captured.Transform(26));
    ExpectMatrixNear(captured.FindTransform(27)->matrix, fresh.FindTransform(27)->matrix, 0.0f);

    // Between different bone orders: the hand pose takes bones 1 and 22..36
    // from the body pose, where they sit at other places.
    CPose handPose;
    handPose.InitFromSkeleton(hand);
    handPose.CopyTransformsFrom(captured);
    for (int id : {1, 22, 29, 36}) {
        ExpectMatrixNear(captured.FindTransformExact(id)->matrix,
                         handPose.FindTransformExact(id)->matrix, 0.0f);
    }
    // ...and back: the body's bones that the hand lacks keep their transforms.
    CPose bodyPose;
    bodyPose.InitFromSkeleton(other);
    // Saved by value, because the copy below writes into the same array. Bones 3 and 40 are
    // missing from the hand, where FindTransform would fall back to its root; they must not
    // receive that root transform.
    const CTransform chestBefore = *bodyPose.FindTransformExact(3);
    const CTransform rightBefore = *bodyPose.FindTransformExact(40);
    bodyPose.CopyTransformsFrom(handPose);
    ExpectMatrixNear(chestBefore.matrix, bodyPose.FindTransformExact(3)->matrix, 0.0f);
    ExpectMatrixNear(rightBefore.matrix, bodyPose.FindTransformExact(40)->matrix, 0.0f);
    ExpectMatrixNear(handPose.FindTransformExact(25)->matrix,
                     bodyPose.FindTransformExact(25)->matrix, 0.0f);
}

TEST(CPose, StoreBoneStoresTheSubtreeAndCopyBoneFromPose) {
    CSkeleton skeleton(1);
    skeleton.CreateBones(36, 1.8f);
    CPose pose;
    pose.InitFromSkeleton(skeleton);
    // The skeleton moves after the pose was taken, so the two differ until StoreBone brings over
    // bone 6 and its descendants 7 to 9. Bone 10 lies outside that subtree and must keep its old
    // matrix.
    std::mt19937 rng(7);
    RandomPose(skeleton, rng);
    pose.StoreBone(*skeleton.bones.FindBoneExact(6));  // left shoulder and arm
    for (int id : {6, 7, 8, 9}) {
        ExpectMatrixNear(skeleton.bones.FindBoneExact(id)->worldMatrix,
                         pose.FindTransformExact(id)->matrix, 0.0f);
    }
    EXPECT_NE(skeleton.bones.FindBoneExact(10)->worldMatrix[12], pose.FindTransformExact(10)->matrix[12]);

    CBone* hand = skeleton.bones.FindBoneExact(9);
    const float stored[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1};
    pose.FindTransformExact(9)->Set(nullptr, nullptr, stored);
    const float before = hand->worldMatrix[12];
    // With false the bone's world matrix is left alone; with true it is taken from the pose, so
    // element 12 becomes the stored x of 5.
    pose.CopyBoneFromPose(*hand, false);
    EXPECT_EQ(before, hand->worldMatrix[12]);
    pose.CopyBoneFromPose(*hand, true);
    EXPECT_EQ(5.0f, hand->worldMatrix[12]);
}

}  // namespace
