#pragma once

// SkeletonSolver::C3DPointSet<T>: the solver's point set, a CPointerArray of
// points plus an id-to-index map, with the geometric queries that live
// tracking, skeleton fitting and skeleton creation rely on. Every operation is
// deterministic: its orderings and tie-breaks are part of the contract, since
// skeleton creation picks body landmarks by them.
//
// Points are read through PointTraits<T>: every query uses the effective
// position. A default-constructed set is empty and owns its points (they are
// deleted when removed, when the set shrinks over them and with the set); the
// working sets that queries fill (copies, slices, destinations) are non-owning
// views and must not outlive the set that owns the points.
//
// No locks: a set is used by one thread at a time.

#include "core/CPointerArray.h"
#include "core/CTypeArray.h"
#include "core/Matrix4x4.h"
#include "skeleton/Geometry.h"
#include "skeleton/PointTraits.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace SkeletonSolver {

template <typename T>
class C3DPointSet : public CPointerArray<T*> {
public:
    using Traits = PointTraits<T>;

    explicit C3DPointSet(bool ownsItems = true) : CPointerArray<T*>(ownsItems) {}

    // Frees the id-to-index map, then empties the pointer array.
    ~C3DPointSet() override { mIdMap.SetSize(0); }

    // Entry id holds the index of the point with that id; a negative entry
    // means none. Filled by whoever fills the set.
    CTypeArray<int>& IdMap() { return mIdMap; }
    const CTypeArray<int>& IdMap() const { return mIdMap; }

    // Makes this set a non-owning view of other's points, in other's order. The
    // points this set owned before are deleted first. other may not be this set.
    void AssignView(const CPointerArray<T*>& other) {
        this->RemoveAll();
        this->SetOwnsItems(false);
        this->Append(other);
    }

    // The point with this id, or null. Ids inside the map go through it (a
    // negative entry or an index past the count give null); ids at or past the
    // map's size are looked for in set order. A negative id gives null.
    T* FindByID(int id) const {
        if (id < 0) return nullptr;
        if (id < mIdMap.GetSize()) {
            const int index = mIdMap[id];
            if (index < 0 || index >= this->mSize) return nullptr;
            return this->mData[index];
        }
        for (int i = 0; i < this->mSize; ++i) {
            if (Traits::Id(*this->mData[i]) == id) return this->mData[i];
        }
        return nullptr;
    }

    // Squared distance between the point at index and point; 0 when point.x is
    // not a number.
    float SquaredDistanceTo(int index, const CVector3& point) const {
        if (std::isnan(point.x)) return 0.0f;
        return SquaredDistance3(Position(index), point);
    }

    // Coordinate axis (1 = x, 2 = y, 3 = z) of the point at index, after
    // transforming it as a row by matrix when one is given. 0 when the point's
    // x is not a number and 0 for any other axis code.
    float AxisValue(int index, int axis, const float* matrix = nullptr) const {
        const CVector3& p = Position(index);
        if (std::isnan(p.x) || axis < 1 || axis > 3) return 0.0f;
        float v[3] = {p.x, p.y, p.z};
        if (matrix != nullptr) TransformPoint4x4(v, v, matrix);
        return v[axis - 1];
    }

    // Sorts positions first..last (inclusive; last < 0 means the last position)
    // by ascending squared distance from point; nothing when point.x is not a
    // number. The order of equal keys is the quicksort's (see QuickSort).
    void SortByDistance(const CVector3& point, int first = 0, int last = -1) {
        if (std::isnan(point.x)) return;
        QuickSort(first, last, [&](int k) { return SquaredDistanceTo(k, point); });
    }

    // Sorts positions first..last (inclusive) by ascending AxisValue (axis,
    // matrix); the points themselves do not move.
    void SortByAxis(int axis, int first = 0, int last = -1, const float* matrix = nullptr) {
        QuickSort(first, last, [&](int k) { return AxisValue(k, axis, matrix); });
    }

