/*
 * Checks how the core keeps its selection of rigid bodies and skeletons, and how often it notifies
 * a listener about changes. The fixture gives a test a fresh core with one take; the test adds
 * bodies or skeletons, calls the selection methods, then compares the selection it reads back and
 * the listener's counters. The counters are never reset, so an expected number is the total of the
 * test so far, and an extra call in the middle shifts the numbers after it.
 */
#include "app/core/cAppCore.h"

#include "mocapcore/Take.h"
#include "mocapcore/TakeManager.h"
#include "reconstruction/cTrackable.h"
#include "reconstruction/cTrackableEngine.h"
#include "skeleton/CSkeleton.h"
#include "skeleton/CSkeletonSolver.h"
#include "tests/app/AppTestEnvironment.h"
#include "tests/app/TestRigidBody.h"
#include "tests/skeleton/SubjectSkeleton.h"
#include "tools/synthetic_scene/Subject.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

const TarvexTest::AppTestEnvironment kEnvironment;

class CountingListener : public cAppCoreListener {
public:
    void OnAssetsChanged() override { ++assets; }
    void OnSelectedTrackableChanged() override { ++selectedTrackable; }
    void OnSkeletonSelectionChanged() override { ++skeletonSelection; }
    int assets = 0, selectedTrackable = 0, skeletonSelection = 0;
};

class AssetSelectionTest : public ::testing::Test {
protected:
    // The listener is attached before the take exists, so notices sent during setup count too. The
    // removal test expects exactly one asset notice after its first removal, so creating the take
    // and adding bodies must send none.
    void SetUp() override {
        core->SetListener(&listener);
        take = core->TakeManager()->CreateTake("Assets", true);
        // A fatal failure here makes GoogleTest skip the test body, so the tests can use the take
        // without checking it again.
        ASSERT_NE(take, nullptr);
    }
    // Members are destroyed in reverse order, the listener before the core. Without this the core
    // would hold a dangling listener pointer while it is torn down.
    void TearDown() override { core->SetListener(nullptr); }

    // Rigid bodies with IDs 1..count at indices 0..count-1, listed in the take.
    void AddRigidBodies(int count) {
        // IDs start at 1 and indices at 0, so the body at index i has ID i + 1 until one is
        // removed.
        for (int id = 1; id <= count; ++id)
            take->AddRigidBody(TarvexTest::AddTestRigidBody(*core, id, ("Body " + std::to_string(id)).c_str()));
    }
    // Body skeletons (21 bones, 36 markers) with IDs 1..count.
    void AddSkeletons(int count) {
        const SyntheticScene::Subject subject(36);
        // After release() no smart pointer owns the skeleton any more; the solver is given the raw
        // pointer.
        for (int id = 1; id <= count; ++id)
            core->SkeletonSolver()->AddSkeleton(SkeletonSolver::testing::BodySkeletonOf(id, subject).release(), false);
    }

    // Declared before the core, so it is constructed first and still exists when the core is
    // destroyed.
    CameraLibrary::CameraManager cameras{{}};
    std::unique_ptr<cAppCore> core{new cAppCore()};
    CountingListener listener;
    MoCapCore::Take* take = nullptr;
};

// The core answers two separate questions here: which single body is the selected one, and which
// bodies carry a selection flag. SetSelectedTrackable changes the first without setting the flag,
// while AddTrackableToSelection sets flags and fills the first only if it is empty.
TEST_F(AssetSelectionTest, RigidBodySelectionFollowsTheCallsAndTellsTheListener) {
    AddRigidBodies(3);
    cTrackable* second = core->TrackableAt(1);

    core->SetSelectedTrackable(1);
    EXPECT_EQ(core->SelectedTrackable(), second);
    EXPECT_FALSE(core->IsTrackableSelected(1));  // the selected body, not its flag
    core->SetSelectedTrackable(1);               // no change, no notification
    EXPECT_EQ(listener.selectedTrackable, 1);
    core->SetSelectedTrackable(7);  // an invalid index clears the selection
    EXPECT_EQ(core->SelectedTrackable(), nullptr);
    EXPECT_EQ(listener.selectedTrackable, 2);

    core->AddTrackableToSelection(2);
    core->AddTrackableToSelection(0);  // the first one added stays the selected body
    EXPECT_EQ(core->SelectedTrackable(), core->TrackableAt(2));
    EXPECT_TRUE(core->IsTrackableSelected(0));
    EXPECT_TRUE(core->IsTrackableSelected(2));
    EXPECT_FALSE(core->IsTrackableSelected(-1));
    EXPECT_EQ(listener.selectedTrackable, 4);

    // The selected body goes to none and then to body 0, yet the two calls together raise the
    // count only from 4 to 5.
    core->DeselectTrackable(2);
    EXPECT_EQ(core->SelectedTrackable(), nullptr);
    EXPECT_FALSE(core->IsTrackableSelected(2));
    core->UpdateSelectedTrackable();  // body 0 still carries its flag
    EXPECT_EQ(core->SelectedTrackable(), core->TrackableAt(0));
    EXPECT_EQ(listener.selectedTrackable, 5);

    core->DeselectAllTrackables();
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(core->IsTrackableSelected(i)) << i;
    // With all flags gone the update finds no body to promote, so the selection stays empty.
    core->UpdateSelectedTrackable();
    EXPECT_EQ(core->SelectedTrackable(), nullptr);
    EXPECT_EQ(listener.selectedTrackable, 6);
}

