/*
 * Maps frames of the whole take to pixels and turns mouse and wheel input into a new visible
 * range. The range lives in a TimelineViewState that the widget points to but does not own; until
 * one is set, input changes nothing and only the bare strip is painted. A press records the drag
 * kind and the starting values that later moves rely on. Changes are written straight to the state
 * and announced with Command. The input code requests no repaint itself, so the bar moves at the
 * next paint.
 */
#include "ui/timeline/CRangeCtrl.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>

CRangeCtrl::CRangeCtrl(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("RangeCtrl"));
    // Qt does not clear the background for an opaque widget, so paintEvent has to cover the full
    // area itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::TabFocus);
    // A handle image that fails to load is simply not drawn.
    mLeftHandle.load(QStringLiteral(":/PNG/205"));
    mRightHandle.load(QStringLiteral(":/PNG/206"));
}

// Scales over the whole take, not the visible range. At 500 pixels for 1000 frames starting at 0,
// frame 250 lands at pixel 125.
int CRangeCtrl::FrameToPixel(int frame) const {
    if (!mState || mState->frameSpan <= 0) return 0;
    return static_cast<int>(static_cast<float>(width()) / static_cast<float>(mState->frameSpan) *
                            static_cast<float>(frame - mState->firstFrame));
}

// Gives a distance in frames from the strip's left end, not a frame number; callers add the first
// frame or subtract two results. At 500 pixels for 1000 frames, x 100 gives 200.
int CRangeCtrl::PixelToFrameOffset(int x, bool limit) const {
    if (!mState || width() <= 0) return 0;
    int offset = static_cast<int>(static_cast<float>(mState->frameSpan) / static_cast<float>(width()) *
                                  static_cast<float>(x));
    if (limit) {
        offset = std::max(offset, 0);
        if (offset + mState->firstFrame >= mState->lastFrame) offset = mState->lastFrame;
    }
    return offset;
}

void CRangeCtrl::SetViewFirst(int frame) {
    if (!mState) return;
    frame = std::max(frame, mState->firstFrame);
    frame = std::min(frame, mState->lastFrame - 5);
    // Keeps 5 frames between the ends: with the view's end at 100, a request for 98 becomes 95. An
    // unchanged result sends no signal.
    frame = std::min(frame, mState->viewLast - 5);
    if (frame == mState->viewFirst) return;
    mState->viewFirst = frame;
    emit Command(TimelineCommand::kViewChanged);
}

void CRangeCtrl::SetViewLast(int frame) {
    if (!mState) return;
    frame = std::min(frame, mState->lastFrame);
    frame = std::max(frame, mState->firstFrame + 5);
    frame = std::max(frame, mState->viewFirst + 5);
    if (frame == mState->viewLast) return;
    mState->viewLast = frame;
    emit Command(TimelineCommand::kViewChanged);
}

void CRangeCtrl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const int w = width(), h = height();
    painter.fillRect(0, 0, w, std::max(0, h - 1), QColor(26, 26, 26));
    painter.setPen(Qt::black);
    painter.drawLine(0, 0, w - 1, 0);
    painter.drawLine(0, h - 1, w - 1, h - 1);
    if (!mState) return;
    const int x0 = FrameToPixel(mState->viewFirst), x1 = FrameToPixel(mState->viewLast);
    // A short view is still drawn 50 pixels wide so that it can be grabbed. mousePressEvent
    // applies the same minimum, and the two must agree or clicks would miss the drawn handles.
    const int barWidth = std::max(x1 - x0, kMinimumBarWidth);
    QLinearGradient gradient(0, 1, 0, h - 1);
    gradient.setColorAt(0, QColor(125, 125, 125));
    gradient.setColorAt(1, QColor(78, 78, 78));
    painter.fillRect(QRect(x0, 1, barWidth, std::max(0, h - 2)), gradient);
    painter.setPen(QColor(53, 53, 53));
    const int centre = x0 + barWidth / 2;
    for (int dx : {-4, 0, 4}) painter.drawLine(centre + dx, 3, centre + dx, h - 4);
    if (!mLeftHandle.isNull()) painter.drawPixmap(x0, 1, mLeftHandle);
    if (!mRightHandle.isNull()) painter.drawPixmap(x0 + barWidth - 11, 1, mRightHandle);
}

