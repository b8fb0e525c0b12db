/*
 * Maps the visible range onto the area right of the left margin and lets the mouse and wheel
 * change the current frame and the range. Input passes through PixelToFrame into the setters,
 * which limit the value, write it to the shared TimelineViewState and emit Command. The state and
 * the key segments are borrowed pointers, so their owner must keep them alive while they are set
 * here. Painting reads the same state through FrameToPixel, which keeps the drawing and the mouse
 * in step.
 */
#include "ui/timeline/CTimelineCtrl.h"

#include "ui/timeline/glGraph.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

CTimelineCtrl::CTimelineCtrl(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("TimelineCtrl"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Move events therefore arrive only while a button is held.
    setMouseTracking(false);
}

// The result is not limited to the widget, so a frame outside the view gives a position outside
// it. With margin 100, width 600 and view 0 to 250, frame 50 lands at 200.
int CTimelineCtrl::FrameToPixel(int frame) const {
    if (!mState) return mLeftMargin;
    const int span = mState->viewLast - mState->viewFirst;
    const float w = static_cast<float>(width() - mLeftMargin);
    // An empty view has no scale: every frame stands at the margin.
    if (span <= 0) return mLeftMargin;
    return mLeftMargin + static_cast<int>(w / static_cast<float>(span) * static_cast<float>(frame - mState->viewFirst));
}

// Rounds to the nearest frame and keeps it inside the view, so a drag past the edge stops at the
// edge frame. With margin 100, width 600 and view 0 to 250, x 201 gives frame 51.
int CTimelineCtrl::PixelToFrame(int x) const {
    if (!mState) return 0;
    const float w = static_cast<float>(width() - mLeftMargin);
    if (w <= 0) return mState->viewFirst;
    const float span = static_cast<float>(mState->viewLast - mState->viewFirst);
    const int frame = static_cast<int>(span / w * static_cast<float>(x - mLeftMargin) + 0.5f) + mState->viewFirst;
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // requires.
    return std::clamp(frame, mState->viewFirst, std::max(mState->viewFirst, mState->viewLast));
}

// The limit is the take, not the view, so the wheel can carry the current frame out of sight.
// Setting the same frame again sends no signal.
void CTimelineCtrl::SetCurrentFrame(int frame) {
    if (!mState) return;
    frame = std::clamp(frame, 0, std::max(0, mState->lastFrame));
    if (frame == mState->currentFrame) return;
    mState->currentFrame = frame;
    emit Command(TimelineCommand::kCurrentFrameChanged);
}

void CTimelineCtrl::SetViewFirst(int frame) {
    if (!mState) return;
    frame = std::clamp(frame, 0, std::max(0, mState->viewLast - 1));
    if (frame == mState->viewFirst) return;
    mState->viewFirst = frame;
    emit Command(TimelineCommand::kViewChanged);
}

// An end at or before the view's start becomes start plus one, so the view keeps some width.
// Unlike SetViewFirst, this signals even when nothing changed.
void CTimelineCtrl::SetViewLast(int frame) {
    if (!mState) return;
    frame = std::max(frame, 0);
    mState->viewLast = frame > mState->viewFirst ? frame : mState->viewFirst + 1;
    emit Command(TimelineCommand::kViewChanged);
}

void CTimelineCtrl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const int w = width(), h = height();
    QLinearGradient gradient(0, 1, 0, h - 1);
    gradient.setColorAt(0, QColor(35, 35, 35));
    gradient.setColorAt(1, QColor(28, 28, 28));
    painter.fillRect(0, 1, w, std::max(0, h - 2), gradient);
    painter.setPen(Qt::black);
    painter.drawLine(0, 0, w - 1, 0);
    painter.drawLine(0, h - 1, w - 1, h - 1);
    if (!mState) return;
    if (mLeftMargin > 0) painter.setClipRect(mLeftMargin, 0, w - mLeftMargin, h);
    const int step = glGraph::ChooseTickStep(1, mState->viewLast - mState->viewFirst + 1, w - mLeftMargin);
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(8);
    painter.setFont(font);
    // The step is tested before it divides, so a step of 0 draws no ticks.
    for (int i = 0; step > 0 && i <= mState->lastFrame / step; ++i) {
        const int x = FrameToPixel(i * step);
        // A tick up to 40 pixels left of the margin is still processed, because its number, 35
        // pixels wide, can reach into the visible area.
        if (x < mLeftMargin - 40 || x > w) continue;
        painter.setPen(QColor(53, 53, 53));
        painter.drawLine(x, 1, x, h - 2);
        painter.setPen(QColor(235, 235, 235, 200));
        painter.drawText(QRect(x, 1, 35, h), Qt::AlignLeft | Qt::AlignTop, QString::number(i * step));
    }
    if (mSegments) {
        // Half a frame is added on both sides so that a band covers its end frames fully. At 10
        // pixels per frame, keys 5 to 7 give a band 30 pixels wide.
        const int half = (FrameToPixel(1) - FrameToPixel(0)) / 2;
        for (const KeySegment& s : *mSegments) {
            const int x0 = FrameToPixel(s.first) - half;
            const int x1 = FrameToPixel(s.last) + half;
            painter.fillRect(QRect(x0, 1, std::max(1, x1 - x0), 12), QColor(255, 20, 20, 100));
        }
    }
    int cursor = FrameToPixel(mState->currentFrame);
    // A cursor left of the margin lies before the view and is not drawn.
    if (cursor >= mLeftMargin) {
        if (cursor >= w) cursor -= 1;  // the view's last frame, one pixel inside
        painter.setPen(Qt::white);
        painter.drawLine(cursor, 2, cursor, h - 3);
    }
    if (mZooming) {
        const int x0 = FrameToPixel(mZoomFirst), x1 = FrameToPixel(mZoomLast);
        painter.fillRect(QRect(x0, 0, std::max(1, x1 - x0), h - 1), QColor(98, 158, 205, 100));
    }
}

