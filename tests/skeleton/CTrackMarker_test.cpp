/*
 * Checks how a set of track markers keeps squared distance ranges between its markers, learns and
 * resets those ranges, remembers assignments and picks markers by number, and how a single marker
 * is named, predicted and edited. Most set tests follow one path: offsets are turned into distance
 * records, a frame's assignment is written into each marker's current record, and a set method
 * then judges or learns from it. The records must be built after the offsets are set, because the
 * rest lengths come from them. Later expectations in a test often depend on state left by its
 * earlier calls.
 */
#include "skeleton/CTrackMarker.h"

#include "SkeletonFixtures.h"
#include "skeleton/CBone.h"
#include "skeleton/CMarkerSet.h"
#include "skeleton/CSkeleton.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace SkeletonSolver;

namespace {

using SkeletonSolver::testing::ExpectNear;
using SkeletonSolver::testing::MarkerAt;

// A non-owning-free fixture: an owning set of markers on the x axis with ids
// 1, 2, 3..., distances rebuilt.
class MarkerSetFixture {
public:
    // Ids start at 1 while indices start at 0, so the marker at index i has id i + 1. Distance
    // records report ids, but PairDistance and Assign take indices.
    explicit MarkerSetFixture(const std::vector<float>& xs) {
        for (std::size_t i = 0; i < xs.size(); ++i) {
            auto* m = new CTrackMarker(nullptr);
            m->id = static_cast<int>(i) + 1;
            m->offset = CVector3(xs[i], 0, 0);
            set.Add(m);
        }
        // Has to come after the loop, since the records are derived from the offsets of the
        // markers in the set.
        set.RebuildDistances();
    }
    // Assigns marker i at (x, 0, 0), tracked for frames.
    void Assign(int i, float x, int frames = 20) {
        // Changes only the frame's assignment. The offset stays as it was, so the rest distances
        // still describe the original layout.
        sAssignmentRecord& a = set[i]->current;
        a.assigned = true;
        a.assignedPosition = CVector3(x, 0, 0);
        a.trackedFrames = frames;
    }
    CTrackMarkerSet set;
};

TEST(CTrackMarkerSet, DistanceRecordsInPairOrder) {
    // A single marker has no pair, so the pair check passes with nothing to compare, while the
    // marker still gets a record of its own.
    MarkerSetFixture one({0.0f});
    EXPECT_EQ(0, one.set.pairDistances.GetSize());
    EXPECT_EQ(1, one.set.markerDistances.GetSize());
    EXPECT_TRUE(one.set.CheckPairDistances(1));

    MarkerSetFixture four({0.0f, 1.0f, 3.0f, 7.0f});
    ASSERT_EQ(6, four.set.pairDistances.GetSize());
    // Pairs are ordered by first marker, then by second. With n markers there are n(n-1)/2
    // records, here 4 * 3 / 2 = 6.
    const int pairs[6][2] = {{1, 2}, {1, 3}, {1, 4}, {2, 3}, {2, 4}, {3, 4}};
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(pairs[k][0], four.set.pairDistances[k]->idA);
        EXPECT_EQ(pairs[k][1], four.set.pairDistances[k]->idB);
    }
    EXPECT_EQ(36.0f, four.set.PairDistance(1, 3, false));  // the fifth record, (1,3)
    EXPECT_EQ(four.set.pairDistances[4]->restSquared, four.set.PairDistance(1, 3, false));
    // Ids 2 and 4 rest at x = 1 and x = 7, so the squared rest distance is 36. The allowed range
    // is 0.8 to 1.2 times the length, squared to 0.64 and 1.44, and the learned range starts out
    // collapsed onto the rest value.
    const sMarkerDistance& r = *four.set.pairDistances[4];
    EXPECT_FLOAT_EQ(0.64f * 36.0f, r.minSquared);
    EXPECT_FLOAT_EQ(1.44f * 36.0f, r.maxSquared);
    EXPECT_EQ(36.0f, r.learnedMin);
    EXPECT_EQ(36.0f, r.learnedMax);
    EXPECT_EQ(0.01f, four.set.markerDistances[2]->maxSquared);
    EXPECT_EQ(3, four.set.markerDistances[2]->idA);
    // The result is squared as well: the widest pair spans 0 to 7, giving 49. A lone marker gives
    // 0.
    EXPECT_EQ(49.0f, four.set.MaxOffsetDistance());
    EXPECT_EQ(0.0f, one.set.MaxOffsetDistance());
    EXPECT_EQ(0.0f, four.set.PairDistance(3, 3, false));  // no such pair
}

