/*
 * Keeps the tree as links inside the nodes: a parent holds only its first child, and the other
 * children hang on that child's sibling chain. AddChild and RemoveChild finish the links before
 * they notify, so observers see the new structure.
 */
#include "mocapcore/TreeNode.h"

namespace MoCapCore {

TreeNode::~TreeNode() {
    // Unlink silently, so that no node of the tree is left pointing here.
    if (mParent != nullptr && mParent->mFirstChild == this) mParent->mFirstChild = mNextSibling;
    // mFirstChild of the parent has to move on before this call, which clears mNextSibling.
    RemoveFromSiblings(this);
    mParent = nullptr;
    for (TreeNode* child = mFirstChild; child != nullptr; child = child->mNextSibling)
        child->mParent = nullptr;
}

bool TreeNode::HasChild(const INode* node) const {
    for (const TreeNode* child = mFirstChild; child != nullptr; child = child->mNextSibling)
        if (child == node) return true;
    return false;
}

bool TreeNode::AddChild(INode* node) {
    // The cast yields null for a null node as well as for one of another type, so both are refused
    // below.
    auto* child = dynamic_cast<TreeNode*>(node);
    if (child == nullptr || child == this || HasChild(child)) return false;
    // The child must leave its old chain before AppendSibling overwrites its mPreviousSibling.
    // Observers of the former parent hear the removal before the addition is announced.
    if (child->mParent != nullptr) child->mParent->RemoveChild(child);
    if (mFirstChild == nullptr) {
        mFirstChild = child;
    } else {
        mFirstChild->AppendSibling(child);
    }
    child->mParent = this;
    NotifyChildAdded(child);
    return true;
}

bool TreeNode::RemoveChild(INode* node) {
    if (!HasChild(node)) return false;
    // HasChild has matched the address against TreeNode links, so the static cast is sound; null
    // has already returned false.
    auto* child = static_cast<TreeNode*>(node);
    if (mFirstChild == child) mFirstChild = child->mNextSibling;
    RemoveFromSiblings(child);
    child->mParent = nullptr;
    NotifyChildRemoved(child);
    return true;
}

void TreeNode::AppendSibling(TreeNode* node) {
    TreeNode* last = this;
    while (last->mNextSibling != nullptr) last = last->mNextSibling;
    last->mNextSibling = node;
    node->mPreviousSibling = last;
}

void TreeNode::RemoveFromSiblings(TreeNode* node) {
    if (node->mPreviousSibling != nullptr)
        node->mPreviousSibling->mNextSibling = node->mNextSibling;
    if (node->mNextSibling != nullptr)
        node->mNextSibling->mPreviousSibling = node->mPreviousSibling;
    node->mPreviousSibling = nullptr;
    node->mNextSibling = nullptr;
}

void TreeNode::SetUserObject(void* object) {
    if (object == mUserObject) return;
    mUserObject = object;
    NotifyUserObjectChanged(object);
}

void TreeNode::ClearUserObject() {
    if (mUserObject == nullptr) return;
    mUserObject = nullptr;
    NotifyUserObjectChanged(nullptr);
}

}  // namespace MoCapCore
