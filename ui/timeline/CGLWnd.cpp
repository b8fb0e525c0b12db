/*
 * Shows one graph panel and turns mouse, wheel and key input into changes of the visible range,
 * the frame selection and the keys. The shared view state is the meeting point: CopyViewIntoPanel
 * reads it into the panel before drawing and on a press, while zoom, pan and selection write their
 * result back to it and then emit Command, so the receiver finds the new values already there. A
 * left-button stroke runs through LeftDown, MoveTo and LeftUp, and EndKeyStroke closes it on
 * release, loss of focus or hiding. Window pixels count down from the top, so a y goes through Up
 * before hit tests and value conversions.
 */
#include "ui/timeline/CGLWnd.h"

#include "mocapcore/UndoStack.h"
#include "mocapcore/Vector3fChannel.h"

#include <QMouseEvent>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLFramebufferObject>
#include <QWheelEvent>

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

CGLWnd::CGLWnd(QWidget* parent) : QOpenGLWidget(parent), mGraph(std::make_unique<glGraph>()) {
    // Has to be set before the widget is first shown, because the context is created with the
    // format in force at that moment.
    setFormat(Format());
    // Without tracking, Qt sends move events only while a button is held, and the hover readout in
    // MoveTo would never run.
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    glGraph& g = *mGraph;
    g.name = "Graph";
    g.xCaption = "Frame";
    g.showXCaption = false;
    g.yCaption.clear();
    g.titleBar = false;
    g.x = 0;
    g.y = 0;
    g.width = 100;
    g.height = 100;
    g.minX = 0;
    g.maxX = 1200;
    g.minY = -20;
    g.maxY = 20;
    g.fitAll = false;
    g.laneMode = false;
}

CGLWnd::~CGLWnd() {
    if (mGLReady) {
        makeCurrent();
        // Reset by hand while the context is current. The member destructors run after
        // doneCurrent, when there is no context in which to delete the GL objects.
        mKept.reset();
        mRenderer.reset();
        doneCurrent();
    }
}

QSurfaceFormat CGLWnd::Format() {
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setDepthBufferSize(24);
    return format;
}

void CGLWnd::initializeGL() {
    mRenderer = std::make_unique<glRenderer>();
    // When this fails, mGLReady stays false and Paint returns at once, so the window draws nothing
    // but its input handling still works.
    mGLReady = mRenderer->InitContext(this);
    if (mGLReady) {
        // The renderer gets a plain pointer; mGraph keeps ownership, so the panel has to live as
        // long as the renderer that draws it.
        mRenderer->Objects().push_back(mGraph.get());
        mRenderer->SetSize(width(), height());
    }
}

void CGLWnd::resizeGL(int w, int h) {
    mGraph->x = 0;
    mGraph->y = 0;
    mGraph->width = static_cast<float>(w);
    mGraph->height = static_cast<float>(h);
    mGraph->ComputeLayout(w, h);
    if (mRenderer) mRenderer->SetSize(w, h);
    // The kept image has the old size. Dropping it makes the next Paint allocate a new one and
    // render in full.
    mKept.reset();
    mFullPending = true;
}

// Takes no lock itself; Refresh, UpdateCursor and RenderNow hold the panel's lock around the call.
// Without a view state just the layout is updated and the panel keeps its own range, such as the 0
// to 1200 frames from the constructor.
void CGLWnd::CopyViewIntoPanel() {
    glGraph& g = *mGraph;
    g.x = g.y = 0;
    g.width = static_cast<float>(width());
    g.height = static_cast<float>(height());
    g.ComputeLayout(width(), height());
    if (!mState) return;
    g.frameLimit = static_cast<float>(mState->lastFrame);
    g.minX = static_cast<float>(mState->viewFirst);
    g.maxX = static_cast<float>(mState->viewLast);
    g.cursorFrame = mState->currentFrame;
    if (mState->selection.IsEmpty()) {
        g.ClearSelectionBox();
    } else {
        // The box spans the panel's current value range, so it has to be set again after a
        // vertical pan or zoom to keep reaching from bottom to top.
        g.SetSelectionBox(static_cast<float>(mState->selection.first), g.minY,
                          static_cast<float>(mState->selection.last), g.maxY);
    }
}

