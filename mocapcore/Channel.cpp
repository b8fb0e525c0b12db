/*
 * Keeps a sorted array of frame and value keys, with a mark for each, and answers which key lies
 * at, before or after a frame. Two derived tables serve the queries: mIndex, one entry per frame
 * between the end keys, and mGaps, the frame ranges without keys. An edit changes the array, calls
 * RebuildGapIndex, then notifies observers. Between BeginUpdate and EndUpdate the tables stand
 * still while changed frames gather in mDirty and notifications in mPending. Single-key edits and
 * deletions in such a batch can wait in a log or as notes, to be merged into the array in one
 * pass.
 */
#include "mocapcore/Channel.h"

#include "mocapcore/ButterworthFilter.h"
#include "mocapcore/IBinaryReader.h"
#include "mocapcore/IBinaryWriter.h"
#include "mocapcore/INode.h"
#include "mocapcore/KeyUndoItems.h"
#include "mocapcore/UndoStack.h"
#include "mocapcore/Vector3.h"

#include <Eigen/Geometry>

#include <algorithm>
#include <cmath>
#include <memory>
#include <type_traits>

namespace MoCapCore {

namespace {

template <class T>
T DefaultValue() {
    // Eigen's default quaternion constructor leaves the components unset, so a rotation channel
    // has to start from the identity explicitly.
    if constexpr (std::is_same_v<T, Eigen::Quaternion<float>>) {
        return Eigen::Quaternion<float>::Identity();
    } else {
        return T();
    }
}

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

}  // namespace

template <class T>
Channel<T>::Channel(INode* node, int type)
    : mNode(node), mType(type), mCurrentValue(DefaultValue<T>()) {}

template <class T>
Channel<T>::Channel() : mCurrentValue(DefaultValue<T>()) {}

template <class T>
Channel<T>::~Channel() = default;

// ---------------------------------------------------------------------------
// Batching and notifications

template <class T>
void Channel<T>::BeginUpdate() {
    // Only the step from 0 to 1 opens a batch and empties mDirty. A nested call must leave mDirty
    // alone, since it may already hold frames changed by the outer batch.
    std::int32_t expected = 0;
    if (mDepth.compare_exchange_strong(expected, 1)) {
        mDirty = MoCapCore::FrameRange();
    } else {
        mDepth.fetch_add(1);
    }
}

template <class T>
void Channel<T>::EndUpdate() {
    // Settle runs while the depth is still 1, so a RebuildGapIndex reached from it only widens
    // mDirty, and the copy taken below includes those frames.
    if (mDepth.load() == 1) Settle();
    std::int32_t expected = 1;
    if (mDepth.compare_exchange_strong(expected, 0)) {
        // A copy, because RebuildGapIndex takes its range by reference and empties mDirty before
        // it reads that range.
        MoCapCore::FrameRange dirty = mDirty;
        RebuildGapIndex(dirty);
        // Notifications go out with the tables rebuilt and the depth at 0, so an observer that
        // queries the channel gets its answer from mIndex. Each kind is sent once, however many
        // edits asked for it.
        std::uint32_t pending = mPending.exchange(0);
        if (pending & kPendingValues) NotifyValuesChanged();
        if (pending & kPendingKeys) NotifyKeysChanged();
        if (pending & kPendingMarks) NotifyMarkedKeysChanged();
        return;
    }
    // An unmatched EndUpdate leaves the depth at 0.
    std::int32_t depth = mDepth.load();
    // A failed exchange reloads depth, so the test runs again on the current value. From a depth
    // of 3 the call goes to 2 and rebuilds nothing.
    while (depth > 1 && !mDepth.compare_exchange_weak(depth, depth - 1)) {
    }
}

template <class T>
void Channel<T>::NotifyValuesChanged() {
    if (mDepth.load() != 0) {
        // The bit is tested first, so a long run of edits in one batch mostly reads the atomic
        // instead of writing it.
        if ((mPending.load() & kPendingValues) == 0) mPending.fetch_or(kPendingValues);
        return;
    }
    ForEachObserver([this](IChannelObserver* o) { o->OnValuesChanged(this); });
}

// Asked for when the first or last frame moves or the keys are cleared; an insertion between two
// keys asks only for the values notification.
template <class T>
void Channel<T>::NotifyKeysChanged() {
    if (mDepth.load() != 0) {
        mPending.fetch_or(kPendingKeys);
        return;
    }
    ForEachObserver([this](IChannelObserver* o) { o->OnKeysChanged(this); });
}

template <class T>
void Channel<T>::NotifyMarkedKeysChanged() {
    if (mDepth.load() != 0) {
        mPending.fetch_or(kPendingMarks);
        return;
    }
    ForEachObserver([this](IChannelObserver* o) { o->OnMarkedKeysChanged(this); });
}

// An edit is recorded only inside an update batch with an undo group open, so an edit made at
// depth 0 leaves no undo item. FillGaps and Filter open a batch of their own, which lets their
// changes be recorded.
template <class T>
bool Channel<T>::Recording() const {
    return mDepth.load() > 0 && UndoStack::Instance()->IsGroupOpen();
}

template <class T>
void Channel<T>::Record(IUndoItem* item) {
    UndoStack::Instance()->AddItem(item);
}

// ---------------------------------------------------------------------------
// Marks and node

template <class T>
void Channel<T>::SetKeyMarked(int index, bool marked) {
    Settle();
    // An index outside the array is ignored, and a mark that already has the wanted value sends no
    // notification.
    if (index < 0 || static_cast<std::size_t>(index) >= mMarks.size()) return;
    if ((mMarks[static_cast<std::size_t>(index)] != 0) == marked) return;
    mMarks[static_cast<std::size_t>(index)] = marked ? 1 : 0;
    NotifyMarkedKeysChanged();
}

template <class T>
bool Channel<T>::SetRangeMarked(const MoCapCore::FrameRange&, bool) {
    return false;
}

template <class T>
void Channel<T>::SetNode(INode* node) {
    // Null is ignored, so a channel cannot be taken off its node this way. The old node stops
    // observing before the new one starts, and mNodeID keeps the id that Write falls back on when
    // there is no node.
    if (node == nullptr) return;
    if (mNode != nullptr) RemoveObserver(mNode);
    mNode = node;
    mNodeID = node->ID();
    AddObserver(node, true);
}

// ---------------------------------------------------------------------------
// Queries

template <class T>
MoCapCore::FrameRange Channel<T>::FrameRange() const {
    // Inside the class the bare name FrameRange means this method, so the type is written as
    // MoCapCore::FrameRange; dropping the namespace would turn a constructor call into a query.
    // Without keys the result is the empty range.
    Settle();
    if (mKeys.empty()) return MoCapCore::FrameRange();
    return MoCapCore::FrameRange(mKeys.front().frame, mKeys.back().frame);
}

// Gives the same codes as the table, but by binary search: the position of the key on the frame,
// otherwise minus the distance back to the key before, and INT_MIN when there is none. With keys
// at 10 and 15, frame 12 gives -2 and frame 15 gives 1.
template <class T>
int Channel<T>::IndexFromKeys(int frame) const {
    if (mKeys.empty() || frame < mKeys.front().frame) return INT_MIN;
    bool exact = false;
    std::size_t p = LowerBoundKey(frame, exact);
    if (exact) return static_cast<int>(p);
    std::int64_t back = std::int64_t{frame} - mKeys[p - 1].frame;
    // Cut off at -INT_MAX, since INT_MIN is kept for frames with no key before them. p is at least
    // 1 here because the frame lies after the first key.
    return static_cast<int>(-std::min<std::int64_t>(back, std::int64_t{INT_MAX}));
}

template <class T>
int Channel<T>::IndexAt(int frame) const {
    Settle();
    // While an update is open the table is stale: answer from the keys.
    if (mDepth.load() != 0) return IndexFromKeys(frame);
    if (mIndex.empty()) return INT_MIN;
    std::int64_t d = std::int64_t{frame} - mIndexStart;
    if (d < 0) return INT_MIN;
    std::int64_t length = static_cast<std::int64_t>(mIndex.size());
    if (d < length) return mIndex[static_cast<std::size_t>(d)];
    // Past the last key the code is worked out, not stored: with entries for frames 10 to 15,
    // frame 18 has d = 8 and gives 6 - 8 - 1 = -3, three frames after the last key.
    return static_cast<int>(std::max<std::int64_t>(length - d - 1, -std::int64_t{INT_MAX}));
}

// code must be a negative distance from IndexAt. The caller has to sort out INT_MIN first, as it
// stands for no key at all.
template <class T>
int Channel<T>::KeyBeforeGap(int frame, int code) const {
    // frame + code is the frame of the key before the gap.
    int keyFrame = static_cast<int>(std::int64_t{frame} + code);
    if (mDepth.load() != 0) return static_cast<int>(LowerBoundKey(keyFrame));
    return mIndex[static_cast<std::size_t>(std::int64_t{keyFrame} - mIndexStart)];
}

template <class T>
bool Channel<T>::HasKeyAt(int frame) const {
    return IndexAt(frame) >= 0;
}

// A key on the frame itself answers both directions. Otherwise the result is the key before or
// after, or -1 when that side has none. INT_MIN covers both an empty channel and a frame before
// the first key, hence the test for keys.
template <class T>
int Channel<T>::KeyIndexNear(int frame, bool after) const {
    Settle();
    int c = IndexAt(frame);
    if (c >= 0) return c;
    if (c == INT_MIN) return after && !mKeys.empty() ? 0 : -1;
    int p = KeyBeforeGap(frame, c);
    if (!after) return p;
    return p == KeyCount() - 1 ? -1 : p + 1;
}

template <class T>
int Channel<T>::DistanceToNearestKey(int frame) const {
    Settle();
    int c = IndexAt(frame);
    if (c >= 0) return 0;
    if (c == INT_MIN) return INT_MAX;
    int p = KeyBeforeGap(frame, c);
    // Distances are taken in 64 bits, as two frames can lie further apart than an int holds. With
    // keys at 10 and 20, frame 17 is 7 past one and 3 short of the other, so the result is 3.
    std::int64_t back = std::int64_t{frame} - mKeys[static_cast<std::size_t>(p)].frame;
    if (p == KeyCount() - 1) return static_cast<int>(std::min<std::int64_t>(back, INT_MAX));
    std::int64_t ahead = std::int64_t{mKeys[static_cast<std::size_t>(p) + 1].frame} - frame;
    return static_cast<int>(std::min(back, ahead));
}

// Values are held, not interpolated: in a gap or after the last key the key before gives the
// value, before the first key the first one does. exact tells a real key from a held value, and a
// channel without keys gives mCurrentValue.
template <class T>
T Channel<T>::ValueAtFrame(int frame, bool& exact) const {
    Settle();
    exact = false;
    if (mKeys.empty()) return mCurrentValue;
    int c = IndexAt(frame);
    if (c >= 0) {
        exact = true;
        return mKeys[static_cast<std::size_t>(c)].value;
    }
    if (c == INT_MIN) return mKeys.front().value;
    return mKeys[static_cast<std::size_t>(KeyBeforeGap(frame, c))].value;
}

// Position of the first key at or after frame, or mKeys.size() when there is none. Both ends are
// tested before the search, so an append or a question about an end needs no search.
template <class T>
std::size_t Channel<T>::LowerBoundKey(int frame, bool& exact) const {
    Settle();
    exact = false;
    if (mKeys.empty()) return 0;
    if (frame > mKeys.back().frame) return mKeys.size();
    if (frame == mKeys.back().frame) {
        exact = true;
        return mKeys.size() - 1;
    }
    if (frame <= mKeys.front().frame) {
        exact = frame == mKeys.front().frame;
        return 0;
    }
    auto it = std::lower_bound(mKeys.begin(), mKeys.end(), frame,
                               [](const KeyType& k, int f) { return k.frame < f; });
    exact = it != mKeys.end() && it->frame == frame;
    return static_cast<std::size_t>(it - mKeys.begin());
}

// Finds the inclusive positions of the keys in range; first and last mean something only when the
// result is true. useIndex picks the table over the binary search, and EraseKeysIn and ApplyFilter
// turn it off while a batch is open.
template <class T>
bool Channel<T>::KeysInRange(const MoCapCore::FrameRange& range, int& first, int& last,
                             bool useIndex) const {
    Settle();
    if (mKeys.empty() || range.last < range.first) return false;
    const std::size_t n = mKeys.size();

    // Position of the first key at or after a frame, with the exact flag.
    auto locate = [&](int frame, bool& exact) -> std::size_t {
        if (!useIndex) return LowerBoundKey(frame, exact);
        exact = false;
        int c = IndexAt(frame);
        if (c >= 0) {
            exact = true;
            return static_cast<std::size_t>(c);
        }
        if (c == INT_MIN) return 0;
        // After the last key this gives n, the same as LowerBoundKey.
        return static_cast<std::size_t>(KeyBeforeGap(frame, c)) + 1;
    };

    bool exact = false;
    std::size_t lower = locate(range.first, exact);
    if (lower >= n) {
        first = last = 0;
        return false;
    }
    std::size_t upper = locate(range.last, exact);
    if (upper == 0 && !exact) {
        first = last = 0;
        return false;
    }
    // Without a key on range.last, the last key in range is the one before it. For keys at 10 and
    // 20 and the range 12 to 15, lower is 1 and upper goes from 1 to 0.
    if (!exact) upper = std::min(upper, n) - 1;
    first = static_cast<int>(lower);
    last = static_cast<int>(upper);
    // Crossed positions mean the range falls inside a gap: the key at lower then lies after the
    // range and the test fails. Equal positions are a single key, which passes it.
    if (first >= last) return range.ContainsFrame(mKeys[lower].frame);
    return true;
}

template <class T>
bool Channel<T>::HasKeysIn(const MoCapCore::FrameRange& range) const {
    int first = 0;
    int last = 0;
    return KeysInRange(range, first, last, true);
}

template <class T>
void Channel<T>::CopyKeysInRange(const MoCapCore::FrameRange& range, KeyArray& out) const {
    out.clear();
    int first = 0;
    int last = 0;
    if (!KeysInRange(range, first, last, true)) return;
    out.assign(mKeys.begin() + first, mKeys.begin() + last + 1);
}

// ---------------------------------------------------------------------------
// Frame index and gap list

template <class T>
MoCapCore::FrameRange Channel<T>::ResizeFrameIndex() {
    // Fits the table to the span of the keys and returns the frames whose entries have to be
    // written anew. The size of the table follows the distance between the end keys, not their
    // number.
    if (mKeys.empty()) {
        mIndex.clear();
        mIndexStart = INT_MAX;
        return MoCapCore::FrameRange();
    }
    const std::int64_t newFirst = mKeys.front().frame;
    const std::int64_t newLast = mKeys.back().frame;
    const std::int64_t oldFirst = mIndexStart;
    const std::int64_t oldLast = oldFirst + static_cast<std::int64_t>(mIndex.size()) - 1;

    // The old table shares no frame with the new span, so none of it can be kept and the whole
    // span is reported.
    if (mIndex.empty() || newFirst > oldLast || newLast < oldFirst) {
        mIndex.assign(static_cast<std::size_t>(newLast - newFirst + 1), INT_MIN);
        mIndexStart = static_cast<std::int32_t>(newFirst);
        return MoCapCore::FrameRange(
            static_cast<std::int32_t>(std::max<std::int64_t>(newFirst - 1, INT_MIN)),
            static_cast<std::int32_t>(newLast));
    }

    MoCapCore::FrameRange added;
    if (newFirst > oldFirst) {
        mIndex.erase(mIndex.begin(), mIndex.begin() + (newFirst - oldFirst));
    } else if (newFirst < oldFirst) {
        // New frames hold INT_MIN until RebuildGapIndex writes them. The reported range includes
        // the old end frame: when a table for 10 to 15 grows down to 7, three entries go in and 7
        // to 10 is returned.
        mIndex.insert(mIndex.begin(), static_cast<std::size_t>(oldFirst - newFirst), INT_MIN);
        added.Extend(MoCapCore::FrameRange(static_cast<std::int32_t>(newFirst),
                                           static_cast<std::int32_t>(oldFirst)));
    }
    mIndexStart = static_cast<std::int32_t>(newFirst);
    if (newLast < oldLast) {
        mIndex.resize(static_cast<std::size_t>(newLast - newFirst + 1));
    } else if (newLast > oldLast) {
        mIndex.resize(static_cast<std::size_t>(newLast - newFirst + 1), INT_MIN);
        added.Extend(MoCapCore::FrameRange(static_cast<std::int32_t>(oldLast),
                                           static_cast<std::int32_t>(newLast)));
    }
    return added;
}

// changed must cover the frames whose entries may differ. Entries hold positions in mKeys, so an
// insertion or removal in the middle makes all later ones wrong, and callers then pass a range
// that reaches the last key. Inside a batch the call only adds to mDirty, and EndUpdate makes the
// one that does the work.
template <class T>
void Channel<T>::RebuildGapIndex(const MoCapCore::FrameRange& changed) {
    Settle();
    if (mDepth.load() != 0) {
        if (!changed.IsEmpty()) mDirty.Extend(changed);
        return;
    }
    mDirty = MoCapCore::FrameRange();
    if (mKeys.empty()) {
        mIndex.clear();
        mIndexStart = INT_MAX;
        mGaps.assign(1, MoCapCore::FrameRange::Unbounded());
        return;
    }

    const std::int32_t firstFrame = mKeys.front().frame;
    const std::int32_t lastFrame = mKeys.back().frame;
    auto entry = [this](std::int32_t frame) -> std::int32_t& {
        return mIndex[static_cast<std::size_t>(std::int64_t{frame} - mIndexStart)];
    };

    // The open-ended outer gaps are set again below.
    if (!mGaps.empty() && mGaps.front().first == INT_MIN) mGaps.erase(mGaps.begin());
    if (!mGaps.empty() && mGaps.back().last == INT_MAX) mGaps.pop_back();

    MoCapCore::FrameRange span = ResizeFrameIndex();
    if (!changed.IsEmpty()) span.Extend(changed);
    // Frames outside the keys have no entry, and entry() would reach outside the table for them.
    span.Intersect(FrameRange());

    if (!span.IsEmpty()) {
        // The keys inside the span, or the two around it, widened by one key on
        // each side so that the gaps next to the changed keys are rewritten too.
        const std::size_t n = mKeys.size();
        std::size_t a = LowerBoundKey(span.first);
        bool exact = false;
        std::size_t upper = LowerBoundKey(span.last, exact);
        std::size_t b = exact ? upper : upper - 1;
        // A span inside a single gap crosses the two: with keys at 10 and 20 and the span 12 to
        // 15, a is 1 and b is 0, and the swap makes them the keys around the gap.
        if (a > b) std::swap(a, b);
        if (a > 0) --a;
        if (b + 1 < n) ++b;

        const std::int32_t fa = mKeys[a].frame;
        const std::int32_t fb = mKeys[b].frame;
        // from is the first gap that starts after key a, and to the first that ends at key b or
        // later. The gaps between the two keys are taken out and the fresh ones go in at the same
        // place, which keeps mGaps sorted.
        auto from = std::lower_bound(
            mGaps.begin(), mGaps.end(), fa,
            [](const MoCapCore::FrameRange& g, std::int32_t f) { return g.first <= f; });
        auto to = std::lower_bound(
            from, mGaps.end(), fb,
            [](const MoCapCore::FrameRange& g, std::int32_t f) { return g.last < f; });
        std::size_t at = static_cast<std::size_t>(from - mGaps.begin());
        mGaps.erase(from, to);

        FrameRangeList fresh;
        entry(fa) = static_cast<std::int32_t>(a);
        // Keys at 10 and 13 in positions 0 and 1 give the entries 0, -1, -2, 1 and the gap 11 to
        // 12.
        for (std::size_t i = a + 1; i <= b; ++i) {
            const std::int32_t f0 = mKeys[i - 1].frame;
            const std::int32_t f1 = mKeys[i].frame;
            for (std::int64_t f = std::int64_t{f0} + 1; f < f1; ++f)
                entry(static_cast<std::int32_t>(f)) = static_cast<std::int32_t>(-(f - f0));
            if (std::int64_t{f1} - f0 > 1) fresh.emplace_back(f0 + 1, f1 - 1);
            entry(f1) = static_cast<std::int32_t>(i);
        }
        mGaps.insert(mGaps.begin() + static_cast<std::ptrdiff_t>(at), fresh.begin(), fresh.end());
    }

    // Inner gaps that no longer lie between the first and the last key are left
    // over from keys that are gone.
    while (!mGaps.empty() && mGaps.front().first <= firstFrame) mGaps.erase(mGaps.begin());
    while (!mGaps.empty() && mGaps.back().last >= lastFrame) mGaps.pop_back();

    // A key on INT_MIN or INT_MAX leaves no room for an outer gap, and computing its end would
    // overflow.
    if (firstFrame != INT_MIN) mGaps.insert(mGaps.begin(), {INT_MIN, firstFrame - 1});
    if (lastFrame != INT_MAX) mGaps.push_back({lastFrame + 1, INT_MAX});
}

// ---------------------------------------------------------------------------
// Key storage

template <class T>
void Channel<T>::InsertKeys(std::size_t at, const KeyType* keys, std::size_t count) {
    // mMarks runs parallel to mKeys and must keep the same length; new keys start unmarked. keys
    // must not point into mKeys, since the insertion may move its storage. mIndex and mGaps are
    // left to the RebuildGapIndex call that the caller makes next.
    mKeys.insert(mKeys.begin() + static_cast<std::ptrdiff_t>(at), keys, keys + count);
    mMarks.insert(mMarks.begin() + static_cast<std::ptrdiff_t>(at), count, std::uint8_t{0});
}

template <class T>
void Channel<T>::EraseKeys(std::size_t first, std::size_t count) {
    mKeys.erase(mKeys.begin() + static_cast<std::ptrdiff_t>(first),
                mKeys.begin() + static_cast<std::ptrdiff_t>(first + count));
    mMarks.erase(mMarks.begin() + static_cast<std::ptrdiff_t>(first),
                 mMarks.begin() + static_cast<std::ptrdiff_t>(first + count));
}

// ---------------------------------------------------------------------------
// Edits noted inside an update batch

template <class T>
std::size_t Channel<T>::ArrayLowerBound(std::int64_t frame, bool& exact) const {
    // Unlike LowerBoundKey this does not call Settle: it looks at the array as it stands, without
    // the waiting edits, as the code that holds and applies those edits needs. frame has 64 bits
    // so that a range ending at INT_MAX can ask for the frame after it.
    exact = false;
    if (mKeys.empty()) return 0;
    const std::int64_t first = mKeys.front().frame;
    const std::int64_t span = std::int64_t{mKeys.back().frame} - first + 1;
    if (frame <= first) {
        exact = frame == first;
        return 0;
    }
    if (frame - first >= span) return mKeys.size();
    // The table still serves inside a batch as long as no frame has been marked dirty and it
    // matches the span of the keys; otherwise the search below takes over.
    if (mDirty.IsEmpty() && mIndexStart == first && static_cast<std::int64_t>(mIndex.size()) == span) {
        const std::size_t d = static_cast<std::size_t>(frame - first);
        const std::int32_t code = mIndex[d];
        exact = code >= 0;
        if (exact) return static_cast<std::size_t>(code);
        // A gap: the key before it lies -code frames back.
        return static_cast<std::size_t>(mIndex[d - static_cast<std::size_t>(-std::int64_t{code})]) + 1;
    }
    const auto at = std::lower_bound(mKeys.begin(), mKeys.end(), frame,
                                     [](const KeyType& k, std::int64_t f) { return k.frame < f; });
    exact = at != mKeys.end() && at->frame == frame;
    return static_cast<std::size_t>(at - mKeys.begin());
}

template <class T>
bool Channel<T>::NotedDeleted(std::size_t i) const {
    // mNotedDeletions maps the first array position of a deleted run to its last, inclusive. Only
    // the nearest run that starts at or before i can hold it, and upper_bound lands one past that
    // run.
    auto it = mNotedDeletions.upper_bound(i);
    if (it == mNotedDeletions.begin()) return false;
    return i <= std::prev(it)->second;
}

template <class T>
MoCapCore::FrameRange Channel<T>::NotedFrameRange() const {
    // The first and last array keys left: the deleted runs are neither
    // overlapping nor adjacent, so one run at most covers either end.
    std::size_t low = 0;
    std::size_t high = mKeys.size();  // one past the last key left
    if (!mNotedDeletions.empty()) {
        if (mNotedDeletions.begin()->first == 0) low = mNotedDeletions.begin()->second + 1;
        if (mNotedDeletions.rbegin()->second + 1 == mKeys.size()) high = mNotedDeletions.rbegin()->first;
    }
    MoCapCore::FrameRange range;
    // If one run covers the whole array, low ends at mKeys.size() and high at 0, so the noted keys
    // alone give the range.
    if (low < high) range = MoCapCore::FrameRange(mKeys[low].frame, mKeys[high - 1].frame);
    if (!mNotedKeys.empty()) {
        const MoCapCore::FrameRange noted(mNotedKeys.begin()->first, mNotedKeys.rbegin()->first);
        if (range.IsEmpty()) {
            range = noted;
        } else {
            range.Extend(noted);
        }
    }
    return range;
}

// Holds the edit and returns true, or returns false when SetKey should do it at once. The keys
// must not shift while edits are noted, because the position p stored with a new key is used later
// by ApplyRunsAndNewKeys.
template <class T>
bool Channel<T>::NoteKey(const KeyType& key) {
    const bool noted = !mNotedKeys.empty() || !mNotedDeletions.empty();
    bool onArrayKey = false;
    const std::size_t p = ArrayLowerBound(key.frame, onArrayKey);
    // Without noted edits, a key after the last one or on a key goes in at once.
    if (!noted && (onArrayKey || p == mKeys.size())) return false;
    if (onArrayKey && !NotedDeleted(p)) {
        // The key keeps its place and mark: only its value changes.
        if (Recording()) Record(new SetKeyUndoItem<T>(this, mKeys[p]));
        mKeys[p].value = key.value;
        NotifyValuesChanged();
        return true;
    }
    // Here the array has no key on the frame, or one that is noted as deleted. In the second case
    // the new key is held as well and later takes the place of the old one, unmarked.
    auto known = mNotedKeys.lower_bound(key.frame);
    if (known != mNotedKeys.end() && known->first == key.frame) {
        if (Recording()) Record(new SetKeyUndoItem<T>(this, known->second.key));
        known->second.key.value = key.value;
        NotifyValuesChanged();
        return true;
    }
    if (Recording()) Record(new AddRemoveKeysUndoItem<T>(this, KeyArray{key}, true));
    // Whether the first or last frame moves matters only until the batch holds
    // a keys notification.
    const bool keysHeld = (mPending.load() & kPendingKeys) != 0;
    const MoCapCore::FrameRange before = keysHeld ? MoCapCore::FrameRange() : NotedFrameRange();
    mNotedKeys.emplace_hint(known, key.frame, NotedKey{key, p});
    NotifyValuesChanged();
    if (!keysHeld && NotedFrameRange() != before) NotifyKeysChanged();
    return true;
}

template <class T>
bool Channel<T>::NoteDeletion(const MoCapCore::FrameRange& range) {
    // An empty range counts as done. The result is false only for a deletion up to the end with
    // nothing noted, which the caller can do by cutting the array short.
    if (range.last < range.first) return true;
    const std::size_t i0 = ArrayLowerBound(range.first);
    // With the frame after the range taken in 64 bits, [i0, i1) holds the array keys in range even
    // when it ends at INT_MAX.
    const std::size_t i1 = ArrayLowerBound(std::int64_t{range.last} + 1);
    // Without noted edits, deleting up to the end goes at once.
    if (mNotedKeys.empty() && mNotedDeletions.empty() && i1 == mKeys.size()) return false;
    const auto notedFrom = mNotedKeys.lower_bound(range.first);
    auto notedTo = notedFrom;
    while (notedTo != mNotedKeys.end() && notedTo->first <= range.last) ++notedTo;
    // The first array key of [i, i1) not yet deleted (i1 when none).
    auto nextLeft = [this, i1](std::size_t i) {
        auto run = mNotedDeletions.upper_bound(i);
        if (run != mNotedDeletions.begin() && i <= std::prev(run)->second) i = std::prev(run)->second + 1;
        return std::min(i, i1);
    };
    // The run after i0, and whether i0 lies in the one before it.
    auto runAfter = mNotedDeletions.upper_bound(i0);
    std::size_t firstLeft = i0;
    if (runAfter != mNotedDeletions.begin() && i0 <= std::prev(runAfter)->second)
        firstLeft = std::prev(runAfter)->second + 1;
    if (notedFrom == notedTo && std::min(firstLeft, i1) >= i1) return true;  // no key in range

    const bool keysHeld = (mPending.load() & kPendingKeys) != 0;
    const MoCapCore::FrameRange before = keysHeld ? MoCapCore::FrameRange() : NotedFrameRange();
    if (Recording()) {
        // The keys in range, in frame order: the array's left and the noted ones.
        KeyArray removed;
        std::size_t i = std::min(firstLeft, i1);
        auto noted = notedFrom;
        // Two sorted sequences are merged. They cannot meet on one frame: a noted key shares its
        // frame with an array key only when that key is deleted, and deleted keys are skipped
        // here.
        while (i < i1 || noted != notedTo) {
            if (noted == notedTo || (i < i1 && mKeys[i].frame < noted->first)) {
                removed.push_back(mKeys[i]);
                i = nextLeft(i + 1);
            } else {
                removed.push_back(noted->second.key);
                ++noted;
            }
        }
        Record(new AddRemoveKeysUndoItem<T>(this, std::move(removed), false));
    }
    // A noted key is not in the array yet, so dropping the note is all that its deletion takes.
    mNotedKeys.erase(notedFrom, notedTo);
    if (i0 < i1) {
        // Merged with the runs it overlaps or touches.
        std::size_t first = i0, last = i1 - 1;
        auto run = runAfter;
        // Touching runs are joined too, as NotedFrameRange counts on one run at most at either
        // end. With 2 to 4 noted, deleting positions 5 to 7 leaves the single run 2 to 7.
        if (run != mNotedDeletions.begin() && std::prev(run)->second + 1 >= first) {
            --run;
            first = run->first;
            last = std::max(last, run->second);
            run = mNotedDeletions.erase(run);
        }
        while (run != mNotedDeletions.end() && run->first <= last + 1) {
            last = std::max(last, run->second);
            run = mNotedDeletions.erase(run);
        }
        mNotedDeletions.emplace_hint(run, first, last);
    }
    NotifyValuesChanged();
    if (!keysHeld && NotedFrameRange() != before) NotifyKeysChanged();
    return true;
}

// Appends the edit and leaves repeats and overlaps to ApplyLog. Only the first edit of a log is
// tested for being doable at once; later ones queue behind it to keep their order.
template <class T>
bool Channel<T>::LogKey(const KeyType& key) {
    if (mLog.empty()) {
        bool onKey = false;
        const std::size_t p = ArrayLowerBound(key.frame, onKey);
        if (onKey || p == mKeys.size()) return false;  // a value or an append: at once
        // Channel::FrameRange() calls the method, whereas MoCapCore::FrameRange() would build an
        // empty range.
        mLogRange = Channel::FrameRange();  // the keys' span now
    }
    mLog.push_back({key, 0, false});
    NotifyValuesChanged();
    // Until the first edit that moves the first or last frame (which holds the
    // notification), the keys span mLogRange.
    if ((mPending.load() & kPendingKeys) == 0 &&
        (mLogRange.IsEmpty() || key.frame < mLogRange.first || key.frame > mLogRange.last))
        NotifyKeysChanged();
    return true;
}

template <class T>
bool Channel<T>::LogDeletion(const MoCapCore::FrameRange& range) {
    if (range.last < range.first) return true;
    if (mLog.empty()) {
        // Once the log has an entry, even a deletion at the end has to wait, since a logged key
        // may lie in its range.
        if (ArrayLowerBound(std::int64_t{range.last} + 1) == mKeys.size()) return false;  // the end: at once
        mLogRange = Channel::FrameRange();  // the keys' span now
    }
    // A deletion's key carries only its first frame (its value is never read).
    LoggedEdit& deletion = mLog.emplace_back();
    deletion.key.frame = range.first;
    deletion.last = range.last;
    deletion.deletion = true;
    if ((mPending.load() & kPendingKeys) == 0 && !mLogRange.IsEmpty() &&
        (range.ContainsFrame(mLogRange.first) || range.ContainsFrame(mLogRange.last)))
        NotifyKeysChanged();
    return true;
}

// Turns the log into the two sorted lists that ApplyRunsAndNewKeys takes, using the place in the
// log as the time of an edit. The array does not shift before that call, so the positions found on
// the way all refer to the same array.
template <class T>
void Channel<T>::ApplyLog() {
    // The last key set at each frame, and the deletions by first frame, each
    // with its place in the log.
    struct Set {
        std::int32_t frame;
        std::uint32_t order;
    };
    struct Deletion {
        std::int32_t first, last;
        std::uint32_t order;
    };
    std::vector<Set> sets;
    std::vector<Deletion> deletions;
    for (std::size_t i = 0; i < mLog.size(); ++i) {
        const LoggedEdit& edit = mLog[i];
        if (edit.deletion) {
            deletions.push_back({edit.key.frame, edit.last, static_cast<std::uint32_t>(i)});
        } else {
            sets.push_back({edit.key.frame, static_cast<std::uint32_t>(i)});
        }
    }
    std::sort(sets.begin(), sets.end(),
              [](const Set& a, const Set& b) { return a.frame != b.frame ? a.frame < b.frame : a.order < b.order; });
    std::sort(deletions.begin(), deletions.end(), [](const Deletion& a, const Deletion& b) { return a.first < b.first; });

    // The array's deleted runs: the keys inside the union of the deletions.
    std::vector<Run> runs;
    // Deletions that overlap or touch become one range of frames. Their order in time does not
    // matter here: an array key inside any of them is gone, and a key set again later comes back
    // as a new one.
    for (std::size_t d = 0; d < deletions.size();) {
        std::int64_t first = deletions[d].first, last = deletions[d].last;
        for (++d; d < deletions.size() && deletions[d].first <= last + 1; ++d)
            last = std::max<std::int64_t>(last, deletions[d].last);
        const std::size_t i0 = ArrayLowerBound(first), i1 = ArrayLowerBound(last + 1);
        if (i0 >= i1) continue;
        // Separate frame ranges can still give neighbouring positions: with keys at 10 and 20,
        // deleting 8 to 12 and 18 to 22 gives positions 0 and 1, which join into one run.
        if (!runs.empty() && runs.back().second + 1 == i0) {
            runs.back().second = i1 - 1;
        } else {
            runs.emplace_back(i0, i1 - 1);
        }
    }
    if (!runs.empty()) NotifyValuesChanged();

    // A frame's last key set stays unless a later deletion reaches it: the
    // latest deletion over each frame is the top of a heap of the deletions begun
    // by it, once those that ended before it are gone.
    std::vector<NewKey> newKeys;
    auto later = [](const Deletion& a, const Deletion& b) { return a.order < b.order; };
    std::vector<Deletion> open;
    std::size_t nextDeletion = 0;
    std::size_t run = 0;
    for (std::size_t i = 0; i < sets.size(); ++i) {
        if (i + 1 < sets.size() && sets[i + 1].frame == sets[i].frame) continue;  // not the last set
        const Set& set = sets[i];
        while (nextDeletion < deletions.size() && deletions[nextDeletion].first <= set.frame) {
            open.push_back(deletions[nextDeletion++]);
            std::push_heap(open.begin(), open.end(), later);
        }
        // Only ended deletions at the top have to go; one further down decides nothing until it
        // reaches the top, where it is tested here.
        while (!open.empty() && open.front().last < set.frame) {
            std::pop_heap(open.begin(), open.end(), later);
            open.pop_back();
        }
        // A key set at place 0 of the log and a deletion over it at place 1 leave nothing, while
        // another set on that frame at place 2 outlives the deletion.
        if (!open.empty() && open.front().order > set.order) continue;  // deleted after
        const KeyType& key = mLog[set.order].key;
        bool onKey = false;
        const std::size_t p = ArrayLowerBound(set.frame, onKey);
        while (run < runs.size() && runs[run].second < p) ++run;
        const bool deleted = run < runs.size() && runs[run].first <= p;
        if (onKey && !deleted) {
            mKeys[p].value = key.value;  // the key keeps its place and mark
        } else {
            newKeys.push_back({key, p});
        }
    }
    // Cleared only now, as the loop refers into it, and before the call below, so that nothing
    // reached from there finds the edits still waiting.
    mLog.clear();
    ApplyRunsAndNewKeys(runs, newKeys);
}

template <class T>
void Channel<T>::ApplyNotedEdits() {
    // Log and notes are not held together: DeferralOfEdit picks the log only while there are no
    // notes, and applies it before the first note.
    if (!mLog.empty()) {
        ApplyLog();
        return;
    }
    const bool large = mNotedKeys.size() + mNotedDeletions.size() > 4096;
    const std::vector<Run> runs(mNotedDeletions.begin(), mNotedDeletions.end());
    std::vector<NewKey> newKeys;
    newKeys.reserve(mNotedKeys.size());
    for (const auto& entry : mNotedKeys) newKeys.push_back({entry.second.key, entry.second.at});
    mNotedKeys.clear();
    mNotedDeletions.clear();
    // The maps have to be empty by this point, since their nodes must not outlive the memory of
    // the pool.
    if (large) mNotedPool.release();  // a large batch's nodes go back
    ApplyRunsAndNewKeys(runs, newKeys);
}

// runs and keys must both be in rising order. The runs are inclusive positions in the array before
// the change, and so is the place at of each key.
template <class T>
void Channel<T>::ApplyRunsAndNewKeys(const std::vector<Run>& runs, const std::vector<NewKey>& keys) {
    if (runs.empty() && keys.empty()) return;
    std::int32_t firstChanged = INT_MAX;
    if (!runs.empty()) firstChanged = mKeys[runs.front().first].frame;
    if (!keys.empty()) firstChanged = std::min(firstChanged, keys.front().key.frame);

    // Each new key's place once the deleted runs are gone: its place in the
    // array less the deleted keys before it.
    std::vector<std::size_t> places;
    places.reserve(keys.size());
    {
        auto run = runs.begin();
        std::size_t deletedBefore = 0;  // in the runs before `run`
        // With the run 1 to 2 deleted, a key with at = 4 goes to 4 - 2 = 2. One with at = 2 lies
        // inside the run, so only position 1 counts against it and it goes to 1.
        for (const NewKey& key : keys) {
            while (run != runs.end() && run->second < key.at) {
                deletedBefore += run->second - run->first + 1;
                ++run;
            }
            const std::size_t inRun = run != runs.end() && run->first < key.at ? key.at - run->first : 0;
            places.push_back(key.at - deletedBefore - inRun);
        }
    }
    // The deleted runs go: the keys between them move down, a block at a time.
    if (!runs.empty()) {
        const std::size_t n = mKeys.size();
        // write is where the next kept block goes. It stays below the block being read, so the
        // forward move is sound even where source and destination overlap. Marks move by the same
        // steps to stay with their keys.
        std::size_t write = runs.front().first;
        for (auto run = runs.begin(); run != runs.end();) {
            const std::size_t from = run->second + 1;
            ++run;
            const std::size_t to = run == runs.end() ? n : run->first;
            std::move(mKeys.begin() + static_cast<std::ptrdiff_t>(from), mKeys.begin() + static_cast<std::ptrdiff_t>(to),
                      mKeys.begin() + static_cast<std::ptrdiff_t>(write));
            std::move(mMarks.begin() + static_cast<std::ptrdiff_t>(from), mMarks.begin() + static_cast<std::ptrdiff_t>(to),
                      mMarks.begin() + static_cast<std::ptrdiff_t>(write));
            write += to - from;
        }
        mKeys.resize(write);
        mMarks.resize(write);
    }
    // The new keys go in from the last to the first: the array grows by all of
    // them at once, and the keys after each move back as a block.
    if (!keys.empty()) {
        std::size_t read = mKeys.size();
        std::size_t write = read + keys.size();
        mKeys.resize(write);
        mMarks.resize(write, 0);
        // Three keys with new ones for places 1 and 3 make five slots: the second new key takes
        // slot 4, old keys 1 and 2 move to slots 2 and 3, and the first new key takes slot 1.
        // Going backwards, no key is overwritten before it has moved.
        for (std::size_t k = keys.size(); k-- > 0;) {
            const std::size_t at = places[k];
            if (at < read) {
                std::move_backward(mKeys.begin() + static_cast<std::ptrdiff_t>(at),
                                   mKeys.begin() + static_cast<std::ptrdiff_t>(read),
                                   mKeys.begin() + static_cast<std::ptrdiff_t>(write));
                std::move_backward(mMarks.begin() + static_cast<std::ptrdiff_t>(at),
                                   mMarks.begin() + static_cast<std::ptrdiff_t>(read),
                                   mMarks.begin() + static_cast<std::ptrdiff_t>(write));
                write -= read - at;
                read = at;
            }
            --write;
            mKeys[write] = keys[k].key;
            // The slot may still hold the mark of a key that has moved on.
            mMarks[write] = 0;
        }
    }
    // Positions after the first change may have shifted, so the range is left open at the end;
    // RebuildGapIndex cuts it to the keys.
    RebuildGapIndex(MoCapCore::FrameRange(firstChanged, INT_MAX));
}

// ---------------------------------------------------------------------------
// Key edits

template <class T>
typename Channel<T>::Deferral Channel<T>::DeferralOfEdit() {
    // The log serves batches that record no undo, as it does not fetch the key an edit replaces.
    // Undo items need that key, so recorded edits go through the notes, and once notes exist later
    // edits join them.
    if (mDepth.load() == 0) return Deferral::kNone;
    if (!Recording() && mNotedKeys.empty() && mNotedDeletions.empty()) return Deferral::kLog;
    // Recording began after edits had been logged. Those came first, so they have to be in the
    // array before an undo item captures its state.
    if (!mLog.empty()) ApplyNotedEdits();
    return Deferral::kNote;
}

template <class T>
void Channel<T>::SetKey(const KeyType& key) {
    const Deferral deferral = DeferralOfEdit();
    if ((deferral == Deferral::kLog && LogKey(key)) || (deferral == Deferral::kNote && NoteKey(key))) return;
    Settle();
    bool exact = false;
    std::size_t p = LowerBoundKey(key.frame, exact);
    // A new value on an existing key shifts no position and no frame, so neither table needs
    // rebuilding.
    if (exact) {
        if (Recording()) Record(new SetKeyUndoItem<T>(this, mKeys[p]));
        mKeys[p].value = key.value;
        NotifyValuesChanged();
        return;
    }
    if (Recording()) Record(new AddRemoveKeysUndoItem<T>(this, KeyArray{key}, true));
    if (p == mKeys.size()) {
        // An append leaves the earlier positions alone, so only the stretch from the old last key
        // to the new one is rewritten. The insertion further down passes a range up to the last
        // key instead.
        std::int32_t prev = mKeys.empty() ? INT_MIN : mKeys.back().frame;
        InsertKeys(p, &key, 1);
        RebuildGapIndex(MoCapCore::FrameRange(prev, key.frame));
        NotifyValuesChanged();
        NotifyKeysChanged();
        return;
    }
    std::int32_t prev = p > 0 ? mKeys[p - 1].frame : key.frame;
    InsertKeys(p, &key, 1);
    RebuildGapIndex(MoCapCore::FrameRange(prev, mKeys.back().frame));
    NotifyValuesChanged();
    if (p == 0) NotifyKeysChanged();
}

// keys must be sorted by frame without duplicates. They replace the keys from their first to their
// last frame; with merge, existing keys in that span are kept and win over new ones on the same
// frame.
template <class T>
void Channel<T>::SetKeys(const KeyArray& keys, bool merge) {
    if (keys.empty()) return;
    Settle();
    KeyArray w = keys;
    const MoCapCore::FrameRange before = FrameRange();
    const MoCapCore::FrameRange span(w.front().frame, w.back().frame);

    if (merge) {
        std::size_t i = LowerBoundKey(span.first);
        std::size_t j = 0;
        // With new keys at 10 and 20 and existing ones at 10 and 15, the result is 10 with its
        // existing value, 15 and 20. The first and last frame of w do not change, so span still
        // holds.
        while (j < w.size() && i < mKeys.size()) {
            if (mKeys[i].frame == w[j].frame) {
                w[j].value = mKeys[i].value;
                ++i;
                ++j;
            } else if (mKeys[i].frame < w[j].frame) {
                w.insert(w.begin() + static_cast<std::ptrdiff_t>(j), mKeys[i]);
                ++i;
                ++j;
            } else {
                ++j;
            }
        }
    }

    EraseKeysIn(span);
    // EraseKeysIn has already recorded the removal, so the addition becomes a second item after
    // it.
    if (Recording()) Record(new AddRemoveKeysUndoItem<T>(this, w, true));
    InsertKeys(LowerBoundKey(span.last), w.data(), w.size());
    RebuildGapIndex(MoCapCore::FrameRange(span.first, mKeys.back().frame));
    NotifyValuesChanged();
    if (FrameRange() != before) NotifyKeysChanged();
}

template <class T>
void Channel<T>::DeleteKeys(const MoCapCore::FrameRange& range) {
    const Deferral deferral = DeferralOfEdit();
    if ((deferral == Deferral::kLog && LogDeletion(range)) ||
        (deferral == Deferral::kNote && NoteDeletion(range)))
        return;
    Settle();
    EraseKeysIn(range);
}

template <class T>
void Channel<T>::EraseKeysIn(const MoCapCore::FrameRange& range) {
    const MoCapCore::FrameRange before = FrameRange();
    int a = 0;
    int b = 0;
    // The table does not follow edits made inside a batch, so the binary search is used there.
    if (KeysInRange(range, a, b, mDepth.load() == 0)) {
        if (Recording())
            Record(new AddRemoveKeysUndoItem<T>(
                this, KeyArray(mKeys.begin() + a, mKeys.begin() + b + 1), false));
        // Taken before the keys go, so that it reaches the old last frame and covers the entries
        // that shift.
        MoCapCore::FrameRange changed(mKeys[static_cast<std::size_t>(a)].frame, mKeys.back().frame);
        EraseKeys(static_cast<std::size_t>(a), static_cast<std::size_t>(b - a + 1));
        RebuildGapIndex(changed);
        NotifyValuesChanged();
    }
    if (FrameRange() != before) NotifyKeysChanged();
}

template <class T>
void Channel<T>::ClearKeys() {
    Settle();
    SetRangeMarked(MoCapCore::FrameRange::Unbounded(), false);
    if (Recording()) Record(new AddRemoveKeysUndoItem<T>(this, mKeys, false));
    const bool hadKeys = !mKeys.empty();
    mKeys.clear();
    mMarks.clear();
    RebuildGapIndex(MoCapCore::FrameRange::Unbounded());
    // Clearing a channel that has no keys notifies nobody.
    if (hadKeys) {
        NotifyValuesChanged();
        NotifyKeysChanged();
    }
}

template <class T>
void Channel<T>::RetimeKeys(double offset, double scale, int shift) {
    Settle();
    if (Recording()) Record(new AddRemoveKeysUndoItem<T>(this, mKeys, false));
    KeyArray kept;
    std::vector<std::uint8_t> keptMarks;
    kept.reserve(mKeys.size());
    std::int64_t prev = INT_MIN;
    for (std::size_t i = 0; i < mKeys.size(); ++i) {
        // At scale 0.5 with no offset, frame 10 gives 5.5 and becomes 5, and frame 11 gives 6.0
        // and becomes 6; shift is added after the truncation.
        double f = (static_cast<double>(mKeys[i].frame) + offset) * scale + 0.5;
        if (std::isnan(f)) continue;
        // Truncation toward zero, kept inside the frame numbers.
        double clamped = std::clamp(std::trunc(f), double{INT_MIN}, double{INT_MAX});
        std::int64_t frame = static_cast<std::int64_t>(clamped) + shift;
        // Frames must keep rising, so of several keys that land on one frame the first stays. At
        // scale 0.25, frames 10 and 11 give 3.0 and 3.25, both become 3, and the second key is
        // dropped with its mark.
        if (frame > prev && frame <= INT_MAX) {
            kept.emplace_back(mKeys[i].value, static_cast<std::int32_t>(frame));
            keptMarks.push_back(mMarks[i]);
            prev = frame;
        }
    }
    mKeys.swap(kept);
    mMarks.swap(keptMarks);
    if (Recording()) Record(new AddRemoveKeysUndoItem<T>(this, mKeys, true));
    // The old gaps no longer fit the moved keys, so the list starts empty and the whole span is
    // rewritten.
    mGaps.clear();
    RebuildGapIndex(FrameRange());
}

// ---------------------------------------------------------------------------
// Gaps

template <class T>
bool Channel<T>::HasGapsIn(const MoCapCore::FrameRange& range) const {
    Settle();
    return !(FrameRange() == range && mGaps.size() == 2);
}

template <class T>
void Channel<T>::CollectSegmentsIn(const MoCapCore::FrameRange& range, FrameRangeList& out) const {
    Settle();
    if (mKeys.empty()) return;
    // Two neighbouring gaps enclose a run of keys: gaps up to 9, from 13 to 19 and from 31 on give
    // 10 to 12 and 20 to 30. Results are added to out, which is not cleared.
    for (std::size_t i = 1; i < mGaps.size(); ++i) {
        MoCapCore::FrameRange segment(mGaps[i - 1].last + 1, mGaps[i].first - 1);
        segment.Intersect(range);
        if (!segment.IsEmpty()) out.push_back(segment);
    }
}

// Walks the frames of the keys instead of mGaps, which is not kept up while a batch is open. A
// frame inside a gap starts from the key on the far side, so that gap is not returned, and a call
// with the last frame of one result steps on to the next gap.
template <class T>
MoCapCore::FrameRange Channel<T>::NextGap(int frame, bool forward) const {
    Settle();
    if (mKeys.empty()) return MoCapCore::FrameRange::Unbounded();
    const int n = KeyCount();
    int c = IndexAt(frame);
    int k = 0;
    if (c == INT_MIN) {
        if (!forward) return MoCapCore::FrameRange();
        k = 0;
    } else if (c < 0) {
        k = KeyBeforeGap(frame, c) + (forward ? 1 : 0);
        if (k >= n) return MoCapCore::FrameRange();
    } else {
        k = c;
    }
    auto frameOf = [this](int i) { return mKeys[static_cast<std::size_t>(i)].frame; };
    if (!forward) {
        for (int i = k; i >= 1; --i)
            if (std::int64_t{frameOf(i)} - frameOf(i - 1) > 1)
                return MoCapCore::FrameRange(frameOf(i - 1) + 1, frameOf(i) - 1);
        if (frameOf(0) == INT_MIN) return MoCapCore::FrameRange();
        return MoCapCore::FrameRange(INT_MIN, frameOf(0) - 1);
    }
    // With keys at 10, 11 and 15 and k = 0, the step from 11 to 15 is the first above 1 and gives
    // 12 to 14. When no inner gap is left, the open-ended one after the last key is the answer.
    for (int i = k; i <= n - 2; ++i)
        if (std::int64_t{frameOf(i + 1)} - frameOf(i) > 1)
            return MoCapCore::FrameRange(frameOf(i) + 1, frameOf(i + 1) - 1);
    if (frameOf(n - 1) == INT_MAX) return MoCapCore::FrameRange();
    return MoCapCore::FrameRange(frameOf(n - 1) + 1, INT_MAX);
}

template <class T>
MoCapCore::FrameRange Channel<T>::FindGap(int start, const MoCapCore::FrameRange& range,
                                          int maxLength, bool forward) const {
    int cursor = start;
    MoCapCore::FrameRange g;
    int next = 0;
    for (;;) {
        // A gap that is still longer than maxLength after clipping to range is stepped over by
        // searching on from its last frame. If that frame is the cursor itself, the search would
        // repeat for ever, so the loop ends and the empty range is returned.
        g = Intersection(NextGap(cursor, forward), range);
        next = g.last;
        if (g.Length() <= maxLength || next == cursor) break;
        cursor = next;
    }
    return next == cursor ? MoCapCore::FrameRange() : g;
}

// Fills gaps of at most maxLength frames and returns how many were filled. In an inner gap kind 0
// holds the value of the key before, 1 interpolates between the keys on either side, and 2 also
// takes the keys beyond those into account.
template <class T>
int Channel<T>::FillGaps(const MoCapCore::FrameRange& range, int kind, int maxLength) {
    if (range.last < range.first || maxLength < 1) return 0;
    Settle();

    // The inner gaps to fill, collected before anything changes.
    std::vector<PendingFill> todo;
    if (!mKeys.empty()) {
        const int n = KeyCount();
        auto keyBefore = [this](const MoCapCore::FrameRange& gap) {
            return IndexAt(gap.first - 1);
        };
        MoCapCore::FrameRange g;
        int p = 0;
        int i = IndexAt(range.first);
        if (i >= 0 || i == INT_MIN) {
            g = NextGap(range.first, true);
            p = g.IsEmpty() || g.first == INT_MIN ? 0 : keyBefore(g);
        } else {
            // The range starts inside a gap, so only the part from range.first up to the next key
            // is considered.
            p = KeyBeforeGap(range.first, i);
            if (p < n - 1)
                g = MoCapCore::FrameRange(range.first,
                                          mKeys[static_cast<std::size_t>(p) + 1].frame - 1);
        }
        // Only inner gaps (with a key after them) are filled here; the stretches
        // before the first and after the last key are filled below.
        while (!g.IsEmpty() && p < n - 1 && g.last != INT_MAX && range.Contains(g)) {
            if (g.Length() <= maxLength) todo.push_back({p, g});
            g = NextGap(g.last, true);
            if (g.IsEmpty() || g.last == INT_MAX) break;
            p = keyBefore(g);
        }
    }

    BeginUpdate();
    int filled = FillInnerGaps(todo, kind);
    if (!mKeys.empty()) {
        MoCapCore::FrameRange leading =
            mKeys.front().frame == INT_MIN
                ? MoCapCore::FrameRange()
                : Intersection(MoCapCore::FrameRange(INT_MIN, mKeys.front().frame - 1), range);
        if (leading.Length() <= maxLength && FillEdgeGap(leading, kind)) ++filled;
        MoCapCore::FrameRange trailing =
            mKeys.back().frame == INT_MAX
                ? MoCapCore::FrameRange()
                : Intersection(MoCapCore::FrameRange(mKeys.back().frame + 1, INT_MAX), range);
        if (trailing.Length() <= maxLength && FillEdgeGap(trailing, kind)) ++filled;
    }
    EndUpdate();
    return filled;
}

template <class T>
int Channel<T>::FillInnerGaps(const std::vector<PendingFill>& todo, int kind) {
    if (todo.empty() || kind < 0 || kind > 2) return 0;
    Settle();

    // The gaps are filled as if one after the other from the last to the first,
    // each fill inserted after its key p, but in one pass that moves every key
    // once: the array grows by all the fills at once and is written from its end.
    // When gap p is filled, the slots up to key p + 1 still hold the keys as they
    // were and the slots from key p + 1's new place on hold the final keys, so the
    // neighbours of a fill are those that filling gap after gap would give it.
    const std::size_t n = mKeys.size();
    std::size_t added = 0;
    for (const PendingFill& item : todo) added += static_cast<std::size_t>(item.gap.Length());
    mKeys.resize(n + added);
    mMarks.resize(n + added, 0);

    std::size_t read = n;           // the keys before read are still in place
    std::size_t write = n + added;  // the slots from write on are final
    for (auto it = todo.rbegin(); it != todo.rend(); ++it) {
        const std::size_t p = static_cast<std::size_t>(it->key);
        while (read > p + 1) {
            --read;
            --write;
            mKeys[write] = mKeys[read];
            mMarks[write] = mMarks[read];
        }
        const KeyType a = mKeys[p];
        const KeyType b = mKeys[write];
        const KeyType* before = p > 0 ? &mKeys[p - 1] : nullptr;
        const KeyType* after = write + 1 < mKeys.size() ? &mKeys[write + 1] : nullptr;
        const MoCapCore::FrameRange g = it->gap;
        const std::size_t count = static_cast<std::size_t>(g.Length());
        const std::size_t first = write - count;
        // One more than the number of frames, so t stays strictly between 0 and 1: a gap of three
        // frames gets 0.25, 0.5 and 0.75.
        const double span = static_cast<double>(std::int64_t{g.last} - g.first + 2);
        for (std::size_t k = 0; k < count; ++k) {
            const double t = static_cast<double>(k + 1) / span;
            KeyType& key = mKeys[first + k];
            key.frame = static_cast<std::int32_t>(g.first + static_cast<std::int64_t>(k));
            key.value = kind == 0   ? a.value
                        : kind == 1 ? Interpolate(a.value, b.value, t)
                                    : InterpolateNeighbours(before, a, b, after, t);
            mMarks[first + k] = 0;
        }
        write = first;
        if (Recording())
            Record(new AddRemoveKeysUndoItem<T>(
                this, KeyArray(mKeys.begin() + static_cast<std::ptrdiff_t>(first),
                               mKeys.begin() + static_cast<std::ptrdiff_t>(first + count)),
                true));
    }
    RebuildGapIndex(MoCapCore::FrameRange(todo.front().gap.first, mKeys.back().frame));
    NotifyValuesChanged();
    return static_cast<int>(todo.size());
}

template <class T>
bool Channel<T>::FillGap(int p, const MoCapCore::FrameRange& range, int kind) {
    Settle();
    if (p < 0 || p + 1 >= KeyCount()) return false;
    const std::size_t up = static_cast<std::size_t>(p);
    MoCapCore::FrameRange g(mKeys[up].frame + 1, mKeys[up + 1].frame - 1);
    g.Intersect(range);
    if (g.IsEmpty()) return false;
    if (kind < 0 || kind > 2) return false;

    // Built apart from mKeys, because the interpolation still reads the keys on either side and an
    // insertion would move them.
    KeyArray fill;
    fill.reserve(static_cast<std::size_t>(g.Length()));
    const double span = static_cast<double>(std::int64_t{g.last} - g.first + 2);
    for (std::int64_t f = g.first; f <= g.last; ++f) {
        const double t = static_cast<double>(f - g.first + 1) / span;
        T value = kind == 0   ? mKeys[up].value
                  : kind == 1 ? Interpolate(mKeys[up].value, mKeys[up + 1].value, t)
                              : InterpolateKeys(p, p + 1, t);
        fill.emplace_back(value, static_cast<std::int32_t>(f));
    }
    if (Recording()) Record(new AddRemoveKeysUndoItem<T>(this, fill, true));
    InsertKeys(up + 1, fill.data(), fill.size());
    RebuildGapIndex(MoCapCore::FrameRange(g.first, mKeys.back().frame));
    NotifyValuesChanged();
    return true;
}

template <class T>
bool Channel<T>::FillEdgeGap(const MoCapCore::FrameRange& range, int kind) {
    Settle();
    if (mKeys.empty() || range.last < range.first || FrameRange().Overlaps(range)) return false;
    const bool leading = range.last < mKeys.front().frame;
    // A range reaching past both ends would break the key order.
    if (!leading && range.first <= mKeys.back().frame) return false;
    const std::size_t n = mKeys.size();

    KeyArray fill;
    if (kind == 0) {
        const T& value = leading ? mKeys.front().value : mKeys.back().value;
        for (std::int64_t f = range.first; f <= range.last; ++f)
            fill.emplace_back(value, static_cast<std::int32_t>(f));
    } else if ((kind == 1 || kind == 2) && n >= 2) {
        const KeyType& a = leading ? mKeys[0] : mKeys[n - 2];
        const KeyType& b = leading ? mKeys[1] : mKeys[n - 1];
        const double d = static_cast<double>(std::int64_t{b.frame} - a.frame);
        for (std::int64_t f = range.first; f <= range.last; ++f) {
            // Carries the interpolation of the two end keys on beyond them, so t leaves the range
            // 0 to 1: with the last keys at 10 and 12, frame 13 has t = 1.5; with the first keys
            // there, frame 9 has t = -0.5. Kinds 1 and 2 are the same here, and both need two
            // keys.
            const double t = static_cast<double>(f - a.frame) / d;
            fill.emplace_back(Interpolate(a.value, b.value, t), static_cast<std::int32_t>(f));
        }
    } else {
        return false;
    }
    if (Recording()) Record(new AddRemoveKeysUndoItem<T>(this, fill, true));
    InsertKeys(leading ? 0 : n, fill.data(), fill.size());
    RebuildGapIndex(MoCapCore::FrameRange(range.first, mKeys.back().frame));
    NotifyValuesChanged();
    return true;
}

// ---------------------------------------------------------------------------
// Filter

template <class T>
void Channel<T>::Filter(const FilterSettings& settings, const FrameRangeList& ranges) {
    Settle();
    // The filter takes gap-free runs, so each run of keys between gaps is handled by itself and a
    // requested range that crosses gaps is cut into pieces.
    FrameRangeList segments;
    if (mGaps.empty()) {
        segments.push_back(FrameRange());
    } else {
        segments = mGaps;
        ComplementRanges(segments);
    }
    BeginUpdate();
    for (const MoCapCore::FrameRange& segment : segments)
        for (const MoCapCore::FrameRange& piece : IntersectRanges(ranges, segment))
            ApplyFilter(settings, piece);
    EndUpdate();
}

template <class T>
void Channel<T>::ApplyFilter(const FilterSettings& settings, const MoCapCore::FrameRange& range) {
    Settle();
    int a = 0;
    int b = 0;
    if (!KeysInRange(range, a, b, mDepth.load() == 0)) return;
    // Filtering works on a copy, so the undo item is built from the old values. Only Vector3 keys
    // are filtered; rotation keys are written back as they were. Count and frames do not change,
    // so the copy fits back in place and no table needs rebuilding.
    KeyArray w(mKeys.begin() + a, mKeys.begin() + b + 1);
    if (Recording()) Record(new SetKeysUndoItem<T>(this, w));
    if constexpr (std::is_same_v<T, Vector3<float>>)
        ButterworthFilter::ApplyToVector3Keys(settings, w);
    std::copy(w.begin(), w.end(), mKeys.begin() + a);
    NotifyValuesChanged();
}

// ---------------------------------------------------------------------------
// Record

template <class T>
void Channel<T>::Write(IBinaryWriter& writer) const {
    Settle();
    // Read takes the fields in this same order and returns this first byte as the version. Marks
    // are not written.
    writer.WriteByte(2);
    writer.WriteInt(mType);
    writer.WriteInt64Pair(mNode != nullptr ? mNode->ID() : mNodeID);
    WriteValue(writer, mCurrentValue);
    writer.WriteInt(KeyCount());
    for (const KeyType& key : mKeys) {
        writer.WriteUInt(static_cast<std::uint32_t>(key.frame));
        WriteValue(writer, key.value);
    }
}

template <class T>
int Channel<T>::Read(IBinaryReader& reader) {
    // The old keys go first, so a record that fails a check leaves the channel without keys but
    // with its former type, node id and current value.
    ClearKeys();
    const int version = reader.ReadByte();
    const std::int32_t type = reader.ReadInt();
    const UID nodeID = reader.ReadInt64Pair();
    const T current = ReadValue(reader);
    const std::int32_t count = reader.ReadInt();

    // A key takes 4 bytes for the frame and 4 for each component, so 16 with three components. The
    // count is compared with the bytes left, in 64 bits, before reserve, so that a wrong count
    // cannot ask for a huge block of memory.
    const std::int64_t keyBytes = 4 + 4 * static_cast<std::int64_t>(ComponentCount());
    if (type != ClassType() || count < 0 || count * keyBytes > reader.Remaining()) return -1;

    KeyArray keys;
    keys.reserve(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) {
        const std::int32_t frame = static_cast<std::int32_t>(reader.ReadUInt());
        keys.emplace_back(ReadValue(reader), frame);
        // Searches and tables need strictly rising frames, so an equal or lower frame rejects the
        // record.
        if (i > 0 && frame <= keys[keys.size() - 2].frame) return -1;
    }
    // mIndex has an entry for each frame between the end keys, so even two keys very far apart
    // would need a vast table.
    if (!keys.empty() && std::int64_t{keys.back().frame} - keys.front().frame > kMaxRecordFrameSpan)
        return -1;

    mType = type;
    mNodeID = nodeID;
    mCurrentValue = current;
    mMarks.assign(keys.size(), 0);
    mKeys.swap(keys);
    RebuildGapIndex(FrameRange());
    return version;
}

// The members are defined in this source file, so a channel of another value type needs its own
// line here to link.
template class Channel<Vector3<float>>;
template class Channel<Eigen::Quaternion<float>>;

}  // namespace MoCapCore
