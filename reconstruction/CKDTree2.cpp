#include "reconstruction/CKDTree2.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace {
std::atomic<bool> gReferenceBuild{false};

// A float's bits as an unsigned key that orders like the float (-0 just
// below +0; no NaN).
std::uint32_t OrderedBits(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
}

// a when c, else b, by a mask (the compiler keeps a branch for ?: in the
// dividing loops, which mispredicts on every other point).
int Pick(bool c, int a, int b) {
    const int mask = -int(c);
    return (a & mask) | (b & ~mask);
}
}  // namespace

void CKDTree2::SortedOrder(const float* key, int count, int* order) {
    // Without equal keys there is one ascending order, which a radix sort of
    // the keys' bits finds without a branch per comparison; with equal keys
    // (or -0 beside +0) the quicksort's own order of them is needed.
    if (count <= 0) return;
    const std::size_t n = std::size_t(count);
    mRadix.resize(2 * n);
    std::uint64_t* from = mRadix.data();
    std::uint64_t* to = from + n;
    if (n < kRadixFrom) {
        // A few points: the radix sort's four histograms cost more than a
        // comparison sort of the same (bits, index) keys, which gives the same
        // order.
        for (std::size_t i = 0; i < n; ++i) from[i] = (std::uint64_t(OrderedBits(key[i])) << 32) | i;
        std::sort(from, from + n);
        FinishOrder(key, count, from, order);
        return;
    }
    std::uint32_t histogram[4][256] = {};
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t bits = OrderedBits(key[i]);
        from[i] = (std::uint64_t(bits) << 32) | i;
        for (int d = 0; d < 4; ++d) ++histogram[d][(bits >> (8 * d)) & 0xFFu];
    }
    for (int d = 0; d < 4; ++d) {
        std::uint32_t* counts = histogram[d];
        if (counts[(from[0] >> (32 + 8 * d)) & 0xFFu] == n) continue;  // one digit for all
        std::uint32_t start = 0;
        for (int b = 0; b < 256; ++b) {
            const std::uint32_t c = counts[b];
            counts[b] = start;
            start += c;
        }
        for (std::size_t i = 0; i < n; ++i) to[counts[(from[i] >> (32 + 8 * d)) & 0xFFu]++] = from[i];
        std::swap(from, to);
    }
    FinishOrder(key, count, from, order);
}

void CKDTree2::FinishOrder(const float* key, int count, const std::uint64_t* sorted, int* order) {
    bool distinct = true;
    for (std::size_t i = 0; i < std::size_t(count); ++i) {
        order[i] = int(sorted[i] & 0xFFFFFFFFu);
        if (i > 0 && !(key[order[i - 1]] < key[order[i]])) distinct = false;
    }
    if (!distinct) MiddlePivotOrder(key, count, order, mKeyed);
}

void CKDTree2::SetReferenceBuild(bool on) { gReferenceBuild.store(on, std::memory_order_relaxed); }

bool CKDTree2::ReferenceBuild() { return gReferenceBuild.load(std::memory_order_relaxed); }

CKDTree2::CKDTree2() : mNodes(new CNode2[kNodeCount]) {
    // A camera whose point count reaches a new high would otherwise grow these
    // in the middle of a frame.
    const std::size_t n = kReservedPoints;
    mPoints.reserve(n);
    mX.reserve(n);
    mY.reserve(n);
    mKeyed.reserve(n);
    mByX.reserve(n);
    mByY.reserve(n);
    mScratch.reserve(n);
    mLeft.reserve(n);
    mListX.reserve(2 * n);
    mListY.reserve(2 * n);
    mQuery.reserve(2 * n);
    mRadix.reserve(2 * n);
    mPrebuiltFrom.reserve(n);
    // The counters' storage stays once made (see Propagate).
    mHoldOff.SetSize(kReservedLabels);
    mHoldOff.SetSize(1);
    mHoldOff[0] = 0;
}

