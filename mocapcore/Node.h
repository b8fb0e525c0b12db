#pragma once

// What all nodes of a scene share: identifier, name, selection, edit batching and
// the channel-wide queries. Concrete nodes are RealMarker and Joint.
//
// A node observes its channels and relays their notifications to its own
// observers. Renames and identifier changes made while the node is being edited
// (edit depth above 0) record undo items. A rename raises no notification; an
// identifier change raises OnIDChanged, so that the scene's identifier index
// follows it.
//
// Threads: no lock; a scene's nodes are edited on one thread at a time.

#include "mocapcore/INode.h"
#include "mocapcore/Label.h"
#include "mocapcore/UID.h"

#include <cstdint>
#include <string>

namespace MoCapCore {

class Node : public INode {
public:
    // A node with a new identifier (NewUID).
    Node();
    explicit Node(const UID& id);
    ~Node() override;

    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    void BeginEdit() override;
    void EndEdit() override;
    UID ID() const override { return mID; }
    // The node rename: nothing when the name is unchanged; otherwise records a
    // NodeNameUndoItem while edited and stores the name. True.
    bool SetName(const std::string& name) override;
    std::string Name() const override { return mName; }

    bool AddChild(INode* node) override { return false; }
    bool HasChild(const INode* node) const override { return false; }
    const INode* Parent() const override { return nullptr; }
    INode* Parent() override { return nullptr; }
    const INode* NextSibling() const override { return nullptr; }
    INode* NextSibling() override { return nullptr; }
    const INode* PreviousSibling() const override { return nullptr; }
    INode* PreviousSibling() override { return nullptr; }
    const INode* FirstChild() const override { return nullptr; }
    INode* FirstChild() override { return nullptr; }
    void SetUserObject(void* object) override {}
    void ClearUserObject() override {}

    // Stores the flag and tells the observers, when it changes.
    void SetSelected(bool selected) override;
    bool IsSelected() const override { return mSelected; }

    void DeleteKeys(const MoCapCore::FrameRange& range) override;
    bool SetChannel(IChannel* channel) override { return false; }
    bool SetPositionKey(int frame, const Vector3<float>& value) override { return false; }
    bool SetRotationKey(int frame, const Eigen::Quaternion<float>& value) override { return false; }
    const Vector3fChannel* PositionChannel() const override { return nullptr; }
    Vector3fChannel* PositionChannel() override { return nullptr; }
    const QuaternionChannel* RotationChannel() const override { return nullptr; }
    QuaternionChannel* RotationChannel() override { return nullptr; }
    Vector3<float> PositionAt(int frame) const override { return Vector3<float>(); }
    Eigen::Quaternion<float> RotationAt(int frame) const override {
        return Eigen::Quaternion<float>::Identity();
    }
    bool HasChannelType(int type) const override;
    int ChannelCount() const override { return 0; }
    IChannel* ChannelAt(int index) const override { return nullptr; }
    bool HasKeysIn(const MoCapCore::FrameRange& range) const override;
    bool HasKeys() const override;
    MoCapCore::FrameRange FrameRange() const override;

    // The low four bits of the identifier's first word.
    virtual int Kind() const { return static_cast<int>(mID.high & 0xF); }

    // Nothing when unchanged; otherwise records a NodeIDUndoItem while edited,
    // stores the identifier and tells the observers (OnIDChanged).
    void SetID(const UID& id);
    // Renames the node to the label's full name (the node rename) and gives it
    // the label's identifier.
    void SetLabel(const Label& label);
    std::int32_t EditDepth() const { return mEditDepth; }

    // IChannelObserver: keys changes are relayed to the node's observers.
    void OnKeysChanged(IChannel* channel) override;

protected:
    bool RenameNode(const std::string& name);
    void NotifyKeysChanged();
    void NotifyValuesChanged();
    void NotifyChildAdded(INode* child);
    void NotifyChildRemoved(INode* child);
    void NotifyUserObjectChanged(void* object);

private:
    UID mID;
    std::int32_t mEditDepth = 0;
    std::string mName;
    bool mSelected = false;
};

}  // namespace MoCapCore
