#include "reconstruction/CKDTree2.h"

CKDTree2::CKDTree2() : mNodes(new CNode2[kNodeCount]) {}

int CKDTree2::HoldOff(int label) const {
    return label >= 0 && label < mHoldOff.GetSize() ? mHoldOff[label] : 0;
}

void CKDTree2::Build(const C2DPointSet& previous) {
    if (previous.GetSize() == 0) {
        mRoot = nullptr;
        return;
    }
    C2DPointSet byX(false), byY(false);
    byX.CopyRange(previous, 0, -1);
    byY.CopyRange(previous, 0, -1);
    byX.Sort(C2DPointSet::kAxisX);
    byY.Sort(C2DPointSet::kAxisY);
    mRoot = &mNodes[0];
    mNextFree = 1;
    BuildNode(mRoot, byX, byY);
}

void CKDTree2::BuildNode(CNode2* node, C2DPointSet& byX, C2DPointSet& byY) {
    *node = CNode2();
    if (byX.GetSize() == 1) {
        node->leaf = true;
        node->point = *byX.GetAt(0);
        return;
    }
    if (mNextFree > kNodeCount - 3) return;  // pool exhausted
    const int ax = byX.LargestGap(C2DPointSet::kAxisX);
    const float gx = byX.Gap(C2DPointSet::kAxisX, ax);
    const int ay = byY.LargestGap(C2DPointSet::kAxisY);
    const float gy = byY.Gap(C2DPointSet::kAxisY, ay);
    C2DPointSet leftX(false), rightX(false), leftY(false), rightY(false);
    if (gx > gy) {
        node->axis = C2DPointSet::kAxisX;
        node->split = byX.GetAt(ax)->x + gx / 2;
        node->gap = gx;
        leftX.CopyRange(byX, 0, ax + 1);
        rightX.CopyRange(byX, ax + 1, -1);
        C2DPointSet::Partition(byY, leftX, leftY, rightY);
    } else {
        node->axis = C2DPointSet::kAxisY;
        node->split = byY.GetAt(ay)->y + gy / 2;
        node->gap = gy;
        leftY.CopyRange(byY, 0, ay + 1);
        rightY.CopyRange(byY, ay + 1, -1);
        C2DPointSet::Partition(byX, leftY, leftX, rightX);
    }
    node->left = &mNodes[mNextFree];
    node->right = &mNodes[mNextFree + 1];
    mNextFree += 2;
    BuildNode(node->left, leftX, leftY);
    BuildNode(node->right, rightX, rightY);
}

void CKDTree2::Propagate(C2DPointSet& frame, float tolerance) {
    frame.ClearLabels();
    if (mRoot == nullptr) return;
    C2DPointSet byX(false), byY(false);
    byX.CopyRange(frame, 0, -1);
    byY.CopyRange(frame, 0, -1);
    byX.Sort(C2DPointSet::kAxisX);
    byY.Sort(C2DPointSet::kAxisY);
    PropagateNode(mRoot, byX, byY, tolerance);
    int lastPositive = -1;
    for (int i = 0; i < mHoldOff.GetSize(); ++i) {
        if (mHoldOff[i] > 0) {
            if (--mHoldOff[i] > 0) lastPositive = i;
        }
    }
    mHoldOff.SetSize(lastPositive + 1);
}

void CKDTree2::PropagateNode(CNode2* node, C2DPointSet& byX, C2DPointSet& byY, float tolerance) {
    if (byX.GetSize() == 0 || node == nullptr) return;
    if (node->leaf) {
        const int label = node->point.Label();
        if (label == 0 || HoldOff(label) > 0) return;
        if (byX.GetSize() == 1) {
            C2DPoint* point = byX.GetAt(0);
            point->SetLabel(label);
            point->age = node->point.age + 1;
        }
        return;
    }
    if (node->axis == 0) return;  // a node the exhausted pool left unsplit
    if (byX.GetSize() == 1 && tolerance > node->gap) {
        for (CNode2* child : {node->left, node->right}) {
            if (child != nullptr && child->leaf) mHoldOff.SetAtGrow(child->point.Label(), 2);
        }
        return;
    }
    C2DPointSet leftX(false), rightX(false), leftY(false), rightY(false);
    if (node->axis == C2DPointSet::kAxisX) {
        const int last = byX.LastNotAbove(C2DPointSet::kAxisX, node->split);
        leftX.CopyRange(byX, 0, last + 1);
        rightX.CopyRange(byX, last + 1, -1);
        C2DPointSet::Partition(byY, leftX, leftY, rightY);
    } else {
        const int last = byY.LastNotAbove(C2DPointSet::kAxisY, node->split);
        leftY.CopyRange(byY, 0, last + 1);
        rightY.CopyRange(byY, last + 1, -1);
        C2DPointSet::Partition(byX, leftY, leftX, rightX);
    }
    PropagateNode(node->left, leftX, leftY, tolerance);
    PropagateNode(node->right, rightX, rightY, tolerance);
}