TEST_F(AssetSelectionTest, ABodyTheEngineDeletedIsNoLongerTheSelectedOne) {
    AddRigidBodies(2);
    core->SetSelectedTrackable(0);
    // A file read replaces the body of equal ID; the engine deletes the old one.
    TrackableFrameMarker markers[3] = {};
    // The offsets keep the three markers from sharing a point or a line.
    markers[1].x = 0.1f;
    markers[2].y = 0.1f;
    auto* replacement = new cTrackable(3, markers, true);
    // ID 1 belongs to the body at index 0, the selected one, so adding the replacement deletes it.
    // The selection becomes empty and does not pass to the new body.
    replacement->SetID(1);
    ASSERT_TRUE(core->TrackableEngine()->AddTrackable(replacement, true));
    EXPECT_EQ(core->SelectedTrackable(), nullptr);

    core->SetSelectedTrackable(1);
    core->TrackableEngine()->DeleteAllTrackables();
    EXPECT_EQ(core->SelectedTrackable(), nullptr);
}

TEST_F(AssetSelectionTest, RemoveTrackableTakesTheBodyOutOfTakeAndEngine) {
    AddRigidBodies(3);
    core->SetSelectedTrackable(1);
    const int notified = listener.selectedTrackable;

    core->RemoveTrackable(1);
    EXPECT_EQ(core->SelectedTrackable(), nullptr);
    EXPECT_EQ(listener.selectedTrackable, notified + 1);
    EXPECT_EQ(listener.assets, 1);
    EXPECT_EQ(core->TrackableEngine()->TrackableCount(), 2);
    // Body 3 moves down from index 2 to 1, so an index kept from before a removal may name another
    // body.
    EXPECT_EQ(core->TrackableAt(1)->ID(), 3);
    EXPECT_EQ(take->RigidBodyCount(), 2);
    EXPECT_FALSE(take->ContainsAsset(MoCapCore::UID(0, 2)));

    core->RemoveTrackable(0);  // not the selected one: no selection notice
    EXPECT_EQ(listener.selectedTrackable, notified + 1);
    core->RemoveTrackable(5);  // invalid: nothing at all
    EXPECT_EQ(listener.assets, 2);
    EXPECT_EQ(core->TrackableEngine()->TrackableCount(), 1);
}

TEST_F(AssetSelectionTest, BoneSelectionSelectsTheSkeletonAndTheLastBoneDeselectsIt) {
    AddSkeletons(3);
    // Two bones of one skeleton give a single notice, because only the first call changes whether
    // the skeleton is selected.
    core->SelectSkeletonBone(1, 4);
    core->SelectSkeletonBone(1, 6);  // the skeleton was selected already
    EXPECT_EQ(listener.skeletonSelection, 1);
    EXPECT_TRUE(core->IsSkeletonBoneSelected(1, 4));
    EXPECT_FALSE(core->IsSkeletonBoneSelected(1, 5));
    EXPECT_FALSE(core->IsSkeletonBoneSelected(9, 4));
    core->SelectSkeletonBone(1, 400);  // invalid bone: nothing
    EXPECT_EQ(core->SelectedSkeletonCount(), 1);
    EXPECT_EQ(core->SelectedSkeleton(0), core->SkeletonAt(1));
    EXPECT_EQ(core->SelectedSkeleton(1), nullptr);

    core->SelectSkeletonMarker(1, 3);  // selected already: no notice
    EXPECT_EQ(listener.skeletonSelection, 1);
    core->DeselectSkeletonBone(1, 4);
    EXPECT_EQ(core->SelectedSkeletonCount(), 1);  // bone 6 is still selected
    core->DeselectSkeletonBone(1, 6);
    // The last bone deselects the skeleton although one of its markers is selected.
    EXPECT_EQ(core->SelectedSkeletonCount(), 0);
    EXPECT_FALSE(core->IsSkeletonMarkerSelected(1, 3));
    EXPECT_EQ(listener.skeletonSelection, 2);
    core->DeselectSkeletonBone(1, 6);  // nothing more to deselect: no notice
    EXPECT_EQ(listener.skeletonSelection, 2);
}

