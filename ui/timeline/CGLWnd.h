#pragma once

// A graph editor window: one glGraph panel drawn by its own glRenderer on a
// compatibility-profile OpenGL context. Mouse input zooms and pans the
// visible frames, selects frames, draws or moves keys ("Draw Keys", "Move
// Keys", one undo group per stroke) and selects markers; the window reports
// to its pane with Command(code, record) and shares the pane's
// TimelineViewState.
//
// Drawing: a full render goes into a framebuffer object of the window's own
// and is kept; every frame shown is that kept render with the cursor line
// drawn over it, so a cursor update (UpdateCursor, during playback) costs one
// copy and one line instead of a render.
//
// Threads: GUI thread. The panel's lock is held while the view is copied in
// and while the panel renders.

#include "mocapcore/UID.h"
#include "ui/timeline/TimelineViewState.h"
#include "ui/timeline/glGraph.h"

#include <QOpenGLWidget>
#include <QPoint>

#include <memory>

class QOpenGLFramebufferObject;

// The record of Command code 5: the node and its new selected flag; an empty
// node with false clears the node selection.
struct CNodeSelection {
    MoCapCore::UID node;
    bool selected = false;
};

class CGLWnd : public QOpenGLWidget {
    Q_OBJECT
public:
    explicit CGLWnd(QWidget* parent = nullptr);
    // Makes the context current and frees the renderer's textures.
    ~CGLWnd() override;

    // The context format the windows ask for: compatibility profile, no
    // version (Mesa then gives its newest compatibility context).
    static QSurfaceFormat Format();

    void SetViewState(TimelineViewState* state) { mState = state; }
    TimelineViewState* ViewState() const { return mState; }
    glGraph& Graph() { return *mGraph; }
    glRenderer* Renderer() const { return mRenderer.get(); }
    bool IsGLReady() const { return mGLReady; }

    // Copies the shared view into the panel and shows a new frame: a full
    // render with full, else the kept render with the new cursor. Nothing
    // while hidden.
    void Refresh(bool full);
    void UpdateCursor();
    // Draws a frame now, with the context made current (the benchmark and
    // the tests use it; the window itself draws through paintGL).
    void RenderNow(bool full);
    int FullRenderCount() const { return mFullRenders; }

    // The mouse handling, reachable by the tests in window pixels (y down).
    bool KeyEditActive() const { return mPickedSeries != nullptr; }
    float ZoomAccumulator() const { return mZoomAccumulator; }
    void WheelAt(QPoint position, int delta);

signals:
    // Codes of TimelineCommand; record only for kNodeSelection (valid during
    // the call).
    void Command(int code, const CNodeSelection* record);

protected:
    void initializeGL() override;
    void resizeGL(int w, int h) override;
    void paintGL() override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void CopyViewIntoPanel();
    void Paint(bool full);
    void NotifyParent(int code, const CNodeSelection* record = nullptr);
    void LeftDown(QPoint p);
    void LeftUp(QPoint p);
    void RightDown(QPoint p);
    void RightUp(QPoint p);
    void MoveTo(QPoint p, Qt::MouseButtons buttons);
    void HoverAt(QPoint p);
    // Closes the channel batch and the undo group of a key stroke.
    void EndKeyStroke();
    void ApplyZoom(float acc, float anchorFrame, float lowBound);
    int Up(int y) const { return height() - y; }

    std::unique_ptr<glRenderer> mRenderer;
    std::unique_ptr<glGraph> mGraph;
    std::unique_ptr<QOpenGLFramebufferObject> mKept;
    bool mGLReady = false;
    bool mFullPending = true;
    int mFullRenders = 0;
    TimelineViewState* mState = nullptr;
    QPoint mLastPoint{-1, -1};
    QPoint mPressPoint;
    bool mMovingKeys = false;
    bool mDrawingKeys = false;
    bool mDraggingHandle = false;
    bool mGroupOpen = false;
    float mZoomAccumulator = 0;
    float mTravel = 0;
    float mPanAccumulator = 0;
    glGraphSeries* mPickedSeries = nullptr;
    float mLastDrawnFrame = 0;
    float mPickedFrame = -1;
};
