#pragma once

// The interface of a key channel: the recorded samples of one quantity of one
// scene node over the frames of a take (see mocapcore/Channel.h).

#include "mocapcore/FilterSettings.h"
#include "mocapcore/FrameRange.h"
#include "mocapcore/Observer.h"
#include "mocapcore/ObserverInterfaces.h"
#include "mocapcore/UID.h"

#include <cstdint>

namespace MoCapCore {

class IBinaryReader;
class IBinaryWriter;
class INode;

// Channel types.
inline constexpr std::int32_t kPositionChannel = 1;
inline constexpr std::int32_t kRotationChannel = 2;

class IChannel : public Observed<IChannelObserver, IChannel> {
public:
    ~IChannel() override = default;

    // Update batches: between the outermost BeginUpdate and its EndUpdate the
    // frame index and gap list are not kept up to date and notifications are held
    // back; the outermost EndUpdate rebuilds the index once over the changed
    // frames and sends each held notification once (values, keys, marks). Calls
    // nest and must be balanced.
    virtual void BeginUpdate() = 0;
    virtual void EndUpdate() = 0;

    // Sets or clears the mark of key index (a valid key index); notifies marks
    // changed when the flag changes.
    virtual void SetKeyMarked(int index, bool marked) = 0;
    // No effect; false.
    virtual bool SetRangeMarked(const MoCapCore::FrameRange& range, bool marked) = 0;

    virtual void DeleteKeys(const MoCapCore::FrameRange& range) = 0;
    virtual void ClearKeys() = 0;
    virtual void RetimeKeys(double offset, double scale, int shift) = 0;

    virtual bool HasKeysIn(const MoCapCore::FrameRange& range) const = 0;
    virtual bool HasKeys() const = 0;

    virtual bool HasGapsIn(const MoCapCore::FrameRange& range) const = 0;
    virtual const FrameRangeList& Gaps() const = 0;
    virtual void CollectSegmentsIn(const MoCapCore::FrameRange& range,
                                   FrameRangeList& out) const = 0;
    virtual MoCapCore::FrameRange NextGap(int frame, bool forward) const = 0;
    virtual MoCapCore::FrameRange FindGap(int start, const MoCapCore::FrameRange& range,
                                          int maxLength, bool forward) const = 0;
    virtual int FillGaps(const MoCapCore::FrameRange& range, int kind, int maxLength) = 0;
    virtual void Filter(const FilterSettings& settings, const FrameRangeList& ranges) = 0;

    virtual int KeyCount() const = 0;
    virtual bool HasKeyAt(int frame) const = 0;
    virtual int KeyFrame(int index) const = 0;
    virtual int DistanceToNearestKey(int frame) const = 0;
    virtual MoCapCore::FrameRange FrameRange() const = 0;
    virtual int IndexAt(int frame) const = 0;
    virtual int KeyIndexNear(int frame, bool after) const = 0;
    virtual bool KeysInRange(const MoCapCore::FrameRange& range, int& first, int& last,
                             bool useIndex) const = 0;

    virtual void Write(IBinaryWriter& writer) const = 0;
    // Reads the record; returns its version byte, or -1 when the record is
    // refused (the channel is then left without keys).
    virtual int Read(IBinaryReader& reader) = 0;

    virtual int Type() const = 0;
    virtual INode* Node() const = 0;
    virtual UID NodeID() const = 0;
    virtual bool LessByNodeID(const IChannel& other) const = 0;
    virtual void SetNode(INode* node) = 0;
};

}  // namespace MoCapCore