void CGLWnd::Refresh(bool full) {
    if (!isVisible()) return;
    {
        std::lock_guard<std::recursive_mutex> lock(mGraph->Lock());
        CopyViewIntoPanel();
    }
    // The flag is raised here but never lowered. update() merges several requests into one paint,
    // so a later Refresh(false) must not cancel a full render that is still waiting.
    if (full) mFullPending = true;
    update();
}

void CGLWnd::UpdateCursor() {
    if (!isVisible()) return;
    {
        std::lock_guard<std::recursive_mutex> lock(mGraph->Lock());
        CopyViewIntoPanel();
    }
    update();
}

void CGLWnd::paintGL() { Paint(mFullPending); }

void CGLWnd::RenderNow(bool full) {
    makeCurrent();
    {
        std::lock_guard<std::recursive_mutex> lock(mGraph->Lock());
        CopyViewIntoPanel();
    }
    Paint(full || mFullPending);
    // Blocks until GL has finished the frame, so the drawing is complete when the caller gets
    // control back.
    glFinish();
    doneCurrent();
}

void CGLWnd::Paint(bool full) {
    if (!mGLReady) return;
    std::lock_guard<std::recursive_mutex> lock(mGraph->Lock());
    QOpenGLExtraFunctions* f = context()->extraFunctions();
    const qreal ratio = devicePixelRatioF();
    // Device pixels, not widget units: a 400 x 200 widget at ratio 1.5 gives 600 x 300. The
    // minimum of 1 keeps a collapsed widget from asking for a framebuffer with a zero side, which
    // would be incomplete.
    const QSize size(std::max(1, static_cast<int>(width() * ratio)), std::max(1, static_cast<int>(height() * ratio)));
    // The size also changes when the window moves to a screen with another pixel ratio. A new
    // buffer holds no image yet, so a full render is forced whatever the caller asked for.
    if (!mKept || mKept->size() != size) {
        mKept = std::make_unique<QOpenGLFramebufferObject>(size, QOpenGLFramebufferObject::Depth);
        full = true;
    }
    mRenderer->SetSize(size.width(), size.height());
    if (full) {
        mKept->bind();
        mGraph->fullRedraw = true;
        // The kept image must not contain the cursor. It is reused for later frames, and a line
        // drawn into it would stay at its old place beside the new one.
        mGraph->cursorInline = false;
        mRenderer->Render();
        ++mFullRenders;
        // Lowered only after a render has taken place; the early return above leaves the request
        // pending.
        mFullPending = false;
    }
    // The kept render, then the cursor over it.
    f->glBindFramebuffer(GL_READ_FRAMEBUFFER, mKept->handle());
    // A QOpenGLWidget draws into a framebuffer of its own, so the target has to be asked for;
    // binding 0 would miss the widget.
    f->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, defaultFramebufferObject());
    f->glBlitFramebuffer(0, 0, size.width(), size.height(), 0, 0, size.width(), size.height(), GL_COLOR_BUFFER_BIT,
                         GL_NEAREST);
    f->glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebufferObject());
    glViewport(0, 0, size.width(), size.height());
    mGraph->DrawCursorLine();
}

void CGLWnd::NotifyParent(int code, const CNodeSelection* record) { emit Command(code, record); }

