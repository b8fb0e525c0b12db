/*
 * Exercises an undo history whose steps are groups of items, using items that write their name to
 * a log when undone or redone. The tests open a group, hand heap-allocated items to the stack,
 * close the group under a name, and then compare the log, names and counts after Undo and Redo.
 * The stack owns what it is given, which the destruction counters check. The last test covers the
 * shared instance, which other code reaches through Instance().
 */
#include "mocapcore/UndoStack.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace MoCapCore;

namespace {

// Records every call in a shared log; counts its destruction.
class LoggingItem : public IUndoItem {
public:
    LoggingItem(std::string name, std::vector<std::string>* log, int* destroyed = nullptr)
        : mName(std::move(name)), mLog(log), mDestroyed(destroyed) {}
    // Must not touch mLog: in the fixture the log is destroyed before the stack that still holds
    // the items.
    ~LoggingItem() override {
        if (mDestroyed != nullptr) ++*mDestroyed;
    }
    void Undo() override { mLog->push_back("undo " + mName); }
    void Redo() override { mLog->push_back("redo " + mName); }
    std::int64_t Size() const override { return 0; }

private:
    std::string mName;
    std::vector<std::string>* mLog;
    int* mDestroyed;
};

class UndoStackTest : public ::testing::Test {
protected:
    void Group(const std::string& name, std::initializer_list<const char*> items) {
        stack.BeginGroup();
        for (const char* item : items) stack.AddItem(new LoggingItem(item, &log));
        stack.EndGroup(name);
    }

    UndoStack stack;
    std::vector<std::string> log;
};

TEST_F(UndoStackTest, NestedGroupsMakeOneGroupNamedByTheOuterEnd) {
    stack.BeginGroup();
    stack.AddItem(new LoggingItem("outer", &log));
    stack.BeginGroup();
    stack.AddItem(new LoggingItem("inner", &log));
    stack.EndGroup("Inner");
    // The inner end only closes one level, and its name is dropped.
    EXPECT_TRUE(stack.IsGroupOpen());
    stack.EndGroup("Outer");
    EXPECT_FALSE(stack.IsGroupOpen());
    EXPECT_EQ(stack.GroupCount(), 1);
    EXPECT_EQ(stack.UndoName(), "Outer");
    EXPECT_TRUE(stack.Undo());
    EXPECT_EQ(log, (std::vector<std::string>{"undo inner", "undo outer"}));
}

TEST_F(UndoStackTest, UndoRevertsInReverseAndRedoReappliesInOrder) {
    Group("A", {"a"});
    Group("B", {"b"});
    Group("C", {"c1", "c2", "c3"});
    EXPECT_EQ(stack.UndoName(), "C");
    EXPECT_EQ(stack.RedoName(), "");
    EXPECT_TRUE(stack.Undo());
    EXPECT_EQ(log, (std::vector<std::string>{"undo c3", "undo c2", "undo c1"}));
    EXPECT_EQ(stack.UndoName(), "B");
    EXPECT_EQ(stack.RedoName(), "C");
    log.clear();
    EXPECT_TRUE(stack.Redo());
    EXPECT_EQ(log, (std::vector<std::string>{"redo c1", "redo c2", "redo c3"}));
    EXPECT_FALSE(stack.CanRedo());
    EXPECT_FALSE(stack.Redo());
}

TEST_F(UndoStackTest, AnEmptyGroupAddsNothingButStillDropsTheRedoTail) {
    Group("A", {"a"});
    Group("B", {"b"});
    ASSERT_TRUE(stack.Undo());
    EXPECT_TRUE(stack.CanRedo());
    stack.BeginGroup();
    stack.EndGroup("Empty");
    // The undone B is gone for good, although the empty group put nothing in its place.
    EXPECT_FALSE(stack.CanRedo());
    EXPECT_EQ(stack.UndoName(), "A");
    EXPECT_EQ(stack.GroupCount(), 1);
}

TEST_F(UndoStackTest, UndoAndRedoAreRefusedWhileAGroupIsOpen) {
    Group("A", {"a"});
    Group("B", {"b"});
    ASSERT_TRUE(stack.Undo());
    stack.BeginGroup();
    EXPECT_FALSE(stack.Undo());
    EXPECT_FALSE(stack.Redo());
    // The single entry comes from the Undo before the group was opened, so neither refused call
    // reached an item.
    EXPECT_TRUE(log == (std::vector<std::string>{"undo b"}));
    // The cursor is the index of the last applied group, not a count: with A applied and B undone
    // it is 0.
    EXPECT_EQ(stack.Cursor(), 0);
    stack.EndGroup("x");
}

TEST_F(UndoStackTest, ItemsAddedWithoutAnOpenGroupAreDestroyed) {
    int destroyed = 0;
    stack.AddItem(new LoggingItem("stray", &log, &destroyed));
    // AddItem takes ownership even when it has no group to put the item in, so the caller must not
    // use or delete the pointer afterwards.
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(stack.GroupCount(), 0);
    EXPECT_FALSE(stack.CanUndo());
}

TEST_F(UndoStackTest, ClearKeepsTheOpenGroup) {
    Group("A", {"a"});
    stack.BeginGroup();
    stack.AddItem(new LoggingItem("open", &log));
    stack.Clear();
    EXPECT_EQ(stack.GroupCount(), 0);
    EXPECT_TRUE(stack.IsGroupOpen());
    stack.EndGroup("Open");
    EXPECT_EQ(stack.GroupCount(), 1);
    EXPECT_EQ(stack.Cursor(), 0);
    EXPECT_EQ(stack.UndoName(), "Open");
}

TEST_F(UndoStackTest, NamesOfAnEmptyHistoryAndUnmatchedEndsAreHarmless) {
    EXPECT_EQ(stack.UndoName(), "");
    EXPECT_EQ(stack.RedoName(), "");
    EXPECT_FALSE(stack.Undo());
    stack.EndGroup("nothing");
    // The unmatched end must not take the depth to -1, or the next BeginGroup would only bring it
    // back to 0 and the group below would not be recorded.
    EXPECT_EQ(stack.Depth(), 0);
    Group("A", {"a"});
    EXPECT_EQ(stack.UndoName(), "A");
}

TEST_F(UndoStackTest, DestroyingTheStackDestroysEveryItem) {
    int destroyed = 0;
    {
        UndoStack local;
        local.BeginGroup();
        local.AddItem(new LoggingItem("x", &log, &destroyed));
        local.AddItem(new LoggingItem("y", &log, &destroyed));
        local.EndGroup("G");
        local.BeginGroup();
        local.AddItem(new LoggingItem("open", &log, &destroyed));
    }
    // Two items from the closed group and one from the group that was still open.
    EXPECT_EQ(destroyed, 3);
}

TEST(UndoStackInstance, IsOneObjectUntilDeleted) {
    UndoStack* first = UndoStack::Instance();
    EXPECT_EQ(UndoStack::Instance(), first);
    delete first;
    UndoStack* second = UndoStack::Instance();
    // Comparing second with first would prove nothing, since the allocator may hand out the same
    // address again; an empty history is checked instead.
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GroupCount(), 0);
    delete second;
}

}  // namespace
