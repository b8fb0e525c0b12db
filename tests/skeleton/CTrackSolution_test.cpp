/*
 * Checks snapshots of a skeleton's or a single bone's fit state: capturing, copying, applying back
 * and scoring. The usual path is to capture a state, disturb the skeleton with another random pose
 * and cleared results, apply the snapshot and compare. A snapshot fits only a target of matching
 * shape, and its storage can be reused between captures. Finger qualities are held negated, which
 * lets scoring tell them from body qualities.
 */
#include "skeleton/CTrackSolution.h"

#include "SkeletonFixtures.h"
#include "skeleton/CFinger.h"

#include <gtest/gtest.h>

#include <random>

using namespace SkeletonSolver;

namespace {

// A finger skeleton with markers, in a random pose with some fit state.
struct FittedSkeleton {
    CSkeleton skeleton{2};
    // Kept as a member because the assignment below stores its address, which must stay valid
    // while the tests compare it.
    CMarker frameMarker{5, 5, 0, CVector3(1, 2, 3)};
    FittedSkeleton() {
        skeleton.CreateBones(59, 1.8f);
        SkeletonSolver::testing::AddMarkers(skeleton);
        // A fixed seed gives the same pose on each run. The tests use other seeds later, so the
        // disturbed pose differs from the captured one.
        std::mt19937 rng(7);
        SkeletonSolver::testing::RandomPose(skeleton, rng);
        for (int i = 0; i < skeleton.bones.GetSize(); ++i) {
            CBone* b = skeleton.bones[i];
            b->solved = i % 2 == 0;
            // Values depend on the bone index so that state restored to the wrong bone shows up as
            // a mismatch.
            b->quality = 10 + i;
            b->assignedCount = i % 3;
            b->trackCounter = i - 5;
            b->solveStage = i % 9;
        }
        sAssignmentRecord& a = skeleton.trackMarkers[2]->current;
        a.assigned = true;
        a.frameMarker = &frameMarker;
        a.frameMarkerId = 5;
        a.assignedPosition = CVector3(1, 2, 3);
        a.residual = 0.25f;
        skeleton.bodyBonesSolved = 6;
        skeleton.fingerBonesSolved = 4;
    }
};

TEST(CTrackSolution, AppliedBackRestoresTheFitStateWithPositiveFingerQualities) {
    FittedSkeleton f;
    CSkeleton& s = f.skeleton;
    const CTrackSolution snapshot(s);
    // Starts with room for one bone, so CopyFrom has to take over the larger size of the whole
    // skeleton as well as its values.
    CTrackSolution copy(*s.bones[0]);
    copy.CopyFrom(snapshot);

    std::mt19937 rng(8);
    SkeletonSolver::testing::RandomPose(s, rng);
    for (int i = 0; i < s.bones.GetSize(); ++i) {
        s.bones[i]->quality = 0;
        // Flipping the flag, rather than clearing it, makes each bone differ from the snapshot
        // whatever its captured value.
        s.bones[i]->solved = !s.bones[i]->solved;
    }
    s.trackMarkers[2]->current.ClearAssignment();
    s.bodyBonesSolved = 0;
    s.fingerBonesSolved = 0;

    ASSERT_TRUE(copy.ApplyTo(s));
    EXPECT_EQ(6, s.bodyBonesSolved);
    EXPECT_EQ(4, s.fingerBonesSolved);
    for (int i = 0; i < s.bones.GetSize(); ++i) {
        const CBone* b = s.bones[i];
        SCOPED_TRACE(b->typeId);
        EXPECT_EQ(10 + i, b->quality);  // finger qualities are stored negated
        EXPECT_EQ(i % 2 == 0, b->solved);
        EXPECT_EQ(i - 5, b->trackCounter);
        EXPECT_EQ(i % 3, b->assignedCount);
        EXPECT_EQ(snapshot.positions[i].x, b->position.x);
        EXPECT_EQ(snapshot.orientations[i].w, b->orientation.w);
        // Matrices lie end to end with 16 floats per bone; element 13 is the y translation.
        EXPECT_EQ(snapshot.matrices[i * 16 + 13], b->worldMatrix[13]);
    }
    const sAssignmentRecord& a = s.trackMarkers[2]->current;
    EXPECT_TRUE(a.assigned);
    EXPECT_EQ(&f.frameMarker, a.frameMarker);
    EXPECT_EQ(0.25f, a.residual);
}

// One snapshot captured again and again, as the tries of the live step keep
// theirs: a bone's snapshot after a skeleton's, then the skeleton's again,
// each applies back its own state.
TEST(CTrackSolution, CapturedAgainHoldsTheLatestState) {
    FittedSkeleton f;
    CSkeleton& s = f.skeleton;
    CTrackSolution snapshot;
    snapshot.Capture(s);
    snapshot.Capture(*s.bones[1]);
    EXPECT_EQ(1, snapshot.boneCount);
    // A snapshot of one bone is refused by a skeleton with more bones, even though this one was
    // captured from it.
    EXPECT_FALSE(snapshot.ApplyTo(s));
    s.bones[1]->quality = 33;
    snapshot.Capture(s);
    EXPECT_EQ(s.bones.GetSize(), snapshot.boneCount);
    std::mt19937 rng(3);
    SkeletonSolver::testing::RandomPose(s, rng);
    // Read from the snapshot after the skeleton has been posed anew, so the later comparison can
    // hold only if applying really restores the position.
    const float x = snapshot.positions[1].x;
    s.bones[1]->quality = 0;
    ASSERT_TRUE(snapshot.ApplyTo(s));
    EXPECT_EQ(33, s.bones[1]->quality);
    EXPECT_EQ(x, s.bones[1]->position.x);
    // This bone was not touched since the fixture set it, so its quality is still 10 + 2.
    EXPECT_EQ(10 + 2, s.bones[2]->quality);
}

// Room reserved for a larger skeleton keeps the snapshot held, and captures
// up to that size then reuse the same storage.
TEST(CTrackSolution, ReservedRoomKeepsTheSnapshotAndServesLaterCaptures) {
    FittedSkeleton f;
    CSkeleton& s = f.skeleton;
    CTrackSolution snapshot;
    snapshot.Capture(*s.bones[1]);
    snapshot.Reserve(s.bones.GetSize(), s.trackMarkers.GetSize());
    EXPECT_EQ(1, snapshot.boneCount);
    const CVector3 held = snapshot.positions[0];
    EXPECT_EQ(s.bones[1]->position.x, held.x);
    // Raw addresses are noted after reserving; if they are unchanged after the larger capture, no
    // new arrays were allocated.
    const CVector3* positions = snapshot.positions.get();
    const sAssignmentRecord* assignments = snapshot.assignments.get();
    snapshot.Capture(s);
    EXPECT_EQ(positions, snapshot.positions.get());
    EXPECT_EQ(assignments, snapshot.assignments.get());
    std::mt19937 rng(5);
    SkeletonSolver::testing::RandomPose(s, rng);
    const float x = snapshot.positions[2].x;
    ASSERT_TRUE(snapshot.ApplyTo(s));
    EXPECT_EQ(x, s.bones[2]->position.x);
    EXPECT_TRUE(s.trackMarkers[2]->current.assigned);
}

TEST(CTrackSolution, RefusesASkeletonOfAnotherShape) {
    FittedSkeleton f;
    const CTrackSolution snapshot(f.skeleton);
    CSkeleton other(2);
    other.CreateBones(36, 1.8f);
    // A marker value that would be overwritten if the refusal came after part of the state had
    // been written.
    other.bones[0]->quality = 33;
    EXPECT_FALSE(snapshot.ApplyTo(other));
    EXPECT_EQ(33, other.bones[0]->quality);

    const CTrackSolution bone(*f.skeleton.bones[0]);
    EXPECT_FALSE(bone.ApplyTo(*other.bones[0]));  // the hip there has no markers
    EXPECT_TRUE(bone.ApplyTo(*f.skeleton.bones[0]));
}

TEST(CTrackSolution, OneBoneSnapshotCountsItsBoneAsSolvedWithMarkers) {
    FittedSkeleton f;
    CBone* finger = f.skeleton.bones.FindBoneExact(25);
    ASSERT_TRUE(finger->IsFinger());
    // Cleared on purpose: a snapshot of one bone counts it as solved regardless of this flag, as
    // the count of 1 below shows.
    finger->solved = false;
    finger->quality = 80;
    const CTrackSolution s(*finger);
    EXPECT_EQ(0, s.solvedBodyBones);
    EXPECT_EQ(1, s.solvedFingerBones);
    EXPECT_EQ(-80, s.qualities[0]);
    // Without fingers there is no solved body bone to score, so the result is 0. With fingers the
    // stored -80 counts by its magnitude.
    EXPECT_EQ(0, s.Score(false));
    EXPECT_EQ(80, s.Score(true));

    CBone* hip = f.skeleton.bones[0];
    hip->quality = 90;
    const CTrackSolution h(*hip);
    EXPECT_EQ(90, h.Score(false));
}

struct ScoreCase {
    const char* name;
    int solvedBody, solvedFingers, bodyWithMarkers, fingersWithMarkers;
    bool includeFingers;
    int expected;
};

// Runs the scoring test once for each case in the table at the end.
class TrackSolutionScore : public ::testing::TestWithParam<ScoreCase> {};

// Bone qualities 90 and 70 (body) and 50 (finger, stored -50).
TEST_P(TrackSolutionScore, SumOfQualitiesOverSolvedBones) {
    const ScoreCase& c = GetParam();
    CSkeleton skeleton;
    skeleton.CreateBones(16, 1.8f);
    const CTrackSolution base(skeleton);
    CTrackSolution s(*skeleton.bones[0]);
    s.CopyFrom(base);
    // Clears the other bones so that the three qualities set next are the whole sum.
    for (int i = 0; i < s.boneCount; ++i) s.qualities[i] = 0;
    s.qualities[0] = 90;
    s.qualities[1] = 70;
    s.qualities[2] = -50;
    s.solvedBodyBones = c.solvedBody;
    s.solvedFingerBones = c.solvedFingers;
    s.bodyBonesWithMarkers = c.bodyWithMarkers;
    s.fingerBonesWithMarkers = c.fingersWithMarkers;
    EXPECT_EQ(c.expected, s.Score(c.includeFingers));
}

// The score is the sum of the counted qualities divided by the solved bones: (90 + 70) / 2 = 80
// for the body, (90 + 70 + 50) / 3 = 70 with fingers. If fewer than half the bones with markers
// are solved it drops to 0, so 2 of 6 fails while 2 of 4 still counts.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrackSolutionScore,
    ::testing::Values(ScoreCase{"NothingSolved", 0, 0, 2, 0, false, 0},
                      ScoreCase{"BodyOnly", 2, 1, 2, 1, false, 80},
                      ScoreCase{"WithFingers", 2, 1, 2, 1, true, 70},
                      ScoreCase{"FewerThanHalfSolved", 2, 0, 6, 0, false, 0},
                      ScoreCase{"ExactlyHalfSolved", 2, 0, 4, 0, false, 80}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