    // The point nearest to point within radius (squared distance at most
    // radius^2), null when none. A point exactly on point is returned at once;
    // of equal distances the earlier point wins. Only positions first .. end - 1
    // are looked at (end < 0 means the count).
    T* FindNearest(const CVector3& point, float radius, int first = 0, int end = -1) const {
        const float limit = radius * radius;
        T* best = nullptr;
        float bestDistance = 0.0f;
        if (end < 0 || end > this->mSize) end = this->mSize;
        for (int i = std::max(first, 0); i < end; ++i) {
            const float d = SquaredDistance3(Position(i), point);
            if (d == 0.0f) return this->mData[i];
            if (d <= limit && (best == nullptr || bestDistance > d)) {
                best = this->mData[i];
                bestDistance = d;
            }
        }
        return best;
    }

    // out = the mean position of the first n points (n = 0: all). The sum is
    // divided by n even when the set holds fewer points: a caller that wants
    // "the first n or all" passes min(n, count). A negative n leaves the sum of
    // all points unscaled. Returns out.
    CVector3& Centroid(CVector3& out, int n = 0) const {
        out = CVector3();
        if (n == 0) n = this->mSize;
        for (int i = 0; i < this->mSize; ++i) {
            if (n > 0 && i >= n) break;
            const CVector3& p = Position(i);
            out.x += p.x;
            out.y += p.y;
            out.z += p.z;
        }
        if (n > 0) {
            const float scale = 1.0f / static_cast<float>(n);
            out.x *= scale;
            out.y *= scale;
            out.z *= scale;
        }
        return out;
    }

    // The largest squared distance between two points; -1 with fewer than 2
    // points. Pairs whose distance is not a number do not count.
    float MaxSquaredDistance() const {
        if (this->mSize < 2) return -1.0f;
        float best = 0.0f;
        for (int i = 0; i < this->mSize; ++i) {
            for (int j = i + 1; j < this->mSize; ++j) {
                const float d = SquaredDistance3(Position(i), Position(j));
                if (d > best) best = d;
            }
        }
        return best;
    }

    // A new non-owning set with the pointers of positions first .. end - 1 (end
    // < 0 means the count). The range is cut to the set: end never exceeds the
    // count and first never goes below 0 or past end.
    std::unique_ptr<C3DPointSet> Slice(int first, int end) const {
        auto slice = std::make_unique<C3DPointSet>(false);
        if (end < 0 || end > this->mSize) end = this->mSize;
        first = std::clamp(first, 0, end);
        if (end > first) {
            slice->SetSize(end - first);
            std::copy(this->mData + first, this->mData + end, slice->mData);
        }
        return slice;
    }

    // For a set sorted on axis: the index i of the largest gap between the
    // coordinates of positions i and i + 1. The first maximum wins, gaps that
    // are not numbers are ignored, and with fewer than 3 points it is 0.
    int LargestGapIndex(int axis) const {
        if (this->mSize < 3) return 0;
        int index = 0;
        float largest = -1.0f;
        for (int i = 0; i + 1 < this->mSize; ++i) {
            const float gap = std::fabs(AxisValue(i + 1, axis) - AxisValue(i, axis));
            if (gap > largest) {
                largest = gap;
                index = i;
            }
        }
        return index;
    }

