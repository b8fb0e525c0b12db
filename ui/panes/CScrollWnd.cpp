/*
 * Scrolls the child widgets of a viewport by moving them, with mState as the authority for page,
 * display and position in both directions. User input arrives through OnBarAction or Wheel,
 * becomes a Request, and Scroll limits it, stores the new position, corrects the bar and shifts
 * the children. A new window or display size takes the other path, UpdateScrollInfo, which
 * recomputes page and position through ComputeBar. The children carry the scroll offset in their
 * own coordinates, so a position change must be matched by one ScrollContent call of the opposite
 * sign.
 */
#include "ui/panes/CScrollWnd.h"

#include <QApplication>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>

#include <algorithm>
#include <cstdlib>

CScrollWnd::CScrollWnd(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("CScrollWnd"));
    setFocusPolicy(Qt::ClickFocus);
    mViewport = new QWidget(this);
    mViewport->setObjectName(QStringLiteral("CScrollWndViewport"));
    mHorizontal = new QScrollBar(Qt::Horizontal, this);
    mVertical = new QScrollBar(Qt::Vertical, this);
    for (QScrollBar* bar : {mHorizontal, mVertical}) {
        bar->setRange(0, 0);
        bar->hide();
        const Qt::Orientation direction = bar->orientation();
        // actionTriggered is emitted before the bar takes over its new value, so Scroll can still
        // replace the proposed slider position.
        connect(bar, &QScrollBar::actionTriggered, this,
                [this, direction](int action) { OnBarAction(direction, action); });
    }
    // Created with an empty rectangle: the owner's first placement gives the
    // display size when the owner sets none.
    resize(0, 0);
    PlaceChildren();
    show();
}

// Negative sizes count as 0. Setting both to 0 makes the display null again, and the next
// non-empty resize then adopts the window's size.
void CScrollWnd::SetDisplaySize(int width, int height) {
    mState.display = QSize(std::max(0, width), std::max(0, height));
    UpdateScrollInfo();
}

CScrollWnd::BarUpdate CScrollWnd::ComputeBar(int barPosition, int usable, int display, int& page, int& position) {
    BarUpdate result;
    if (usable < display) {
        if (page > 0 && position > 0) {
            // Needs the old page, so it must run before page is overwritten: growing from page 400
            // to usable 500 turns position 200 into 250.
            position = static_cast<int>(position * (static_cast<double>(usable) / page));
        }
        page = usable;
        position = std::min(position, display - usable - 1);
        position = std::max(position, 0);
        // The sign is that of the children's move: going from 200 to 250 gives -50, so the content
        // shifts 50 pixels left or up.
        result.change = barPosition - position;
        result.maximum = display - 1;
    } else {
        page = 0;
        position = 0;
        result.change = barPosition;
        result.maximum = 0;
    }
    return result;
}

int CScrollWnd::UpdateScrollBar(QScrollBar& bar, int usable, int display, int& page, int& position) {
    // Reads the bar's value before setRange, which would clamp it and falsify the change.
    const BarUpdate update = ComputeBar(bar.value(), usable, display, page, position);
    const QSignalBlocker block(&bar);
    // The bar's range runs over the thumb's first pixel: maximum - page + 1.
    bar.setRange(0, update.maximum > 0 ? std::max(0, update.maximum - page + 1) : 0);
    bar.setPageStep(std::max(1, page));
    bar.setSingleStep(kLineStep);
    bar.setValue(position);
    bar.setVisible(update.maximum > 0 && page > 0);
    return update.change;
}

void CScrollWnd::UpdateScrollInfo() {
    // The usable size is the window's size without the bars: the client size
    // plus a bar's extent while that bar is shown.
    const int barWidth = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    const QSize client = mViewport->size();
    // With a 300 pixel window, a 16 pixel bar and a 284 pixel viewport, 284 + 16 fits into 300, so
    // the usable width is 300 whether or not the vertical bar is shown.
    const int usableWidth = width() >= client.width() + barWidth ? client.width() + barWidth : client.width();
    const int usableHeight = height() >= client.height() + barWidth ? client.height() + barWidth : client.height();
    const int dx =
        UpdateScrollBar(*mHorizontal, usableWidth, mState.display.width(), mState.page.rwidth(), mState.position.rx());
    const int dy = UpdateScrollBar(*mVertical, usableHeight, mState.display.height(), mState.page.rheight(),
                                   mState.position.ry());
    // The bars may just have appeared or vanished, which changes the room left for the viewport.
    PlaceChildren();
    if (dx != 0 || dy != 0) ScrollContent(dx, dy);
}

// With display 1000, page 400 and position 580, LineDown asks for 60, but the upper limit of 600
// cuts the change to 20.
int CScrollWnd::ComputeScroll(Request request, int current, int page, int display, int trackPosition) {
    int change = 0;
    switch (request) {
    case Request::LineUp: change = -kLineStep; break;
    case Request::LineDown: change = kLineStep; break;
    case Request::PageUp: change = -page; break;
    case Request::PageDown: change = page; break;
    case Request::ThumbPosition:
    case Request::ThumbTrack: change = trackPosition - current; break;
    case Request::Other: return 0;
    }
    const int upper = display - page;
    if (current + change > upper) change = upper - current;
    // Checked last so that 0 wins when the page is larger than the display and the upper limit is
    // negative.
    if (current + change < 0) change = -current;
    return change;
}

