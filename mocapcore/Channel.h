#pragma once

// Key channels: the recorded samples (keys) of one quantity of one scene node.
//
// Besides the key array, sorted strictly by frame, a channel keeps
//   - a dense frame index table with one entry per frame from the first to the
//     last key: a key's frame holds the key's index, a frame inside a gap holds
//     the negative distance back to the key before it (-1, -2, ...);
//   - the gap list: the maximal runs of frames without a key in frame order,
//     including the leading gap {INT_MIN, first key - 1} and the trailing gap
//     {last key + 1, INT_MAX}; a channel without keys has the single gap
//     {INT_MIN, INT_MAX} (a channel never rebuilt has an empty list).
// so that every per-frame question is one table lookup. Both are kept up to date
// incrementally after every edit (only the span between the keys around the
// change is rewritten) or, inside an update batch, once at its end over the union
// of the changed frames; the result always equals a full rebuild from the keys.
//
// Inside an update batch SetKey and DeleteKeys do not move the key array. A
// batch that records no undo logs them (O(1) each); one that records undo notes
// them in ordered maps (the keys added, by frame, and the runs of the array's
// keys deleted; O(log n) each), so that each edit's undo item holds the keys it
// changed. The next question about the keys, another kind of edit or the
// batch's end works out what they leave and applies it in one pass over the
// array. So k scattered edits of a batch cost O(n + k log n), not k times n; the
// keys, marks, undo items and notifications are those the edits made one by one
// would give.
//
// Edits (SetKey, SetKeys, DeleteKeys, ClearKeys, RetimeKeys, the gap fills and
// the filter) record undo items only inside an update batch while an undo group
// is open (UndoStack). OnValuesChanged follows every change of keys or values,
// OnKeysChanged only changes that move the first or last key frame.
//
// Threads: the update depth is atomic, so a batch opened on one thread defers
// the notifications raised on another; everything else is used by one thread at
// a time and notifies synchronously on the calling thread.

#include "mocapcore/FilterSettings.h"
#include "mocapcore/FrameRange.h"
#include "mocapcore/IChannel.h"
#include "mocapcore/Key.h"

#include <atomic>
#include <climits>
#include <cstdint>
#include <map>
#include <memory_resource>
#include <vector>

namespace MoCapCore {

class IUndoItem;

template <class T>
class Channel : public IChannel {
public:
    using KeyType = Key<T>;
    using KeyArray = std::vector<KeyType>;

    // Largest frame span (last key frame - first key frame) a channel record may
    // hold; longer spans are refused when reading, since the frame index costs
    // one entry per frame.
    static constexpr std::int64_t kMaxRecordFrameSpan = std::int64_t{1} << 27;

    // A channel created by its node (the node attaches it with SetNode).
    Channel(INode* node, int type);
    // A channel created before its record is read (type 0 until then).
    Channel();
    ~Channel() override;

    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    // IChannel
    void BeginUpdate() override;
    void EndUpdate() override;
    void SetKeyMarked(int index, bool marked) override;
    bool SetRangeMarked(const MoCapCore::FrameRange& range, bool marked) override;
    void DeleteKeys(const MoCapCore::FrameRange& range) override;
    void ClearKeys() override;
    void RetimeKeys(double offset, double scale, int shift) override;
    bool HasKeysIn(const MoCapCore::FrameRange& range) const override;
    bool HasKeys() const override {
        Settle();
        return !mKeys.empty();
    }
    bool HasGapsIn(const MoCapCore::FrameRange& range) const override;
    const FrameRangeList& Gaps() const override {
        Settle();
        return mGaps;
    }
    void CollectSegmentsIn(const MoCapCore::FrameRange& range, FrameRangeList& out) const override;
    MoCapCore::FrameRange NextGap(int frame, bool forward) const override;
    MoCapCore::FrameRange FindGap(int start, const MoCapCore::FrameRange& range, int maxLength,
                                  bool forward) const override;
    int FillGaps(const MoCapCore::FrameRange& range, int kind, int maxLength) override;
    void Filter(const FilterSettings& settings, const FrameRangeList& ranges) override;
    int KeyCount() const override {
        Settle();
        return static_cast<int>(mKeys.size());
    }
    bool HasKeyAt(int frame) const override;
    int KeyFrame(int index) const override {
        Settle();
        return mKeys[static_cast<std::size_t>(index)].frame;
    }
    int DistanceToNearestKey(int frame) const override;
    MoCapCore::FrameRange FrameRange() const override;
    // The table entry of frame: a key index, a negative gap code, or INT_MIN
    // before the first key (and for every frame without keys). Frames after the
    // last key get the gap code they would have inside a gap.
    int IndexAt(int frame) const override;
    int KeyIndexNear(int frame, bool after) const override;
    bool KeysInRange(const MoCapCore::FrameRange& range, int& first, int& last,
                     bool useIndex) const override;
    void Write(IBinaryWriter& writer) const override;
    // Refuses (-1, no keys) a record whose type does not fit the channel's class,
    // whose key count is negative or larger than the bytes left, or whose frames
    // are not strictly increasing or span more than kMaxRecordFrameSpan frames.
    int Read(IBinaryReader& reader) override;
    int Type() const override { return mType; }
    INode* Node() const override { return mNode; }
    UID NodeID() const override { return mNodeID; }
    bool LessByNodeID(const IChannel& other) const override { return mNodeID < other.NodeID(); }
    void SetNode(INode* node) override;