TEST_F(AssetSelectionTest, ClearingBonesTellsOncePerSelectedSkeleton) {
    AddSkeletons(3);
    core->SelectSkeletonBone(0, 1);
    core->SelectSkeletonBone(2, 1);
    core->SelectSkeletonBone(2, 2);
    ASSERT_EQ(listener.skeletonSelection, 2);
    // SelectedSkeleton counts through the selected skeletons only: position 1 is skeleton 2, since
    // skeleton 1 is not selected.
    EXPECT_EQ(core->SelectedSkeleton(1), core->SkeletonAt(2));

    core->ClearSkeletonBoneSelection();
    // Three bones were selected but on two skeletons, so the count rises by two, from 2 to 4.
    EXPECT_EQ(listener.skeletonSelection, 4);
    EXPECT_EQ(core->SelectedSkeletonCount(), 0);
    for (int s = 0; s < 3; ++s)
        EXPECT_EQ(core->SkeletonAt(s)->SelectedBoneCount(), 0) << s;
    core->ClearSkeletonBoneSelection();
    EXPECT_EQ(listener.skeletonSelection, 4);
}

TEST_F(AssetSelectionTest, MarkerSelectionKeepsTheSkeletonSelected) {
    AddSkeletons(2);
    core->SelectSkeletonMarker(0, 2);
    EXPECT_EQ(listener.skeletonSelection, 1);
    core->SelectSkeletonMarker(0, 5);
    core->SelectSkeletonMarker(0, 99);  // invalid marker: nothing
    EXPECT_EQ(listener.skeletonSelection, 1);
    EXPECT_TRUE(core->IsSkeletonMarkerSelected(0, 2));
    EXPECT_TRUE(core->IsSkeletonMarkerSelected(0, 5));
    EXPECT_FALSE(core->IsSkeletonMarkerSelected(1, 2));

    core->DeselectSkeletonMarkers(0, 2);
    EXPECT_FALSE(core->IsSkeletonMarkerSelected(0, 2));
    EXPECT_TRUE(core->IsSkeletonMarkerSelected(0, 5));
    // An index of -1 deselects all markers of the skeleton.
    core->DeselectSkeletonMarkers(0, -1);
    EXPECT_EQ(core->SkeletonAt(0)->SelectedTrackMarkerCount(), 0);
    EXPECT_EQ(core->SelectedSkeletonCount(), 1);  // the skeleton's flag stays
    EXPECT_EQ(listener.skeletonSelection, 1);

    // Skeleton 0 is still selected although it has no markers left, so only the call for skeleton
    // 1 sends a notice.
    core->SelectSkeletonMarker(0, 7);
    core->SelectSkeletonMarker(1, 1);
    EXPECT_EQ(listener.skeletonSelection, 2);
    core->ClearSkeletonMarkerSelection();
    // Clearing markers sends one notice for both skeletons, unlike clearing bones, which sends one
    // for each.
    EXPECT_EQ(listener.skeletonSelection, 3);
    EXPECT_EQ(core->SkeletonAt(0)->SelectedTrackMarkerCount(), 0);
    EXPECT_EQ(core->SkeletonAt(1)->SelectedTrackMarkerCount(), 0);
    EXPECT_EQ(core->SelectedSkeletonCount(), 2);

    // No bone is selected, but both skeletons are. Clearing bones deselects them with one notice
    // each, 3 to 5, and leaves nothing for the marker call to report.
    core->ClearSkeletonBoneSelection();
    core->ClearSkeletonMarkerSelection();  // no skeleton selected: no notice
    EXPECT_EQ(listener.skeletonSelection, 5);
}

}  // namespace
