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
// outlive it; it owns only its nodes. No locks: a tree is local to the thread
// that builds it. Recursion is as deep as the tree, which is as deep as the
// point count for coincident points (at most 500 markers a frame).

#include "skeleton/C3DPointSet.h"

#include <cmath>
#include <memory>

namespace SkeletonSolver {

template <typename T>
class CNode {
public:
    using PointSet = C3DPointSet<T>;

    // Builds the node from three lists of the same points sorted by x, y and z.
    // One point makes a leaf whose point takes the cluster number. clusterCount
    // is the tree's count, raised by each separating split.
    CNode(const PointSet& xSorted, const PointSet& ySorted, const PointSet& zSorted, int cluster,
          float radius, bool ignoreVerticalGaps, int& clusterCount)
        : mCluster(cluster) {
        if (xSorted.GetSize() == 1) {
            mLeafPoint = xSorted[0];
            mLeafPoint->cluster = mCluster;
            return;
        }
        PointSet leftX(false), leftY(false), leftZ(false);
        PointSet rightX(false), rightY(false), rightZ(false);
        const int separating =
            ChooseSplit(xSorted, ySorted, zSorted, radius, leftX, leftY, leftZ, rightX, rightY, rightZ);
        int leftCluster = mCluster, rightCluster = mCluster;
        if (separating == 0 || (ignoreVerticalGaps && separating == 2)) {
            radius = kNoSeparation;
        } else {
            rightCluster = ++clusterCount;
        }
        mLeft = std::make_unique<CNode>(leftX, leftY, leftZ, leftCluster, radius, ignoreVerticalGaps,
                                        clusterCount);
        mRight = std::make_unique<CNode>(rightX, rightY, rightZ, rightCluster, radius,
                                         ignoreVerticalGaps, clusterCount);
    }
    virtual ~CNode() = default;

    CNode(const CNode&) = delete;
    CNode& operator=(const CNode&) = delete;

    // Chooses this node's axis (the largest of the three largest gaps: x when
    // strictly largest, else y when strictly above x and z, else z) and split
    // value (the middle of that gap), and splits the three lists into left and
    // right parts that keep their orders. Returns the axis code when the gap is
    // at least gapRadius, else 0. The lists hold at least two points.
    int ChooseSplit(const PointSet& xSorted, const PointSet& ySorted, const PointSet& zSorted,
                    float gapRadius, PointSet& leftX, PointSet& leftY, PointSet& leftZ,
                    PointSet& rightX, PointSet& rightY, PointSet& rightZ) {
        const PointSet* sorted[3] = {&xSorted, &ySorted, &zSorted};
        int index[3];
        float gap[3];
        for (int a = 0; a < 3; ++a) {
            index[a] = sorted[a]->LargestGapIndex(a + 1);
            gap[a] = index[a] < sorted[a]->GetSize() - 1
                         ? std::fabs(sorted[a]->AxisValue(index[a], a + 1) -
                                     sorted[a]->AxisValue(index[a] + 1, a + 1))
                         : 0.0f;
        }
        if (gap[0] > gap[1] && gap[0] > gap[2]) {
            mSplitAxis = 1;
        } else if (gap[0] < gap[1] && gap[1] > gap[2]) {
            mSplitAxis = 2;
        } else {
            mSplitAxis = 3;
        }
        const int a = mSplitAxis - 1;
        const PointSet& chosen = *sorted[a];
        mSplitValue = chosen.AxisValue(index[a], mSplitAxis) + gap[a] / 2.0f;

        PointSet* left[3] = {&leftX, &leftY, &leftZ};
        PointSet* right[3] = {&rightX, &rightY, &rightZ};
        left[a]->AssignRange(&chosen, 0, index[a] + 1);
        right[a]->AssignRange(&chosen, index[a] + 1, -1);
        for (int other = 0; other < 3; ++other) {
            if (other != a) PointSet::SplitByMembership(*sorted[other], *left[a], *left[other], *right[other]);
        }
        return gapRadius <= gap[a] ? mSplitAxis : 0;
    }

    // Pairs the leaf points below this node with the queries (see the class
    // comment). maxSquaredDistance and forward are handed to PointTraits<T>::Pair.
    void MatchNearest(const PointSet& queries, float maxSquaredDistance, bool forward) {
        // One working copy serves the whole descent: each inner node sorts its
        // own range of it, and the left and right slices are the two parts of
        // that sorted range.
        PointSet work(false);
        work.AssignView(queries);
        MatchRange(work, 0, work.GetSize(), maxSquaredDistance, forward);
    }

    int SplitAxis() const { return mSplitAxis; }  // 1 = x, 2 = y, 3 = z; 0 in a leaf
    float SplitValue() const { return mSplitValue; }
    int Cluster() const { return mCluster; }
    const CNode* Left() const { return mLeft.get(); }
    const CNode* Right() const { return mRight.get(); }
    T* LeafPoint() const { return mLeafPoint; }  // null in an inner node

private:
    // The radius below a split that does not separate: nothing further does.
    static constexpr float kNoSeparation = 1000000.0f;
    // Every query that reaches a leaf is a candidate: the tree's partition, not
    // a distance, decides the pairing.
    static constexpr float kLeafRadius = 100.0f;

    // MatchNearest with the queries at positions first .. end - 1 of work.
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
                           : work.Slice(first, end)->FindNearest(
                                 PointTraits<T>::EffectivePosition(*mLeafPoint), kLeafRadius);
        if (candidate != nullptr) {
            PointTraits<T>::Pair(*mLeafPoint, *candidate, maxSquaredDistance, forward);
        }
    }

    int mSplitAxis = 0;
    float mSplitValue = 0.0f;
    int mCluster = 0;
    std::unique_ptr<CNode> mLeft;
    std::unique_ptr<CNode> mRight;
    T* mLeafPoint = nullptr;
};

template <typename T>
class CKDTree {
public:
    using PointSet = C3DPointSet<T>;

    CKDTree() = default;
    virtual ~CKDTree() = default;

    CKDTree(const CKDTree&) = delete;
    CKDTree& operator=(const CKDTree&) = delete;

    // Builds the tree over points and writes `cluster` into every point. An
    // empty set leaves the tree empty. ignoreVerticalGaps keeps splits on y from
    // separating clusters. A second build starts over.
    void Build(const PointSet& points, float gapRadius, bool ignoreVerticalGaps) {
        mRoot.reset();
        mClusterCount = 1;
        if (points.GetSize() == 0) return;
        PointSet xSorted(false), ySorted(false), zSorted(false);
        xSorted.AssignView(points);
        ySorted.AssignView(points);
        zSorted.AssignView(points);
        xSorted.SortByAxis(1);
        ySorted.SortByAxis(2);
        zSorted.SortByAxis(3);
        mRoot = std::make_unique<CNode<T>>(xSorted, ySorted, zSorted, 1, gapRadius,
                                           ignoreVerticalGaps, mClusterCount);
    }

    // MatchNearest on the root; nothing for an empty tree.
    void MatchNearest(const PointSet& queries, float maxSquaredDistance = 0.0f, bool forward = false) {
        if (mRoot) mRoot->MatchNearest(queries, maxSquaredDistance, forward);
    }

    // 1 on construction; after a build, the number of clusters.
    int ClusterCount() const { return mClusterCount; }
    const CNode<T>* Root() const { return mRoot.get(); }
    CNode<T>* Root() { return mRoot.get(); }

private:
    std::unique_ptr<CNode<T>> mRoot;
    int mClusterCount = 1;
};

}  // namespace SkeletonSolver
