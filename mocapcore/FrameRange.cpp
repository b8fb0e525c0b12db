/*
 * Compares, clips, inverts and adds to lists of closed frame intervals. Inverting and adding count
 * on the list being ascending and disjoint, and adding keeps it so. Clipping returns a new list,
 * while these two change the caller's.
 */
#include "mocapcore/FrameRange.h"

namespace MoCapCore {

bool RangeListEquals(const FrameRangeList& list, const FrameRange& r) {
    if (list.empty()) return r.IsEmpty();
    return list.size() == 1 && list.front() == r;
}

FrameRangeList IntersectRanges(const FrameRangeList& list, const FrameRange& r) {
    FrameRangeList out;
    for (const FrameRange& item : list) {
        FrameRange i = Intersection(item, r);
        if (!i.IsEmpty()) out.push_back(i);
    }
    return out;
}

void ComplementRanges(FrameRangeList& list) {
    FrameRangeList out;
    if (list.empty()) {
        out.push_back(FrameRange::Unbounded());
    } else {
        // Nothing lies before INT_MIN, and subtracting 1 from it would overflow; the INT_MAX test
        // guards the other end. {0..4, 10..12} becomes {INT_MIN..-1, 5..9, 13..INT_MAX}.
        if (list.front().first != INT_MIN) out.emplace_back(INT_MIN, list.front().first - 1);
        for (std::size_t i = 1; i < list.size(); ++i)
            out.emplace_back(list[i - 1].last + 1, list[i].first - 1);
        if (list.back().last != INT_MAX) out.emplace_back(list.back().last + 1, INT_MAX);
    }
    list.swap(out);
}

bool UniteRange(FrameRangeList& list, const FrameRange& r) {
    if (r.IsEmpty()) return false;
    if (list.empty()) {
        list.push_back(r);
        return true;
    }
    for (const FrameRange& item : list)
        if (item.Contains(r)) return false;

    // Unlike FrameRange::Overlaps, this also holds when b encloses a. Touching is not enough: 1..3
    // and 4..6 stay separate.
    auto shares = [](const FrameRange& a, const FrameRange& b) {
        return a.first <= b.last && b.first <= a.last;
    };
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (!shares(list[i], r)) continue;
        list[i].Extend(r);
        // Later ranges that the grown range now reaches merge into it.
        std::size_t j = i + 1;
        // Adding 3..10 to {1..3, 10..12} grows the first to 1..10, which then absorbs the second.
        // An erase moves the next item into j, so j stays.
        while (j < list.size()) {
            if (shares(list[i], list[j])) {
                list[i].Extend(list[j]);
                list.erase(list.begin() + static_cast<std::ptrdiff_t>(j));
            } else {
                ++j;
            }
        }
        return true;
    }
    // A range of its own, at its place in ascending order.
    auto at = std::find_if(list.begin(), list.end(),
                           [&r](const FrameRange& item) { return item.first > r.first; });
    list.insert(at, r);
    return true;
}

}  // namespace MoCapCore
