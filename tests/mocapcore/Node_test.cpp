/*
 * Checks node edits from two sides: what they record for undo and what they tell observers.
 * Changes are recorded between BeginEdit and EndEdit while an undo group is open, and channel
 * notifications are held back until the edit ends. The undo tests share the single stack, which
 * their fixture clears around them; the others look at selection, queries across channels,
 * identifiers and destruction.
 */
#include "mocapcore/Node.h"

#include "mocapcore/Joint.h"
#include "mocapcore/RealMarker.h"
#include "mocapcore/UndoStack.h"
#include "tests/mocapcore/support/NodeLog.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace MoCapCore;

namespace {

using MoCapCore::testing::NodeLog;

class NodeEdits : public ::testing::Test {
protected:
    void SetUp() override {
        undo = UndoStack::Instance();
        undo->Clear();
    }
    void TearDown() override { undo->Clear(); }
    UndoStack* undo = nullptr;
};

TEST_F(NodeEdits, RenameInsideAnEditRecordsOneUndoStep) {
    RealMarker m(true);
    m.SetName("Old");
    undo->BeginGroup();
    m.BeginEdit();
    // An unchanged name still returns true; false is kept for a refused rename.
    EXPECT_TRUE(m.SetName("Old"));  // unchanged: nothing recorded
    EXPECT_TRUE(m.SetName("New"));
    m.EndEdit();
    undo->EndGroup("Rename");
    ASSERT_TRUE(undo->CanUndo());
    ASSERT_TRUE(undo->Undo());
    EXPECT_EQ(m.Name(), "Old");
    ASSERT_TRUE(undo->Redo());
    EXPECT_EQ(m.Name(), "New");

    undo->BeginGroup();
    m.SetName("Outside");  // not being edited: nothing recorded
    undo->EndGroup("x");
    // The group "x" closed empty, so the redone rename is still the step on top.
    EXPECT_EQ(undo->UndoName(), "Rename");
}

TEST_F(NodeEdits, LabellingRenamesAndChangesTheIdentifierUndoably) {
    RealMarker m(true);
    m.SetName("Unlabelled");
    const UID original = m.ID();
    const Label label("RBody1", "M2", 1, 44, 1);
    undo->BeginGroup();
    m.BeginEdit();
    m.SetLabel(label);
    m.EndEdit();
    undo->EndGroup("Label");
    EXPECT_EQ(m.Name(), "RBody1-M2");
    EXPECT_EQ(m.ID(), label.ID());
    EXPECT_EQ(m.Kind(), 1);
    EXPECT_FALSE(m.SetName("Other")) << "a labelled marker refuses a plain rename";
    EXPECT_EQ(m.Name(), "RBody1-M2");
    // One step restores both identifier and name, although a plain SetName is refused while the
    // label's identifier is in place.
    ASSERT_TRUE(undo->Undo());
    EXPECT_EQ(m.ID(), original);
    EXPECT_EQ(m.Name(), "Unlabelled");
}

TEST_F(NodeEdits, IdentifierChangesTellTheObserversAndRenamesDoNot) {
    RealMarker m(UID(1, 1), true);
    NodeLog log;
    m.AddObserver(&log);
    m.SetID(UID(1, 1));  // unchanged
    m.SetName("Renamed");
    EXPECT_TRUE(log.events.empty());

    undo->BeginGroup();
    m.BeginEdit();
    m.SetID(UID(2, 2));
    m.EndEdit();
    undo->EndGroup("Label");
    ASSERT_TRUE(undo->Undo());
    ASSERT_TRUE(undo->Redo());
    // One event comes from the edit, one from Undo and one from Redo. The two lists below pair up
    // as (1,1) to (2,2), back to (1,1), and to (2,2) again.
    EXPECT_EQ(log.events, (std::vector<std::string>{"id", "id", "id"}));
    EXPECT_EQ(log.previousIDs, (std::vector<UID>{UID(1, 1), UID(2, 2), UID(1, 1)}));
    EXPECT_EQ(log.currentIDs, (std::vector<UID>{UID(2, 2), UID(1, 1), UID(2, 2)}));
}

TEST_F(NodeEdits, KeyEditsInsideAnEditUndoToTheExactKeys) {
    Joint j;
    j.SetPositionKey(0, {1, 1, 1});
    j.SetPositionKey(3, {2, 2, 2});
    undo->BeginGroup();
    j.BeginEdit();
    j.SetPositionKey(1, {5, 5, 5});
    // Eigen takes w first, so this is a half turn about x.
    j.SetRotationKey(1, Eigen::Quaternion<float>(0, 1, 0, 0));
    j.DeleteKeys({3, 3});
    j.EndEdit();
    undo->EndGroup("Draw Keys");
    ASSERT_TRUE(undo->Undo());
    ASSERT_EQ(j.PositionChannel()->KeyCount(), 2);
    // The key count is 2 both before and after the edit, as one key was added and one deleted. The
    // second key's frame, 3 or 1, is what tells the two states apart.
    EXPECT_EQ(j.PositionChannel()->KeyFrame(1), 3);
    EXPECT_FALSE(j.RotationChannel()->HasKeys());
    ASSERT_TRUE(undo->Redo());
    EXPECT_EQ(j.PositionChannel()->KeyCount(), 2);
    EXPECT_EQ(j.PositionChannel()->KeyFrame(1), 1);
    EXPECT_EQ(j.RotationChannel()->KeyCount(), 1);
}

TEST(Node, SelectionNotifiesOnlyOnChange) {
    RealMarker m(true);
    NodeLog log;
    m.AddObserver(&log);
    m.SetSelected(true);
    m.SetSelected(true);
    m.SetSelected(false);
    EXPECT_EQ(log.events, (std::vector<std::string>{"selected", "deselected"}));
}

TEST(Node, EditBatchesTheChannelsAndRelaysOnce) {
    RealMarker m(true);
    NodeLog log;
    m.AddObserver(&log);
    m.BeginEdit();
    m.SetPositionKey(5, {1, 0, 0});
    m.SetPositionKey(6, {1, 0, 0});
    m.SetPositionKey(2, {1, 0, 0});
    EXPECT_TRUE(log.events.empty());
    m.EndEdit();
    // Three keys set in one edit are relayed as a single "values" and a single "keys".
    EXPECT_EQ(log.events, (std::vector<std::string>{"values", "keys"}));
    EXPECT_EQ(m.FrameRange(), FrameRange(2, 6));
}

TEST(Node, ChannelWideQueries) {
    Joint j;
    EXPECT_FALSE(j.HasKeys());
    EXPECT_EQ(j.FrameRange(), FrameRange());
    j.SetPositionKey(4, {0, 0, 0});
    j.SetRotationKey(9, Eigen::Quaternion<float>::Identity());
    // The range spans both channels, from the position key at 4 to the rotation key at 9.
    EXPECT_EQ(j.FrameRange(), FrameRange(4, 9));
    EXPECT_TRUE(j.HasKeysIn({8, 10}));
    // Frames 5 to 8 lie within that overall range but hold no key in either channel, so comparing
    // ranges alone would give the wrong answer.
    EXPECT_FALSE(j.HasKeysIn({5, 8}));
    // A reversed range holds nothing, even with both keys between its ends.
    EXPECT_FALSE(j.HasKeysIn({10, 4}));
    EXPECT_TRUE(j.HasChannelType(kRotationChannel));
    j.DeleteKeys({0, 100});
    EXPECT_FALSE(j.HasKeys());
}

TEST(Node, NewNodesGetDistinctIdentifiers) {
    RealMarker a(true), b(true);
    EXPECT_NE(a.ID(), b.ID());
    RealMarker c(UID(7, 8), true);
    EXPECT_EQ(c.ID(), UID(7, 8));
    // The kind is read from the identifier's high part.
    EXPECT_EQ(c.Kind(), 7);
}

TEST(Node, DestroyingANodeLeavesItsObserversWithoutIt) {
    NodeLog log;
    {
        auto m = std::make_unique<RealMarker>(true);
        m->AddObserver(&log);
        ASSERT_EQ(log.Subjects().size(), 1u);
    }
    // The log outlives the node, so the node's destructor has to remove itself from the log's
    // subjects, and it does so without raising an event.
    EXPECT_TRUE(log.Subjects().empty());
    EXPECT_TRUE(log.events.empty());
}

}  // namespace