    // Value operations of the concrete channels.
    virtual T ReadValue(IBinaryReader& reader) const = 0;
    virtual void WriteValue(IBinaryWriter& writer, const T& value) const = 0;
    virtual T Interpolate(const T& a, const T& b, double t) const = 0;
    virtual T InterpolateKeys(int i, int j, double t) const = 0;
    // What InterpolateKeys(p, p + 1, t) gives for a = key p and b = key p + 1,
    // taken from their neighbours before = key p - 1 and after = key p + 2 (null
    // where the channel has none) instead of from the key array.
    virtual T InterpolateNeighbours(const KeyType* before, const KeyType& a, const KeyType& b,
                                    const KeyType* after, double t) const = 0;
    virtual int ComponentCount() const = 0;

    // Read-only keys, in frame order.
    const KeyArray& Keys() const {
        Settle();
        return mKeys;
    }
    bool IsKeyMarked(int index) const {
        Settle();
        return mMarks[static_cast<std::size_t>(index)] != 0;
    }
    std::int32_t UpdateDepth() const { return mDepth.load(); }

    const T& CurrentValue() const { return mCurrentValue; }
    void SetCurrentValue(const T& value) { mCurrentValue = value; }

    // The value at frame: the key's value at a key (exact true); the first key's
    // before the first key, else the value of the key before the frame; the
    // current value without keys (exact false in these cases).
    T ValueAtFrame(int frame, bool& exact) const;
    // The position of the first key at or after frame (KeyCount when none), and
    // whether it lies exactly at frame. A binary search over the keys.
    std::size_t LowerBoundKey(int frame, bool& exact) const;
    std::size_t LowerBoundKey(int frame) const {
        bool exact = false;
        return LowerBoundKey(frame, exact);
    }
    // Clears out, then copies the keys inside range.
    void CopyKeysInRange(const MoCapCore::FrameRange& range, KeyArray& out) const;

    // Key edits. Inside an update batch SetKey and DeleteKeys are logged or
    // noted and applied later (see the top of this file).
    void SetKey(const KeyType& key);
    // keys sorted strictly by frame: replaces (merge false) or merges with (merge
    // true: existing keys and values win) the channel's keys in their frame span.
    void SetKeys(const KeyArray& keys, bool merge);

    // Brings the frame index and gap list up to date after the keys changed over
    // changed (which must cover every changed frame and, where key indexes moved,
    // reach the last key). Inside an update only widens the dirty range.
    void RebuildGapIndex(const MoCapCore::FrameRange& changed);

    // Fills the inner gap after key p (the part of it inside range); false when
    // nothing was filled.
    bool FillGap(int p, const MoCapCore::FrameRange& range, int kind);
    // An inner gap to fill: the part gap of the gap after key index key.
    struct PendingFill {
        int key;
        MoCapCore::FrameRange gap;
    };
    // Fills the inner gaps of todo (in frame order, each inside the gap after its
    // key) with the keys and undo items that FillGap, called on each from the last
    // to the first, would give, moving every key once. Returns the number filled.
    int FillInnerGaps(const std::vector<PendingFill>& todo, int kind);
    // Fills range, which must lie wholly before the first or after the last key,
    // by holding or extrapolating the end keys; false when nothing was filled.
    bool FillEdgeGap(const MoCapCore::FrameRange& range, int kind);
    // Filters the keys inside range (positions only; rotations keep their values)
    // and records their old values.
    void ApplyFilter(const FilterSettings& settings, const MoCapCore::FrameRange& range);

    void NotifyValuesChanged();
    void NotifyKeysChanged();
    void NotifyMarkedKeysChanged();

protected:
    static constexpr std::uint32_t kPendingValues = 1;
    static constexpr std::uint32_t kPendingKeys = 2;
    static constexpr std::uint32_t kPendingMarks = 4;

    // True when an edit must record an undo item: inside an update batch while an
    // undo group is open.
    bool Recording() const;
    // Hands item to the undo stack when recording; destroys it otherwise.
    void Record(IUndoItem* item);

    // The type a record must carry to be read into this class of channel.
    int ClassType() const { return ComponentCount() == 3 ? kPositionChannel : kRotationChannel; }

