/*
 * Connects Qt's widget events to a CDXView. The GL callbacks tell the view when its context
 * appears or goes, when the size changes and where to paint; the mouse handlers turn Qt's buttons
 * and modifiers into the view's key flags. mView may be null, before SetView or after ForgetView,
 * so each handler checks it.
 */
#include "render/CDXViewWidget.h"

#include "render/CDXEngine.h"
#include "render/CDXView.h"
#include "render/DXMouse.h"

#include <QMouseEvent>
#include <QOpenGLContext>
#include <QWheelEvent>

CDXViewWidget::CDXViewWidget(CDXView* view, QWidget* parent) : QOpenGLWidget(parent), mView(view) {
    setFormat(CDXEngine::SurfaceFormat());
    setMouseTracking(true);
}

CDXViewWidget::~CDXViewWidget() {
    // The base class destroys the context after this body has run; disconnecting keeps its signal
    // from reaching the lambda of a half-destroyed widget.
    disconnect(mContextConnection);
    if (mView) mView->OnWindowDestroyed();
}

unsigned CDXViewWidget::KeyFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
    unsigned flags = 0;
    if (buttons & Qt::LeftButton) flags |= kKeyLButton;
    if (buttons & Qt::RightButton) flags |= kKeyRButton;
    if (buttons & Qt::MiddleButton) flags |= kKeyMButton;
    if (modifiers & Qt::ShiftModifier) flags |= kKeyShift;
    if (modifiers & Qt::ControlModifier) flags |= kKeyControl;
    return flags;
}

void CDXViewWidget::initializeGL() {
    // Qt calls this again for each new context, so the connection to the previous one is dropped
    // first.
    disconnect(mContextConnection);
    mContextConnection = connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, [this] {
        if (mView) mView->OnContextAboutToBeDestroyed();
    });
    if (mView) mView->OnContextCreated();
}

void CDXViewWidget::resizeGL(int, int) {
    // Type 0 means restored. The view reads the size from the widget itself, so the arguments are
    // not needed.
    if (mView) mView->OnSize(0);
}

void CDXViewWidget::paintGL() {
    if (mView) mView->PaintToWindow(defaultFramebufferObject());
}

void CDXViewWidget::showEvent(QShowEvent* event) {
    QOpenGLWidget::showEvent(event);
    // An on-demand view that was complete when hidden would otherwise not be drawn again.
    if (mView && mView->RenderOnDemand) mView->Dirty = true;
}

void CDXViewWidget::mousePressEvent(QMouseEvent* event) {
    if (!mView) return;
    const unsigned flags = KeyFlags(event->buttons(), event->modifiers());
    const QPoint point = event->position().toPoint();
    switch (event->button()) {
        case Qt::LeftButton: mView->OnLButtonDown(flags, point); break;
        case Qt::RightButton: mView->OnRButtonDown(flags, point); break;
        case Qt::MiddleButton: mView->OnMButtonDown(flags, point); break;
        default: break;
    }
}

void CDXViewWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (!mView) return;
    // On a release, buttons() no longer contains the released button, so its flag is absent here
    // although it is present on the press.
    const unsigned flags = KeyFlags(event->buttons(), event->modifiers());
    const QPoint point = event->position().toPoint();
    switch (event->button()) {
        case Qt::LeftButton: mView->OnLButtonUp(flags, point); break;
        case Qt::RightButton: mView->OnRButtonUp(flags, point); break;
        case Qt::MiddleButton: mView->OnMButtonUp(flags, point); break;
        default: break;
    }
}

void CDXViewWidget::mouseMoveEvent(QMouseEvent* event) {
    if (mView) mView->OnMouseMove(KeyFlags(event->buttons(), event->modifiers()), event->position().toPoint());
}

void CDXViewWidget::wheelEvent(QWheelEvent* event) {
    if (mView)
        mView->OnMouseWheel(KeyFlags(event->buttons(), event->modifiers()), event->angleDelta().y(),
                            event->globalPosition().toPoint());
}
