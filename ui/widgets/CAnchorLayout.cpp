/*
 * Computes the rectangles of a dialog's controls from the size the dialog had when the layout was
 * made. AddControl stores each control's rectangle and modes with that reference size, and Resize
 * has each item work out its four edges independently and move its control. Controls should be
 * added while the dialog still has the reference size, otherwise rectangle and reference do not
 * match.
 */
#include "ui/widgets/CAnchorLayout.h"

#include <QWidget>

// Right and bottom are stored as left + width and top + height, because QRect::right() and
// bottom() lie one pixel further in.
CAnchorLayout::Item::Item(QWidget* control, int left, int top, int right, int bottom, const QRect& initial,
                          int referenceWidth, int referenceHeight)
    : mControl(control),
      mLeftMode(left),
      mTopMode(top),
      mRightMode(right),
      mBottomMode(bottom),
      mLeft(initial.left()),
      mTop(initial.top()),
      mRight(initial.left() + initial.width()),
      mBottom(initial.top() + initial.height()),
      mReferenceWidth(referenceWidth),
      mReferenceHeight(referenceHeight) {}

int CAnchorLayout::Item::EdgePosition(int v, int mode, bool farEdge, int reference, int n) {
    if (mode == 2) {
        // The dialog's own size, or a reference that cannot divide: the edge
        // stays (the quotient would put it one pixel short, or divide by zero).
        if (reference == 0 || n == reference) return v;
        // An edge at 100 in a dialog 400 wide moves to 0.25 * 600 = 150 when the width becomes
        // 600.
        const float quotient = static_cast<float>(v) / static_cast<float>(reference);
        return static_cast<int>(quotient * static_cast<float>(n));
    }
    // Far edges shift by default and near edges stay; mode 1 swaps this. From 400 to 500 wide, a
    // right edge at 390 goes to 490 in mode 0 and stays at 390 in mode 1.
    const bool shifted = mode == 1 ? !farEdge : farEdge;
    return shifted ? v + n - reference : v;
}

QRect CAnchorLayout::Item::Geometry(int width, int height) const {
    const int left = EdgePosition(mLeft, mLeftMode, false, mReferenceWidth, width);
    const int right = EdgePosition(mRight, mRightMode, true, mReferenceWidth, width);
    const int top = EdgePosition(mTop, mTopMode, false, mReferenceHeight, height);
    const int bottom = EdgePosition(mBottom, mBottomMode, true, mReferenceHeight, height);
    return QRect(left, top, right - left, bottom - top);
}

void CAnchorLayout::Item::Move(int width, int height) const {
    if (!mControl) return;
    const QRect r = Geometry(width, height);
    // Qt takes no negative sizes; a control squeezed below nothing has none.
    mControl->setGeometry(r.x(), r.y(), std::max(0, r.width()), std::max(0, r.height()));
}

CAnchorLayout::CAnchorLayout(QWidget* dialog)
    : mWidth(dialog ? dialog->rect().width() : 0), mHeight(dialog ? dialog->rect().height() : 0) {}

CAnchorLayout::~CAnchorLayout() = default;

// The layout owns the returned item, whose address stays valid as more are added. The control is
// kept as a bare pointer and must still exist at every Resize.
CAnchorLayout::Item* CAnchorLayout::AddControl(QWidget* control, int left, int top, int right, int bottom) {
    const QRect initial = control ? control->geometry() : QRect();
    mItems.push_back(std::make_unique<Item>(control, left, top, right, bottom, initial, mWidth, mHeight));
    return mItems.back().get();
}

void CAnchorLayout::Resize(int width, int height) {
    for (const auto& item : mItems) item->Move(width, height);
}
