#pragma once

// The range slider below the timeline's graphs: the strip is the whole take
// (firstFrame..lastFrame of the pane's TimelineViewState), a grey bar with a
// handle at each end is the visible range. Dragging a handle moves one end of
// the view (never narrower than 5 frames), dragging the bar scrolls it, the
// wheel scrolls in small steps, and a double-click toggles between the whole
// take and the previous view. Paints with QPainter; the handles are the
// images ":/PNG/205" and ":/PNG/206". GUI thread.

#include "ui/timeline/TimelineViewState.h"

#include <QPixmap>
#include <QWidget>

class CRangeCtrl : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHandleWidth = 16;
    static constexpr int kNarrowHandleWidth = 11;
    static constexpr int kMinimumBarWidth = 50;

    explicit CRangeCtrl(QWidget* parent = nullptr);

    void SetViewState(TimelineViewState* state) { mState = state; }
    void RedrawNow() { repaint(); }

    int FrameToPixel(int frame) const;
    int PixelToFrameOffset(int x, bool limit) const;
    void SetViewFirst(int frame);
    void SetViewLast(int frame);

    bool DraggingLeft() const { return mDraggingLeft; }
    bool DraggingRight() const { return mDraggingRight; }
    bool DraggingBar() const { return mDraggingBar; }
    void Wheel(int delta);

signals:
    void Command(int code);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    TimelineViewState* mState = nullptr;
    QPixmap mLeftHandle, mRightHandle;
    bool mDraggingLeft = false, mDraggingRight = false, mDraggingBar = false;
    int mPressX = 0;
    int mPressViewFirst = 0, mPressViewLast = 0;
    float mGrabFraction = 0;
};