// Only the sign of delta counts: each wheel event asks for the number of frames that 35 pixels
// cover at the present scale. With 1200 frames over 700 plotted pixels that is 60 frames, so the
// zoom slows down as the view narrows.
void CGLWnd::WheelAt(QPoint position, int delta) {
    glGraph& g = *mGraph;
    CopyViewIntoPanel();
    float step = std::fabs(g.PixelsToUnits(35, 0));
    if (delta < 0) step = -step;
    const float acc = step + mZoomAccumulator;
    // Steps under 2 frames are saved up, since the shared range holds whole frames and would
    // swallow them. With steps of 0.8 the sums are 0.8, 1.6 and 2.4, and the third event zooms by
    // 2.4. Turning the wheel back cancels what was saved.
    if (std::fabs(acc) < 2) {
        mZoomAccumulator = acc;
    } else {
        mZoomAccumulator = 0;
        // A positive step narrows the view. It is refused below 10 visible frames, while zooming
        // out remains possible.
        if (!(step > 0 && g.maxX - g.minX < 10)) ApplyZoom(acc, g.ScreenToGraph(static_cast<float>(position.x()), 0), 0);
    }
    if (mState) {
        mState->viewFirst = static_cast<int>(g.minX);
        mState->viewLast = static_cast<int>(g.maxX);
    }
    NotifyParent(TimelineCommand::kViewChanged);
}

// Narrows the range by acc frames, or widens it when acc is negative, sharing the change so that
// anchorFrame keeps its relative place. For 0 to 100, anchor 25 and acc 20, t is 0.25 and the
// range becomes 5.5 to 85.5. The half frame on both ends makes the callers' casts to int round to
// the nearest frame instead of drifting left.
void CGLWnd::ApplyZoom(float acc, float anchorFrame, float lowBound) {
    glGraph& g = *mGraph;
    const float last = mState ? static_cast<float>(mState->lastFrame) : g.frameLimit;
    const float w = g.maxX - g.minX;
    // Written as a negation so that a NaN width is refused too; a zero width would divide by zero
    // in the next line.
    if (!(w > 0)) return;
    const float t = (anchorFrame - g.minX) / w;
    g.minX += t * acc + 0.5f;
    // The order of the limits matters, as later ones repair what earlier ones leave. Take 0 to 12
    // with anchor 6, acc 30 and lowBound 0: the ends become 15.5 and -2.5, the last frame is
    // lifted to 10, and since that lies before 15.5 the first frame is set to 9.
    if (g.minX < lowBound) g.minX = lowBound;
    if (g.minX > last) g.minX = last - 10;
    g.maxX -= (1 - t) * acc - 0.5f;
    if (g.maxX > last) g.maxX = last;
    if (g.maxX <= lowBound) g.maxX = lowBound + 10;
    if (g.maxX < g.minX) g.minX = g.maxX - 1;
}

void CGLWnd::wheelEvent(QWheelEvent* event) {
    WheelAt(event->position().toPoint(), event->angleDelta().y());
    event->accept();
}

void CGLWnd::mousePressEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    setFocus(Qt::MouseFocusReason);
    // Hit tests in the press handlers convert pixels with the panel's range, so the shared range
    // is copied in first.
    CopyViewIntoPanel();
    if (event->button() == Qt::LeftButton) {
        LeftDown(p);
    } else if (event->button() == Qt::RightButton) {
        RightDown(p);
    } else if (event->button() == Qt::MiddleButton) {
        mPanAccumulator = 0;
        mLastPoint = p;
        if (mRenderer) mRenderer->DispatchButtonDown(0, p.x(), p.y());
        Refresh(true);
    }
}

void CGLWnd::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    if (event->button() == Qt::LeftButton) {
        LeftUp(p);
    } else if (event->button() == Qt::RightButton) {
        RightUp(p);
    } else if (event->button() == Qt::MiddleButton) {
        mPanAccumulator = 0;
        if (mRenderer) mRenderer->DispatchButtonUp(0, p.x(), p.y());
        Refresh(true);
    }
}

void CGLWnd::mouseMoveEvent(QMouseEvent* event) { MoveTo(event->position().toPoint(), event->buttons()); }

