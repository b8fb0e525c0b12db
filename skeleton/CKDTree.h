#pragma once

// SkeletonSolver::CKDTree<T>: the three-axis tree that answers, once a frame,
// which points belong together (clusters apart by at least a gap radius) and
// which point each query of a batch lands on.
//
// Build sorts the points along x, y and z once and splits recursively at the
// largest gap. A split whose gap reaches the radius separates: the tree's
// cluster count grows by one, the left part keeps the node's cluster number and
// the right part takes the new count (numbers are therefore given depth first).
// Below a split that does not separate (or a vertical one when vertical gaps are
// ignored) everything stays one cluster. Every point's `cluster` is written.
//
// MatchNearest sends a batch of queries down the tree: at each inner node the
// queries sorted on its axis that are not above the split value go left. A
// leaf's point pairs with its only query, or with the nearest of several
// (PointTraits<T>::Pair: a frame marker takes the query's label). Every query
// reaches exactly one leaf and every leaf pairs with at most one query.
//
// A tree refers to the points of the set it was built from and must not
// outlive it; it owns only its nodes. It keeps its node and working storage
// from one build to the next, so a tree kept by a live solver builds and
// matches without allocating once it has seen its largest frame. No locks: a
// tree is used by one thread at a time. Recursion is as deep as the tree, which
// is as deep as the point count for coincident points (at most 500 markers a
// frame).

#include "skeleton/C3DPointSet.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace SkeletonSolver {

template <typename T>
class CKDTree;

template <typename T>
class CNode {
public:
    using PointSet = C3DPointSet<T>;

    // Pairs the leaf points below this node with the queries (see the class
    // comment). maxSquaredDistance and forward are handed to PointTraits<T>::Pair.
    void MatchNearest(const PointSet& queries, float maxSquaredDistance, bool forward) {
        PointSet work(false);
        work.AssignView(queries);
        MatchRange(work, 0, work.GetSize(), maxSquaredDistance, forward);
    }

    int SplitAxis() const { return mSplitAxis; }  // 1 = x, 2 = y, 3 = z; 0 in a leaf
    float SplitValue() const { return mSplitValue; }
    int Cluster() const { return mCluster; }
    const CNode* Left() const { return mLeft; }
    const CNode* Right() const { return mRight; }
    T* LeafPoint() const { return mLeafPoint; }  // null in an inner node

private:
    friend class CKDTree<T>;

    // Every query that reaches a leaf is a candidate: the tree's partition, not
    // a distance, decides the pairing.
    static constexpr float kLeafRadius = 100.0f;

    // MatchNearest with the queries at positions first .. end - 1 of work. One
    // working copy serves the whole descent: each inner node sorts its own
    // range of it, and the left and right slices are the two parts of that
    // sorted range.
    void MatchRange(PointSet& work, int first, int end, float maxSquaredDistance, bool forward) {
        if (end <= first) return;
        if (mLeafPoint == nullptr) {
            work.SortByAxis(mSplitAxis, first, end - 1);
            int middle = first;
            while (middle < end && work.AxisValue(middle, mSplitAxis) <= mSplitValue) ++middle;
            mLeft->MatchRange(work, first, middle, maxSquaredDistance, forward);
            mRight->MatchRange(work, middle, end, maxSquaredDistance, forward);
            return;
        }
        T* candidate = end - first == 1
                           ? work[first]
                           : work.FindNearest(PointTraits<T>::EffectivePosition(*mLeafPoint),
                                              kLeafRadius, first, end);
        if (candidate != nullptr) {
            PointTraits<T>::Pair(*mLeafPoint, *candidate, maxSquaredDistance, forward);
        }
    }

    int mSplitAxis = 0;
    float mSplitValue = 0.0f;
    int mCluster = 0;
    CNode* mLeft = nullptr;   // nodes of the same tree
    CNode* mRight = nullptr;
    T* mLeafPoint = nullptr;
};

