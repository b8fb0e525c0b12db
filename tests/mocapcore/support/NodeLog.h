#pragma once

// A node observer for the node tests that writes every notification it gets
// into a log, in the order received.

#include "mocapcore/INode.h"
#include "mocapcore/Observer.h"
#include "mocapcore/ObserverInterfaces.h"

#include <string>
#include <vector>

namespace MoCapCore::testing {

// Entries: "child added", "child removed", "node", "selected" / "deselected",
// "object" / "no object", "keys", "values", "id".
class NodeLog : public INodeObserver, public Observer<INode, INodeObserver> {
public:
    void OnChildAdded(INode*, INode*) override { events.push_back("child added"); }
    void OnChildRemoved(INode*, INode*) override { events.push_back("child removed"); }
    void OnNodeChanged(INode*) override { events.push_back("node"); }
    void OnSelectedChanged(INode*, bool selected) override {
        events.push_back(selected ? "selected" : "deselected");
    }
    void OnUserObjectChanged(INode*, void* object) override {
        events.push_back(object ? "object" : "no object");
    }
    void OnKeysChanged(INode*) override { events.push_back("keys"); }
    void OnValuesChanged(INode*) override { events.push_back("values"); }
    void OnIDChanged(INode* node, const UID& previousID) override {
        events.push_back("id");
        previousIDs.push_back(previousID);
        currentIDs.push_back(node->ID());
    }

    std::vector<std::string> events;
    // For each "id" entry: the identifier before and after the change.
    std::vector<UID> previousIDs;
    std::vector<UID> currentIDs;
};

}  // namespace MoCapCore::testing
