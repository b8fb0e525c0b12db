/*
 * Checks how cAppCore edits recorded takes: clearing keys by kind and frame range, labelling the
 * selected marker, and finding the asset that owns a marker. The fixture makes two takes with the
 * first one current, and its helpers put nodes with keys straight into a take's scene. The tests
 * then call the core and read the scene back by ID, because labelling changes a marker's ID or
 * merges it into another node. Labelling shares the frame-processing lock with other threads,
 * which one test holds on purpose.
 */
#include "app/core/cAppCore.h"

#include "app/takes/LabelWarehouse.h"
#include "mocapcore/Joint.h"
#include "mocapcore/Label.h"
#include "mocapcore/LabelGroup.h"
#include "mocapcore/RealMarker.h"
#include "mocapcore/Scene.h"
#include "mocapcore/Take.h"
#include "mocapcore/TakeManager.h"
#include "mocapcore/Vector3fChannel.h"
#include "reconstruction/cTrackable.h"
#include "skeleton/CSkeleton.h"
#include "skeleton/CSkeletonSolver.h"
#include "tests/app/AppTestEnvironment.h"
#include "tests/app/TestRigidBody.h"
#include "tests/skeleton/SubjectSkeleton.h"
#include "tools/synthetic_scene/Subject.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <memory>
#include <string>
#include <thread>

namespace {

const TarvexTest::AppTestEnvironment kEnvironment;

using MoCapCore::FrameRange;
using MoCapCore::UID;

// Keys lie in frames 0 to 9, which is the base of the key counts below.
constexpr int kFrames = 10;

class LabelsTest : public ::testing::Test {
protected:
    void SetUp() override {
        first = core->TakeManager()->CreateTake("First", true);
        // The flag decides whether the new take becomes current, so creating the second leaves the
        // first in place.
        second = core->TakeManager()->CreateTake("Second", false);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        ASSERT_EQ(core->TakeManager()->CurrentTake(), first);
    }

    // A recorded marker with a key in each frame of [from, to].
    static MoCapCore::RealMarker* AddMarker(MoCapCore::Take* take, const UID& id, int from = 0,
                                            int to = kFrames - 1) {
        auto* marker = new MoCapCore::RealMarker(id, true);
        for (int f = from; f <= to; ++f) marker->SetPositionKey(f, MoCapCore::Vector3<float>(0.1f * f, 1.0f, 0.0f));
        // An EXPECT, since an ASSERT returns without a value and cannot be used in a function that
        // returns one.
        EXPECT_TRUE(take->GetScene()->AddNode(marker));
        return marker;
    }
    static MoCapCore::Joint* AddJoint(MoCapCore::Take* take, const UID& id) {
        auto* joint = new MoCapCore::Joint(id);
        for (int f = 0; f < kFrames; ++f) joint->SetPositionKey(f, MoCapCore::Vector3<float>(0.0f, 0.1f * f, 0.0f));
        EXPECT_TRUE(take->GetScene()->AddNode(joint));
        return joint;
    }
    static int Keys(MoCapCore::INode* node) { return node->PositionChannel()->KeyCount(); }

    // Labels are indexed from 0 in the order they are added: Tip is 0 and Base is 1. The set is
    // handed to the warehouse and not deleted here.
    MoCapCore::LabelGroup* AddLabelSet() {
        auto* set = new MoCapCore::LabelGroup("Props");
        set->AddLabel("Tip");
        set->AddLabel("Base");
        core->LabelWarehouse()->AddGroup(set);
        return set;
    }

