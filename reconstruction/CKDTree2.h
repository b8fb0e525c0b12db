#pragma once

// CKDTree2: a 2D tree over a camera's previous labelled points that carries
// their labels over to the points of the camera's next frame. A new point that
// falls alone into the region of a labelled previous point takes its label and
// its age + 1. Labels that two close previous points compete for are held back
// for two frames through per-label hold-off counters.
//
// Each node splits its points in the widest empty interval along the axis with
// the wider one (not at a median). A build sorts the points once by x and once
// by y and keeps each node's points as spans of the two sorted lists, each
// entry carrying both coordinates, so that a node's split divides the other
// list by comparing coordinates, then measures the widest gaps of both halves
// (for the children, which split again). A propagation does not sort: only which new points fall into
// a region matters, so it divides one list of the new points at each split.
// The arrays are reused from frame to frame, so building and propagating
// allocate nothing once they have grown.
//
// The reference build (SetReferenceBuild) is the plain form these replace: a
// widest-gap search over both sorted lists at every node, and a propagation
// that sorts the new points by x and by y and divides both lists at every
// node. Both give the same nodes and the same labels; sets with a coordinate
// that is not finite always take the plain form.
//
// Used by one camera worker at a time; no lock.

#include "core/CTypeArray.h"
#include "reconstruction/C2DPointSet.h"

#include <cstdint>
#include <memory>
#include <vector>

struct CNode2 {
    int axis = 0;  // 1: split on x, 2: on y, 0: none
    float split = 0.0f;
    float gap = 0.0f;  // width of the empty interval the split lies in
    CNode2* left = nullptr;
    CNode2* right = nullptr;
    C2DPoint point;  // the one previous point of a leaf
    bool leaf = false;
};

class CKDTree2 {
public:
    static constexpr int kNodeCount = 1000;
    // Room made at construction: points of a build or propagation, and hold-off
    // counters (by label); beyond them the storage grows as needed.
    static constexpr int kReservedPoints = 512;
    static constexpr int kReservedLabels = 1024;

    CKDTree2();
    CKDTree2(const CKDTree2&) = delete;
    CKDTree2& operator=(const CKDTree2&) = delete;

    // Builds the tree of a camera's labelled previous points. An empty set
    // leaves no tree, so no label is carried from an older frame.
    void Build(const C2DPointSet& previous);

    // Builds the tree as Build does and notes the points it was built from,
    // for a later UsePrebuilt.
    void Prebuild(const C2DPointSet& previous);
    // True (and the note dropped) when the last build was a Prebuild from
    // points equal to these, in the same order: the tree Build would make now.
    bool UsePrebuilt(const C2DPointSet& previous);

    // Carries the labels over into the new frame's points (tolerance in pixels);
    // with no tree every point just loses its label.
    void Propagate(C2DPointSet& frame, float tolerance);

    bool HasTree() const { return mRoot != nullptr; }
    // The root of the last build (null when none), for inspection.
    const CNode2* Root() const { return mRoot; }
    // The hold-off counter of a label (0 when none is kept).
    int HoldOff(int label) const;

    // Builds and propagates in the plain form instead (for all trees).
    static void SetReferenceBuild(bool on);
    static bool ReferenceBuild();

private:
    // One entry of a sorted list: the coordinate it is sorted by, the other
    // one, and the point's index.
    struct Entry {
        float key;
        float other;
        int index;
    };
    // The widest gap of a list span: its place (0 .. count - 2, the first of
    // equal ones) and width.
    struct Gap {
        int at = 0;
        float width = 0.0f;
    };

    // The current and spare halves of the build's two sorted lists: a node's
    // points are the entries first .. first + count - 1 of x and of y.
    struct Lists {
        Entry* x;
        Entry* y;
        Entry* spareX;
        Entry* spareY;
    };

    // xGap, yGap: the widest gaps of the node's lists when known (scanned
    // otherwise).
    void FastBuildNode(CNode2* node, int first, int count, const Lists& lists, const Gap* xGap, const Gap* yGap);
    // The new points first .. first + count - 1 of `from`, divided into `to`.
    void FastPropagateNode(CNode2* node, int first, int count, Entry* from, Entry* to, float tolerance);
    static Gap ScanGaps(const Entry* list, int count);
    // Copies the other list's span `from` (count entries) to `to` with the
    // points of the split list's first `left` entries first, each side keeping
    // its order, and measures both sides' widest gaps.
    void DivideOther(const Entry* sorted, const Entry* from, Entry* to, int count, int left, float gap,
                     Gap& leftGap, Gap& rightGap);
    // order = the indices 0 .. count - 1 in the order MiddlePivotOrder gives
    // (keys finite).
    void SortedOrder(const float* key, int count, int* order);
    // SortedOrder's end: the order of the sorted (key bits, index) pairs, or
    // the quicksort's where two keys are not distinct.
    void FinishOrder(const float* key, int count, const std::uint64_t* sorted, int* order);
    // SortedOrder sorts by radix from this many keys.
    static constexpr int kRadixFrom = 128;
    // True when every point's coordinates are finite.
    bool LoadCoordinates(const C2DPointSet& points);

    // The points first .. first + count - 1 of mByX and mByY (the same points,
    // sorted by x and by y).
    void BuildNode(CNode2* node, int first, int count);
    void PropagateNode(CNode2* node, int first, int count, float tolerance);
    // Sets the label's hold-off counter to 2.
    void HoldOffLabel(int label);
    // Loads the points sorted by x and by y.
    void Load(const C2DPointSet& points);
    // Reorders mByY (axis 1) or mByX (axis 2) within the span so that the
    // points of the first `left` entries of the other array come first, each
    // side keeping its order.
    void SplitOther(int axis, int first, int count, int left);
    float Coordinate(int axis, int index) const {
        return axis == C2DPointSet::kAxisX ? mX[std::size_t(index)] : mY[std::size_t(index)];
    }
    // The place i (0 .. count - 2) in the span of order with the largest gap to
    // the next point along axis, the first of equal ones (0 for two points or
    // fewer); gap receives its width.
    int LargestGap(const std::vector<int>& order, int axis, int first, int count, float& gap) const;

    CNode2* mRoot = nullptr;
    CTypeArray<int> mHoldOff;
    std::unique_ptr<CNode2[]> mNodes;
    int mNextFree = 0;

    std::vector<C2DPoint*> mPoints;   // the loaded points; a point's index is its place here
    std::vector<float> mX, mY;        // their coordinates, by index
    std::vector<KeyedIndex> mKeyed;   // Load's sorting space
    std::vector<int> mByX, mByY;      // indices into mPoints
    std::vector<int> mScratch;
    std::vector<std::uint8_t> mLeft;  // per index: on the left side of the split being made
    std::vector<Entry> mListX, mListY;  // the fast build's sorted lists, each with its spare half
    std::vector<Entry> mQuery;          // the fast propagation's new points, the same
    std::vector<std::uint64_t> mRadix;  // SortedOrder's space
    std::vector<C2DPoint> mPrebuiltFrom;  // the points of a Prebuild, in order
    bool mPrebuilt = false;
};
