#pragma once

// Keeps the controls of a resizable dialog in place while it is resized:
// each anchored control's edges keep their distance to the dialog's near
// side (mode 0 for left/top, or the far side for right/bottom), to the
// opposite side (mode 1), or scale with the dialog (mode 2); other modes act
// as 0. Every resize starts from the control's initial rectangle, so rounding
// never accumulates. GUI thread only.

#include <QRect>

#include <memory>
#include <vector>

class QWidget;

class CAnchorLayout {
public:
    class Item {
    public:
        Item(QWidget* control, int left, int top, int right, int bottom, const QRect& initial, int referenceWidth,
             int referenceHeight);
        // One edge from its initial coordinate `v` for the new size `n`.
        // `farEdge` is true for right and bottom. Scaled edges use the
        // single-precision quotient v / reference, truncated; a zero reference
        // leaves the edge where it is, and at the reference size a scaled
        // edge stays exactly on its initial coordinate.
        static int EdgePosition(int v, int mode, bool farEdge, int reference, int n);
        // Places the control for the new client size.
        void Move(int width, int height) const;
        // The rectangle Move gives the control, right and bottom excluded as
        // edges (width = right - left, which may be zero or negative).
        QRect Geometry(int width, int height) const;

    private:
        QWidget* mControl;
        int mLeftMode, mTopMode, mRightMode, mBottomMode;
        int mLeft, mTop, mRight, mBottom;
        int mReferenceWidth, mReferenceHeight;
    };

    // Records the dialog's current client size as the reference.
    explicit CAnchorLayout(QWidget* dialog);
    ~CAnchorLayout();
    CAnchorLayout(const CAnchorLayout&) = delete;
    CAnchorLayout& operator=(const CAnchorLayout&) = delete;

    // Anchors `control` (a child of the dialog) with its current geometry as
    // its initial rectangle. The argument order is left, top, right, bottom.
    Item* AddControl(QWidget* control, int left, int top, int right, int bottom);
    // Moves every anchored control, in the order they were added.
    void Resize(int width, int height);

private:
    std::vector<std::unique_ptr<Item>> mItems;
    int mWidth;
    int mHeight;
};