int CKDTree2::HoldOff(int label) const {
    return label >= 0 && label < mHoldOff.GetSize() ? mHoldOff[label] : 0;
}

bool CKDTree2::LoadCoordinates(const C2DPointSet& points) {
    const int n = points.GetSize();
    mPoints.assign(points.GetData(), points.GetData() + n);
    mLeft.assign(std::size_t(n), 0);
    mScratch.resize(std::size_t(n));
    mX.resize(std::size_t(n));
    mY.resize(std::size_t(n));
    bool finite = true;
    for (int i = 0; i < n; ++i) {
        const float x = mPoints[std::size_t(i)]->x, y = mPoints[std::size_t(i)]->y;
        mX[std::size_t(i)] = x;
        mY[std::size_t(i)] = y;
        finite = finite && std::isfinite(x) && std::isfinite(y);
    }
    return finite;
}

void CKDTree2::Load(const C2DPointSet& points) {
    const int n = points.GetSize();
    LoadCoordinates(points);
    mByX.resize(std::size_t(n));
    mByY.resize(std::size_t(n));
    MiddlePivotOrder(mX.data(), n, mByX.data(), mKeyed);
    MiddlePivotOrder(mY.data(), n, mByY.data(), mKeyed);
}

int CKDTree2::LargestGap(const std::vector<int>& order, int axis, int first, int count, float& gap) const {
    // The first of equal gaps; 0 for two points or fewer.
    int best = 0;
    gap = -1.0f;
    for (int i = 0; i + 1 < count; ++i) {
        const float g = std::fabs(Coordinate(axis, order[std::size_t(first + i)]) -
                                  Coordinate(axis, order[std::size_t(first + i + 1)]));
        if (g > gap) {
            gap = g;
            best = i;
        }
    }
    if (count <= 2) best = 0;
    gap = count >= 2 ? std::fabs(Coordinate(axis, order[std::size_t(first + best)]) -
                                 Coordinate(axis, order[std::size_t(first + best + 1)]))
                     : 0.0f;
    return best;
}

void CKDTree2::SplitOther(int axis, int first, int count, int left) {
    std::vector<int>& sorted = axis == C2DPointSet::kAxisX ? mByX : mByY;
    std::vector<int>& other = axis == C2DPointSet::kAxisX ? mByY : mByX;
    for (int i = 0; i < left; ++i) mLeft[std::size_t(sorted[std::size_t(first + i)])] = 1;
    int toLeft = 0, toRight = 0;
    for (int i = 0; i < count; ++i) {
        const int index = other[std::size_t(first + i)];
        if (mLeft[std::size_t(index)] != 0) {
            other[std::size_t(first + toLeft++)] = index;
        } else {
            mScratch[std::size_t(toRight++)] = index;
        }
    }
    for (int i = 0; i < toRight; ++i) other[std::size_t(first + toLeft + i)] = mScratch[std::size_t(i)];
    for (int i = 0; i < left; ++i) mLeft[std::size_t(sorted[std::size_t(first + i)])] = 0;
}

void CKDTree2::Prebuild(const C2DPointSet& previous) {
    Build(previous);
    mPrebuiltFrom.clear();
    for (int i = 0; i < previous.GetSize(); ++i) mPrebuiltFrom.push_back(*previous.GetAt(i));
    mPrebuilt = true;
}

