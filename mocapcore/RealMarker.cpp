/*
 * Keeps a marker's size, auxiliary value and position channel, and answers position requests in
 * one of two ways, fixed at construction by mRecorded. Both constructors install a channel through
 * SetChannel, which refuses null, so the other methods use mChannel without a check. Write and
 * Read share one field order, and value changes of the channel are passed on to the node's
 * observers.
 */
#include "mocapcore/RealMarker.h"

#include "mocapcore/IBinaryReader.h"
#include "mocapcore/IBinaryWriter.h"

#include <algorithm>

namespace MoCapCore {

namespace {
constexpr int kMarkerRecordVersion = 2;
// Version byte, identifier, the name's zero byte, size, auxiliary value.
constexpr std::int64_t kMinimumMarkerRecordBytes = 1 + 16 + 1 + 4 + 4;
}  // namespace

RealMarker::RealMarker(bool recorded) : mRecorded(recorded) {
    SetChannel(new Vector3fChannel(this, kPositionChannel));
}

RealMarker::RealMarker(const UID& id, bool recorded) : Node(id), mRecorded(recorded) {
    SetChannel(new Vector3fChannel(this, kPositionChannel));
}

RealMarker::~RealMarker() {
    mChannel.reset();
}

bool RealMarker::SetName(const std::string& name) {
    if (IsLegacyID(ID())) return false;
    return RenameNode(name);
}

void RealMarker::Write(IBinaryWriter& writer) const {
    writer.WriteByte(kMarkerRecordVersion);
    writer.WriteInt64Pair(ID());
    writer.WriteString(Name());
    writer.WriteFloat(mSize);
    writer.WriteFloat(mAuxiliary);
}

bool RealMarker::Read(IBinaryReader& reader) {
    if (reader.Remaining() < kMinimumMarkerRecordBytes) return false;
    const int version = reader.ReadByte();
    SetID(reader.ReadInt64Pair());
    // SetName would refuse here when the identifier just read is a legacy one, so the name is set
    // directly.
    RenameNode(reader.ReadString());
    mSize = reader.ReadFloat();
    mAuxiliary = reader.ReadFloat();
    if (version <= 1) {
        // Node records follow one another without a length, so these 12 bytes must be consumed for
        // the next record to be found.
        for (int i = 0; i < 3; ++i) reader.ReadFloat();
    }
    return true;
}

bool RealMarker::SetChannel(IChannel* channel) {
    if (channel == nullptr || channel->Type() != kPositionChannel) return false;
    // Handing the held channel to reset again would delete it and leave mChannel pointing at freed
    // memory.
    if (channel == mChannel.get()) return true;
    auto* position = dynamic_cast<Vector3fChannel*>(channel);
    if (position == nullptr) return false;
    mChannel.reset(position);
    position->SetNode(this);
    NotifyKeysChanged();
    return true;
}

bool RealMarker::SetPositionKey(int frame, const Vector3<float>& value) {
    if (mRecorded) {
        mChannel->SetKey(Key<Vector3<float>>(value, frame));
    } else {
        // A live marker has no timeline, so frame is ignored.
        mChannel->SetCurrentValue(value);
    }
    return true;
}

const Vector3fChannel* RealMarker::PositionChannel() const {
    return mRecorded ? mChannel.get() : nullptr;
}

Vector3fChannel* RealMarker::PositionChannel() {
    return mRecorded ? mChannel.get() : nullptr;
}

Vector3<float> RealMarker::PositionAt(int frame) const {
    if (!mRecorded) return mChannel->CurrentValue();
    bool exact = false;
    return mChannel->ValueAtFrame(frame, exact);
}

void RealMarker::OnValuesChanged(IChannel*) {
    NotifyValuesChanged();
}

void RealMarker::SetSize(float size) {
    mSize = std::max(size, kMinimumSize);
}

}  // namespace MoCapCore
