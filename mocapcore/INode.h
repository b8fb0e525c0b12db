#pragma once

// The interface through which the scene, the editing operations, the views and
// the exporters use any node of a scene (see mocapcore/Node.h).
//
// A node is a subject of INodeObserver and observes its own channels, relaying
// their notifications. Nodes take no lock: a scene's nodes are edited on one
// thread at a time, and observers are called on the calling thread.

#include "mocapcore/FrameRange.h"
#include "mocapcore/Observer.h"
#include "mocapcore/ObserverInterfaces.h"
#include "mocapcore/UID.h"
#include "mocapcore/Vector3.h"

#include <Eigen/Geometry>

#include <string>

namespace MoCapCore {

class IBinaryReader;
class IBinaryWriter;
class IChannel;
class Vector3fChannel;
class QuaternionChannel;

class INode : public Observed<INodeObserver, INode>,
              public IChannelObserver,
              public Observer<IChannel, IChannelObserver> {
public:
    ~INode() override = default;

    // Edit batches: BeginUpdate / EndUpdate on every channel, and while the edit
    // depth is above 0 renames and ID changes record undo items.
    virtual void BeginEdit() = 0;
    virtual void EndEdit() = 0;

    virtual UID ID() const = 0;
    virtual bool SetName(const std::string& name) = 0;
    virtual std::string Name() const = 0;

    // The node's record; Read returns false when the record is refused.
    virtual void Write(IBinaryWriter& writer) const = 0;
    virtual bool Read(IBinaryReader& reader) = 0;

    virtual bool AddChild(INode* node) = 0;
    virtual bool HasChild(const INode* node) const = 0;
    virtual const INode* Parent() const = 0;
    virtual INode* Parent() = 0;
    virtual const INode* NextSibling() const = 0;
    virtual INode* NextSibling() = 0;
    virtual const INode* PreviousSibling() const = 0;
    virtual INode* PreviousSibling() = 0;
    virtual const INode* FirstChild() const = 0;
    virtual INode* FirstChild() = 0;
    virtual void SetUserObject(void* object) = 0;
    virtual void ClearUserObject() = 0;

    virtual void SetSelected(bool selected) = 0;
    virtual bool IsSelected() const = 0;

    virtual void DeleteKeys(const MoCapCore::FrameRange& range) = 0;
    // Takes ownership of channel when it returns true; on false the caller keeps it.
    virtual bool SetChannel(IChannel* channel) = 0;
    virtual bool SetPositionKey(int frame, const Vector3<float>& value) = 0;
    virtual bool SetRotationKey(int frame, const Eigen::Quaternion<float>& value) = 0;
    virtual const Vector3fChannel* PositionChannel() const = 0;
    virtual Vector3fChannel* PositionChannel() = 0;
    virtual const QuaternionChannel* RotationChannel() const = 0;
    virtual QuaternionChannel* RotationChannel() = 0;
    virtual Vector3<float> PositionAt(int frame) const = 0;
    virtual Eigen::Quaternion<float> RotationAt(int frame) const = 0;
    virtual bool HasChannelType(int type) const = 0;
    virtual int ChannelCount() const = 0;
    virtual IChannel* ChannelAt(int index) const = 0;
    virtual bool HasKeysIn(const MoCapCore::FrameRange& range) const = 0;
    virtual bool HasKeys() const = 0;
    virtual MoCapCore::FrameRange FrameRange() const = 0;
};

}  // namespace MoCapCore