TEST(CTrackMarkerSet, CheckPairDistancesNeedsAllButOneAssigned) {
    MarkerSetFixture five({0.0f, 1.0f, 2.0f, 3.0f, 4.0f});
    five.Assign(0, 0.0f);
    five.Assign(1, 5.0f);  // far outside its range
    five.Assign(2, 2.0f);
    EXPECT_TRUE(five.set.CheckPairDistances(3));  // needed = 4: not tested
    five.Assign(3, 3.0f);
    // The fourth assignment reaches the needed count, so the ranges are now tested. Markers 1 and
    // 2 are 5 apart, and 25 lies far above the limit of 1.44.
    EXPECT_FALSE(five.set.CheckPairDistances(4));
    five.Assign(1, 1.05f);
    EXPECT_TRUE(five.set.CheckPairDistances(4));
    // The check also stores the measured squared distance in the record, here 1.1025, which lies
    // between 0.64 and 1.44.
    EXPECT_FLOAT_EQ(1.05f * 1.05f, five.set.pairDistances[0]->last);
}

TEST(CTrackMarkerSet, CheckResiduals) {
    MarkerSetFixture three({0.0f, 1.0f, 2.0f});
    // With no marker assigned the residual check fails, unlike the pair check, which passes when
    // it has too little to test.
    EXPECT_FALSE(three.set.CheckResiduals(0, 1.0f));
    three.Assign(0, 0.0f);
    three.set[0]->current.residual = 0.005f;
    EXPECT_TRUE(three.set.CheckResiduals(1, 1.0f));
    EXPECT_EQ(0.005f, three.set.markerDistances[0]->last);
    three.set[0]->current.residual = 0.02f;
    // The residual is compared with the record's squared limit of 0.01, so 0.02 fails. The second
    // argument scales a length and therefore enters squared: 2 raises the limit to 0.04.
    EXPECT_FALSE(three.set.CheckResiduals(1, 1.0f));
    EXPECT_TRUE(three.set.CheckResiduals(1, 2.0f));  // limit 4 x 0.01
}

TEST(CTrackMarkerSet, LearningAndTighteningOver150Frames) {
    MarkerSetFixture two({0.0f, 1.0f});
    for (int frame = 0; frame < 150; ++frame) {
        // Alternates on both sides of the rest length of 1, so the learned squares must spread to
        // 0.81 and 1.1025.
        const float d = frame % 2 == 0 ? 0.9f : 1.05f;
        two.Assign(0, 0.0f, 5);  // not tracked long enough to widen
        two.Assign(1, d, 5);
        two.set[0]->current.residual = 0.001f;
        two.set[1]->current.residual = 0.002f;
        two.set.LearnDistances(true, true);
    }
    const sMarkerDistance& pair = *two.set.pairDistances[0];
    EXPECT_EQ(150, pair.samples);
    EXPECT_FLOAT_EQ(0.81f, pair.learnedMin);
    EXPECT_FLOAT_EQ(1.1025f, pair.learnedMax);
    // Tightening puts a 10 percent length margin around what was learned: 0.81 * 0.81 = 0.6561
    // below and 1.21 * 1.1025 = 1.334 above. Both limits end up inside the default 0.64 to 1.44.
    // The marker's own limit becomes its largest residual times 1.21.
    two.set.TightenDistanceRanges();
    EXPECT_FLOAT_EQ(0.81f * 0.81f, pair.minSquared);
    EXPECT_FLOAT_EQ(1.21f * 1.1025f, pair.maxSquared);
    EXPECT_FLOAT_EQ(0.002f * 1.21f, two.set.markerDistances[1]->maxSquared);

    // The reset restores the default limits of both kinds of record, but clears the sample count
    // of the pairs and leaves that of the single markers at 150. The reference taken above stays
    // valid because the records are kept.
    two.set.ResetDistanceRanges();
    EXPECT_FLOAT_EQ(0.64f, pair.minSquared);
    EXPECT_EQ(0, pair.samples);
    EXPECT_EQ(150, two.set.markerDistances[1]->samples);
    EXPECT_EQ(0.01f, two.set.markerDistances[1]->maxSquared);
}

