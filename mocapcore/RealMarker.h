#pragma once

// A marker node: one position channel. A recorded marker (of a take) keeps its
// positions as keys; a live marker keeps only the channel's current value.

#include "mocapcore/Node.h"
#include "mocapcore/Vector3fChannel.h"

#include <cstdint>
#include <memory>

namespace MoCapCore {

class RealMarker : public Node {
public:
    static constexpr float kDefaultSize = 0.018f;
    static constexpr float kMinimumSize = 0.002f;

    explicit RealMarker(bool recorded);
    RealMarker(const UID& id, bool recorded);
    ~RealMarker() override;

    // False, keeping the name, when the identifier is a legacy (labelled) one.
    bool SetName(const std::string& name) override;

    // Record: version byte 2, identifier, name, size, auxiliary value. Read also
    // takes version 1 records (three trailing floats, skipped). False, with
    // nothing changed, when fewer bytes are left than the record needs.
    void Write(IBinaryWriter& writer) const override;
    bool Read(IBinaryReader& reader) override;

    // Takes a position channel (type 1) as the marker's, destroying the one it
    // replaces; observers hear OnKeysChanged. False for another type.
    bool SetChannel(IChannel* channel) override;
    // Recorded: a key on the channel; live: the channel's current value. True.
    bool SetPositionKey(int frame, const Vector3<float>& value) override;
    // The channel when recorded, null when live.
    const Vector3fChannel* PositionChannel() const override;
    Vector3fChannel* PositionChannel() override;
    Vector3<float> PositionAt(int frame) const override;
    int ChannelCount() const override { return 1; }
    // The channel, whatever the index.
    IChannel* ChannelAt(int index) const override { return mChannel.get(); }

    // IChannelObserver: values changes are relayed to the node's observers.
    void OnValuesChanged(IChannel* channel) override;

    // Stores size, never below kMinimumSize.
    void SetSize(float size);
    float Size() const { return mSize; }
    float AuxiliaryValue() const { return mAuxiliary; }
    void SetPointFlags(std::int32_t flags) { mPointFlags = flags; }
    std::int32_t PointFlags() const { return mPointFlags; }
    bool IsRecorded() const { return mRecorded; }

private:
    float mSize = kDefaultSize;
    float mAuxiliary = 0.0f;
    std::int32_t mPointFlags = 0;
    std::unique_ptr<Vector3fChannel> mChannel;
    bool mRecorded;
};

}  // namespace MoCapCore
