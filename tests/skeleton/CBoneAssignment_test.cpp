// Per-bone marker assignment: by label, by the previous frame, by nearness,
// by the pattern of distances; releasing; the torso and hand rescues.

#include "skeleton/CBone.h"

#include "SkeletonFixtures.h"
#include "skeleton/CMarkerSet.h"
#include "skeleton/CSkeleton.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <random>
#include <string>
#include <vector>

using namespace SkeletonSolver;

namespace {

// Adds frame markers to the bone fixture. The pointers that Put returns stay usable as long as the
// set that received them lives, so tests keep the set for as long as a bone refers to its markers.
class AssignFixture : public SkeletonSolver::testing::BoneFixture {
protected:
    // A frame marker (owned by the set) with an id.
    CMarker* Put(CMarkerSet& set, int id, const CVector3& p) {
        // The number differs from the id, 501 for id 1, so a lookup that mixes up the two cannot
        // pass by accident.
        auto* m = new CMarker(id, static_cast<std::uint32_t>(id + 500), 0, p);
        set.Add(m);
        return m;
    }
};

TEST_F(AssignFixture, AssignMarkerCountsOnceAndRefusesConflictingSizeClasses) {
    CBone* hip = Bone(1);
    AddMarkers(hip, {{0.1f, 0, 0}, {0, 0.1f, 0}});
    CMarker a(1, 2, 0, CVector3(1, 2, 3)), b(2, 3, 0, CVector3(4, 5, 6));
    EXPECT_TRUE(hip->AssignMarker(hip->trackMarkers[0], &a));
    // A second frame marker on the same track marker replaces the first, and the count stays at 1.
    EXPECT_TRUE(hip->AssignMarker(hip->trackMarkers[0], &b));
    EXPECT_EQ(1, hip->assignedCount);
    EXPECT_EQ(&b, hip->trackMarkers[0]->current.frameMarker);
    // The record keeps the number of b, which is 3, and not its id, which is 2.
    EXPECT_EQ(3, hip->trackMarkers[0]->current.frameMarkerNumber);
    hip->trackMarkers[1]->sizeClass = 2;
    a.sizeClass = 1;
    // Size classes 1 and 2 conflict, so the call refuses and leaves the count alone. Class 0 on
    // either side matches any class, as the next call shows.
    EXPECT_FALSE(hip->AssignMarker(hip->trackMarkers[1], &a));
    a.sizeClass = 0;
    EXPECT_TRUE(hip->AssignMarker(hip->trackMarkers[1], &a));
    EXPECT_EQ(2, hip->assignedCount);
    hip->quality = 50;
    hip->ClearAssignments();
    EXPECT_EQ(0, hip->assignedCount);
    EXPECT_EQ(0, hip->quality);
    EXPECT_FALSE(hip->trackMarkers[0]->current.assigned);
}

TEST_F(AssignFixture, LabelAndPreviousMarkerAssignmentNeedTheMinimumCount) {
    CBone* hip = Bone(1);
    CBone* forearm = Bone(8);
    AddMarkers(hip, {{0.1f, 0, 0}, {0, 0.1f, 0}, {0, 0, 0.1f}});
    AddMarkers(forearm, {{-0.1f, 0, 0}});
    CMarkerSet frame;
    // A matched label holds the id of a track marker, and that is how the bone finds its own
    // markers in the frame.
    for (int k = 0; k < 3; ++k) Put(frame, k + 1, CVector3(0.1f * k, 1, 0))->matchedLabel = hip->trackMarkers[k]->id;
    Put(frame, 9, CVector3(0, 0, 0))->matchedLabel = forearm->trackMarkers[0]->id;
    // The first frame marker with hip marker 2's label conflicts in size: that
    // marker stays unassigned, the later one with the same label is not tried.
    hip->trackMarkers[2]->sizeClass = 2;
    frame[2]->sizeClass = 1;
    Put(frame, 10, CVector3(5, 5, 5))->matchedLabel = hip->trackMarkers[2]->id;
    // Returning false does not undo anything: the two markers that matched stay assigned. A caller
    // that wants a clean bone has to clear it, as this test does before the next part.
    EXPECT_FALSE(hip->AssignByMatchedLabel(frame));  // a root needs three
    EXPECT_EQ(2, hip->assignedCount);
    EXPECT_FALSE(hip->trackMarkers[2]->current.assigned);
    EXPECT_TRUE(forearm->AssignByMatchedLabel(frame));  // one own marker: one is enough
    EXPECT_EQ(1, forearm->MinimumMarkerCount());

    hip->ClearAssignments();
    hip->trackMarkers[2]->sizeClass = 0;
    // Gives hip markers 0 and 2 the frame numbers 501 and 503 from the previous frame, while
    // marker 1 has none. Two matches are below the root's minimum of three.
    for (int k = 0; k < 3; ++k) {
        hip->trackMarkers[k]->previous.assigned = k != 1;
        hip->trackMarkers[k]->previous.frameMarkerNumber = k == 1 ? 0 : static_cast<int>(frame[k]->number);
    }
    EXPECT_FALSE(hip->AssignByPreviousMarker(frame));
    EXPECT_EQ(2, hip->assignedCount);
    // The number alone brings marker 1 back, since its previous.assigned is still false. The two
    // markers assigned by the earlier call count towards the three.
    hip->trackMarkers[1]->previous.frameMarkerNumber = static_cast<int>(frame[1]->number);
    EXPECT_TRUE(hip->AssignByPreviousMarker(frame));
    EXPECT_EQ(frame[1], hip->trackMarkers[1]->current.frameMarker);
}

TEST_F(AssignFixture, AddNearbyMarkersWithinFiveCentimetresAndNeverOneMarkerTwice) {
    CBone* hip = Bone(1);
    AddMarkers(hip, {{0.1f, 0, 0}, {0.12f, 0.0f, 0.0f}, {0.3f, 0, 0}});
    // Expected places set directly, so that the distances are exact.
    hip->trackMarkers[0]->worldPosition = CVector3(0.0f, 1.0f, 0.0f);
    // Markers 0 and 1 share one expected place, so both want the same frame marker and the earlier
    // one gets it.
    hip->trackMarkers[1]->worldPosition = CVector3(0.0f, 1.0f, 0.0f);
    hip->trackMarkers[2]->worldPosition = CVector3(0.0f, 2.0f, 0.0f);
    CMarkerSet frame;
    // The reach is inclusive: exactly 0.05 is accepted, while 0.0501 in the next line is not.
    Put(frame, 1, CVector3(0.05f, 1.0f, 0.0f));    // 0.05 m from markers 0 and 1
    Put(frame, 2, CVector3(0.0501f, 2.0f, 0.0f));  // just out of reach of marker 2
    EXPECT_TRUE(hip->AddNearbyMarkers(frame));
    EXPECT_EQ(frame[0], hip->trackMarkers[0]->current.frameMarker);
    EXPECT_FALSE(hip->trackMarkers[1]->current.assigned);  // frame[0] is taken
    EXPECT_FALSE(hip->trackMarkers[2]->current.assigned);
    EXPECT_EQ(1, hip->assignedCount);
    // The result tells whether this call added something. The hip still has a marker, but nothing
    // new is within reach.
    EXPECT_FALSE(hip->AddNearbyMarkers(frame));
}

TEST_F(AssignFixture, ReleaseAndMeanOffset) {
    CBone* hip = Bone(1);
    AddMarkers(hip, {{0.1f, 0, 0}, {0, 0.1f, 0}, {0, 0, 0.1f}});
    CMarkerSet frame;
    CVector3 out(9, 9, 9);
    EXPECT_FALSE(hip->MeanMarkerOffset(out));
    // Two of the three markers are assigned, shifted by 0.01 and 0.02 along x. The mean runs over
    // the assigned ones, 0.03 / 2 = 0.015; dividing by all three would give 0.01.
    for (int k = 0; k < 2; ++k) {
        const CVector3 p = hip->trackMarkers[k]->worldPosition;
        hip->AssignMarker(hip->trackMarkers[k], Put(frame, k + 1, CVector3(p.x + 0.01f * (k + 1), p.y, p.z)));
    }
    ASSERT_TRUE(hip->MeanMarkerOffset(out));
    EXPECT_NEAR(0.015f, out.x, 1e-6f);
    // Built as a set that does not own its items, because the released markers still belong to the
    // frame set.
    CMarkerSet returned(false);
    hip->quality = 70;
    hip->ReleaseMarkers(returned);
    EXPECT_EQ(2, returned.GetSize());
    EXPECT_EQ(0, hip->assignedCount);
    EXPECT_EQ(0, hip->quality);
}

// One pattern search: how many markers the bone has, whether the search runs in reverse, and
// whether the bone is the root, which needs three markers, or a child.
struct PatternCase {
    const char* name;
    int markers;
    bool reverse;
    bool root;
};

class DistancePattern : public AssignFixture, public ::testing::WithParamInterface<PatternCase> {};

// The bone's markers after a random rigid motion, shuffled among distractors
// on a half-metre grid (no distractor distance falls in a pattern band).
TEST_P(DistancePattern, FindsTheBonesMarkersAmongDistractors) {
    const PatternCase& c = GetParam();
    CBone* bone = c.root ? Bone(1) : Bone(7);
    const std::vector<CVector3> offsets = {{-0.02f, 0.05f, 0.0f}, {-0.12f, 0.04f, 0.03f}, {-0.2f, -0.03f, -0.04f},
                                           {-0.08f, -0.06f, 0.07f}, {-0.15f, 0.08f, -0.05f}};
    for (int k = 0; k < c.markers; ++k) AddMarkers(bone, {offsets[k]});
    // A fixed seed makes each case repeatable, with the same rotation and the same shuffle on
    // every run.
    std::mt19937 rng(static_cast<unsigned>(c.markers * 7 + (c.reverse ? 1 : 0)));
    const Quaternion q = SkeletonSolver::testing::RandomRotation(rng, 3.0f);
    std::vector<CVector3> truth;
    // Turning and shifting all offsets together keeps the distances between the markers, which is
    // what the search has to go by.
    for (int k = 0; k < c.markers; ++k) {
        CVector3 p;
        RotatePointByQuaternion(p, bone->trackMarkers[k]->offset, q);
        truth.push_back(CVector3(p.x + 0.3f, p.y + 1.2f, p.z - 0.4f));
    }
    std::vector<std::pair<int, CVector3>> all;
    for (int k = 0; k < c.markers; ++k) all.push_back({k + 1, truth[k]});
    // Distractors get ids from 100 up, which sets them apart from the bone's ids 1 to 5. For i = 5
    // the place is (2.5, 0.5, 1.5). Neighbours on the grid are at least 0.5 apart, while the
    // offsets above lie at most about 0.2 from one another.
    for (int i = 0; i < 12; ++i) all.push_back({100 + i, CVector3(2.0f + 0.5f * (i % 4), 0.5f * (i / 4), 1.5f)});
    // Set order must not give the answer away, as the bone's markers were pushed first and in
    // track order.
    std::shuffle(all.begin(), all.end(), rng);
    CMarkerSet frame;
    for (auto& [id, p] : all) Put(frame, id, p);
    if (!c.root) Bone(6)->solved = true;

    const bool result = bone->AssignByDistances(frame, 0.05f, c.reverse);
    // One distance cannot tell which end is which, so the two markers may be exchanged against the
    // truth. The check therefore follows the order in the set and not the ids.
    if (c.markers == 2) {
        // A symmetric pair: the first qualifying pair in set order, its first
        // marker to T0 (the last marker with reverse).
        int first = -1, second = -1;
        for (int k = 0; k < frame.GetSize(); ++k) {
            if (frame[k]->id > 2) continue;
            (first < 0 ? first : second) = k;
        }
        const int t0 = c.reverse ? 1 : 0;
        EXPECT_EQ(frame[first], bone->trackMarkers[t0]->current.frameMarker);
        EXPECT_EQ(frame[second], bone->trackMarkers[1 - t0]->current.frameMarker);
        // On the root the call returns false although both markers have just been found assigned.
        EXPECT_EQ(!c.root, result);  // a root needs three markers
        return;
    }
    EXPECT_TRUE(result);
    for (int k = 0; k < c.markers; ++k) {
        const CMarker* f = bone->trackMarkers[k]->current.frameMarker;
        // With four or five markers a place may stay empty, but a wrong marker in it still fails,
        // and the count after the loop asks for at least three.
        if (c.markers >= 4 && f == nullptr) continue;  // the fourth is found when it can be
        ASSERT_NE(nullptr, f) << k;
        EXPECT_EQ(k + 1, f->id) << k;
    }
    EXPECT_GE(bone->assignedCount, 3);
}

INSTANTIATE_TEST_SUITE_P(Patterns, DistancePattern,
                         ::testing::Values(PatternCase{"TwoForward", 2, false, false},
                                           PatternCase{"TwoReversed", 2, true, false},
                                           PatternCase{"TwoOnARoot", 2, false, true},
                                           PatternCase{"ThreeForward", 3, false, true},
                                           PatternCase{"ThreeReversed", 3, true, true},
                                           PatternCase{"FourForward", 4, false, true},
                                           PatternCase{"FourReversed", 4, true, false},
                                           PatternCase{"FiveReversed", 5, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AssignFixture, DistancePatternFallsBackWithoutTheFirstMarkers) {
    CBone* hip = Bone(1);
    AddMarkers(hip, {{0.0f, 0.05f, 0.0f}, {-0.12f, 0.04f, 0.03f}, {-0.2f, -0.03f, -0.04f}, {-0.08f, -0.06f, 0.07f}});
    CMarkerSet frame;
    // Markers go in as ids 3, 4 and then 2, each exactly at its expected place. Id k + 1 belongs
    // to track marker k, which the last loop relies on. Three is also the least that a root
    // accepts, so none of them may be missed.
    for (int k = 2; k < 4; ++k) Put(frame, k + 1, hip->trackMarkers[k]->worldPosition);
    Put(frame, 2, hip->trackMarkers[1]->worldPosition);  // T0 missing: T1, T2, T3 remain
    ASSERT_TRUE(hip->AssignByDistances(frame, 0.05f, false));
    EXPECT_FALSE(hip->trackMarkers[0]->current.assigned);
    for (int k = 1; k < 4; ++k) EXPECT_EQ(k + 1, hip->trackMarkers[k]->current.frameMarker->id) << k;
}

// A single marker has no distances to compare, so its expected place decides, and that place
// depends on the parent. The frame marker lies 0.15 away, inside the reach of 0.2.
TEST_F(AssignFixture, OneMarkerChildTakesTheNearestWithinTwentyCentimetresOfASolvedParent) {
    CBone* forearm = Bone(8);
    AddMarkers(forearm, {{-0.1f, 0.02f, 0}});
    CMarkerSet frame;
    const CVector3 p = forearm->trackMarkers[0]->worldPosition;
    Put(frame, 1, CVector3(p.x, p.y + 0.15f, p.z));
    EXPECT_FALSE(forearm->AssignByDistances(frame, 0.05f, false));  // parent not solved
    // This is the one change between the two calls, so the parent's state alone turns the refusal
    // into an assignment.
    Bone(7)->solved = true;
    EXPECT_TRUE(forearm->AssignByDistances(frame, 0.05f, false));
}

class NeighbourFixture : public AssignFixture {
protected:
    // Hip, chest, LThigh and RThigh with one marker each, assigned in the
    // previous frame and now moved by a turn about Y and a shift.
    void SetUp() override {
        AssignFixture::SetUp();
        for (int type : {1, 3, 5, 14, 18}) AddMarkers(Bone(type), {{0.05f, 0.05f, 0.05f}});
        // A quaternion holds the sine and cosine of half the angle, so 0.1 here is a turn of 0.2
        // radians about Y.
        turn = Quaternion(0.0f, std::sin(0.1f), 0.0f, std::cos(0.1f));
        // Bone 1 also has a marker but is left out here: its pose has to come from the other four.
        for (int type : {3, 5, 14, 18}) {
            CTrackMarker* t = Bone(type)->trackMarkers[0];
            CVector3 now;
            RotatePointByQuaternion(now, t->worldPosition, turn);
            now = CVector3(now.x + 0.2f, now.y, now.z - 0.1f);
            frame.emplace_back(type, 0, 0, now);
            t->previous.assigned = true;
            // The unmoved place becomes the previous frame and the turned one the current frame,
            // so the pair carries the motion that the hip should follow.
            t->previous.assignedPosition = t->worldPosition;
            Bone(type)->AssignMarker(t, &frame.back());
            Bone(type)->solved = type != 3;
        }
    }
    Quaternion turn;
    // The bones keep pointers to these markers. A deque leaves its elements in place when it grows
    // at the end; a vector could move them and leave the pointers dangling.
    std::deque<CMarker> frame;
};

TEST_F(NeighbourFixture, TorsoBoneFollowsItsNeighboursMotion) {
    CBone* hip = Bone(1);
    // The joint moves with the centroid of the head's and thighs' markers.
    CVector3 shift;
    // Adds a third of each bone's displacement, which equals the movement of the centroid of the
    // three. The chest is left out because it is not solved.
    for (int type : {5, 14, 18}) {
        const sAssignmentRecord& now = Bone(type)->trackMarkers[0]->current;
        const sAssignmentRecord& then = Bone(type)->trackMarkers[0]->previous;
        shift = CVector3(shift.x + (now.assignedPosition.x - then.assignedPosition.x) / 3.0f,
                         shift.y + (now.assignedPosition.y - then.assignedPosition.y) / 3.0f,
                         shift.z + (now.assignedPosition.z - then.assignedPosition.z) / 3.0f);
    }
    // Read before the solve, which moves the joint.
    const CVector3 joint = hip->WorldPosition();
    // Chest (A) unsolved: the head (B) stands in for it.
    ASSERT_TRUE(hip->SolveFromNeighbours(3, 5, 14, 18));
    SkeletonSolver::testing::ExpectNear(CVector3(joint.x + shift.x, joint.y + shift.y, joint.z + shift.z), hip->WorldPosition(), 1e-5f);
    // A quaternion and its negative are the same rotation, so the sign of y is free and its size
    // is compared, sin(0.1) or about 0.0998.
    EXPECT_NEAR(turn.y, std::fabs(hip->orientation.y), 1e-4f);
    // The pose is an estimate from the neighbours, and the bone is not marked as solved by it.
    EXPECT_FALSE(hip->solved);

    const CVector3 before = hip->position;
    Bone(5)->solved = false;
    EXPECT_FALSE(hip->SolveFromNeighbours(3, 5, 14, 18));
    SkeletonSolver::testing::ExpectNear(before, hip->position, 0.0f);
}

// The hand re-solve on a full-body finger skeleton: the hand's two markers
// and the thumb, index and pinky markers are assigned crosswise; the re-solve
// gives each its own frame marker back.
TEST_F(AssignFixture, HandResolveUndoesSwappedFingerMarkers) {
    CBone* hand = Bone(9);
    CBone* forearm = Bone(8);
    CBone* thumb = hand->children[0];
    CBone* index = hand->children[1];
    CBone* pinky = hand->children[4];
    // The fingers were picked by their place among the children; these checks stop the test if
    // that order changes, before markers land on the wrong finger.
    ASSERT_EQ(22, thumb->typeId);
    ASSERT_EQ(25, index->typeId);
    ASSERT_EQ(34, pinky->typeId);
    const CVector3 wrist = hand->WorldPosition();
    auto at = [&](float x, float y, float z) { return CVector3(wrist.x + x, wrist.y + y, wrist.z + z); };
    forearm->AddTrackMarker(SkeletonSolver::testing::MarkerAt(1, at(0.03f, 0.02f, 0.0f)), 0, false);
    hand->AddTrackMarker(SkeletonSolver::testing::MarkerAt(2, at(-0.06f, 0.025f, 0.02f)), 0, false);  // H
    hand->AddTrackMarker(SkeletonSolver::testing::MarkerAt(3, at(-0.02f, 0.02f, -0.01f)), 0, false);  // F
    thumb->AddTrackMarker(SkeletonSolver::testing::MarkerAt(4, at(-0.03f, -0.01f, 0.06f)), 0, false);  // J
    index->AddTrackMarker(SkeletonSolver::testing::MarkerAt(5, at(-0.09f, 0.01f, 0.0f)), 0, false);   // I
    pinky->AddTrackMarker(SkeletonSolver::testing::MarkerAt(6, at(-0.05f, 0.015f, -0.035f)), 0, false);  // G
    std::deque<CMarker> frame;
    for (int i = 0; i < skeleton.trackMarkers.GetSize(); ++i) {
        const CTrackMarker* t = skeleton.trackMarkers[i];
        // The low 16 bits of a track marker's id hold the number given above, 1 to 6. Markers with
        // other numbers get no frame marker. The rest get one with that number at their exact
        // place, so a right match shows as equal ids.
        if (t->bone->trackMarkers.GetSize() == 0 || (t->id & 0xFFFF) > 6 || (t->id & 0xFFFF) == 0) continue;
        frame.emplace_back(t->id & 0xFFFF, 0, 0, t->worldPosition);
    }
    auto frameMarker = [&](int id) {
        for (CMarker& m : frame) {
            if (m.id == id) return &m;
        }
        // The cast gives both returns the same type, which the deduced return type of the lambda
        // requires.
        return static_cast<CMarker*>(nullptr);
    };
    // The forearm is correct, solved and of full quality, which gives the hand a sound parent to
    // start from.
    forearm->AssignMarker(forearm->trackMarkers[0], frameMarker(1));
    forearm->solved = true;
    forearm->quality = 100;
    // Crosswise: hand gets the thumb's and index's markers, the fingers the
    // hand's.
    hand->AssignMarker(hand->trackMarkers[0], frameMarker(4));
    // Hand markers 2 and 3 have gone to thumb and index, and theirs, 4 and 5, to the hand. The
    // pinky keeps its own marker 6.
    hand->AssignMarker(hand->trackMarkers[1], frameMarker(5));
    thumb->AssignMarker(thumb->trackMarkers[0], frameMarker(2));
    index->AssignMarker(index->trackMarkers[0], frameMarker(3));
    pinky->AssignMarker(pinky->trackMarkers[0], frameMarker(6));
    for (CBone* b : {hand, thumb, index, pinky}) {
        b->solved = true;
        b->quality = 40;
    }
    // The hand starts as the worst of the four, so the 100 expected at the end can only come from
    // the re-solve.
    hand->quality = 0;
    CMarkerSet group(false);
    ASSERT_TRUE(hand->SolveHand(&group, 1.5f, 1.0f));
    // The second argument is the time of the check, and the hand keeps it.
    EXPECT_EQ(1.5f, hand->handCheckTime);
    const std::pair<CBone*, int> expected[] = {{hand, 2}, {hand, 3}, {thumb, 4}, {index, 5}, {pinky, 6}};
    int place = 0;
    for (auto [bone, id] : expected) {
        // The hand appears twice in the list, so place steps through its two markers; a finger has
        // one.
        const CTrackMarker* t = bone == hand ? hand->trackMarkers[place++] : bone->trackMarkers[0];
        ASSERT_NE(nullptr, t->current.frameMarker) << id;
        EXPECT_EQ(id, t->current.frameMarker->id);
    }
    EXPECT_EQ(100, hand->quality);

    // Once all four are of quality 100, the re-solve only notes the position.
    for (CBone* b : {thumb, index, pinky}) b->quality = 100;
    EXPECT_FALSE(hand->SolveHand(&group, 2.0f, 1.0f));
    // The tolerance is 0: the noted position is the hand's current one, copied and not computed
    // anew.
    SkeletonSolver::testing::ExpectNear(hand->WorldPosition(), hand->handCheckPosition, 0.0f);
}

}  // namespace