    // Index of the key before frame, whose gap code is code.
    int KeyBeforeGap(int frame, int code) const;
    // What IndexAt answers, computed from the keys alone.
    int IndexFromKeys(int frame) const;
    // Makes the table span exactly the first to the last key; returns the frames
    // whose entries are new (empty when none).
    MoCapCore::FrameRange ResizeFrameIndex();
    void InsertKeys(std::size_t at, const KeyType* keys, std::size_t count);
    void EraseKeys(std::size_t first, std::size_t count);
    // DeleteKeys on the key array itself.
    void EraseKeysIn(const MoCapCore::FrameRange& range);

    // Applies the noted edits of the batch, if any (logically const: the keys
    // the channel answers with stay the same).
    void Settle() const {
        if (!mLog.empty() || !mNotedKeys.empty() || !mNotedDeletions.empty())
            const_cast<Channel*>(this)->ApplyNotedEdits();
    }
    void ApplyNotedEdits();
    // How an edit inside a batch waits: logged (no undo recorded), noted (each
    // edit's undo item recorded; a log is applied first), or not at all
    // (outside a batch).
    enum class Deferral { kNone, kLog, kNote };
    Deferral DeferralOfEdit();
    // A deleted run of the array (first, last index) and a new key with its place
    // in the array (before the array key at that index).
    using Run = std::pair<std::size_t, std::size_t>;
    struct NewKey {
        KeyType key;
        std::size_t at;
    };
    // Drops the runs (in order, disjoint) and puts in the new keys (in frame
    // order), moving every key at most twice, then brings the index up to date.
    void ApplyRunsAndNewKeys(const std::vector<Run>& runs, const std::vector<NewKey>& keys);
    // SetKey and DeleteKeys inside a batch that records no undo: appended to the
    // log in O(1); false when the edit is better made at once.
    bool LogKey(const KeyType& key);
    bool LogDeletion(const MoCapCore::FrameRange& range);
    // Works out what the logged edits leave and applies it.
    void ApplyLog();
    // SetKey and DeleteKeys inside a batch that records undo: false when the
    // edit is better made at once (appending or deleting at the end, changing
    // a value).
    bool NoteKey(const KeyType& key);
    bool NoteDeletion(const MoCapCore::FrameRange& range);
    // The position of the first array key at or after frame, and whether one
    // lies at frame (exact): one lookup in the frame index while the index still
    // describes the array (in a batch with logged or noted edits only), else a
    // binary search.
    std::size_t ArrayLowerBound(std::int64_t frame, bool& exact) const;
    std::size_t ArrayLowerBound(std::int64_t frame) const {
        bool exact = false;
        return ArrayLowerBound(frame, exact);
    }
    // Whether key i of the array is deleted by a noted deletion.
    bool NotedDeleted(std::size_t i) const;
    // The first and last frame of the keys with the noted edits (empty when none).
    MoCapCore::FrameRange NotedFrameRange() const;

    UID mNodeID;
    INode* mNode = nullptr;
    std::int32_t mType = 0;
    T mCurrentValue;
    KeyArray mKeys;
    // One flag per key (0 or 1): bytes, so that the array moves as fast as the keys.
    std::vector<std::uint8_t> mMarks;
    // The edits noted in the batch: the keys added since, by frame (none at the
    // frame of an array key that is not deleted: a key set there changes the
    // array key's value at once), and the runs of the array's keys deleted since
    // (first index -> last index; neither overlapping nor adjacent).
    // Each noted key with the position in the array it goes before.
    struct NotedKey {
        KeyType key;
        std::size_t at;
    };
    // Their nodes come from a pool of the channel's own, kept for the next batch
    // unless the batch was large.
    std::pmr::unsynchronized_pool_resource mNotedPool;
    std::pmr::map<std::int32_t, NotedKey> mNotedKeys{&mNotedPool};
    std::pmr::map<std::size_t, std::size_t> mNotedDeletions{&mNotedPool};
    // The edits of a batch that records no undo, in order: they are only
    // logged, and applied by sorting (ApplyLog). The log and the noted edits
    // above are never both in use. mLogRange is the keys' frame range when the
    // log began.
    struct LoggedEdit {
        KeyType key;        // a key set, or the first frame of a deletion
        std::int32_t last;  // the last frame of a deletion
        bool deletion;
    };
    std::vector<LoggedEdit> mLog;
    MoCapCore::FrameRange mLogRange;
    FrameRangeList mGaps;
    std::int32_t mIndexStart = INT_MAX;
    std::vector<std::int32_t> mIndex;
    MoCapCore::FrameRange mDirty;
    std::atomic<std::int32_t> mDepth{0};
    std::atomic<std::uint32_t> mPending{0};
};

}  // namespace MoCapCore