void CGLWnd::LeftDown(QPoint p) {
    glGraph& g = *mGraph;
    g.fullRedraw = true;
    mPressPoint = p;
    mZoomAccumulator = mTravel = mPanAccumulator = 0;
    mDraggingHandle = false;
    g.leftHandleGrabbed = g.rightHandleGrabbed = false;
    if (mRenderer) mRenderer->DispatchButtonDown(0, p.x(), p.y());
    const float px = static_cast<float>(p.x()), py = static_cast<float>(Up(p.y()));
    // A handle: within 30 pixels of an end of the box and of the bottom.
    if (g.HasSelectionBox()) {
        const float bottom = g.GraphToScreen(g.minY, 1);
        if (std::fabs(py - bottom) <= 30) {
            // The left end is tested first and wins when the box is so narrow that both ends lie
            // within 30 pixels of the mouse.
            if (std::fabs(px - g.GraphToScreen(g.selMinX, 0)) <= 30) {
                g.leftHandleGrabbed = mDraggingHandle = true;
            } else if (std::fabs(px - g.GraphToScreen(g.selMaxX, 0)) <= 30) {
                g.rightHandleGrabbed = mDraggingHandle = true;
            }
        }
    }
    // A grabbed handle takes the press for itself; neither a key stroke nor a marker selection may
    // start under it.
    if (mDraggingHandle) {
        mLastPoint = p;
        return;
    }
    if (!g.laneMode && g.editMode != 0) {
        g.ClearSeriesSelection();
        glGraphSeries* picked = g.SeriesNear(px, py);
        // Moving keys needs a press on a frame inside the selection box. Otherwise the pick is
        // dropped, and the drag that follows selects frames instead.
        if (picked && g.editMode == 2 &&
            (!g.HasSelectionBox() || picked->hoverIndex < g.selMinX || picked->hoverIndex > g.selMaxX))
            picked = nullptr;
        if (picked) {
            mPickedSeries = picked;
            mLastDrawnFrame = mPickedFrame = static_cast<float>(picked->hoverIndex);
            // Opened before the first value changes, so the whole stroke is undone in one step.
            // The channel batch is opened inside the group, and EndKeyStroke closes the two in
            // reverse order.
            MoCapCore::UndoStack::Instance()->BeginGroup();
            mGroupOpen = true;
            mDrawingKeys = g.editMode == 1;
            mMovingKeys = g.editMode == 2;
            if (auto* channel = dynamic_cast<glGraphChannelSeries*>(picked); channel && channel->Channel())
                channel->Channel()->BeginUpdate();
        }
    }
    if (g.laneMode) {
        CNodeSelection record;
        if (!g.SelectSeriesAt(px, py, true, record.node, record.selected)) {
            g.ClearSeriesSelection();
            record = CNodeSelection{};
        }
        NotifyParent(TimelineCommand::kNodeSelection, &record);
    }
    mLastPoint = p;
}

void CGLWnd::EndKeyStroke() {
    if (auto* channel = dynamic_cast<glGraphChannelSeries*>(mPickedSeries); channel && channel->Channel())
        channel->Channel()->EndUpdate();
    if (mGroupOpen) {
        // The label depends on mDrawingKeys, so the flags may be cleared only after the group has
        // been closed.
        MoCapCore::UndoStack::Instance()->EndGroup(mDrawingKeys ? "Draw Keys" : "Move Keys");
        mGroupOpen = false;
    }
    mPickedFrame = -1;
    mPickedSeries = nullptr;
    mDrawingKeys = mMovingKeys = false;
}