    CameraLibrary::CameraManager cameras{{}};
    std::unique_ptr<cAppCore> core{new cAppCore()};
    MoCapCore::Take* first = nullptr;
    MoCapCore::Take* second = nullptr;
};

// ---- deleting recorded data ----

// Making a take current saves and unloads the one before it, so nodes are
// looked up again after every switch.
TEST_F(LabelsTest, ClearingDataOfATakeDeletesOneKindInTheRangeAndKeepsTheCurrentTake) {
    const UID markerID(1, 1), jointID(1, 2), firstsMarkerID(1, 3);
    AddMarker(second, markerID);
    AddJoint(second, jointID);
    AddMarker(first, firstsMarkerID);
    // Makes the take current as a side effect, so the last call decides which take the next step
    // starts from. It returns -1 for a missing node, to tell that from a node with 0 keys.
    auto keysIn = [&](MoCapCore::Take* take, const UID& id) {
        EXPECT_TRUE(core->TakeManager()->SetCurrentTakeByID(take->ID()));
        MoCapCore::INode* node = take->GetScene()->FindNode(id);
        return node != nullptr ? Keys(node) : -1;
    };

    // The range includes both ends: frames 2 to 5 are four keys, so 6 of 10 remain. The take is
    // not current when it is cleared, and the first take must be current again afterwards.
    core->ClearTakeMarkerData(second->ID(), FrameRange(2, 5));
    EXPECT_EQ(core->TakeManager()->CurrentTake(), first);
    EXPECT_EQ(keysIn(first, firstsMarkerID), kFrames);
    EXPECT_EQ(keysIn(second, markerID), kFrames - 4);
    EXPECT_EQ(keysIn(second, jointID), kFrames);

    // Cleared while current: the take stays current.
    core->ClearTakeJointData(second->ID(), FrameRange(0, 6));
    EXPECT_EQ(core->TakeManager()->CurrentTake(), second);
    // Frames 0 to 6 are seven keys, so 3 joint keys remain, while the marker keeps the 6 it had.
    EXPECT_EQ(Keys(second->GetScene()->FindNode(jointID)), kFrames - 7);
    EXPECT_EQ(Keys(second->GetScene()->FindNode(markerID)), kFrames - 4);
    EXPECT_TRUE(core->ActiveMarkerList()->TakeHasMarkerData());

    // The widest range removes the remaining keys, and a marker without keys leaves the scene, so
    // pointers to it must not be kept across the call.
    core->ClearTakeMarkerData(second->ID(), FrameRange(INT_MIN, INT_MAX));
    EXPECT_EQ(second->GetScene()->FindNode(markerID), nullptr);  // no key left
    core->ClearTakeJointData(second->ID(), FrameRange(INT_MIN, INT_MAX));
    EXPECT_FALSE(core->ActiveMarkerList()->TakeHasMarkerData());

    core->ClearTakeMarkerData(UID(77, 77), FrameRange(0, 9));  // no such take
    EXPECT_EQ(core->TakeManager()->CurrentTake(), second);
    EXPECT_EQ(keysIn(first, firstsMarkerID), kFrames);
}

// ---- labelling ----

TEST_F(LabelsTest, ASelectedMarkerTakesTheLabelOfASet) {
    MoCapCore::LabelGroup* set = AddLabelSet();
    MoCapCore::RealMarker* marker = AddMarker(first, UID(5, 5));
    AddMarker(first, UID(5, 6));  // not selected
    first->GetScene()->Select(marker);

    EXPECT_EQ(core->LabelSelectedMarkers(set->GroupNumber(), 1), 1);
    // The ID follows from the label, so it can be built here on its own. The marker stays the same
    // object and is found in the scene under its new ID.
    const UID labelled = MoCapCore::Label("Props", "Base", 1, set->GroupNumber(), 1).ID();
    EXPECT_EQ(marker->ID(), labelled);
    EXPECT_EQ(marker->Name(), "Props-Base");
    EXPECT_EQ(first->GetScene()->FindNode(labelled), marker);
    EXPECT_NE(first->GetScene()->FindNode(UID(5, 6)), nullptr);
    EXPECT_EQ(core->LabelSetByID(set->GroupNumber()), set);
}

// The frame thread reads the take's nodes under the frame-processing lock:
// labelling, which moves and removes them, waits while another thread holds it.
TEST_F(LabelsTest, LabellingWaitsForTheFrameProcessingLock) {
    MoCapCore::LabelGroup* set = AddLabelSet();
    MoCapCore::RealMarker* marker = AddMarker(first, UID(5, 5));
    first->GetScene()->Select(marker);
    std::atomic<bool> held{false}, release{false}, labelled{false};
    std::thread holder([&] {
        core->LockFrameProcessing();
        // Set only once the lock is taken. The test waits for it before it starts the labeller,
        // which otherwise could get the lock first.
        held = true;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        core->UnlockFrameProcessing();
    });
    while (!held) std::this_thread::yield();
    std::thread labeller([&] {
        EXPECT_EQ(core->LabelSelectedMarkers(set->GroupNumber(), 1), 1);
        labelled = true;
    });
    // Gives the labeller time to reach the lock. A slow machine can hide a missing wait here but
    // cannot make a correct one fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(labelled) << "labelled while the frame thread held its lock";
    // Must come before the joins: the holder ends only after this, and the labeller only after the
    // holder has unlocked.
    release = true;
    holder.join();
    labeller.join();
    EXPECT_TRUE(labelled);
    EXPECT_EQ(marker->Name(), "Props-Base");
}

TEST_F(LabelsTest, UnknownSetsAssetsAndLabelsLabelNothing) {
    MoCapCore::LabelGroup* set = AddLabelSet();
    TarvexTest::AddTestRigidBody(*core, 4, "Wand");
    MoCapCore::RealMarker* marker = AddMarker(first, UID(5, 5));
    first->GetScene()->Select(marker);

    const struct {
        int id, index;
    } cases[] = {
        {set->GroupNumber(), 7},  // the set has no label 7
        {4, 3},                   // the rigid body's marker 3 has no node in the take
        {999, 1},                 // neither a set nor an asset
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        // -1 stands apart from a count of labelled markers, and the unchanged ID shows that a
        // refused call leaves the marker alone.
        EXPECT_EQ(core->LabelSelectedMarkers(c.id, c.index), -1);
        EXPECT_EQ(marker->ID(), UID(5, 5));
    }
}

TEST_F(LabelsTest, AnAssetsLabelNodeTakesTheSelectedMarkersKeys) {
    TarvexTest::AddTestRigidBody(*core, 4, "Wand");
    // The asset's number sits above the low 16 bits and the marker's number within them: 4 * 65536
    // + 2 = 262146 is marker 2 of asset 4, the pair passed to LabelSelectedMarkers.
    const UID labelID = MoCapCore::MakeLegacyID(MoCapCore::kLegacyKindRigidBody, 4 * 65536 + 2);
    // The two nodes share no frame: keys 0 to 4 here and 5 to 9 in the loose marker add up to the
    // 10 expected after the merge.
    MoCapCore::RealMarker* labelNode = AddMarker(first, labelID, 0, 4);
    MoCapCore::RealMarker* loose = AddMarker(first, UID(5, 5), 5, 9);
    first->GetScene()->Select(loose);

    EXPECT_EQ(core->LabelSelectedMarkers(4, 2), 1);
    EXPECT_EQ(first->GetScene()->FindNode(UID(5, 5)), nullptr);  // merged into the label node
    EXPECT_EQ(first->GetScene()->FindNode(labelID), labelNode);
    EXPECT_EQ(Keys(labelNode), kFrames);
}

TEST_F(LabelsTest, TheLabelNodeItselfSelectedKeepsItsLabel) {
    const SyntheticScene::Subject subject(36);
    core->AddSkeleton(SkeletonSolver::testing::BodySkeletonOf(6, subject).release());
    const UID labelID = MoCapCore::MakeLegacyID(MoCapCore::kLegacyKindSkeleton, 6 * 65536 + 3);
    MoCapCore::RealMarker* labelNode = AddMarker(first, labelID);
    labelNode->SetLabel(MoCapCore::Label("Walker", "Chest-1", MoCapCore::kLegacyKindSkeleton, 6, 3));
    // Setting the label must give the same ID as before, or the node would not be the label's own
    // node and the test would cover an ordinary merge.
    ASSERT_EQ(labelNode->ID(), labelID);
    first->GetScene()->Select(labelNode);

    // Source and target are the same node here. It counts as labelled, and must not lose its keys
    // or be removed as if merged into another.
    EXPECT_EQ(core->LabelSelectedMarkers(6, 3), 1);
    EXPECT_EQ(labelNode->ID(), labelID);
    EXPECT_EQ(labelNode->Name(), "Walker-Chest-1");
    EXPECT_EQ(Keys(labelNode), kFrames);
}

// ---- owners ----

TEST_F(LabelsTest, MarkerOwnersAreFoundAmongTheTakesAssets) {
    cTrackable* body = TarvexTest::AddTestRigidBody(*core, 4, "Wand");
    const UID templateLabel = MoCapCore::MakeLegacyID(MoCapCore::kLegacyKindRigidBody, 4 * 65536 + 3);
    // The index counts from 0 and the number in the ID from 1, so index 2 carries marker number 3.
    body->SetTemplateMarkerLabel(2, templateLabel);
    const SyntheticScene::Subject subject(36);
    auto skeleton = SkeletonSolver::testing::BodySkeletonOf(6, subject);
    // Read before release(), which leaves the unique_ptr empty.
    const int trackMarkerID = skeleton->trackMarkers[5]->id;
    core->AddSkeleton(skeleton.release());
    MoCapCore::LabelGroup* set = AddLabelSet();
    first->AddRigidBody(body);
    first->AddMarkerSet(set);

    const struct {
        const char* name;
        UID marker;
        bool found;
        UID owner;
    } cases[] = {
        {"rigid body", templateLabel, true, UID(0, 4)},
        {"skeleton", MoCapCore::MakeLegacyID(MoCapCore::kLegacyKindSkeleton, trackMarkerID), true, UID(0, 6)},
        {"marker set", set->Labels()[1].ID(), true, MoCapCore::MakeLegacyID(1, set->GroupNumber())},
        {"nobody", UID(5, 5), false, UID(9, 9)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts at a value that no asset has, so the case without an owner also shows that a
        // failed search leaves the output as it was.
        UID owner(9, 9);
        EXPECT_EQ(core->FindMarkerOwner(c.marker, owner), c.found);
        EXPECT_EQ(owner, c.owner);
    }

    // Only the current take's assets count.
    ASSERT_TRUE(core->TakeManager()->SetCurrentTakeByID(second->ID()));
    // Taken out of the second take so that the skeleton's marker finds no owner there, although
    // the core still has the skeleton itself to look up by ID.
    second->RemoveSkeleton(core->SkeletonByID(6));
    UID owner;
    EXPECT_FALSE(core->FindMarkerOwner(templateLabel, owner));
    EXPECT_FALSE(core->FindMarkerOwner(MoCapCore::MakeLegacyID(2, trackMarkerID), owner));
}

}  // namespace
