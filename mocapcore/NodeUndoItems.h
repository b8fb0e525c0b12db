#pragma once

// Undo items of node renames and identifier changes. Undo swaps the stored
// value with the node's; Redo is a second Undo.

#include "mocapcore/UID.h"
#include "mocapcore/UndoStack.h"

#include <string>

namespace MoCapCore {

class Node;

class NodeIDUndoItem : public IUndoItem {
public:
    NodeIDUndoItem(Node* node, const UID& id) : mNode(node), mID(id) {}
    void Undo() override;
    void Redo() override { Undo(); }
    std::int64_t Size() const override { return 24; }

private:
    Node* mNode;
    UID mID;
};

class NodeNameUndoItem : public IUndoItem {
public:
    NodeNameUndoItem(Node* node, const std::string& name) : mNode(node), mName(name) {}
    void Undo() override;
    void Redo() override { Undo(); }
    std::int64_t Size() const override { return static_cast<std::int64_t>(mName.size()) + 8; }

private:
    Node* mNode;
    std::string mName;
};

}  // namespace MoCapCore
