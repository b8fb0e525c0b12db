/*
 * Checks how nodes are linked into a tree, moved, removed and destroyed, using Joint as the
 * concrete node. A NodeLog observer records what a parent announces. Parents do not own their
 * children: the nodes live on the stack or in a unique_ptr, and a destroyed node has to unlink
 * itself from its parent, siblings and children.
 */
#include "mocapcore/TreeNode.h"

#include "mocapcore/Joint.h"
#include "mocapcore/RealMarker.h"
#include "tests/mocapcore/support/NodeLog.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace MoCapCore;

namespace {

using MoCapCore::testing::NodeLog;

TEST(TreeNode, ChildrenAreLinkedInOrder) {
    Joint root, a, b, c;
    NodeLog log;
    root.AddObserver(&log);
    EXPECT_TRUE(root.AddChild(&a));
    EXPECT_TRUE(root.AddChild(&b));
    EXPECT_TRUE(root.AddChild(&c));
    // Adding a present child again is refused, keeps the order and logs nothing, hence three
    // events for four calls.
    EXPECT_FALSE(root.AddChild(&b));
    EXPECT_EQ(root.FirstChild(), &a);
    EXPECT_EQ(a.NextSibling(), &b);
    EXPECT_EQ(b.NextSibling(), &c);
    EXPECT_EQ(c.PreviousSibling(), &b);
    EXPECT_EQ(b.Parent(), &root);
    EXPECT_EQ(log.events, (std::vector<std::string>{"child added", "child added", "child added"}));

    EXPECT_TRUE(root.RemoveChild(&a));
    EXPECT_FALSE(root.RemoveChild(&a));
    EXPECT_EQ(root.FirstChild(), &b);
    EXPECT_EQ(b.PreviousSibling(), nullptr);
    EXPECT_EQ(a.Parent(), nullptr);
    EXPECT_TRUE(root.RemoveChild(&c));
    EXPECT_EQ(b.NextSibling(), nullptr);
    EXPECT_TRUE(root.RemoveChild(&b));
    EXPECT_EQ(root.FirstChild(), nullptr);
}

TEST(TreeNode, AddingMovesAChildFromItsFormerParent) {
    Joint first, second, child;
    NodeLog firstLog;
    first.AddObserver(&firstLog);
    first.AddChild(&child);
    // No explicit removal is needed: the new parent detaches the child, and the former parent's
    // observer hears of it.
    EXPECT_TRUE(second.AddChild(&child));
    EXPECT_EQ(child.Parent(), &second);
    EXPECT_FALSE(first.HasChild(&child));
    EXPECT_EQ(firstLog.events, (std::vector<std::string>{"child added", "child removed"}));
}

TEST(TreeNode, MarkersHaveNoTreeLinks) {
    Joint root;
    RealMarker m(true);
    EXPECT_FALSE(root.AddChild(&m));
    EXPECT_FALSE(m.AddChild(&root));
    EXPECT_EQ(m.FirstChild(), nullptr);
}

TEST(TreeNode, UserObjectNotifiesOnChange) {
    Joint j;
    NodeLog log;
    j.AddObserver(&log);
    int object = 0;
    j.SetUserObject(&object);
    // Setting the same pointer again, like clearing twice, is no change and stays silent.
    j.SetUserObject(&object);
    j.ClearUserObject();
    j.ClearUserObject();
    EXPECT_EQ(log.events, (std::vector<std::string>{"object", "no object"}));
}

TEST(TreeNode, ADestroyedNodeLeavesNoLinkToItself) {
    Joint root, a, c;
    auto b = std::make_unique<Joint>();
    Joint grandchild;
    root.AddChild(&a);
    root.AddChild(b.get());
    root.AddChild(&c);
    b->AddChild(&grandchild);
    // Destroying the middle node joins a to c and leaves the grandchild alive without a parent.
    b.reset();
    EXPECT_EQ(a.NextSibling(), &c);
    EXPECT_EQ(c.PreviousSibling(), &a);
    EXPECT_EQ(grandchild.Parent(), nullptr);
    auto first = std::make_unique<Joint>();
    root.RemoveChild(&a);
    root.RemoveChild(&c);
    root.AddChild(first.get());
    root.AddChild(&c);
    first.reset();
    EXPECT_EQ(root.FirstChild(), &c);
}

}  // namespace