    // Splits sorted into the points that occur in subset (inside) and the others
    // (outside), both in sorted's order. An empty subset makes outside a copy of
    // sorted; a subset as large as sorted makes inside one. Both outputs become
    // non-owning; otherwise they are appended to.
    static void SplitByMembership(const C3DPointSet& sorted, const C3DPointSet& subset,
                                  C3DPointSet& inside, C3DPointSet& outside) {
        if (subset.GetSize() == 0) {
            outside.AssignView(sorted);
            return;
        }
        if (subset.GetSize() == sorted.GetSize()) {
            inside.AssignView(sorted);
            return;
        }
        inside.SetOwnsItems(false);
        outside.SetOwnsItems(false);
        // Size both outputs for the worst case once, fill by index, then cut.
        const int total = sorted.GetSize();
        int in = inside.GetSize(), out = outside.GetSize();
        inside.SetSize(in + total);
        outside.SetSize(out + total);
        const auto fill = [&](auto isMember) {
            for (int i = 0; i < total; ++i) {
                T* point = sorted[i];
                if (isMember(point)) {
                    inside[in++] = point;
                } else {
                    outside[out++] = point;
                }
            }
        };
        T* const* first = subset.GetData();
        T* const* last = first + subset.GetSize();
        if (subset.GetSize() <= kLinearMembershipLimit) {
            fill([&](T* point) { return std::find(first, last, point) != last; });
        } else {
            std::vector<T*> members(first, last);
            std::sort(members.begin(), members.end());
            fill([&](T* point) { return std::binary_search(members.begin(), members.end(), point); });
        }
        inside.SetSize(in);
        outside.SetSize(out);
    }

protected:
    const CVector3& Position(int index) const {
        return Traits::EffectivePosition(*this->mData[index]);
    }

    // In-place quicksort of positions first..last by key(k), the key of the point
    // currently at position k. The order of equal keys is this scheme's:
    //   mid = (lo + hi) / 2, pivot = key(mid), swap mid and hi; i = lo, j = hi;
    //   repeat { advance i while key(i) <= pivot and i < j; move j back while
    //   key(j) >= pivot and i < j; swap i and j if i < j, else stop };
    //   swap hi and j; sort lo..i-1 and j+1..hi. Two positions are swapped when
    //   out of order.
    // A key that is not a number sorts as +infinity, so the partition always
    // ends. The two halves are disjoint, so which is sorted first does not
    // change the result: the smaller one recurses and the larger one loops,
    // keeping the depth logarithmic. A point's key depends on the point only,
    // so each is computed once and moves with its point.
    template <typename KeyFunction>
    void QuickSort(int first, int last, KeyFunction keyOf) {
        if (first < 0) first = 0;
        if (last < 0 || last >= this->mSize) last = this->mSize - 1;
        if (last <= first) return;
        const int count = last - first + 1;
        float onStack[kStackKeys];
        std::vector<float> onHeap;
        if (count > kStackKeys) onHeap.resize(static_cast<std::size_t>(count));
        float* const keys = count > kStackKeys ? onHeap.data() : onStack;
        for (int k = 0; k < count; ++k) {
            const float value = keyOf(first + k);
            keys[k] = std::isnan(value) ? std::numeric_limits<float>::infinity() : value;
        }
        SortRange(this->mData + first, keys, 0, count - 1);
    }

private:
    // Subsets up to this size are searched linearly by SplitByMembership.
    static constexpr int kLinearMembershipLimit = 16;

    // Sorts without allocating up to this many keys.
    static constexpr int kStackKeys = 512;

    // QuickSort's scheme on data[lo..hi] with their keys alongside.
    static void SortRange(T** data, float* keys, int lo, int hi) {
        auto swap = [&](int a, int b) {
            std::swap(data[a], data[b]);
            std::swap(keys[a], keys[b]);
        };
        while (lo < hi) {
            if (hi == lo + 1) {
                if (keys[lo] > keys[hi]) swap(lo, hi);
                return;
            }
            const int mid = (lo + hi) / 2;
            const float pivot = keys[mid];
            swap(mid, hi);
            int i = lo, j = hi;
            for (;;) {
                while (keys[i] <= pivot && i < j) ++i;
                while (keys[j] >= pivot && i < j) --j;
                if (i < j) {
                    swap(i, j);
                } else {
                    break;
                }
            }
            swap(hi, j);
            if (i - 1 - lo < hi - (j + 1)) {
                SortRange(data, keys, lo, i - 1);
                lo = j + 1;
            } else {
                SortRange(data, keys, j + 1, hi);
                hi = i - 1;
            }
        }
    }

    CTypeArray<int> mIdMap;
};

}  // namespace SkeletonSolver