void CScrollWnd::Scroll(Qt::Orientation direction, Request request, int trackPosition) {
    const bool horizontal = direction == Qt::Horizontal;
    QScrollBar& bar = horizontal ? *mHorizontal : *mVertical;
    int& position = horizontal ? mState.position.rx() : mState.position.ry();
    const int page = horizontal ? mState.page.width() : mState.page.height();
    const int display = horizontal ? mState.display.width() : mState.display.height();
    const int change = ComputeScroll(request, position, page, display, trackPosition);
    if (change == 0) {
        // The bar may have moved its thumb on its own; it shows the position.
        const QSignalBlocker block(&bar);
        bar.setSliderPosition(position);
        return;
    }
    position += change;
    {
        // Setting the slider position can itself trigger a SliderMove action, which would re-enter
        // Scroll through OnBarAction.
        const QSignalBlocker block(&bar);
        bar.setSliderPosition(position);
        bar.setValue(position);
    }
    if (horizontal) {
        ScrollContent(-change, 0);
    } else {
        ScrollContent(0, -change);
    }
}

int CScrollWnd::WheelLines(int delta, int linesPerNotch) {
    if (linesPerNotch == -1) return 0;
    // Integer arithmetic from left to right: at 3 lines per notch, delta 120 gives 1 step and 240
    // gives 2; a fine delta of 40 gives 0 and is raised to 1. A step is one kLineStep.
    return std::max(1, std::abs(delta) / 120 * linesPerNotch / 3);
}

bool CScrollWnd::Wheel(int delta) { return Wheel(delta, QApplication::wheelScrollLines()); }

bool CScrollWnd::Wheel(int delta, int lines) {
    // Must come first: without scrolling the page is 0, and ComputeScroll would then allow moves
    // up to the whole display size.
    if (mVertical->maximum() <= mVertical->minimum()) return false;
    if (lines == -1) {
        Scroll(Qt::Vertical, delta > 0 ? Request::PageUp : Request::PageDown);
        return true;
    }
    const int steps = WheelLines(delta, lines);
    for (int i = 0; i < steps; ++i) Scroll(Qt::Vertical, delta > 0 ? Request::LineUp : Request::LineDown);
    return true;
}

void CScrollWnd::OnBarAction(Qt::Orientation direction, int action) {
    const QScrollBar& bar = direction == Qt::Horizontal ? *mHorizontal : *mVertical;
    switch (action) {
    case QAbstractSlider::SliderSingleStepSub: Scroll(direction, Request::LineUp); break;
    case QAbstractSlider::SliderSingleStepAdd: Scroll(direction, Request::LineDown); break;
    case QAbstractSlider::SliderPageStepSub: Scroll(direction, Request::PageUp); break;
    case QAbstractSlider::SliderPageStepAdd: Scroll(direction, Request::PageDown); break;
    // The slider position is already the dragged one here, while value() still holds the old one.
    case QAbstractSlider::SliderMove: Scroll(direction, Request::ThumbTrack, bar.sliderPosition()); break;
    case QAbstractSlider::SliderToMinimum: Scroll(direction, Request::ThumbPosition, 0); break;
    // The bar's maximum equals display - page, the same upper limit that ComputeScroll applies.
    case QAbstractSlider::SliderToMaximum: Scroll(direction, Request::ThumbPosition, bar.maximum()); break;
    default: break;
    }
}

void CScrollWnd::PlaceChildren() {
    const int extent = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    // isVisibleTo also answers for a window not yet shown, where isVisible would be false for both
    // bars.
    const int right = mVertical->isVisibleTo(this) ? extent : 0;
    const int bottom = mHorizontal->isVisibleTo(this) ? extent : 0;
    mViewport->setGeometry(0, 0, std::max(0, width() - right), std::max(0, height() - bottom));
    mVertical->setGeometry(width() - extent, 0, extent, std::max(0, height() - bottom));
    mHorizontal->setGeometry(0, height() - extent, std::max(0, width() - right), extent);
}

void CScrollWnd::ScrollContent(int dx, int dy) {
    // Moves the children of the viewport (and what they drew).
    for (QObject* child : mViewport->children()) {
        // Dialogs and other top-level children are placed in screen coordinates and must not
        // scroll along.
        if (auto* widget = qobject_cast<QWidget*>(child); widget && !widget->isWindow()) {
            widget->move(widget->pos() + QPoint(dx, dy));
        }
    }
    mViewport->update();
}

void CScrollWnd::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Only a display with both sizes 0 is null, so a size set in one direction alone is kept.
    if (mState.display.isNull() && width() > 0 && height() > 0) mState.display = size();
    // UpdateScrollInfo derives the usable size from the viewport, which must have its new geometry
    // first.
    PlaceChildren();
    UpdateScrollInfo();
}

void CScrollWnd::wheelEvent(QWheelEvent* event) {
    const int delta = event->angleDelta().y();
    // A purely horizontal turn or a window with nothing to scroll leaves the event ignored, so Qt
    // offers it to the parent.
    if (delta != 0 && Wheel(delta)) {
        event->accept();
    } else {
        event->ignore();
    }
}

void CScrollWnd::mousePressEvent(QMouseEvent* event) {
    // The window takes the focus so that the wheel reaches it.
    setFocus(Qt::MouseFocusReason);
    QWidget::mousePressEvent(event);
}