void CGLWnd::LeftUp(QPoint p) {
    glGraph& g = *mGraph;
    if (mRenderer) mRenderer->DispatchButtonUp(0, p.x(), p.y());
    bool done = false;
    if (!mDraggingHandle && !g.laneMode && g.editMode != 0) {
        const bool picked = mPickedSeries != nullptr;
        // Read before EndKeyStroke, which sets mPickedSeries to null.
        const bool channelPick = dynamic_cast<glGraphChannelSeries*>(mPickedSeries) != nullptr;
        if (picked) EndKeyStroke();
        // With "Draw Keys" on, a release never selects frames, even when nothing was picked. With
        // "Move Keys" on, it is held back only after a pick of a channel series.
        done = g.editMode == 1 || (g.editMode == 2 && channelPick);
    }
    // A handle drag is left out because MoveTo has already stored its range; computing one from
    // the press point would replace it.
    if (!done && !mDraggingHandle && !g.laneMode) {
        int a = static_cast<int>(std::lround(g.ScreenToGraph(static_cast<float>(mPressPoint.x()), 0)));
        int b = static_cast<int>(std::lround(g.ScreenToGraph(static_cast<float>(p.x()), 0)));
        if (a > b) std::swap(a, b);
        // Travel adds up the horizontal pixels of the whole drag. A still click clears the
        // selection, while a drag 10 pixels out and back has a travel of 20 and selects the single
        // frame it ends on.
        if (a == b && mTravel < 2) {
            if (mState) mState->selection = MoCapCore::FrameRange::Empty();
            g.ClearSelectionBox();
        } else {
            if (mState) mState->selection = MoCapCore::FrameRange(a, b);
            g.SetSelectionBox(static_cast<float>(a), g.minY, static_cast<float>(b), g.maxY);
        }
        NotifyParent(TimelineCommand::kSelectionChanged);
    }
    mMovingKeys = mDrawingKeys = mDraggingHandle = false;
    g.leftHandleGrabbed = g.rightHandleGrabbed = false;
    mPickedSeries = nullptr;
}

void CGLWnd::RightDown(QPoint p) {
    glGraph& g = *mGraph;
    mPressPoint = p;
    mZoomAccumulator = mTravel = mPanAccumulator = 0;
    g.fullRedraw = true;
    CNodeSelection record;
    if (g.SelectSeriesAt(static_cast<float>(p.x()), static_cast<float>(Up(p.y())), false, record.node,
                         record.selected)) {
        // A right press always selects the marker it hits and never toggles it off, so it is
        // selected by the time RightUp asks for the context menu.
        record.selected = true;
        NotifyParent(TimelineCommand::kNodeSelection, &record);
    }
    mLastPoint = p;
}

void CGLWnd::RightUp(QPoint p) {
    mZoomAccumulator = mTravel = mPanAccumulator = 0;
    // Just the two end points are compared. A movement of more than one pixel on either axis was a
    // zoom drag and opens no menu.
    if (std::abs(p.x() - mPressPoint.x()) <= 1 && std::abs(p.y() - mPressPoint.y()) <= 1)
        NotifyParent(TimelineCommand::kContextMenu);
}

