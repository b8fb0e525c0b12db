#pragma once

// A node with parent, sibling and child links and an attached user object.
// Links are not owned and are not stored in records; they exist only while the
// nodes live. A tree node that is destroyed while linked unlinks itself silently
// from its parent, its siblings and its children.

#include "mocapcore/Node.h"

namespace MoCapCore {

class TreeNode : public Node {
public:
    TreeNode() = default;
    explicit TreeNode(const UID& id) : Node(id) {}
    ~TreeNode() override;

    // Makes node (a tree node) the last child, detaching it from its former
    // parent first; observers hear OnChildAdded. False when it already is a child
    // or is not a tree node.
    bool AddChild(INode* node) override;
    bool HasChild(const INode* node) const override;
    // Unlinks node from the children; observers hear OnChildRemoved. False when
    // it is not a child.
    bool RemoveChild(INode* node);

    const INode* Parent() const override { return mParent; }
    INode* Parent() override { return mParent; }
    const INode* NextSibling() const override { return mNextSibling; }
    INode* NextSibling() override { return mNextSibling; }
    const INode* PreviousSibling() const override { return mPreviousSibling; }
    INode* PreviousSibling() override { return mPreviousSibling; }
    const INode* FirstChild() const override { return mFirstChild; }
    INode* FirstChild() override { return mFirstChild; }

    // Stores the object and tells the observers, when it changes.
    void SetUserObject(void* object) override;
    // Clears the object and tells the observers, when one is set.
    void ClearUserObject() override;
    void* UserObject() const { return mUserObject; }

    // Links node after the last node of this node's sibling chain.
    virtual void AppendSibling(TreeNode* node);
    // Unlinks node from its sibling chain.
    virtual void RemoveFromSiblings(TreeNode* node);

private:
    TreeNode* mParent = nullptr;
    TreeNode* mPreviousSibling = nullptr;
    TreeNode* mNextSibling = nullptr;
    TreeNode* mFirstChild = nullptr;
    void* mUserObject = nullptr;
};

}  // namespace MoCapCore
