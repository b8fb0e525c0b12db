#pragma once

// Closed intervals of frame numbers and lists of disjoint intervals.
//
// A range is empty when last < first. The canonical empty range is
// {INT_MAX, INT_MIN}; the unbounded range is {INT_MIN, INT_MAX}. A new range is
// the canonical empty range.

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

namespace MoCapCore {

struct FrameRange {
    std::int32_t first = INT_MAX;
    std::int32_t last = INT_MIN;

    constexpr FrameRange() = default;
    constexpr FrameRange(std::int32_t f, std::int32_t l) : first(f), last(l) {}

    static constexpr FrameRange Empty() { return FrameRange(); }
    static constexpr FrameRange Unbounded() { return FrameRange(INT_MIN, INT_MAX); }

    constexpr bool IsEmpty() const { return last < first; }

    // first = f; an unset last (INT_MIN) follows it.
    constexpr void SetFirst(std::int32_t f) {
        first = f;
        if (last == INT_MIN) last = f;
    }
    // last = l; an unset first (INT_MAX) follows it.
    constexpr void SetLast(std::int32_t l) {
        last = l;
        if (first == INT_MAX) first = l;
    }
    constexpr void Set(std::int32_t f, std::int32_t l) {
        SetFirst(f);
        SetLast(l);
    }

    // In place: the canonical empty range when either range is empty; otherwise
    // the overlap, which is inverted (empty) when the two do not meet.
    constexpr void Intersect(const FrameRange& other) {
        if (IsEmpty() || other.IsEmpty()) {
            *this = FrameRange();
            return;
        }
        first = std::max(first, other.first);
        last = std::min(last, other.last);
    }

    // Adds n to both ends of a non-empty range.
    constexpr void Offset(std::int32_t n) {
        if (IsEmpty()) return;
        first += n;
        last += n;
    }

    // (first + last) / 2, summed in 64 bits, truncated toward zero.
    constexpr std::int32_t Middle() const {
        return static_cast<std::int32_t>((std::int64_t{first} + std::int64_t{last}) / 2);
    }

    // The number of frames; 2147483647 for ranges too long to count in 32 bits.
    constexpr std::int32_t Length() const {
        if (IsEmpty()) return 0;
        std::int64_t d = std::int64_t{last} - std::int64_t{first};
        if (d < 2147483646) return static_cast<std::int32_t>(d + 1);
        return INT_MAX;
    }

    // Both ends of other lie within [first, last].
    constexpr bool Contains(const FrameRange& other) const {
        return ContainsFrame(other.first) && ContainsFrame(other.last);
    }
    constexpr bool ContainsFrame(std::int32_t f) const { return f >= first && f <= last; }

    // At least one end of other lies within [first, last]. A range that encloses
    // this one on both sides does not count.
    constexpr bool Overlaps(const FrameRange& other) const {
        return ContainsFrame(other.first) || ContainsFrame(other.last);
    }

    // Grows to cover other as well (min of the firsts, max of the lasts).
    constexpr void Extend(const FrameRange& other) {
        first = std::min(first, other.first);
        last = std::max(last, other.last);
    }

    constexpr bool operator==(const FrameRange& other) const = default;
};

using FrameRangeList = std::vector<FrameRange>;

inline FrameRange Intersection(const FrameRange& a, const FrameRange& b) {
    FrameRange r = a;
    r.Intersect(b);
    return r;
}

// True when the list is empty and r is empty, or the list is exactly {r}.
bool RangeListEquals(const FrameRangeList& list, const FrameRange& r);

// The non-empty intersections of every item with r, in list order.
FrameRangeList IntersectRanges(const FrameRangeList& list, const FrameRange& r);

// Replaces a list of disjoint ranges in ascending order by the frames it does not
// cover. Neighbours that touch produce an empty range between them.
void ComplementRanges(FrameRangeList& list);

// Adds r to a list of disjoint ranges kept in ascending order, merging ranges
// that share frames with it. True when the list changed.
bool UniteRange(FrameRangeList& list, const FrameRange& r);

}  // namespace MoCapCore
