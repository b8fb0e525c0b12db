/*
 * Checks how skeletons are looked up and ordered, and how a frame's markers are split into groups
 * from which each skeleton gets one. BuildGroups sorts markers into groups by cluster, or puts
 * them all in one; ChooseGroup then picks a group from the skeleton's assignments, its root or the
 * number of its missing markers, and ReleaseSkeletonMarkers hands markers back. The groups only
 * borrow the markers, so the frame's own set has to outlive their use. Builds add to the groups
 * already there, so a group set must be recycled between frames.
 */
#include "skeleton/CSkeletonSet.h"

#include "SkeletonFixtures.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace SkeletonSolver;

namespace {

// Returns a raw pointer that the caller must hand to an owner. The solved count is set by hand,
// standing in for a frame that was never run.
CSkeleton* NewSkeleton(int id, int bodyBonesSolved, bool withBones = true) {
    auto* s = new CSkeleton(id);
    if (withBones) s->CreateBones(36, 1.8f);
    s->bodyBonesSolved = bodyBonesSolved;
    return s;
}

TEST(CSkeletonSet, FindSkeletonAndTheSelectedOnlyFilter) {
    CSkeletonSet set;
    set.Add(NewSkeleton(4, 0, false));
    set.Add(NewSkeleton(4, 0, false));
    // Both skeletons share id 4, so the plain search gives the first and the filtered one must
    // pass over it to the second.
    set[1]->selected = true;
    EXPECT_EQ(set[0], set.FindSkeleton(4));
    EXPECT_EQ(set[1], set.FindSkeletonFiltered(4, true));
    set[1]->selected = false;
    EXPECT_EQ(nullptr, set.FindSkeletonFiltered(4, true));
    EXPECT_EQ(nullptr, set.FindSkeleton(5));
}

TEST(CSkeletonSet, CollectTrackableTakesReadySkeletonsWithBonesMostSolvedFirst) {
    CSkeletonSet all;
    all.Add(NewSkeleton(1, 1));           // A
    all.Add(NewSkeleton(2, 2));           // B
    all.Add(NewSkeleton(9, 7, false));    // no bones
    all.Add(NewSkeleton(3, 2));           // C
    all.Add(NewSkeleton(8, 9));           // not ready
    all[4]->enabled = false;
    all.Add(NewSkeleton(4, 3));           // D
    // This set is made not to own its items: the skeletons belong to all, and a second owner would
    // delete them twice.
    CSkeletonSet working(false);
    working.Add(all[2]);                  // emptied first
    working.CollectTrackable(all);
    std::vector<int> ids;
    for (int i = 0; i < working.GetSize(); ++i) ids.push_back(working[i]->id);
    // The solved counts are 3 for id 4, 2 for ids 3 and 2, and 1 for id 1. Between equals the one
    // added later comes first, so id 3 stands ahead of id 2.
    EXPECT_EQ((std::vector<int>{4, 3, 2, 1}), ids);
}

// Markers with given clusters at given x positions.
struct Frame {
    // The set owns the markers made in the constructor, so they live exactly as long as the Frame.
    CMarkerSet markers{true};
    Frame(std::initializer_list<std::pair<int, float>> clusterAndX) {
        int id = 1;
        for (auto [cluster, x] : clusterAndX) {
            auto* m = new CMarker(id, id, 0, CVector3(x, 1.0f, 0.0f));
            ++id;
            m->cluster = cluster;
            markers.Add(m);
        }
    }
};

TEST(CMarkerGroupSet, BuildGroupsByClusterOrAllInOne) {
    Frame frame{{2, 0.0f}, {5, 1.0f}, {2, 2.0f}, {7, 3.0f}, {5, 4.0f}};
    CMarkerGroupSet byCluster;
    EXPECT_EQ(3, byCluster.BuildGroups(3, frame.markers));
    EXPECT_EQ(2, byCluster.FindByCluster(2)->GetSize());
    EXPECT_EQ(frame.markers[4], (*byCluster.FindByCluster(5))[1]);
    EXPECT_EQ(nullptr, byCluster.FindByCluster(4));
    // A second build joins the existing groups.
    EXPECT_EQ(3, byCluster.BuildGroups(3, frame.markers));
    EXPECT_EQ(4, byCluster.FindByCluster(2)->GetSize());

    CMarkerGroupSet one;
    EXPECT_EQ(1, one.BuildGroups(1, frame.markers));
    EXPECT_EQ(5, one[0]->GetSize());
    EXPECT_FALSE(one[0]->OwnsItems());
}

// The live step recycles one group set frame after frame: the next frame's
// groups hold that frame's markers only, in the group objects of before.
TEST(CMarkerGroupSet, RecycledGroupsHoldOnlyTheNextFramesMarkers) {
    Frame first{{2, 0.0f}, {5, 1.0f}, {2, 2.0f}, {7, 3.0f}};
    Frame second{{9, 0.0f}, {9, 1.0f}, {4, 2.0f}};
    CMarkerGroupSet groups;
    ASSERT_EQ(3, groups.BuildGroups(3, first.markers));
    // Kept to show that the next build reuses these very objects, not merely groups of equal
    // content.
    const CMarkerSet* made[3] = {groups[0], groups[1], groups[2]};
    groups.Recycle();
    EXPECT_EQ(0, groups.GetSize());
    ASSERT_EQ(2, groups.BuildGroups(2, second.markers));
    // Groups are handed out in the order in which clusters first appear: 9 takes the first old
    // object and 4 the second, while the third stays unused.
    EXPECT_EQ(made[0], groups[0]);
    EXPECT_EQ(made[1], groups[1]);
    ASSERT_NE(nullptr, groups.FindByCluster(9));
    EXPECT_EQ(2, groups.FindByCluster(9)->GetSize());
    EXPECT_EQ(second.markers[1], (*groups.FindByCluster(9))[1]);
    EXPECT_EQ(1, groups.FindByCluster(4)->GetSize());
    EXPECT_EQ(nullptr, groups.FindByCluster(2));
    groups.Recycle();
    ASSERT_EQ(1, groups.BuildGroups(1, first.markers));
    EXPECT_EQ(4, groups[0]->GetSize());
}

// A set prepared for a frame's marker count groups any such frame in the
// storage it made then: one group per marker, then all markers in one group.
TEST(CMarkerGroupSet, PreparedGroupsHoldAnyGroupingOfTheFrameInPlace) {
    Frame apart{{1, 0.0f}, {2, 1.0f}, {3, 2.0f}, {4, 3.0f}, {5, 4.0f}};
    Frame together{{6, 0.0f}, {6, 1.0f}, {6, 2.0f}, {6, 3.0f}, {6, 4.0f}};
    CMarkerGroupSet groups;
    groups.Prepare(5);
    ASSERT_EQ(5, groups.BuildGroups(5, apart.markers));
    // Holds the address of each group's pointer array. An unchanged address later proves that
    // filling the group did not reallocate it.
    std::vector<CMarker* const*> storage;
    for (int g = 0; g < groups.GetSize(); ++g) {
        EXPECT_GE(groups[g]->GetCapacity(), 5);
        storage.push_back(groups[g]->GetData());
    }
    groups.Recycle();
    groups.Prepare(3);  // smaller: nothing
    // The argument 2 asks for grouping by cluster, but the frame has only one, so the result is
    // the number of groups made. All five markers land in the first group, which is the worst case
    // Prepare(5) made room for.
    ASSERT_EQ(1, groups.BuildGroups(2, together.markers));
    EXPECT_EQ(5, groups[0]->GetSize());
    EXPECT_EQ(storage[0], groups[0]->GetData());
    EXPECT_EQ(together.markers[4], (*groups[0])[4]);
}

TEST(CMarkerGroupSet, FindNearestInSize) {
    Frame frame{{1, 0}, {1, 0}, {1, 0}, {2, 0}, {2, 0}, {2, 0}, {2, 0}, {2, 0},
                {3, 0}, {3, 0}, {3, 0}, {3, 0}, {3, 0}, {3, 0}, {3, 0}};
    CMarkerGroupSet groups;
    EXPECT_EQ(nullptr, groups.FindNearestInSize(6));
    groups.BuildGroups(3, frame.markers);
    // The groups hold 3, 5 and 7 markers. Sizes 5 and 7 are both one away from 6, and the earlier
    // group wins.
    EXPECT_EQ(groups.FindByCluster(2), groups.FindNearestInSize(6));
    EXPECT_EQ(groups.FindByCluster(1), groups.FindNearestInSize(4));  // 3 and 5 tie: the first
    // Every difference is above 20000 here, so no group qualifies and the first one is returned
    // instead of null.
    EXPECT_EQ(groups.FindByCluster(1), groups.FindNearestInSize(-20000));  // none below 10000
}

class ChooseGroupTest : public ::testing::Test {
protected:
    void SetUp() override {
        skeleton.CreateBones(36, 1.8f);
        CBone* hip = skeleton.bones[0];
        hip->position = CVector3(0.0f, 0.9f, 0.0f);
        hip->UpdateWorldMatrix(true);
        // Four track markers put the "more than half assigned" mark at three, which the tests
        // below rely on.
        for (int k = 0; k < 4; ++k) hip->AddTrackMarker(SkeletonSolver::testing::MarkerAt(k + 1, CVector3(0.1f * k, 1, 0)), 0, false);
        // Group 1 of three markers 1.2 m from the hip; group 2 of two markers
        // 1.5 m away (a sum divided by three would put it 1.06 m away).
        for (auto [cluster, x] : {std::pair{1, 1.2f}, {1, 1.2f}, {1, 1.2f}, {2, -1.5f}, {2, -1.5f}}) {
            auto* m = new CMarker(frame.GetSize() + 1, 0, 0, CVector3(x, 0.9f, 0.0f));
            m->cluster = cluster;
            frame.Add(m);
        }
        groups.BuildGroups(2, frame);
    }
    CSkeleton skeleton{1};
    CMarkerSet frame{true};
    CMarkerGroupSet groups;
};

TEST_F(ChooseGroupTest, NearestGroupToTheRootAveragesSmallGroupsOverTheirCount) {
    EXPECT_EQ(groups.FindByCluster(1), groups.ChooseGroup(skeleton));
    // From x = -1 group 1 is 2.2 m away and group 2 only 0.5 m, so the choice flips.
    skeleton.bones[0]->position = CVector3(-1.0f, 0.9f, 0.0f);
    skeleton.bones[0]->UpdateWorldMatrix(true);
    EXPECT_EQ(groups.FindByCluster(2), groups.ChooseGroup(skeleton));
}

TEST_F(ChooseGroupTest, MostlyAssignedSkeletonTakesItsDominantCluster) {
    CBone* hip = skeleton.bones[0];
    for (int k = 0; k < 3; ++k) hip->trackMarkers[k]->current.assigned = true, hip->trackMarkers[k]->current.frameMarker = frame[k];
    skeleton.assignedMarkerCount = 3;  // more than half of 4
    EXPECT_EQ(groups.FindByCluster(1), groups.ChooseGroup(skeleton));
    // The cached cluster decides even when it has no group. The result is then null, with no
    // fallback to the nearest group.
    skeleton.dominantClusterCache = 9;  // a cluster without a group
    EXPECT_EQ(nullptr, groups.ChooseGroup(skeleton));
}

TEST_F(ChooseGroupTest, LostRootTakesTheGroupNearestInSizeToTheMissingMarkers) {
    skeleton.bones[0]->trackCounter = -4;
    // Two of four is not more than half, so the dominant cluster does not decide. The group
    // nearest to the root would be cluster 1, so getting cluster 2 shows that size was used.
    skeleton.assignedMarkerCount = 2;  // 2 missing: the group of two
    EXPECT_EQ(groups.FindByCluster(2), groups.ChooseGroup(skeleton));
    skeleton.bones[0]->trackCounter = -3;  // not lost long enough: the nearest group
    EXPECT_EQ(groups.FindByCluster(1), groups.ChooseGroup(skeleton));
}

TEST_F(ChooseGroupTest, OneGroupIsChosenWithoutLookingAtTheSkeleton) {
    CMarkerGroupSet single;
    single.BuildGroups(1, frame);
    // This skeleton has no bones, so any look at its root would fail.
    CSkeleton empty;
    EXPECT_EQ(single[0], single.ChooseGroup(empty));
    CMarkerGroupSet none;
    EXPECT_EQ(nullptr, none.ChooseGroup(skeleton));
}

TEST_F(ChooseGroupTest, ReleaseSkeletonMarkersReturnsSolvedBonesMarkersToTheirGroups) {
    CBone* hip = skeleton.bones[0];
    CMarker outside(50, 0, 0, CVector3());
    outside.cluster = 6;
    // These cover a marker of each existing group, one whose cluster has no group yet, and an
    // empty slot. The groups go from 2 to 3 and from 3 to 4 entries, and a new one is made for
    // cluster 6.
    CMarker* given[] = {frame[3], &outside, frame[0], nullptr};
    for (int k = 0; k < 4; ++k) {
        hip->trackMarkers[k]->current.assigned = given[k] != nullptr;
        hip->trackMarkers[k]->current.frameMarker = given[k];
        // Any value but 0 would do; it makes the reset visible.
        hip->trackMarkers[k]->current.frameMarkerId = 7;
    }
    hip->assignedCount = 3;
    hip->quality = 90;
    hip->solved = true;
    skeleton.assignedMarkerCount = 3;
    groups.ReleaseSkeletonMarkers(skeleton);
    EXPECT_EQ(3, groups.FindByCluster(2)->GetSize());
    EXPECT_EQ(4, groups.FindByCluster(1)->GetSize());
    ASSERT_NE(nullptr, groups.FindByCluster(6));
    EXPECT_EQ(&outside, (*groups.FindByCluster(6))[0]);
    EXPECT_EQ(0, hip->assignedCount);
    EXPECT_EQ(0, hip->quality);
    // Releasing clears the bone's assignments, count and quality but leaves its solved flag and
    // the skeleton's total alone, so after this call that total no longer matches the bones.
    EXPECT_TRUE(hip->solved);
    EXPECT_EQ(3, skeleton.assignedMarkerCount);
    for (int k = 0; k < 3; ++k) {
        EXPECT_FALSE(hip->trackMarkers[k]->current.assigned);
        EXPECT_EQ(0, hip->trackMarkers[k]->current.frameMarkerId);
    }

    // An unsolved bone keeps its markers.
    hip->solved = false;
    // The first release cleared this record, so it has to be filled again before the unsolved case
    // can be tested.
    hip->trackMarkers[0]->current.assigned = true;
    hip->trackMarkers[0]->current.frameMarker = frame[1];
    groups.ReleaseSkeletonMarkers(skeleton);
    EXPECT_TRUE(hip->trackMarkers[0]->current.assigned);
}

}  // namespace
