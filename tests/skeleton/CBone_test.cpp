/*
 * Tests a bone's behaviour apart from fitting: markers, default limits and joint settings,
 * position history, resets, lengths and edits. A marker is given in world space, kept as an offset
 * in the bone's frame, and turned back into a world position through the bone's matrix; several
 * tests compare the two forms. Position and orientation are relative to the parent, and the update
 * calls carry a change on to matrices and markers. Edits start from the pose saved by BeginEdit,
 * which therefore has to be called first.
 */
#include "skeleton/CBone.h"

#include "SkeletonFixtures.h"
#include "skeleton/CSkeleton.h"
#include "skeleton/SkeletonTables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace SkeletonSolver;

namespace {

using SkeletonSolver::testing::ExpectMatrixNear;
using SkeletonSolver::testing::ExpectNear;
using SkeletonSolver::testing::MarkerAt;
using SkeletonSolver::testing::NearJoint;
using SkeletonSolver::testing::RandomPose;

constexpr float kDeg = 3.14159265f / 180.0f;

class BoneTest : public ::testing::Test {
protected:
    void SetUp() override { skeleton.CreateBones(36, 1.8f); }
    CBone* Bone(int type) { return skeleton.bones.FindBoneExact(type); }
    // The skeleton's id 3 shows up in the upper 16 bits of the ids of its track markers.
    CSkeleton skeleton{3};
};

TEST_F(BoneTest, AddTrackMarkerIdsOffsetsAndSolveFlags) {
    CBone* thigh = Bone(14);
    CBone* shin = Bone(15);
    std::mt19937 rng(3);
    RandomPose(skeleton, rng);
    const CVector3 p = NearJoint(*shin, 0.03f, -0.1f, 0.02f);
    // The id has a foreign upper half, 7. Only the lower 16 bits survive, and the skeleton's own
    // id replaces the rest: 0x70005 becomes 0x30005.
    CMarker frameMarker = MarkerAt(0x70005, p);
    frameMarker.number = 77;
    CTrackMarker* m = shin->AddTrackMarker(frameMarker, 2, false);
    EXPECT_EQ((3 << 16) | 5, m->id);
    EXPECT_EQ(77, m->current.frameMarkerNumber);
    EXPECT_FALSE(m->current.assigned);
    EXPECT_EQ(2, m->sizeClass);
    ExpectNear(CVector3(0.03f, -0.1f, 0.02f), m->offset, 1e-5f);
    EXPECT_EQ(m, skeleton.trackMarkers.Last());
    EXPECT_TRUE(shin->canSolveOrientation);
    EXPECT_FALSE(shin->canSolvePosition);

    // One marker was enough for an orientation; the third makes the position solvable too. The
    // thigh has no marker yet, and solveWithParent comes out true.
    shin->AddTrackMarker(MarkerAt(6, NearJoint(*shin, 0, -0.2f, 0.03f)), 0, false);
    shin->AddTrackMarker(MarkerAt(7, NearJoint(*shin, 0, -0.3f, -0.03f)), 0, false);
    EXPECT_TRUE(shin->canSolvePosition);
    EXPECT_TRUE(shin->solveWithParent);
    // The flag follows the child's own list changes only.
    thigh->AddTrackMarker(MarkerAt(8, thigh->WorldPosition()), 0, false);
    EXPECT_TRUE(shin->solveWithParent);
    shin->AddTrackMarker(MarkerAt(9, NearJoint(*shin, 0.02f, -0.25f, 0)), 0, false);
    EXPECT_FALSE(shin->solveWithParent);

    // A borrowed marker counts for the flags, is in neither the skeleton's set
    // nor the distance tables, and links to the marker of its number.
    CBone* foot = Bone(16);
    const int skeletonMarkers = skeleton.trackMarkers.GetSize();
    CTrackMarker* borrowed = foot->AddTrackMarker(MarkerAt(6, NearJoint(*foot, 0, 0.1f, 0)), 0, true);
    EXPECT_EQ(shin->trackMarkers[1], borrowed->link);
    EXPECT_TRUE(foot->canSolveOrientation);
    EXPECT_EQ(skeletonMarkers, skeleton.trackMarkers.GetSize());
    EXPECT_EQ(0, foot->trackMarkers.markerDistances.GetSize());
    EXPECT_EQ(borrowed, foot->TrackMarkerAt(0));
    EXPECT_EQ(shin->trackMarkers[3], shin->TrackMarkerAt(3));
    EXPECT_EQ(nullptr, shin->TrackMarkerAt(4));
    EXPECT_EQ(nullptr, shin->TrackMarkerAt(-1));
    // Four own markers make 4 * 3 / 2 = 6 pairs.
    EXPECT_EQ(6, shin->trackMarkers.pairDistances.GetSize());

    // Markers follow the bone.
    RandomPose(skeleton, rng);
    CVector3 expected = m->offset;
    TransformPoint4x4InPlace(expected, shin->worldMatrix);
    // Zero tolerance works because the expected value repeats the same calculation from the same
    // offset and matrix.
    ExpectNear(expected, m->worldPosition, 0.0f);
}

TEST_F(BoneTest, MarkersComeBackToTheirWorldPositionsForRandomPoses) {
    std::mt19937 rng(11);
    for (int round = 0; round < 10; ++round) {
        RandomPose(skeleton, rng);
        std::vector<CVector3> placed;
        // Markers pile up from round to round. Earlier ones have moved away with the new pose, so
        // only those from this index on are compared, and the index also keeps the ids unique.
        const int first = skeleton.trackMarkers.GetSize();
        for (int i = 0; i < skeleton.bones.GetSize(); ++i) {
            CBone* bone = skeleton.bones[i];
            const CVector3 p = NearJoint(*bone, 0.05f, 0.02f * round, -0.04f);
            bone->AddTrackMarker(MarkerAt(first + i + 1, p), 0, false);
            placed.push_back(p);
        }
        // Recomputing from the root replaces the world positions of all bones' markers with ones
        // derived from their offsets, so the comparison covers the way into the bone's frame and
        // back.
        skeleton.bones[0]->UpdateTrackMarkers(true);
        for (std::size_t i = 0; i < placed.size(); ++i) {
            ExpectNear(placed[i], skeleton.trackMarkers[first + static_cast<int>(i)]->worldPosition, 2e-5f);
        }
    }
}

TEST_F(BoneTest, RemoveTrackMarkerLeavesOtherBonesMarkersAlone) {
    CBone* hip = Bone(1);
    CBone* chest = Bone(3);
    CTrackMarker* own = hip->AddTrackMarker(MarkerAt(1, hip->WorldPosition()), 0, false);
    CTrackMarker* other = chest->AddTrackMarker(MarkerAt(2, chest->WorldPosition()), 0, false);
    hip->RemoveTrackMarker(other);  // not the hip's: nothing happens
    EXPECT_EQ(2, skeleton.trackMarkers.GetSize());
    EXPECT_EQ(other, chest->trackMarkers[0]);
    hip->RemoveTrackMarker(own);
    // Removing a marker through its own bone also takes it out of the skeleton's set, and the
    // bone's solve flags and distance table follow.
    EXPECT_EQ(1, skeleton.trackMarkers.GetSize());
    EXPECT_FALSE(hip->canSolveOrientation);
    EXPECT_EQ(0, hip->trackMarkers.markerDistances.GetSize());
}

TEST_F(BoneTest, JointLimitsByType) {
    struct Case {
        int type;
        float swing;
        float twist;  // degrees; 0 = off
        bool joint;
    } cases[] = {{1, -1, 0, false},  {2, 1.1f, 80, false}, {3, 1.2f, 80, true},  {5, 1.5f, 90, true},
                 {9, 1.7f, 0, true}, {13, 1.7f, 0, true},  {15, -1, 55, false}, {17, 1.8f, 40, false},
                 {7, -1, 0, false},  {20, 1.5f, 40, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const CBone* bone = Bone(c.type);
        EXPECT_EQ(c.swing, bone->swingLimit);
        if (c.twist == 0) {
            // A twist limit that is off is stored as an inverted range, with the maximum at -1 and
            // the minimum at 1. A swing limit of -1 likewise means that there is none.
            EXPECT_EQ(-1.0f, bone->twistMax);
            EXPECT_EQ(1.0f, bone->twistMin);
        } else {
            EXPECT_NEAR(c.twist * kDeg, bone->twistMax, 1e-6f);
            EXPECT_EQ(-bone->twistMax, bone->twistMin);
        }
        EXPECT_EQ(c.joint, bone->solveJointPosition);
    }
}

TEST_F(BoneTest, JointSettingsByTypeAndMarkers) {
    const JointSettings& hip = Bone(1)->jointSettings;
    for (int k = 0; k < 3; ++k) {
        EXPECT_TRUE(hip.translationDof[k]);
        EXPECT_EQ(0.1f, hip.translationStiffness[k]);
    }
    EXPECT_EQ(0.1f, hip.rotationStiffness);
    EXPECT_EQ(0.0f, hip.lengthStiffness);

    const JointSettings& chest = Bone(3)->jointSettings;
    EXPECT_TRUE(chest.lengthDof);
    EXPECT_EQ(1.0f, chest.lengthAxis.y);
    EXPECT_EQ(0.1f, chest.lengthStiffness);
    EXPECT_FALSE(chest.translationDof[0]);
    EXPECT_EQ(0.0f, chest.translationStiffness[0]);

    const JointSettings& forearm = Bone(12)->jointSettings;
    EXPECT_FALSE(forearm.rotationDof[0]);
    EXPECT_TRUE(forearm.rotationDof[1]);
    EXPECT_FALSE(forearm.rotationDof[2]);
    const JointSettings& toe = Bone(21)->jointSettings;
    EXPECT_TRUE(toe.rotationDof[0]);
    EXPECT_FALSE(toe.rotationDof[1]);
    EXPECT_TRUE(toe.segmentScaleCompensate);

    CBone* hipBone = Bone(1);
    CTrackMarker* m = hipBone->AddTrackMarker(MarkerAt(1, hipBone->WorldPosition()), 0, false);
    // An odd weight is set first so that the last check can show the defaults putting it back to
    // 1. The stiffness values of 0.1 hold only while the hip has no marker; with one, the defaults
    // set them to 0.
    m->translationWeight = 0.3f;
    hipBone->SetDefaultJointSettings();
    EXPECT_EQ(0.0f, hipBone->jointSettings.translationStiffness[0]);
    EXPECT_EQ(0.0f, hipBone->jointSettings.rotationStiffness);
    EXPECT_EQ(1.0f, m->translationWeight);
}

TEST_F(BoneTest, PositionHistoryAndStationary) {
    CBone* head = Bone(5);
    // A sample is taken only when the time differs from the last recorded one by more than 0.1 s,
    // in either direction. The newest goes to index 9 and the older ones shift down.
    head->RecordPositionHistory(0.05f);  // within 0.1 s of time 0
    EXPECT_EQ(0.0f, head->positionHistory[9].y);
    head->RecordPositionHistory(0.5f);
    EXPECT_EQ(head->WorldPosition().y, head->positionHistory[9].y);
    EXPECT_EQ(0.5f, head->positionHistoryTime);
    // Only 0.05 s after the sample at 0.5, so nothing shifts and index 8 keeps its initial 0.
    head->RecordPositionHistory(0.55f);
    EXPECT_EQ(0.0f, head->positionHistory[8].y);
    head->RecordPositionHistory(0.3f);  // backwards by more than 0.1 s
    EXPECT_EQ(head->WorldPosition().y, head->positionHistory[8].y);
    EXPECT_EQ(0.3f, head->positionHistoryTime);

    // Ten samples one second apart fill the whole history with the same place. The hip is then
    // moved without recording, so IsStationary compares the current position with the old ones.
    for (int k = 0; k < 10; ++k) head->RecordPositionHistory(1.0f + k);
    EXPECT_TRUE(head->IsStationary());
    Bone(1)->position.x += 0.25f;
    Bone(1)->UpdateWorldMatrix(true);
    EXPECT_FALSE(head->IsStationary());
    skeleton.SetHeight(2.0f * 1.8f);  // the limit grows with the subject
    Bone(1)->position.x += 0.25f;
    Bone(1)->UpdateWorldMatrix(true);
    // The history is filled again at the new place, so only the 0.3 that follows counts. At height
    // 1.8 a move of 0.25 was already too far; at 3.6 even 0.3 is accepted.
    for (int k = 0; k < 10; ++k) head->RecordPositionHistory(20.0f + k);
    Bone(1)->position.x += 0.3f;
    Bone(1)->UpdateWorldMatrix(true);
    EXPECT_TRUE(head->IsStationary());
}

TEST_F(BoneTest, ResetToRestPoseMovesChildrenWithTheBone) {
    std::mt19937 rng(8);
    RandomPose(skeleton, rng);
    CBone* arm = Bone(7);
    CBone* forearm = Bone(8);
    const CVector3 childPosition = forearm->position;
    const Quaternion childOrientation = forearm->orientation;
    CTrackMarker* m = arm->AddTrackMarker(MarkerAt(1, arm->WorldPosition()), 0, false);
    // Assignment, quality and counter are given values other than their defaults so that the reset
    // can be seen to clear them.
    m->current.assigned = true;
    m->current.frameMarkerId = 4;
    arm->quality = 80;
    arm->trackCounter = 9;
    arm->ResetToRestPose(false);
    ExpectNear(arm->restOffset, arm->position, 0.0f);
    EXPECT_EQ(1.0f, arm->orientation.w);
    EXPECT_FALSE(m->current.assigned);
    EXPECT_EQ(0, m->current.frameMarkerId);
    EXPECT_EQ(0, arm->quality);
    EXPECT_EQ(0, arm->trackCounter);
    ExpectNear(childPosition, forearm->position, 0.0f);
    EXPECT_EQ(childOrientation.x, forearm->orientation.x);
    // The child's matrix is rebuilt by the next update from the moved parent.
    forearm->UpdateWorldMatrix(false);
    // The child's world matrix is its own local matrix, with the translation in elements 12 to 14,
    // multiplied by the parent's. The child's local pose has not changed, so it moves with the
    // arm.
    float expected[16];
    QuaternionToMatrix4x4(expected, childOrientation);
    expected[12] = childPosition.x;
    expected[13] = childPosition.y;
    expected[14] = childPosition.z;
    MultiplyMatrix4x4InPlace(expected, arm->worldMatrix);
    ExpectMatrixNear(expected, forearm->worldMatrix, 1e-6f);

    // With true the reset goes down the chain and reaches the hand, two bones below the arm.
    arm->ResetToRestPose(true);
    EXPECT_EQ(1.0f, Bone(9)->orientation.w);
}

TEST_F(BoneTest, SetLengthAndPointChildAt) {
    CBone* arm = Bone(7);
    arm->SetLength(0.52f);
    // A bone's length is kept in its child's offset. The arm points along -X, so a length of 0.52
    // becomes x = -0.52 in both the rest offset and the current position.
    EXPECT_NEAR(-0.52f, Bone(8)->restOffset.x, 1e-6f);
    EXPECT_NEAR(-0.52f, Bone(8)->position.x, 1e-6f);
    EXPECT_NEAR(arm->worldMatrix[12] - 0.52f, Bone(8)->worldMatrix[12], 1e-6f);
    Bone(9)->SetLength(1.0f);  // no children: nothing
    CBone* head = Bone(5);
    const float headY = head->worldMatrix[13];
    head->SetLength(2.0f);
    EXPECT_EQ(headY, head->worldMatrix[13]);

    // Point the left upper arm straight down: the elbow lands below the shoulder.
    const CVector3 shoulder = arm->WorldPosition();
    // Only the direction to the target counts. The target is 1.0 below the shoulder, but the elbow
    // keeps its distance and stops 0.52 below.
    arm->PointChildAt(CVector3(shoulder.x, shoulder.y - 1.0f, shoulder.z), true);
    ExpectNear(CVector3(shoulder.x, shoulder.y - 0.52f, shoulder.z), Bone(8)->WorldPosition(), 1e-5f);
    ExpectNear(shoulder, arm->WorldPosition(), 1e-6f);
}

TEST_F(BoneTest, EditsFromTheEditStartCarryTheMarkers) {
    std::mt19937 rng(21);
    RandomPose(skeleton, rng);
    for (int i = 0; i < skeleton.bones.GetSize(); ++i) {
        CBone* bone = skeleton.bones[i];
        bone->AddTrackMarker(MarkerAt(i + 1, NearJoint(*bone, 0.04f, 0.05f, 0.0f)), 0, false);
        bone->BeginEdit();
    }
    // Checks after each edit that markers and the stored solved pose agree with the bones. The
    // matrices must match exactly, so an edit has to write the solved pose as well as the bones.
    auto expectMarkersOnBones = [&] {
        for (int i = 0; i < skeleton.trackMarkers.GetSize(); ++i) {
            const CTrackMarker* m = skeleton.trackMarkers[i];
            CVector3 p = m->offset;
            TransformPoint4x4InPlace(p, m->bone->worldMatrix);
            ExpectNear(p, m->worldPosition, 1e-6f);
        }
        for (int i = 0; i < skeleton.bones.GetSize(); ++i) {
            ExpectMatrixNear(skeleton.bones[i]->worldMatrix,
                             skeleton.solvedPose.FindTransformExact(skeleton.bones[i]->typeId)->matrix,
                             0.0f);
        }
    };
    CBone* hip = Bone(1);
    const CVector3 headBefore = Bone(5)->trackMarkers[0]->worldPosition;
    hip->TranslateFromEditStart(CVector3(0.1f, 0.2f, 0.3f));
    ExpectNear(CVector3(headBefore.x + 0.1f, headBefore.y + 0.2f, headBefore.z + 0.3f),
               Bone(5)->trackMarkers[0]->worldPosition, 1e-5f);
    expectMarkersOnBones();
    const CVector3 hipPosition = hip->position;
    Bone(5)->TranslateFromEditStart(CVector3(1, 1, 1));  // not a root: nothing
    ExpectNear(hipPosition, hip->position, 0.0f);

    // Rotating the forearm from its edit start leaves the elbow in place.
    CBone* forearm = Bone(8);
    const CVector3 elbow = forearm->WorldPosition();
    // The hip has moved since this bone's edit began, so the edit may change the orientation only:
    // the elbow must stay where the hip now carries it.
    forearm->RotateFromEditStart(SkeletonSolver::testing::RandomRotation(rng));
    ExpectNear(elbow, forearm->WorldPosition(), 1e-5f);
    expectMarkersOnBones();

    // A world rotation about Y turns the hand's joint about the elbow by the
    // same rotation seen in the world.
    hip->BeginEdit();
    forearm->BeginEdit();
    const CVector3 wrist = Bone(9)->WorldPosition();
    Quaternion r;
    QuaternionFromYRotation(r, 0.7f);
    forearm->RotateInWorld(r);
    // The expected wrist is the vector from elbow to wrist, turned by r and added to the elbow
    // again.
    CVector3 arm(wrist.x - elbow.x, wrist.y - elbow.y, wrist.z - elbow.z);
    RotatePointByQuaternionInPlace(arm, r);
    ExpectNear(CVector3(elbow.x + arm.x, elbow.y + arm.y, elbow.z + arm.z), Bone(9)->WorldPosition(),
               1e-5f);
    expectMarkersOnBones();

    // TranslateInWorld moves the root by d turned into the edited bone's frame.
    CBone* head = Bone(5);
    // Two saved poses are involved: the head's start gives the frame in which d is turned, and the
    // hip's start gives the position to which the result is added.
    head->BeginEdit();
    hip->BeginEdit();
    const CVector3 rootStart = hip->position;
    head->TranslateInWorld(CVector3(0.1f, 0, 0));
    CVector3 turned(0.1f, 0, 0);
    float rotation[16];
    std::copy(head->editStart.matrix, head->editStart.matrix + 16, rotation);
    // The translation is cleared because d is a displacement: it must be turned by the matrix but
    // not shifted.
    rotation[12] = rotation[13] = rotation[14] = 0.0f;
    TransformPoint4x4InPlace(turned, rotation);
    ExpectNear(CVector3(rootStart.x + turned.x, rootStart.y + turned.y, rootStart.z + turned.z),
               hip->position, 1e-6f);
    expectMarkersOnBones();
}

TEST(CBone, MarkerSpreadByTemplate) {
    for (int code : {36, 55, 59}) {
        SCOPED_TRACE(code);
        CSkeleton skeleton(1);
        skeleton.CreateBones(code, 1.8f);
        CBone* hand = skeleton.bones.FindBoneExact(9);
        // With fewer than two markers the spread is -1. Template 59 scales its result by 2.25, and
        // this value too, which gives -2.25.
        EXPECT_EQ(code == 59 ? -2.25f : -1.0f, hand->MarkerSpread());
        hand->AddTrackMarker(MarkerAt(1, NearJoint(*hand, 0, 0, 0)), 0, false);
        hand->AddTrackMarker(MarkerAt(2, NearJoint(*hand, -0.1f, 0, 0)), 0, true);
        if (code == 59) {
            CBone* thumb = hand->children[0];
            thumb->AddTrackMarker(MarkerAt(3, NearJoint(*thumb, 0, 0.3f, 0)), 0, false);
        }
        // The spread is a squared distance. Template 55 gives 0.1 * 0.1 = 0.01 and so counts the
        // borrowed marker. Template 59 adds the thumb's marker, and the widest pair gives 0.01 +
        // 0.09 = 0.1 before scaling.
        const float expected = code == 36 ? -1.0f : code == 55 ? 0.01f : 2.25f * 0.1f;  // (-0.1, 0, 0) to (0, 0.3, 0)
        EXPECT_NEAR(expected, hand->MarkerSpread(), 1e-6f);
    }
}

TEST(CBone, DegenerateMatrixGivesNotANumber) {
    CSkeleton skeleton(1);
    skeleton.CreateBones(36, 1.8f);
    CBone* hip = skeleton.bones[0];
    // An all-zero matrix has no inverse, so the marker's offset cannot be computed. The calls are
    // expected to return with values that are not finite, which callers can test for.
    for (float& v : hip->worldMatrix) v = 0.0f;
    CTrackMarker* m = hip->AddTrackMarker(MarkerAt(1, CVector3(1, 1, 1)), 0, false);
    EXPECT_FALSE(std::isfinite(m->offset.x));
    hip->PointChildAt(CVector3(0, 2, 0), false);
    EXPECT_FALSE(std::isfinite(hip->orientation.w));
}

}  // namespace