void CGLWnd::MoveTo(QPoint p, Qt::MouseButtons buttons) {
    if (p == mLastPoint) return;
    glGraph& g = *mGraph;
    if (mRenderer) mRenderer->DispatchMouseMove(0, p.x(), p.y());
    // mLastPoint starts at -1, -1. Until a real point is known the movement counts as zero instead
    // of a jump from outside the window.
    const QPoint last = mLastPoint.x() < 0 ? p : mLastPoint;
    const int dx = p.x() - last.x(), dy = p.y() - last.y();
    mTravel += static_cast<float>(std::abs(dx));
    const float px = static_cast<float>(p.x()), py = static_cast<float>(Up(p.y()));
    bool hover = !(buttons & (Qt::LeftButton | Qt::MiddleButton | Qt::RightButton));
    if (buttons & Qt::LeftButton) {
        if (!mDraggingHandle && g.editMode == 1 && mPickedSeries) {
            const float value = g.ScreenToGraph(py, 1);
            // Half a frame is added so that the casts below round to the nearest frame. The loop
            // writes each frame between the previous mouse position and this one, so a fast drag
            // leaves no gaps: from 10 to a mouse at 14.2, f is 14.7 and frames 10 to 14 get the
            // value.
            const float f = g.ScreenToGraph(px, 0) + 0.5f;
            const int from = static_cast<int>(std::min(mLastDrawnFrame, f));
            const int to = static_cast<int>(std::max(mLastDrawnFrame, f));
            for (int i = from; i <= to; ++i) mPickedSeries->SetValue(i, value);
            Refresh(true);
            mLastDrawnFrame = f;
            hover = !(mPickedFrame > 0);
        } else if (!mDraggingHandle && g.editMode == 2 && mPickedSeries) {
            // The difference from the previous mouse position, not from the press, because each
            // move adds its offset to values already shifted.
            const float d = g.ScreenToGraph(py, 1) - g.ScreenToGraph(static_cast<float>(Up(last.y())), 1);
            if (d != 0) {
                mPickedSeries->OffsetValues(static_cast<int>(g.selMinX), static_cast<int>(g.selMaxX), d);
                // The box moves with the keys.
            }
            Refresh(true);
            hover = !(mPickedFrame > 0);
        } else if (mDraggingHandle || g.editMode == 0 || g.editMode == 2) {
            const int a = static_cast<int>(std::lround(g.ScreenToGraph(static_cast<float>(mPressPoint.x()), 0)));
            const int b = static_cast<int>(std::lround(g.ScreenToGraph(px, 0)));
            MoCapCore::FrameRange current = mState ? mState->selection : MoCapCore::FrameRange::Empty();
            int first, lastFrame;
            if (g.leftHandleGrabbed) {
                first = b;
                // Pulling the left handle past the right end pushes that end along: 20 to 50
                // dragged to 60 becomes 60 to 60, and going back to 55 then gives 55 to 60. The
                // right handle mirrors this.
                lastFrame = std::max(b, current.IsEmpty() ? b : current.last);
            } else if (g.rightHandleGrabbed) {
                first = std::min(current.IsEmpty() ? b : current.first, b);
                lastFrame = b;
            } else {
                first = std::min(a, b);
                lastFrame = std::max(a, b);
            }
            g.SetSelectionBox(static_cast<float>(first), g.minY, static_cast<float>(lastFrame), g.maxY);
            if (mState) mState->selection = MoCapCore::FrameRange(first, lastFrame);
            NotifyParent(TimelineCommand::kSelectionChanged);
        } else {
            // "Draw Keys" with nothing picked: the drag draws nothing and the
            // readout follows the mouse.
            hover = !(mPickedFrame > 0);
        }
    }
    if ((buttons & Qt::MiddleButton) && !g.laneMode) {
        const float unitsX = g.PixelsToUnits(static_cast<float>(std::abs(dx)), 0);
        mPanAccumulator += dx < 0 ? -unitsX : unitsX;
        // Movements of less than a frame are collected until they add up to one, since the shared
        // range stores whole frames.
        if (std::fabs(mPanAccumulator) >= 1 && mState) {
            const float width = std::trunc(g.maxX - g.minX);
            const float firstFrame = static_cast<float>(mState->firstFrame);
            const float lastFrame = static_cast<float>(mState->lastFrame);
            // Dragging right shows earlier frames. A view of 100 to 300 with 12.4 frames collected
            // becomes 88 to 288. At either end of the take the window is shifted back with its
            // width kept, so a pan never zooms.
            g.minX = std::round(g.minX - mPanAccumulator);
            if (g.minX >= firstFrame) {
                g.maxX = g.minX + width;
                if (g.maxX > lastFrame) {
                    g.maxX = lastFrame;
                    g.minX = lastFrame - width;
                }
            } else {
                g.minX = firstFrame;
                g.maxX = firstFrame + width;
            }
            if (!g.fitAll) {
                const float dv = g.PixelsToUnits(static_cast<float>(dy), 1);
                g.minY += dv;
                g.maxY += dv;
            }
            // Stored before the notification, because the receiver reads the range from the shared
            // state and copies it into the graphs.
            mState->viewFirst = static_cast<int>(g.minX);
            mState->viewLast = static_cast<int>(g.maxX);
            NotifyParent(TimelineCommand::kViewChanged);
            mPanAccumulator = 0;
        }
    }
    if ((buttons & Qt::RightButton) && !g.laneMode && mState) {
        const float step = g.PixelsToUnits(static_cast<float>(dx), 0);
        const float anchor = g.ScreenToGraph(static_cast<float>(mPressPoint.x()), 0);
        // Dragging right zooms in around the frame under the press point, dragging left zooms out,
        // with the same 10-frame stop as the wheel.
        if (!(step > 0 && g.maxX - g.minX < 10)) ApplyZoom(step, anchor, static_cast<float>(mState->firstFrame));
        const float s = g.PixelsToUnits(static_cast<float>(dy), 1);
        const float h = g.maxY - g.minY;
        // A positive s shrinks the value range around the pressed height: -20 to 20 pressed a
        // quarter of the way up with s = 4 becomes -19 to 17. Shrinking stops below a height of
        // 0.2, and a height of zero is skipped because t divides by it.
        if (!(s > 0 && h < 0.2f) && h != 0) {
            const float t = (g.ScreenToGraph(static_cast<float>(Up(mPressPoint.y())), 1) - g.minY) / h;
            g.minY += t * s;
            g.maxY -= (1 - t) * s;
            if (g.maxY < g.minY) g.minY = g.maxY - 0.2f;
        }
        mState->viewFirst = static_cast<int>(g.minX);
        mState->viewLast = static_cast<int>(g.maxX);
        NotifyParent(TimelineCommand::kViewChanged);
    }
    if (hover) HoverAt(p);
    // Asks for a redraw when the mouse crosses x = 100 in either direction: 95 to 104 does, 104 to
    // 130 does not.
    if (g.laneMode && ((last.x() < 100) != (p.x() < 100))) Refresh(true);
    mLastPoint = p;
}

