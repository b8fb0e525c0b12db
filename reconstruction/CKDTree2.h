#pragma once

// CKDTree2: a 2D tree over a camera's previous labelled points that carries
// their labels over to the points of the camera's next frame. A new point that
// falls alone into the region of a labelled previous point takes its label and
// its age + 1. Labels that two close previous points compete for are held back
// for two frames through per-label hold-off counters.
//
// Used by one camera worker at a time; no lock.

#include "core/CTypeArray.h"
#include "reconstruction/C2DPointSet.h"

#include <memory>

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

    CKDTree2();
    CKDTree2(const CKDTree2&) = delete;
    CKDTree2& operator=(const CKDTree2&) = delete;

    // Builds the tree of a camera's labelled previous points. An empty set
    // leaves no tree, so no label is carried from an older frame.
    void Build(const C2DPointSet& previous);

    // Carries the labels over into the new frame's points (tolerance in pixels);
    // with no tree every point just loses its label.
    void Propagate(C2DPointSet& frame, float tolerance);

    bool HasTree() const { return mRoot != nullptr; }
    // The hold-off counter of a label (0 when none is kept).
    int HoldOff(int label) const;

private:
    void BuildNode(CNode2* node, C2DPointSet& byX, C2DPointSet& byY);
    void PropagateNode(CNode2* node, C2DPointSet& byX, C2DPointSet& byY, float tolerance);

    CNode2* mRoot = nullptr;
    CTypeArray<int> mHoldOff;
    std::unique_ptr<CNode2[]> mNodes;
    int mNextFree = 0;
};