void CTimelineCtrl::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    mPressPoint = event->position().toPoint();
    if (event->button() == Qt::LeftButton) {
        mScrubbing = true;
    } else if (event->button() == Qt::MiddleButton) {
        mZooming = true;
        mZoomFirst = mZoomLast = PixelToFrame(mPressPoint.x());
    }
}

void CTimelineCtrl::mouseMoveEvent(QMouseEvent* event) {
    const int x = event->position().toPoint().x();
    if ((event->buttons() & Qt::LeftButton) && mScrubbing) SetCurrentFrame(PixelToFrame(x));
    if ((event->buttons() & Qt::MiddleButton) && mZooming) {
        // The band is ordered by frame, so dragging to the left works as well as to the right.
        const int a = PixelToFrame(x), b = PixelToFrame(mPressPoint.x());
        mZoomFirst = std::min(a, b);
        mZoomLast = std::max(a, b);
        repaint();
    }
}

void CTimelineCtrl::mouseReleaseEvent(QMouseEvent* event) {
    const int x = event->position().toPoint().x();
    if (event->button() == Qt::LeftButton && mScrubbing) {
        SetCurrentFrame(PixelToFrame(x));
        mScrubbing = false;
    } else if (event->button() == Qt::MiddleButton) {
        // A band must span more than 4 frames, so a plain middle click does not zoom: 10 to 14 is
        // ignored, 10 to 15 is applied. The band lies within the old view, so the new start can be
        // set before the new end.
        if (mZooming && mZoomLast - mZoomFirst > 4) {
            const int first = mZoomFirst, last = mZoomLast;
            SetViewFirst(first);
            SetViewLast(last);
        }
        mZooming = false;
        update();
    }
}

// Collects wheel movement until it reaches 120 and then steps one frame, keeping the rest. Three
// deltas of 50 make one step and leave 30. A single call steps at most once, even for a large
// delta.
void CTimelineCtrl::Wheel(int delta) {
    if (!mState) return;
    mWheelAccumulator += delta;
    if (std::abs(mWheelAccumulator) < 120) return;
    const bool forward = mWheelAccumulator > 0;
    mWheelAccumulator += forward ? -120 : 120;
    SetCurrentFrame(mState->currentFrame + (forward ? 1 : -1));
}

void CTimelineCtrl::wheelEvent(QWheelEvent* event) {
    Wheel(event->angleDelta().y());
    event->accept();
}
