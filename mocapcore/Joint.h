#pragma once

// A joint node: a position and a rotation channel. The application records
// rigid bodies and skeleton bones as joints.

#include "mocapcore/QuaternionChannel.h"
#include "mocapcore/TreeNode.h"
#include "mocapcore/Vector3fChannel.h"

#include <array>
#include <memory>

namespace MoCapCore {

class Joint : public TreeNode {
public:
    Joint();
    explicit Joint(const UID& id);
    ~Joint() override;

    // Record: version byte 1, identifier, name, the parent's identifier (all zero
    // without a parent; not read back), the three joint floats. False, with
    // nothing changed, when fewer bytes are left than the record needs.
    void Write(IBinaryWriter& writer) const override;
    bool Read(IBinaryReader& reader) override;

    // A position channel (type 1) or rotation channel (type 2) replaces the
    // joint's channel of that type, which is destroyed; observers hear
    // OnKeysChanged. False for another type or the current channel.
    bool SetChannel(IChannel* channel) override;
    bool SetPositionKey(int frame, const Vector3<float>& value) override;
    bool SetRotationKey(int frame, const Eigen::Quaternion<float>& value) override;
    const Vector3fChannel* PositionChannel() const override { return mPosition.get(); }
    Vector3fChannel* PositionChannel() override { return mPosition.get(); }
    const QuaternionChannel* RotationChannel() const override { return mRotation.get(); }
    QuaternionChannel* RotationChannel() override { return mRotation.get(); }
    Vector3<float> PositionAt(int frame) const override;
    Eigen::Quaternion<float> RotationAt(int frame) const override;
    int ChannelCount() const override { return 2; }
    // Index 0: the position channel; any other: the rotation channel.
    IChannel* ChannelAt(int index) const override;

    // The three joint floats, each 1.0 for a new joint; kept for the record only.
    const std::array<float, 3>& Floats() const { return mFloats; }
    void SetFloats(const std::array<float, 3>& floats) { mFloats = floats; }

private:
    void CreateChannels();

    std::array<float, 3> mFloats{1.0f, 1.0f, 1.0f};
    std::unique_ptr<Vector3fChannel> mPosition;
    std::unique_ptr<QuaternionChannel> mRotation;
};

}  // namespace MoCapCore