bool CKDTree2::UsePrebuilt(const C2DPointSet& previous) {
    const bool prebuilt = mPrebuilt;
    mPrebuilt = false;
    if (!prebuilt || int(mPrebuiltFrom.size()) != previous.GetSize()) return false;
    // Bit for bit, so that a NaN or a -0 counts as changed.
    auto same = [](float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    for (int i = 0; i < previous.GetSize(); ++i) {
        const C2DPoint& a = mPrebuiltFrom[std::size_t(i)];
        const C2DPoint& b = *previous.GetAt(i);
        if (a.id != b.id || a.age != b.age || !same(a.x, b.x) || !same(a.y, b.y) || !same(a.area, b.area))
            return false;
    }
    return true;
}

void CKDTree2::Build(const C2DPointSet& previous) {
    mPrebuilt = false;
    const int n = previous.GetSize();
    if (n == 0) {
        mRoot = nullptr;
        return;
    }
    mRoot = &mNodes[0];
    mNextFree = 1;
    if (ReferenceBuild() || !LoadCoordinates(previous)) {
        Load(previous);
        BuildNode(mRoot, 0, n);
        return;
    }
    // Finite coordinates: the sorted lists are ascending, so a split with a gap
    // above 0 divides the other list by coordinate (see DivideOther).
    mByX.resize(std::size_t(n));
    mByY.resize(std::size_t(n));
    SortedOrder(mX.data(), n, mByX.data());
    SortedOrder(mY.data(), n, mByY.data());
    // Each list has a second half that a node divides it into.
    mListX.resize(2 * std::size_t(n));
    mListY.resize(2 * std::size_t(n));
    for (int i = 0; i < n; ++i) {
        const int ix = mByX[std::size_t(i)], iy = mByY[std::size_t(i)];
        mListX[std::size_t(i)] = {mX[std::size_t(ix)], mY[std::size_t(ix)], ix};
        mListY[std::size_t(i)] = {mY[std::size_t(iy)], mX[std::size_t(iy)], iy};
    }
    const Lists lists{mListX.data(), mListY.data(), mListX.data() + n, mListY.data() + n};
    FastBuildNode(mRoot, 0, n, lists, nullptr, nullptr);
}

CKDTree2::Gap CKDTree2::ScanGaps(const Entry* list, int count) {
    // The first of equal gaps (every gap of finite coordinates is >= 0).
    Gap best{0, -1.0f};
    for (int i = 0; i + 1 < count; ++i) {
        const float g = std::fabs(list[i].key - list[i + 1].key);
        if (g > best.width) best = {i, g};
    }
    return best;
}

void CKDTree2::DivideOther(const Entry* sorted, const Entry* from, Entry* to, int count, int left, float gap,
                           Gap& leftGap, Gap& rightGap) {
    // With a gap above 0 the left side is exactly the points up to the last
    // left coordinate (the right ones lie at least the gap above it); a node of
    // coinciding points (gap 0) marks its left points instead.
    const bool byCoordinate = gap > 0.0f;
    const float last = sorted[left - 1].key;
    if (!byCoordinate) {
        for (int i = 0; i < left; ++i) mLeft[std::size_t(sorted[i].index)] = 1;
    }
    // Each entry goes to its side's next place, chosen without a branch; the
    // sides' widest gaps are measured afterwards, each side's entries being in
    // place and in order (the gaps measured while dividing cost more: a
    // running widest gap per side kept in memory).
    int toLeft = 0, toRight = 0;
    for (int i = 0; i < count; ++i) {
        const Entry e = from[i];
        const bool isLeft = byCoordinate ? e.other <= last : mLeft[std::size_t(e.index)] != 0;
        to[Pick(isLeft, toLeft, left + toRight)] = e;
        toLeft += int(isLeft);
        toRight += 1 - int(isLeft);
    }
    const Gap gaps[2] = {ScanGaps(to, left), ScanGaps(to + left, count - left)};
    leftGap = gaps[0];
    rightGap = gaps[1];
    if (!byCoordinate) {
        for (int i = 0; i < left; ++i) mLeft[std::size_t(sorted[i].index)] = 0;
    }
}

void CKDTree2::FastBuildNode(CNode2* node, int first, int count, const Lists& lists, const Gap* xGap,
                             const Gap* yGap) {
    *node = CNode2();
    if (count == 1) {
        node->leaf = true;
        node->point = *mPoints[std::size_t(lists.x[first].index)];
        return;
    }
    if (mNextFree > kNodeCount - 3) return;  // pool exhausted
    const Gap gx = xGap != nullptr ? *xGap : ScanGaps(lists.x + first, count);
    const Gap gy = yGap != nullptr ? *yGap : ScanGaps(lists.y + first, count);
    const bool onX = gx.width > gy.width;
    const Gap g = onX ? gx : gy;
    const Entry* sorted = (onX ? lists.x : lists.y) + first;
    node->axis = onX ? C2DPointSet::kAxisX : C2DPointSet::kAxisY;
    node->gap = g.width;
    node->split = sorted[g.at].key + node->gap / 2;
    const int left = g.at + 1;
    // The split list keeps its place; the other one moves to its spare half.
    Gap leftOther, rightOther;
    Lists next = lists;
    if (onX) {
        DivideOther(sorted, lists.y + first, lists.spareY + first, count, left, g.width, leftOther, rightOther);
        std::swap(next.y, next.spareY);
    } else {
        DivideOther(sorted, lists.x + first, lists.spareX + first, count, left, g.width, leftOther, rightOther);
        std::swap(next.x, next.spareX);
    }
    node->left = &mNodes[mNextFree];
    node->right = &mNodes[mNextFree + 1];
    mNextFree += 2;
    if (onX) {
        FastBuildNode(node->left, first, left, next, nullptr, &leftOther);
        FastBuildNode(node->right, first + left, count - left, next, nullptr, &rightOther);
    } else {
        FastBuildNode(node->left, first, left, next, &leftOther, nullptr);
        FastBuildNode(node->right, first + left, count - left, next, &rightOther, nullptr);
    }
}

void CKDTree2::BuildNode(CNode2* node, int first, int count) {
    *node = CNode2();
    if (count == 1) {
        node->leaf = true;
        node->point = *mPoints[std::size_t(mByX[std::size_t(first)])];
        return;
    }
    if (mNextFree > kNodeCount - 3) return;  // pool exhausted
    float gx, gy;
    const int ax = LargestGap(mByX, C2DPointSet::kAxisX, first, count, gx);
    const int ay = LargestGap(mByY, C2DPointSet::kAxisY, first, count, gy);
    const int axis = gx > gy ? C2DPointSet::kAxisX : C2DPointSet::kAxisY;
    const int at = axis == C2DPointSet::kAxisX ? ax : ay;
    const std::vector<int>& sorted = axis == C2DPointSet::kAxisX ? mByX : mByY;
    node->axis = axis;
    node->gap = axis == C2DPointSet::kAxisX ? gx : gy;
    node->split = Coordinate(axis, sorted[std::size_t(first + at)]) + node->gap / 2;
    SplitOther(axis, first, count, at + 1);
    node->left = &mNodes[mNextFree];
    node->right = &mNodes[mNextFree + 1];
    mNextFree += 2;
    BuildNode(node->left, first, at + 1);
    BuildNode(node->right, first + at + 1, count - at - 1);
}

void CKDTree2::Propagate(C2DPointSet& frame, float tolerance) {
    frame.ClearLabels();
    if (mRoot == nullptr) return;
    const int n = frame.GetSize();
    if (ReferenceBuild() || !LoadCoordinates(frame)) {
        Load(frame);
        PropagateNode(mRoot, 0, n, tolerance);
    } else {
        // Which points fall into a region does not depend on their order.
        // A second half that each node divides its points into.
        mQuery.resize(2 * std::size_t(n));
        for (int i = 0; i < n; ++i) mQuery[std::size_t(i)] = {mX[std::size_t(i)], mY[std::size_t(i)], i};
        FastPropagateNode(mRoot, 0, n, mQuery.data(), mQuery.data() + n, tolerance);
    }
    int lastPositive = -1;
    for (int i = 0; i < mHoldOff.GetSize(); ++i) {
        if (mHoldOff[i] > 0) {
            if (--mHoldOff[i] > 0) lastPositive = i;
        }
    }
    // Cut after the last positive counter. With none left the array keeps one
    // counter of 0 (the same as none: label 0 is never held) instead of size 0,
    // which would free its storage and allocate it again at the next hold-off.
    if (lastPositive < 0 && mHoldOff.GetSize() > 0) {
        mHoldOff[0] = 0;
        mHoldOff.SetSize(1);
    } else {
        mHoldOff.SetSize(lastPositive + 1);
    }
}

void CKDTree2::HoldOffLabel(int label) {
    if (label >= mHoldOff.GetCapacity()) {
        // Room for twice as many labels at once (labels are 16 bits), so that
        // the counters stop allocating after a few frames, then the old size.
        const int size = mHoldOff.GetSize();
        mHoldOff.SetSize(std::min(std::max(label + 1, 2 * mHoldOff.GetCapacity()), 1 << 16));
        mHoldOff.SetSize(std::max(size, 1));
    }
    mHoldOff.SetAtGrow(label, 2);
}

void CKDTree2::FastPropagateNode(CNode2* node, int first, int count, Entry* from, Entry* to, float tolerance) {
    if (count == 0 || node == nullptr) return;
    if (node->leaf) {
        const int label = node->point.Label();
        if (label == 0 || HoldOff(label) > 0) return;
        if (count == 1) {
            C2DPoint* point = mPoints[std::size_t(from[first].index)];
            point->SetLabel(label);
            point->age = node->point.age + 1;
        }
        return;
    }
    if (node->axis == 0) return;  // a node the exhausted pool left unsplit
    if (count == 1 && tolerance > node->gap) {
        for (CNode2* child : {node->left, node->right}) {
            if (child != nullptr && child->leaf) HoldOffLabel(child->point.Label());
        }
        return;
    }
    // Points on the split go to the left (lower) side: the left ones fill the
    // other half's span from its start, the right ones from its end (their
    // order does not matter), each place chosen without a branch.
    const float split = node->split;
    const Entry* in = from + first;
    Entry* out = to + first;
    int left = 0;
    auto divide = [&](auto coordinate) {
        int right = 0;
        for (int i = 0; i < count; ++i) {
            const Entry e = in[i];
            const bool isLeft = !(coordinate(e) > split);
            out[Pick(isLeft, left, count - 1 - right)] = e;
            left += int(isLeft);
            right += 1 - int(isLeft);
        }
    };
    if (node->axis == C2DPointSet::kAxisX) {
        divide([](const Entry& e) { return e.key; });
    } else {
        divide([](const Entry& e) { return e.other; });
    }
    FastPropagateNode(node->left, first, left, to, from, tolerance);
    FastPropagateNode(node->right, first + left, count - left, to, from, tolerance);
}

void CKDTree2::PropagateNode(CNode2* node, int first, int count, float tolerance) {
    if (count == 0 || node == nullptr) return;
    if (node->leaf) {
        const int label = node->point.Label();
        if (label == 0 || HoldOff(label) > 0) return;
        if (count == 1) {
            C2DPoint* point = mPoints[std::size_t(mByX[std::size_t(first)])];
            point->SetLabel(label);
            point->age = node->point.age + 1;
        }
        return;
    }
    if (node->axis == 0) return;  // a node the exhausted pool left unsplit
    if (count == 1 && tolerance > node->gap) {
        for (CNode2* child : {node->left, node->right}) {
            if (child != nullptr && child->leaf) HoldOffLabel(child->point.Label());
        }
        return;
    }
    // Points on the split go to the left (lower) side.
    const std::vector<int>& sorted = node->axis == C2DPointSet::kAxisX ? mByX : mByY;
    int left = 0;
    while (left < count && !(Coordinate(node->axis, sorted[std::size_t(first + left)]) > node->split)) ++left;
    SplitOther(node->axis, first, count, left);
    PropagateNode(node->left, first, left, tolerance);
    PropagateNode(node->right, first + left, count - left, tolerance);
}
