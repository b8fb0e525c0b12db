// The skeleton's frame cycle, quality questions, distance learning, following
// and the skeleton-marker buffer.

#include "skeleton/CSkeleton.h"

#include "SkeletonFixtures.h"
#include "skeleton/CFinger.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <set>
#include <thread>
#include <vector>

using namespace SkeletonSolver;

namespace {

// A skeleton with markers and a frame of markers where its markers are.
class FrameCycle : public ::testing::Test {
protected:
    // Bones come first because the markers are hung on bones that must already exist.
    void Make(int typeCode) {
        skeleton.CreateBones(typeCode, 1.8f);
        SkeletonSolver::testing::AddMarkers(skeleton);
    }
    void SetUp() override { Make(36); }

    // One frame: the bones in `solvedTypes` get their own markers assigned to
    // frame markers at the markers' positions (all but `skip` markers) and
    // are fitted and marked solved.
    void RunFrame(float time, const std::set<int>& solvedTypes, int skip = 0) {
        // Clearing destroys the markers that the previous frame's assignments pointed to, so a
        // test must not follow a frameMarker pointer from an earlier RunFrame.
        frame.clear();
        skeleton.BeginFrame();
        for (int i = 0; i < skeleton.bones.GetSize(); ++i) {
            CBone* bone = skeleton.bones[i];
            if (solvedTypes.count(bone->typeId) == 0 || bone->trackMarkers.IsEmpty()) continue;
            // The markers left out are the first ones of each solved bone. With skip = 1, marker 0
            // gets no assignment while the bone is still fitted and marked solved.
            for (int m = skip; m < bone->trackMarkers.GetSize(); ++m) {
                CTrackMarker* t = bone->trackMarkers[m];
                frame.emplace_back(static_cast<int>(frame.size()) + 1, 0, 0, t->worldPosition);
                // A failing ASSERT returns from RunFrame only; the calling test runs on with a
                // half-built frame.
                ASSERT_TRUE(bone->AssignMarker(t, &frame.back()));
            }
            bone->FitToAssignedMarkers(false, 1.0f);
            // This has to precede EndFrame, which treats the assignments of a bone without a
            // solved result as void.
            bone->SetSolveResult(true, 2, 0);
        }
        skeleton.EndFrame(time);
    }

    std::set<int> BonesWithMarkers() const {
        std::set<int> types;
        for (int i = 0; i < skeleton.bones.GetSize(); ++i) {
            if (!skeleton.bones[i]->trackMarkers.IsEmpty()) types.insert(skeleton.bones[i]->typeId);
        }
        return types;
    }