template <typename T>
class CKDTree {
public:
    using PointSet = C3DPointSet<T>;
    using Node = CNode<T>;

    CKDTree() = default;
    virtual ~CKDTree() = default;

    CKDTree(const CKDTree&) = delete;
    CKDTree& operator=(const CKDTree&) = delete;

    // Builds the tree over points and writes `cluster` into every point. An
    // empty set leaves the tree empty. ignoreVerticalGaps keeps splits on y from
    // separating clusters. A second build starts over.
    //
    // The build works on point numbers (a point's place among the points
    // ordered by address) in three lists, one per axis in that axis's sort
    // order. A node owns one range of positions, the same in all three lists;
    // a split keeps the chosen list's two parts and partitions the other two
    // stably by side, so every node's lists stay sorted.
    void Build(const PointSet& points, float gapRadius, bool ignoreVerticalGaps) {
        mNodes.clear();
        mClusterCount = 1;
        const int count = points.GetSize();
        if (count == 0) return;
        mNodes.reserve(static_cast<std::size_t>(2 * count - 1));  // node addresses stay put

        mByAddress.assign(points.GetData(), points.GetData() + count);
        std::sort(mByAddress.begin(), mByAddress.end());
        mSide.assign(static_cast<std::size_t>(count), 0);
        mScratch.resize(static_cast<std::size_t>(count));
        for (int axis = 1; axis <= 3; ++axis) {
            CopyInto(mSorted, points);
            mSorted.SortByAxis(axis);
            std::vector<int>& list = mLists[axis - 1];
            list.resize(static_cast<std::size_t>(count));
            for (int i = 0; i < count; ++i) list[static_cast<std::size_t>(i)] = NumberOf(mSorted[i]);
        }
        BuildNode(0, count, 1, gapRadius, ignoreVerticalGaps);
    }

    // MatchNearest on the root; nothing for an empty tree.
    void MatchNearest(const PointSet& queries, float maxSquaredDistance = 0.0f, bool forward = false) {
        if (mNodes.empty()) return;
        CopyInto(mWork, queries);
        mNodes.front().MatchRange(mWork, 0, mWork.GetSize(), maxSquaredDistance, forward);
    }

    // 1 on construction; after a build, the number of clusters.
    int ClusterCount() const { return mClusterCount; }
    const Node* Root() const { return mNodes.empty() ? nullptr : &mNodes.front(); }
    Node* Root() { return mNodes.empty() ? nullptr : &mNodes.front(); }

private:
    // The radius below a split that does not separate: nothing further does.
    static constexpr float kNoSeparation = 1000000.0f;

    // Makes set a non-owning copy of from's pointers, keeping set's storage.
    static void CopyInto(PointSet& set, const PointSet& from) {
        set.SetOwnsItems(false);
        if (from.GetSize() == 0) {
            set.SetSize(0);
            return;
        }
        set.SetSize(from.GetSize());
        std::copy(from.GetData(), from.GetData() + from.GetSize(), set.GetData());
    }

    int NumberOf(T* point) const {
        return static_cast<int>(std::lower_bound(mByAddress.begin(), mByAddress.end(), point) -
                                mByAddress.begin());
    }

    // C3DPointSet::AxisValue of one point: 0 when its x is not a number.
    static float AxisValue(const T& point, int axis) {
        const CVector3& p = PointTraits<T>::EffectivePosition(point);
        if (std::isnan(p.x)) return 0.0f;
        return axis == 1 ? p.x : axis == 2 ? p.y : p.z;
    }
    float ValueAt(int axis, int position) const {
        return AxisValue(*mByAddress[static_cast<std::size_t>(
                             mLists[axis - 1][static_cast<std::size_t>(position)])],
                         axis);
    }

