/*
 * Runs the key deletion operation on a small scene and compares the keys left on each node with
 * lists built by hand. The fixture holds a selected marker, an unselected marker and a selected
 * joint, all keyed on frames 0 to 99. The tests vary the highlighted ranges, the option that makes
 * the operation use them, and the selection. They then look at the channels and, where it matters,
 * at the undo stack.
 */
#include "mocapcore/DeleteKeysOp.h"

#include "mocapcore/Joint.h"
#include "tests/mocapcore/support/OperationTestbed.h"

#include <gtest/gtest.h>

using namespace MoCapCore;

namespace {

using MoCapCore::testing::KeysOf;
using MoCapCore::testing::KeysOver;
using MoCapCore::testing::OperationTestbed;
using MoCapCore::testing::PositionKeys;
using MoCapCore::testing::SameKeys;

// The x coordinate equals the frame number, so a key that was shifted or restored at the wrong
// frame shows up in a comparison.
Vector3<float> Line(int f) {
    return Vector3<float>(static_cast<float>(f), 0.0f, 0.0f);
}

class DeleteKeysOpTest : public ::testing::Test {
protected:
    // Marker a is added as selected and b is not, so b shows that unselected nodes are left alone.
    // The joint has rotation keys as well, because a deletion must reach both of its channels.
    void SetUp() override {
        a = bed.AddMarker("a", KeysOver(0, 99, Line), true);
        b = bed.AddMarker("b", KeysOver(0, 99, Line));
        joint = new Joint();
        for (int f = 0; f < 100; ++f) {
            joint->SetPositionKey(f, Line(f));
            joint->SetRotationKey(f, Eigen::Quaternion<float>::Identity());
        }
        joint->SetSelected(true);
        bed.GetScene().AddNode(joint);
        bed.SyncTimeToTake();
    }

    OperationTestbed bed;
    RealMarker* a = nullptr;
    RealMarker* b = nullptr;
    Joint* joint = nullptr;
};

TEST_F(DeleteKeysOpTest, HighlightedRangesRemoveExactlyTheirKeysFromSelectedNodes) {
    // Passing false adds to the highlight instead of replacing it, so both ranges count. Both ends
    // are included: 10 to 19 is ten frames and 50 to 50 is one, which leaves 89 of the 100 keys.
    bed.time.SelectRange(FrameRange(10, 19), false);
    bed.time.SelectRange(FrameRange(50, 50), false);
    auto op = bed.Create<DeleteKeysOp>("DeleteKeys");
    ASSERT_TRUE(op);
    EXPECT_EQ(op->Label(), "Delete Keys");
    // Options must be set before the operation is queued, since Queue takes it over by move.
    op->UseHighlightedRanges = true;
    bed.Queue(std::move(op));

    PositionKeys expected;
    for (int f = 0; f < 100; ++f)
        if (!(f >= 10 && f <= 19) && f != 50) expected.emplace_back(Line(f), f);
    EXPECT_TRUE(SameKeys(KeysOf(*a), expected));
    EXPECT_TRUE(SameKeys(joint->PositionChannel()->Keys(), expected)) << "joints too";
    EXPECT_EQ(joint->RotationChannel()->KeyCount(), static_cast<int>(expected.size()));
    EXPECT_TRUE(SameKeys(KeysOf(*b), KeysOver(0, 99, Line))) << "not selected";

    UndoStack& undo = *UndoStack::Instance();
    EXPECT_EQ(undo.UndoName(), "Delete Keys");
    // One undo step brings back the keys of the marker and of both joint channels together.
    ASSERT_TRUE(undo.Undo());
    EXPECT_TRUE(SameKeys(KeysOf(*a), KeysOver(0, 99, Line)));
    EXPECT_TRUE(SameKeys(joint->PositionChannel()->Keys(), KeysOver(0, 99, Line)));
    EXPECT_EQ(joint->RotationChannel()->KeyCount(), 100);
}

TEST_F(DeleteKeysOpTest, WithoutHighlightsTheWholeTakeIsCleared) {
    // UseHighlightedRanges is left at its default here, so the highlight does not narrow the
    // deletion and all 100 keys go.
    bed.time.SelectRange(FrameRange(10, 19), true);  // ignored
    bed.Queue(bed.Create<DeleteKeysOp>("DeleteKeys"));
    EXPECT_EQ(a->PositionChannel()->KeyCount(), 0);
    EXPECT_EQ(joint->PositionChannel()->KeyCount(), 0);
    EXPECT_EQ(b->PositionChannel()->KeyCount(), 100);
}

TEST_F(DeleteKeysOpTest, NoHighlightedRangeDeletesNothing) {
    auto op = bed.Create<DeleteKeysOp>("DeleteKeys");
    op->UseHighlightedRanges = true;
    bed.Queue(std::move(op));
    EXPECT_EQ(a->PositionChannel()->KeyCount(), 100);
    EXPECT_EQ(joint->PositionChannel()->KeyCount(), 100);
    // A run that deletes nothing must not leave an empty step for the user to undo.
    EXPECT_EQ(UndoStack::Instance()->GroupCount(), 0);
}

TEST_F(DeleteKeysOpTest, NothingSelectedStillSucceeds) {
    bed.GetScene().ClearSelection();
    auto op = bed.Create<DeleteKeysOp>("DeleteKeys");
    // Having no nodes to work on counts as success, not as a failure.
    EXPECT_TRUE(bed.Execute(*op));
    EXPECT_EQ(a->PositionChannel()->KeyCount(), 100);
}

}  // namespace