    CSkeleton skeleton{3};
    // A deque keeps its elements in place when it grows at the end, so the pointers handed to
    // AssignMarker hold for the whole frame. A vector could move them.
    std::deque<CMarker> frame;
};

TEST_F(FrameCycle, TrackCountersAreHeldAtTheirLimits) {
    CBone* hip = skeleton.bones.FindBoneExact(1);
    CBone* head = skeleton.bones.FindBoneExact(5);
    // 6000 frames go past every limit checked below: the hip would stand at 6000 and the head at
    // -6000 without the bounds of 5000 either way, and the marker's own count stops earlier, at
    // 1000.
    for (int f = 0; f < 6000; ++f) RunFrame(f / 120.0f, {1});
    EXPECT_EQ(5000, hip->trackCounter);
    EXPECT_EQ(-5000, head->trackCounter);
    EXPECT_EQ(1000, hip->trackMarkers[0]->current.trackedFrames);
    // One unsolved frame takes the counter from 5000 straight to -1, not to 4999: the sign tells
    // tracked from lost, and the size tells for how many frames. The velocity samples go at the
    // same time.
    RunFrame(50.1f, {});
    EXPECT_EQ(-1, hip->trackCounter);
    EXPECT_EQ(-1, hip->trackMarkers[0]->current.trackedFrames);
    EXPECT_EQ(0, hip->trackMarkers[0]->velocity.SampleCount());
    EXPECT_EQ(0.0f, hip->trackMarkers[0]->velocity.LastTime());
}

TEST_F(FrameCycle, MarkerTrackedFramesCountAssignedFramesOfASolvedBone) {
    CBone* hip = skeleton.bones.FindBoneExact(1);
    for (int f = 0; f < 3; ++f) RunFrame(f * 0.01f, {1});
    EXPECT_EQ(3, hip->trackMarkers[0]->current.trackedFrames);
    // Bone and marker counters run apart here. The hip reaches 4 in this fourth frame, as does
    // marker 1, while the missed marker 0 falls from 3 to -1.
    RunFrame(0.03f, {1}, 1);  // marker 0 missed, the bone still solved
    EXPECT_EQ(-1, hip->trackMarkers[0]->current.trackedFrames);
    EXPECT_EQ(4, hip->trackMarkers[1]->current.trackedFrames);
    EXPECT_EQ(4, hip->trackCounter);
}

TEST_F(FrameCycle, SolvedBonesLabelTheirFrameMarkersAndUnsolvedBonesDoNot) {
    frame.clear();
    skeleton.BeginFrame();
    CBone* hip = skeleton.bones.FindBoneExact(1);
    CBone* chest = skeleton.bones.FindBoneExact(3);
    // The hip fills frame entries 0 to 2 and the chest 3 to 5, which is why the checks below read
    // the chest's markers at 3 + m.
    for (CBone* bone : {hip, chest}) {
        for (int m = 0; m < 3; ++m) {
            frame.emplace_back(m + 1, 0, 0, bone->trackMarkers[m]->worldPosition);
            bone->AssignMarker(bone->trackMarkers[m], &frame.back());
        }
    }
    // Only the hip gets a solve result. The chest has three assignments but stays unsolved, so
    // EndFrame must neither label its markers nor keep its assignments.
    hip->SetSolveResult(true, 2, 0);
    skeleton.EndFrame(0.5f);
    for (int m = 0; m < 3; ++m) {
        EXPECT_EQ(hip->trackMarkers[m]->id, frame[m].label);
        EXPECT_EQ(0, frame[3 + m].label);
    }
    // Six markers were assigned, but the total covers just the three of the solved hip.
    EXPECT_EQ(3, skeleton.assignedMarkerCount);
    EXPECT_EQ(0, chest->assignedCount);
}

// The skeleton is tracked from a frame that solves a bone until one that
// solves none; a skeleton just made is not.
TEST_F(FrameCycle, TrackedWhileAFrameSolvesABone) {
    EXPECT_FALSE(skeleton.tracked);
    // The rows run in order on one skeleton, so each starts from the state the row before left.
    // The empty fourth row tests losing a tracked skeleton, and the last one finding it again
    // through a different bone.
    const struct {
        std::set<int> solved;
        bool tracked;
    } frames[] = {{{}, false}, {{1}, true}, {{1, 5}, true}, {{}, false}, {{5}, true}};
    float time = 0.0f;
    for (const auto& f : frames) {
        RunFrame(time += 0.01f, f.solved);
        EXPECT_EQ(skeleton.tracked, f.tracked) << f.solved.size() << " bones solved at " << time;
    }
}

TEST_F(FrameCycle, CompletePoseFollowsOnlyFramesWithEveryBodyBoneSolved) {
    std::set<int> all = BonesWithMarkers();
    all.erase(25);  // a finger-free template: no finger bone
    RunFrame(0.0f, all);
    // Without this check the test could pass on a first frame that never counted as complete, and
    // the comparisons below would mean little.
    ASSERT_EQ(skeleton.bodyBonesWithMarkers, skeleton.bodyBonesSolved);
    CBone* hip = skeleton.bones.FindBoneExact(1);
    // Element 13 is the y of the matrix's translation. It is copied to a float because later
    // frames may overwrite the pose.
    const float completeY = skeleton.completePose.FindTransformExact(1)->matrix[13];
    EXPECT_EQ(hip->worldMatrix[13], completeY);

    // Move the whole skeleton, then solve all but the head.
    hip->position.y += 0.25f;
    // RunFrame places the frame markers at each track marker's worldPosition. The matrix must
    // therefore be rebuilt before the markers, and both before the next frame, or the fit would
    // pull the hip back to its old height.
    hip->UpdateWorldMatrix(true);
    hip->UpdateTrackMarkers(true);
    std::set<int> allButHead = all;
    allButHead.erase(5);
    RunFrame(0.1f, allButHead);
    // With the head missing, the two poses part: completePose still holds the first height, while
    // solvedPose already has the hip 0.25 higher. The full frame that follows brings completePose
    // up to date.
    EXPECT_EQ(completeY, skeleton.completePose.FindTransformExact(1)->matrix[13]);
    EXPECT_EQ(hip->worldMatrix[13], skeleton.solvedPose.FindTransformExact(1)->matrix[13]);
    RunFrame(0.2f, all);
    EXPECT_EQ(hip->worldMatrix[13], skeleton.completePose.FindTransformExact(1)->matrix[13]);
}

TEST_F(FrameCycle, UnsolvedBoneKeepsThePreviousSolvedTransform) {
    RunFrame(0.0f, {1, 3, 5});
    CBone* head = skeleton.bones.FindBoneExact(5);
    float before[16];
    std::memcpy(before, head->worldMatrix, sizeof(before));
    // The turn is far larger than the 1e-6 tolerance, so a head that kept it instead of its last
    // solved transform would fail the comparison.
    head->orientation = Quaternion(0.0f, 0.7071f, 0.0f, 0.7071f);
    RunFrame(0.1f, {1, 3});
    SkeletonSolver::testing::ExpectMatrixNear(before, head->worldMatrix, 1e-6f);
}

// One row of inputs for MeanQuality. The name becomes part of the test's name, so it may hold only
// letters, digits and underscores.
struct QualityCase {
    const char* name;
    int withMarkers, solved;
    bool withFingers;
    int expected;
};

class MeanQuality : public ::testing::TestWithParam<QualityCase> {};

TEST_P(MeanQuality, OverSolvedBonesOnceHalfAreSolved) {
    const QualityCase& c = GetParam();
    CSkeleton skeleton;
    skeleton.CreateBones(59, 1.8f);
    // No frame is run here, so the counters that EndFrame would leave are set by hand and have to
    // agree with the bones marked solved below.
    skeleton.bodyBonesWithMarkers = c.withMarkers;
    skeleton.fingerBonesWithMarkers = 2;
    int solved = 0;
    for (int i = 0; i < skeleton.bones.GetSize() && solved < c.solved; ++i) {
        CBone* b = skeleton.bones[i];
        if (b->IsFinger()) continue;
        b->solved = true;
        b->quality = 60 + 10 * (solved % 4);  // 60, 70, 80, 90, 60 ...
        ++solved;
    }
    skeleton.bodyBonesSolved = c.solved;
    // The finger is solved in every case, yet its low quality may count only when withFingers is
    // set: (360 + 20) / 6 gives 63 in whole numbers, against 360 / 5 = 72 without it.
    CBone* finger = skeleton.bones.FindBoneExact(25);
    finger->solved = true;
    finger->quality = 20;
    skeleton.fingerBonesSolved = 1;
    EXPECT_EQ(c.expected, skeleton.MeanQuality(c.withFingers));
}

INSTANTIATE_TEST_SUITE_P(Cases, MeanQuality,
                         ::testing::Values(QualityCase{"FourOfTen", 10, 4, false, 0},
                                           QualityCase{"FiveOfTen", 10, 5, false, (60 + 70 + 80 + 90 + 60) / 5},
                                           QualityCase{"WithFingers", 10, 5, true, (360 + 20) / 6},
                                           QualityCase{"NothingSolved", 0, 0, false, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SkeletonFrame, DominantClusterStopsAtTheFirstToReachHalf) {
    CSkeleton skeleton;
    skeleton.CreateBones(36, 1.8f);
    CBone* hip = skeleton.bones[0];
    for (int k = 0; k < 20; ++k) hip->AddTrackMarker(SkeletonSolver::testing::MarkerAt(k + 1, CVector3(0.01f * k, 1, 0)), 0, false);
    EXPECT_EQ(0, skeleton.DominantCluster());
    // Cluster 4 reaches 10 at marker 19; cluster 7 would have 9 + ... but 4
    // gets there first; cluster 0 and 150 never count.
    std::vector<CMarker> frame(20);
    // Both clusters end with ten of the twenty markers. Cluster 4 has its tenth at index 18 and
    // cluster 7 at index 19, so the answer depends on stopping at half; a plain maximum would see
    // a tie.
    const int clusters[20] = {7, 7, 7, 7, 7, 7, 7, 7, 7, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 7};
    for (int k = 0; k < 20; ++k) {
        frame[k].cluster = clusters[k];
        hip->AssignMarker(hip->trackMarkers[k], &frame[k]);
    }
    EXPECT_EQ(4, skeleton.DominantCluster());
    // A cached cluster other than 0 is returned without counting again, so it must be cleared
    // before the clusters change.
    skeleton.dominantClusterCache = 0;
    // This leaves nine markers in 7, one in 4 and ten in 150. No countable cluster reaches half,
    // and the largest of them wins.
    for (int k = 10; k < 20; ++k) frame[k].cluster = 150;
    EXPECT_EQ(7, skeleton.DominantCluster());
}

TEST(SkeletonFrame, ExtremitiesStillNeedsTwoTrackedStillExtremities) {
    CSkeleton body;
    body.CreateBones(36, 1.8f);
    EXPECT_FALSE(body.ExtremitiesStill());
    for (int type : {9, 13}) body.bones.FindBoneExact(type)->trackCounter = 11;
    for (int type : {9, 13}) {
        CBone* b = body.bones.FindBoneExact(type);
        // Filling the whole history with the present position makes the bone look motionless.
        for (CVector3& p : b->positionHistory) p = b->WorldPosition();
    }
    EXPECT_TRUE(body.ExtremitiesStill());
    // A single displaced entry is enough to make this bone count as moving, which leaves one still
    // extremity where two are needed.
    body.bones.FindBoneExact(13)->positionHistory[5].y += 1.0f;
    EXPECT_FALSE(body.ExtremitiesStill());

    CSkeleton hand;
    hand.CreateBones(16, 1.8f);
    hand.bones[0]->trackCounter = 100;
    EXPECT_FALSE(hand.ExtremitiesStill());
}

TEST_F(FrameCycle, DistanceLearningCollectsAndTightensTheRanges) {
    CBone* hip = skeleton.bones.FindBoneExact(1);
    skeleton.StartDistanceLearning(true);
    for (int f = 0; f < 120; ++f) RunFrame(f * 0.01f, {1});
    // The pointer is used again after learning stops and restarts, so the pair records must stay
    // in place throughout.
    const sMarkerDistance* pair = hip->trackMarkers.pairDistances[0];
    EXPECT_EQ(120, pair->samples);
    skeleton.StopDistanceLearning();
    EXPECT_FALSE(skeleton.learning);
    // The limits are squared distances, so 0.81 and 1.21 are 0.9 and 1.1 squared: the learned
    // range is widened by 10 % at either end.
    EXPECT_NEAR(pair->learnedMin * 0.81f, pair->minSquared, 1e-9f);
    EXPECT_NEAR(pair->learnedMax * 1.21f, pair->maxSquared, 1e-9f);

    skeleton.StartDistanceLearning(true);
    EXPECT_EQ(0, pair->samples);
    // Restarting drops what was learned and goes back to 0.8 of the rest distance. For a rest
    // distance of 0.10, restSquared is 0.01 and minSquared 0.0064, which is 0.08 squared.
    EXPECT_NEAR(0.64f * pair->restSquared, pair->minSquared, 1e-9f);
}

TEST_F(FrameCycle, CopyFitStateFromAnotherSkeletonShiftsItsAssignments) {
    RunFrame(0.0f, {1, 3});
    CSkeleton follower(skeleton);
    follower.followOffset = CVector3(1.0f, 0.0f, 0.0f);
    follower.bones[0]->trackMarkers[2]->current.assigned = true;  // cleared first
    follower.CopyFitStateFrom(skeleton);
    const CBone* from = skeleton.bones[0];
    const CBone* to = follower.bones[0];
    EXPECT_TRUE(to->solved);
    EXPECT_EQ(from->quality, to->quality);
    EXPECT_EQ(3, to->assignedCount);
    for (int m = 0; m < 3; ++m) {
        const sAssignmentRecord& a = to->trackMarkers[m]->current;
        EXPECT_TRUE(a.assigned);
        // The follower gets the id and the shifted position but no pointer, so it does not depend
        // on how long the other skeleton's frame markers live.
        EXPECT_EQ(nullptr, a.frameMarker);
        EXPECT_EQ(from->trackMarkers[m]->current.frameMarkerId, a.frameMarkerId);
        EXPECT_EQ(from->trackMarkers[m]->current.assignedPosition.x + 1.0f, a.assignedPosition.x);
    }
    EXPECT_FALSE(follower.bones.FindBoneExact(5)->solved);
}

struct BufferCase {
    int typeCode;
    // The number of fingertip entries expected after the track markers.
    int extra;
};

class SkeletonMarkerBuffer : public ::testing::TestWithParam<BufferCase> {};

TEST_P(SkeletonMarkerBuffer, TrackMarkersThenFingertips) {
    CSkeleton skeleton;
    skeleton.CreateBones(GetParam().typeCode, 1.8f);
    SkeletonSolver::testing::AddMarkers(skeleton);
    skeleton.computeSkeletonMarkers = true;
    const int n = skeleton.trackMarkers.GetSize();
    // This position differs from the model's, so out[0] shows that an assigned marker is written
    // where it was seen; the unassigned marker 1 is written at its worldPosition.
    CMarker assigned(1, 0, 0, CVector3(5, 6, 7));
    skeleton.bones[0]->AssignMarker(skeleton.trackMarkers[0], &assigned);
    skeleton.UpdateSkeletonMarkers();
    ASSERT_EQ(n + GetParam().extra, skeleton.SkeletonMarkerCount());
    // Each marker takes three floats. The -1 fill makes entries that were never written stand out.
    std::vector<float> out(3 * (n + 10), -1.0f);
    EXPECT_EQ(n + GetParam().extra, skeleton.GetSkeletonMarkers(out.data(), n + 10));
    EXPECT_EQ(5.0f, out[0]);
    EXPECT_EQ(skeleton.trackMarkers[1]->worldPosition.y, out[4]);
    if (GetParam().extra > 0) {
        const auto* tip = static_cast<const CFinger*>(skeleton.bones.FindBoneExact(GetParam().typeCode == -16 ? 39 : 24));
        ASSERT_NE(nullptr, tip->tipMarker);
        const int slot = n + (GetParam().typeCode == -16 ? 5 : 0);  // RThumb3 is the sixth entry
        EXPECT_EQ(tip->tipMarker->worldPosition.x, out[3 * slot]);
        // Equality alone would also hold if both values were still zero.
        EXPECT_NE(0.0f, out[3 * slot]);
    }
    // The count returned is cut to the room the caller gives.
    EXPECT_EQ(2, skeleton.GetSkeletonMarkers(out.data(), 2));
    skeleton.computeSkeletonMarkers = false;
    // Switching the option off takes effect at once, without another update, and the caller's
    // buffer is left untouched.
    out[0] = -1.0f;
    EXPECT_EQ(0, skeleton.GetSkeletonMarkers(out.data(), n));
    EXPECT_EQ(-1.0f, out[0]);
    EXPECT_EQ(0, skeleton.SkeletonMarkerCount());
}

INSTANTIATE_TEST_SUITE_P(Templates, SkeletonMarkerBuffer,
                         ::testing::Values(BufferCase{36, 0}, BufferCase{59, 10}, BufferCase{16, 10},
                                           BufferCase{-16, 10}));

// Run under ThreadSanitizer too: the streaming reads the buffer on another
// thread while the solver's EndFrame writes it.
TEST_F(FrameCycle, ReadersGetWholeFramesOfSkeletonMarkers) {
    skeleton.computeSkeletonMarkers = true;
    RunFrame(0.0f, {1, 3, 5});
    const int n = skeleton.SkeletonMarkerCount();
    ASSERT_GT(n, 0);
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    // The reader uses the test's locals by reference, so it must be joined before they go. The
    // ASSERT stands before this line because returning past a running std::thread would end the
    // program.
    std::thread reader([&] {
        std::vector<float> out(3 * n);
        while (!stop.load()) {
            if (skeleton.GetSkeletonMarkers(out.data(), n) == n) ++reads;
        }
    });
    CBone* hip = skeleton.bones.FindBoneExact(1);
    // At least 199 frames are written, and more if the reader has not yet managed one full read,
    // so slow thread scheduling cannot fail the test.
    for (int f = 1; f < 200 || reads.load() == 0; ++f) {
        hip->position.x = 0.001f * static_cast<float>(f);
        hip->UpdateWorldMatrix(true);
        hip->UpdateTrackMarkers(true);
        RunFrame(static_cast<float>(f) / 120.0f, {1, 3, 5});
    }
    stop = true;
    reader.join();
    EXPECT_GT(reads.load(), 0);
}

}  // namespace