    // C3DPointSet::LargestGapIndex over positions first .. end - 1 of one list,
    // as an offset from first.
    int LargestGapIndex(int axis, int first, int end) const {
        if (end - first < 3) return 0;
        int index = 0;
        float largest = -1.0f;
        for (int i = first; i + 1 < end; ++i) {
            const float gap = std::fabs(ValueAt(axis, i + 1) - ValueAt(axis, i));
            if (gap > largest) {
                largest = gap;
                index = i - first;
            }
        }
        return index;
    }

    // Builds the node of positions first .. end - 1 (see Build): one point
    // makes a leaf whose point takes the cluster number. The axis is the one of
    // the largest of the three largest gaps (x when strictly largest, else y
    // when strictly above x and z, else z), the split value the middle of that
    // gap; a gap of at least radius separates (unless vertical and ignored),
    // raising the cluster count for the right part.
    Node* BuildNode(int first, int end, int cluster, float radius, bool ignoreVerticalGaps) {
        Node* node = &mNodes.emplace_back();
        node->mCluster = cluster;
        if (end - first == 1) {
            node->mLeafPoint =
                mByAddress[static_cast<std::size_t>(mLists[0][static_cast<std::size_t>(first)])];
            node->mLeafPoint->cluster = cluster;
            return node;
        }
        int index[3];
        float gap[3];
        for (int a = 0; a < 3; ++a) {
            index[a] = LargestGapIndex(a + 1, first, end);
            gap[a] = first + index[a] < end - 1 ? std::fabs(ValueAt(a + 1, first + index[a]) -
                                                            ValueAt(a + 1, first + index[a] + 1))
                                                : 0.0f;
        }
        if (gap[0] > gap[1] && gap[0] > gap[2]) {
            node->mSplitAxis = 1;
        } else if (gap[0] < gap[1] && gap[1] > gap[2]) {
            node->mSplitAxis = 2;
        } else {
            node->mSplitAxis = 3;
        }
        const int a = node->mSplitAxis - 1;
        node->mSplitValue = ValueAt(node->mSplitAxis, first + index[a]) + gap[a] / 2.0f;
        const int middle = first + index[a] + 1;

        const std::vector<int>& chosen = mLists[a];
        for (int i = first; i < end; ++i) {
            mSide[static_cast<std::size_t>(chosen[static_cast<std::size_t>(i)])] = i < middle ? 1 : 0;
        }
        for (int other = 0; other < 3; ++other) {
            if (other != a) PartitionBySide(mLists[other], first, end);
        }

        int leftCluster = cluster, rightCluster = cluster;
        const int separating = radius <= gap[a] ? node->mSplitAxis : 0;
        if (separating == 0 || (ignoreVerticalGaps && separating == 2)) {
            radius = kNoSeparation;
        } else {
            rightCluster = ++mClusterCount;
        }
        node->mLeft = BuildNode(first, middle, leftCluster, radius, ignoreVerticalGaps);
        node->mRight = BuildNode(middle, end, rightCluster, radius, ignoreVerticalGaps);
        return node;
    }

    // Moves the left side's points of positions first .. end - 1 before the
    // right side's, each side keeping its order.
    void PartitionBySide(std::vector<int>& list, int first, int end) {
        int left = first, right = 0;
        for (int i = first; i < end; ++i) {
            const int number = list[static_cast<std::size_t>(i)];
            if (mSide[static_cast<std::size_t>(number)]) {
                list[static_cast<std::size_t>(left++)] = number;
            } else {
                mScratch[static_cast<std::size_t>(right++)] = number;
            }
        }
        std::copy(mScratch.begin(), mScratch.begin() + right, list.begin() + left);
    }

    std::vector<Node> mNodes;          // the root first; children point into it
    int mClusterCount = 1;
    std::vector<T*> mByAddress;        // the points by address: a point's number is its place
    std::vector<int> mLists[3];        // point numbers sorted by x, y and z, partitioned by node
    std::vector<unsigned char> mSide;  // per point number: 1 left of the split being made
    std::vector<int> mScratch;
    PointSet mSorted{false};           // working copies whose storage is kept
    PointSet mWork{false};
};

}  // namespace SkeletonSolver