void CRangeCtrl::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !mState) return;
    setFocus(Qt::MouseFocusReason);
    const int x = event->position().toPoint().x();
    mPressX = x;
    mPressViewFirst = mState->viewFirst;
    mPressViewLast = mState->viewLast;
    const int x0 = FrameToPixel(mState->viewFirst), x1 = FrameToPixel(mState->viewLast);
    const int wide = std::max(x1, x0 + kMinimumBarWidth);
    // Bars under 100 pixels get narrower grab zones to leave room for scrolling. On a 50 pixel
    // bar, 11 pixel zones leave 29 pixels in the middle, where 16 pixel zones would leave 19.
    const int handle = wide - x0 < 100 ? kNarrowHandleWidth : kHandleWidth;
    mDraggingLeft = mDraggingRight = mDraggingBar = false;
    if (x0 - 3 < x && x < x0 + handle) {
        mDraggingLeft = true;
    } else if (wide - handle < x && x < wide + 3) {
        mDraggingRight = true;
    } else {
        // A press beside the bar also lands here and drags it. The fraction then falls below 0 or
        // above 1, which keeps the same relative distance to the cursor.
        mDraggingBar = true;
        // A bar of no width (an empty view) is grabbed at its left end.
        mGrabFraction = x1 != x0 ? static_cast<float>(x - x0) / static_cast<float>(x1 - x0) : 0.0f;
    }
}

void CRangeCtrl::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton) || !mState) return;
    const int x = event->position().toPoint().x();
    if (mDraggingLeft) {
        // Adds the frames travelled since the press to the view's start at the press, so rounding
        // does not build up from move to move. At 2 frames per pixel, a drag from x 100 to 110
        // takes a start of 300 to 320.
        SetViewFirst(PixelToFrameOffset(x, false) + mPressViewFirst - PixelToFrameOffset(mPressX, false));
    } else if (mDraggingRight) {
        SetViewLast(PixelToFrameOffset(x, false) + mPressViewLast - PixelToFrameOffset(mPressX, false));
    } else if (mDraggingBar) {
        const int x0 = FrameToPixel(mState->viewFirst), x1 = FrameToPixel(mState->viewLast);
        // Places the bar so that the grabbed point stays under the cursor: a 200 pixel bar held at
        // 0.25 with the cursor at 170 starts at 120.
        const int left = static_cast<int>(static_cast<float>(x) - static_cast<float>(x1 - x0) * mGrabFraction);
        if (left == x0) return;
        const int span = mState->viewLast - mState->viewFirst;
        const int g = PixelToFrameOffset(left, true);
        int first, last;
        const int end = mState->viewLast + mState->firstFrame + g - mState->viewFirst;
        // Scrolling keeps the view's length. In a take of 0 to 1000, moving the view 700 to 900 to
        // start at 850 would end at 1050, so it stops at 800 to 1000.
        if (end < mState->lastFrame) {
            first = mState->firstFrame + g;
            last = end;
        } else {
            first = mState->lastFrame - span;
            last = mState->lastFrame;
        }
        if (first < mState->firstFrame) {
            first = mState->firstFrame;
            last = mState->firstFrame + span;
        }
        // Both ends are written together, so receivers see one signal and no half-moved view.
        mState->viewFirst = first;
        mState->viewLast = last;
        emit Command(TimelineCommand::kViewChanged);
    }
}

void CRangeCtrl::mouseReleaseEvent(QMouseEvent*) { mDraggingLeft = mDraggingRight = mDraggingBar = false; }

// When the whole take is already shown, the stored previous view is restored here. Otherwise the
// change is left to whoever receives the command.
void CRangeCtrl::mouseDoubleClickEvent(QMouseEvent*) {
    if (!mState) return;
    if (mState->viewFirst == mState->firstFrame && mState->viewLast == mState->lastFrame) {
        mState->viewFirst = mState->previousViewFirst;
        mState->viewLast = mState->previousViewLast;
        emit Command(TimelineCommand::kViewChanged);
    } else {
        emit Command(TimelineCommand::kShowWholeTake);
    }
}

void CRangeCtrl::Wheel(int delta) {
    if (!mState) return;
    const int span = mState->viewLast - mState->viewFirst;
    const int step = span <= 100 ? 1 : 5;
    // The end that leads the movement goes first, because moving the other one first could run
    // into the 5 frame minimum. The second follows by the old span, so a view of 3 to 203 in a
    // take starting at 0 stops at 0 to 200.
    if (delta <= 0) {
        SetViewFirst(mState->viewFirst - step);
        SetViewLast(mState->viewFirst + span);
    } else {
        SetViewLast(mState->viewLast + step);
        SetViewFirst(mState->viewLast - span);
    }
}

void CRangeCtrl::wheelEvent(QWheelEvent* event) {
    Wheel(event->angleDelta().y());
    event->accept();
}
