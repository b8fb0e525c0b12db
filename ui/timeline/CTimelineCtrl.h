#pragma once

// The time ruler above the timeline's graphs: frame ticks and numbers over
// the visible range, red bands where the selected markers have keys, the
// current-frame line; the left button scrubs the current frame, the wheel
// steps it, and a middle-button drag zooms to a frame band. It reads and
// writes the pane's TimelineViewState and tells the pane with Command.
// Paints with QPainter into its own back buffer. GUI thread.

#include "mocapcore/UID.h"
#include "ui/timeline/TimelineViewState.h"

#include <QWidget>

#include <vector>

// A run of keys of a selected marker, drawn on the ruler.
struct KeySegment {
    int first = 0;
    int last = 0;
    MoCapCore::UID node;
};

class CTimelineCtrl : public QWidget {
    Q_OBJECT
public:
    explicit CTimelineCtrl(QWidget* parent = nullptr);

    void SetViewState(TimelineViewState* state) { mState = state; }
    void SetKeySegments(const std::vector<KeySegment>* segments) { mSegments = segments; }
    void SetLeftMargin(int pixels) { mLeftMargin = pixels; }
    int LeftMargin() const { return mLeftMargin; }

    // Redraws at once.
    void RedrawNow() { repaint(); }

    int FrameToPixel(int frame) const;
    int PixelToFrame(int x) const;
    void SetCurrentFrame(int frame);
    void SetViewFirst(int frame);
    void SetViewLast(int frame);

    bool Zooming() const { return mZooming; }
    int ZoomFirst() const { return mZoomFirst; }
    int ZoomLast() const { return mZoomLast; }
    int WheelAccumulator() const { return mWheelAccumulator; }
    void Wheel(int delta);

signals:
    void Command(int code);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    TimelineViewState* mState = nullptr;
    const std::vector<KeySegment>* mSegments = nullptr;
    int mLeftMargin = 0;
    QPoint mPressPoint;
    bool mScrubbing = false;
    bool mZooming = false;
    int mZoomFirst = 0;
    int mZoomLast = 0;
    int mWheelAccumulator = 0;
};