void CGLWnd::HoverAt(QPoint p) {
    glGraph& g = *mGraph;
    if (!g.showHover) return;
    g.ClearHover();
    glLabel& label = g.HoverLabel();
    if (p.y() < 4 || p.y() > height() - 4) {
        label.visible = false;
        Refresh(true);
        return;
    }
    glGraphSeries* s = g.SeriesNear(static_cast<float>(p.x()), static_cast<float>(Up(p.y())));
    if (!s) {
        // Redraws only if a label has to disappear; otherwise each move over empty space would
        // cost a full render.
        if (label.visible) {
            label.visible = false;
            Refresh(true);
        }
        return;
    }
    s->highlighted = true;
    label.x = static_cast<float>(p.x());
    label.y = static_cast<float>(Up(p.y()));
    label.name = s->name;
    char text[64];
    // Frame 120 with the value 3.14159 reads "[ 120, 3.14 ]". Longer text is cut to fit the buffer
    // and still ends in a null.
    std::snprintf(text, sizeof text, "[ %d, %3.2f ]", static_cast<int>(s->X(s->hoverIndex)), s->Value(s->hoverIndex));
    label.text = text;
    label.visible = true;
    Refresh(true);
}

void CGLWnd::leaveEvent(QEvent* event) {
    glGraph& g = *mGraph;
    g.HoverLabel().visible = false;
    g.ClearHover();
    // The selection itself has not changed. The pane answers this code by raising its graph redraw
    // flags, and that redraw removes the hover label.
    NotifyParent(TimelineCommand::kSelectionChanged);
    QOpenGLWidget::leaveEvent(event);
}

void CGLWnd::keyPressEvent(QKeyEvent* event) {
    if (mRenderer) mRenderer->DispatchKeyDown(event->key(), event->isAutoRepeat() ? 1 : 0, 0);
    Refresh(true);
    // The base class ignores the key, which lets it travel on to the parent widget.
    QOpenGLWidget::keyPressEvent(event);
}

void CGLWnd::focusOutEvent(QFocusEvent* event) {
    // Losing the mouse ends a key stroke as a release would.
    if (mPickedSeries) EndKeyStroke();
    QOpenGLWidget::focusOutEvent(event);
}

void CGLWnd::showEvent(QShowEvent* event) {
    QOpenGLWidget::showEvent(event);
    // A window moved into another top-level window (a pane dragged to another
    // dock area floats on the way) is shown there without a paint of its own:
    // until something drew it again, its place in the new window stayed black.
    mFullPending = true;
    update();
}

void CGLWnd::hideEvent(QHideEvent* event) {
    // A widget hidden during a stroke may not get the release, and the undo group would then stay
    // open.
    if (mPickedSeries) EndKeyStroke();
    QOpenGLWidget::hideEvent(event);
}
