/*
 * Implements a scene node that owns one position and one rotation channel. Both constructors
 * install the pair through SetChannel, which refuses null, so the key and value methods use the
 * pointers unchecked. The binary record holds identity and the three floats but no keys.
 */
#include "mocapcore/Joint.h"

#include "mocapcore/IBinaryReader.h"
#include "mocapcore/IBinaryWriter.h"

namespace MoCapCore {

namespace {
constexpr int kJointRecordVersion = 1;
// Version byte, identifier, the name's zero byte, parent identifier, three floats.
constexpr std::int64_t kMinimumJointRecordBytes = 1 + 16 + 1 + 16 + 12;
}  // namespace

Joint::Joint() {
    CreateChannels();
}

Joint::Joint(const UID& id) : TreeNode(id) {
    CreateChannels();
}

void Joint::CreateChannels() {
    SetChannel(new Vector3fChannel(this, kPositionChannel));
    SetChannel(new QuaternionChannel(this, kRotationChannel));
}

// Releases position before rotation; left to member destruction the order would be the reverse,
// since mRotation is declared last.
Joint::~Joint() {
    mPosition.reset();
    mRotation.reset();
}

void Joint::Write(IBinaryWriter& writer) const {
    writer.WriteByte(kJointRecordVersion);
    writer.WriteInt64Pair(ID());
    writer.WriteString(Name());
    writer.WriteInt64Pair(Parent() != nullptr ? Parent()->ID() : UID());
    for (float f : mFloats) writer.WriteFloat(f);
}

bool Joint::Read(IBinaryReader& reader) {
    // 46 bytes is the size with an empty name. Testing before the first read leaves the joint
    // untouched on refusal.
    if (reader.Remaining() < kMinimumJointRecordBytes) return false;
    reader.ReadByte();  // the version decides nothing
    SetID(reader.ReadInt64Pair());
    RenameNode(reader.ReadString());
    // The 16 bytes must still be consumed, or the floats would be read from the wrong place.
    reader.ReadInt64Pair();  // the parent is not restored from the record
    for (float& f : mFloats) f = reader.ReadFloat();
    return true;
}

bool Joint::SetChannel(IChannel* channel) {
    if (channel == nullptr) return false;
    if (channel->Type() == kPositionChannel) {
        auto* position = dynamic_cast<Vector3fChannel*>(channel);
        // Ownership passes only on true. Resetting a unique_ptr to the pointer it already holds
        // would delete the channel and keep a dangling pointer, so the current channel is refused.
        if (position == nullptr || position == mPosition.get()) return false;
        mPosition.reset(position);
        // The new channel is already in place here, so observers that ask the joint for its
        // channel get the new one.
        NotifyKeysChanged();
        position->SetNode(this);
        return true;
    }
    if (channel->Type() == kRotationChannel) {
        auto* rotation = dynamic_cast<QuaternionChannel*>(channel);
        if (rotation == nullptr || rotation == mRotation.get()) return false;
        mRotation.reset(rotation);
        NotifyKeysChanged();
        rotation->SetNode(this);
        return true;
    }
    return false;
}

bool Joint::SetPositionKey(int frame, const Vector3<float>& value) {
    mPosition->SetKey(Key<Vector3<float>>(value, frame));
    return true;
}

bool Joint::SetRotationKey(int frame, const Eigen::Quaternion<float>& value) {
    mRotation->SetKey(Key<Eigen::Quaternion<float>>(value, frame));
    return true;
}

Vector3<float> Joint::PositionAt(int frame) const {
    // ValueAtFrame needs this argument, but callers of PositionAt get the value alone.
    bool exact = false;
    return mPosition->ValueAtFrame(frame, exact);
}

Eigen::Quaternion<float> Joint::RotationAt(int frame) const {
    bool exact = false;
    return mRotation->ValueAtFrame(frame, exact);
}

IChannel* Joint::ChannelAt(int index) const {
    if (index == 0) return mPosition.get();
    return mRotation.get();
}

}  // namespace MoCapCore