TEST(CTrackMarkerSet, LearningStaysWithinTheRatiosAndTrackedBonesWiden) {
    MarkerSetFixture two({0.0f, 1.0f});
    // These ratios bound what may be learned or widened, as lengths relative to rest; their
    // squares are 0.81 and 1.21.
    two.set.learnMinRatio = 0.9f;
    two.set.learnMaxRatio = 1.1f;
    two.Assign(0, 0.0f, 20);
    two.Assign(1, 2.0f, 20);
    two.set.LearnDistances(true, true);
    EXPECT_FLOAT_EQ(1.21f, two.set.pairDistances[0]->learnedMax);  // cut at 1.1^2
    EXPECT_FLOAT_EQ(1.44f, two.set.pairDistances[0]->maxSquared);  // beyond hi: no widening
    // 1.15 squared is 1.3225, inside the allowed range but above the 1.21 bound. With a 1.1 margin
    // it would give 1.455 and pass 1.44, yet the limit stays put.
    two.Assign(1, 1.15f, 20);
    two.set.LearnDistances(false, true);
    EXPECT_FLOAT_EQ(1.44f, two.set.pairDistances[0]->maxSquared);
    // Wider ratios let the same kind of measurement through: 1.18 squared is 1.3924, and 1.1 times
    // that is 1.5316, which replaces 1.44.
    two.Assign(1, 1.18f, 20);
    two.set.learnMinRatio = 0.5f;
    two.set.learnMaxRatio = 1.5f;
    two.set.LearnDistances(false, true);
    EXPECT_FLOAT_EQ(1.1f * 1.18f * 1.18f, two.set.pairDistances[0]->maxSquared);
    // The lower limit follows in the same way: 0.9 * 0.49 = 0.441, below the former 0.64.
    two.Assign(1, 0.7f, 20);
    two.set.LearnDistances(false, true);
    EXPECT_FLOAT_EQ(0.9f * 0.49f, two.set.pairDistances[0]->minSquared);
    // Without a tracked chain nothing is learned or widened; last still follows.
    two.Assign(1, 0.6f, 20);
    two.set.LearnDistances(true, false);
    EXPECT_FLOAT_EQ(0.9f * 0.49f, two.set.pairDistances[0]->minSquared);
    // One sample in total: the calls with a false first argument widened the range without
    // counting, and the last call had no tracked chain.
    EXPECT_EQ(1, two.set.pairDistances[0]->samples);
    EXPECT_FLOAT_EQ(0.36f, two.set.pairDistances[0]->last);
}

TEST(CTrackMarkerSet, RememberedAssignments) {
    MarkerSetFixture three({0.0f, 1.0f, 2.0f});
    CMarker a, b, c;
    // Assignments are told apart by the frame marker's address in each slot, so plain local
    // markers are enough here.
    auto assign = [&](int i, CMarker* m) {
        three.set[i]->current.assigned = m != nullptr;
        three.set[i]->current.frameMarker = m;
    };
    assign(0, &a);
    assign(1, &b);
    assign(2, &c);
    EXPECT_FALSE(three.set.IsAssignmentRemembered(3));
    three.set.RememberAssignment(3);
    // Remembering the same assignment again adds no second entry.
    three.set.RememberAssignment(3);
    EXPECT_EQ(1, three.set.rememberedAssignments.GetSize());
    EXPECT_TRUE(three.set.IsAssignmentRemembered(3));
    EXPECT_FALSE(three.set.IsAssignmentRemembered(2));  // count differs
    assign(2, &a);
    EXPECT_FALSE(three.set.IsAssignmentRemembered(3));
    assign(2, nullptr);
    // An unassigned slot is stored as null, so the entry keeps one element per track marker and
    // the positions stay comparable.
    three.set.RememberAssignment(2);
    EXPECT_EQ(2, three.set.rememberedAssignments.GetSize());
    EXPECT_EQ(nullptr, (*three.set.rememberedAssignments[1])[2]);
    EXPECT_FALSE(three.set.IsAssignmentRemembered(2));  // a remembered set has 3 entries
    three.set.ClearRememberedAssignments();
    EXPECT_EQ(0, three.set.rememberedAssignments.GetSize());
    EXPECT_FALSE(three.set.IsAssignmentRemembered(3));
    // The next frame reuses the emptied sets: they hold its assignments only.
    assign(0, &c);
    assign(1, &a);
    assign(2, &b);
    three.set.RememberAssignment(3);
    ASSERT_EQ(1, three.set.rememberedAssignments.GetSize());
    ASSERT_EQ(3, three.set.rememberedAssignments[0]->GetSize());
    EXPECT_EQ(&c, (*three.set.rememberedAssignments[0])[0]);
    EXPECT_EQ(&b, (*three.set.rememberedAssignments[0])[2]);
    EXPECT_TRUE(three.set.IsAssignmentRemembered(3));
    assign(2, &c);
    three.set.RememberAssignment(3);
    EXPECT_EQ(2, three.set.rememberedAssignments.GetSize());
}

TEST(CTrackMarkerSet, FindByMarkerNumber) {
    CTrackMarkerSet set;
    // Each id carries a group in the upper 16 bits and a number in the lower 16. Two of them share
    // the number 5.
    for (int id : {(1 << 16) | 3, (1 << 16) | 5, (2 << 16) | 5}) {
        auto* m = new CTrackMarker(nullptr);
        m->id = id;
        set.Add(m);
    }
    EXPECT_EQ(set[1], set.FindByMarkerNumber(0x10005));
    // A bare number matches the lower half of an id. Both 0x10005 and 0x20005 qualify, and the
    // earlier one in the set is returned.
    EXPECT_EQ(set[1], set.FindByMarkerNumber(5));
    EXPECT_EQ(nullptr, set.FindByMarkerNumber(7));
}

TEST(CTrackMarkerSet, AssignedFrameMarkersLeaveTheFrameSet) {
    CMarkerSet frame;
    for (int id = 1; id <= 4; ++id) frame.Add(new CMarker(id, 0, 0, CVector3()));
    CTrackMarkerSet track;
    // The -1 matches no frame marker, and the 3 belongs to a marker that is not assigned. So ids 2
    // and 4 are removed and 1 and 3 remain in order.
    const int assignedTo[] = {2, -1, 4, 3};
    const bool assigned[] = {true, true, true, false};
    for (int i = 0; i < 4; ++i) {
        auto* m = new CTrackMarker(nullptr);
        m->current.assigned = assigned[i];
        m->current.frameMarkerId = assignedTo[i];
        track.Add(m);
    }
    frame.RemoveAssignedMarkers(track);
    ASSERT_EQ(2, frame.GetSize());
    EXPECT_EQ(1, frame[0]->id);
    EXPECT_EQ(3, frame[1]->id);
}

TEST(CTrackMarker, NamesByPlaceInTheBone) {
    CSkeleton skeleton(2);
    skeleton.SetName("Bob");
    skeleton.CreateBones(36, 1.8f);
    CBone* forearm = skeleton.bones.FindBoneExact(8);
    for (int k = 1; k <= 3; ++k) {
        forearm->AddTrackMarker(MarkerAt(k, SkeletonSolver::testing::NearJoint(*forearm, -0.05f * k, 0.02f, 0)), 0, false);
    }
    // The borrowed marker is numbered apart from the bone's own three, so it is called 1 again.
    // Its id of 9 plays no part in the name.
    CTrackMarker* borrowed = forearm->AddTrackMarker(MarkerAt(9, forearm->WorldPosition()), 0, true);
    char name[32];
    EXPECT_STREQ("LFArm-3", forearm->trackMarkers[2]->GetName(name, sizeof(name)));
    EXPECT_STREQ("LFArm-1", borrowed->GetName(name, sizeof(name)));
    EXPECT_STREQ("Bob-LFArm-2", forearm->trackMarkers[1]->GetQualifiedName(name, sizeof(name)));
    // Room for four characters and the terminator; a longer name is cut and still terminated.
    char small[5];
    EXPECT_STREQ("LFAr", forearm->trackMarkers[2]->GetName(small, sizeof(small)));
    EXPECT_STREQ("Bob-LFArm", forearm->GetQualifiedName(name, sizeof(name)));
}

TEST(CTrackMarker, PredictedMarker) {
    CBone bone;
    CTrackMarker marker(&bone);
    marker.id = 0x20003;
    marker.worldPosition = CVector3(1, 1, 1);
    // The caller owns the returned marker. Without an assignment it sits at the world position,
    // even when prediction is requested.
    std::unique_ptr<CMarker> p(marker.PredictedMarker(1.0f, true));
    EXPECT_EQ(0x20003, p->label);
    ExpectNear(CVector3(1, 1, 1), p->position, 0.0f);

    marker.current.assigned = true;
    marker.current.assignedPosition = CVector3(2, 0, 0);
    // Three samples yield a count of 2, as the first has no predecessor to form a velocity with.
    // The motion is 1 unit per second.
    for (int k = 0; k <= 2; ++k) marker.velocity.AddSample(0.01f * k, CVector3(0.01f * k, 0, 0));
    ASSERT_EQ(2, marker.velocity.SampleCount());
    p.reset(marker.PredictedMarker(0.04f, false));
    ExpectNear(CVector3(2, 0, 0), p->position, 0.0f);
    // Time is absolute: 0.04 is 0.02 after the last sample, so the assigned x of 2 advances to
    // 2.02.
    p.reset(marker.PredictedMarker(0.04f, true));
    ExpectNear(CVector3(2.02f, 0, 0), p->position, 1e-5f);
    marker.velocity.enabled = false;
    p.reset(marker.PredictedMarker(0.04f, true));
    ExpectNear(CVector3(2, 0, 0), p->position, 0.0f);
}

TEST(CTrackMarker, MoveAndRotateInAToolFrame) {
    CBone bone;
    QuaternionFromYRotation(bone.orientation, 1.0f);
    bone.position = CVector3(1, 0, 0);
    // The matrix must be refreshed after setting position and orientation, since the test converts
    // offsets to world space through it.
    bone.UpdateWorldMatrix(false);
    CTrackMarker marker(&bone);
    marker.offset = CVector3(0.1f, 0, 0);
    marker.BeginEdit();
    // A tool frame turned by 90 degrees about Z and moved to (0, 1, 0).
    float frame[16];
    MakeRotationZ4x4(frame, 1.5707964f);
    frame[13] = 1.0f;
    CVector3 start = marker.offset;
    TransformPoint4x4InPlace(start, bone.worldMatrix);
    marker.MoveBy(frame, CVector3(0.5f, 0, 0));  // the frame's x is the world's y
    ExpectNear(CVector3(start.x, start.y + 0.5f, start.z), marker.worldPosition, 1e-5f);
    // The edit must also update the bone-relative offset, so transforming it again has to reach
    // the same world position.
    CVector3 back = marker.offset;
    TransformPoint4x4InPlace(back, bone.worldMatrix);
    ExpectNear(marker.worldPosition, back, 1e-5f);

    // A half turn about the frame's Z mirrors the point through the frame's origin in x-y.
    Quaternion half;
    QuaternionFromZRotation(half, 3.14159265f);
    // The turn starts from the position held at BeginEdit, not from the moved one. With the
    // frame's origin at y = 1, start.y mirrors to 2 - start.y; had the 0.5 move counted, the
    // result would be 1.5 - start.y.
    marker.RotateBy(frame, half);
    ExpectNear(CVector3(-start.x, 2.0f - start.y, start.z), marker.worldPosition, 1e-5f);
}

}  // namespace
