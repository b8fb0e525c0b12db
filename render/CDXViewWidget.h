#pragma once

// CDXViewWidget: the window of a 3D view. An OpenGL widget of the share group
// (CDXEngine::SurfaceFormat) that forwards its size and mouse events to its
// CDXView and shows the view's framebuffer when Qt paints it.

#include <QOpenGLWidget>

class CDXView;

class CDXViewWidget : public QOpenGLWidget {
    Q_OBJECT
public:
    explicit CDXViewWidget(CDXView* view, QWidget* parent = nullptr);
    ~CDXViewWidget() override;

    CDXView* View() const { return mView; }
    // The view is going away first: the window stops forwarding to it.
    void ForgetView() { mView = nullptr; }
    // A window made before its view (a window that is its own view) gets it
    // here.
    void SetView(CDXView* view) { mView = view; }
    // Qt's key flags as the views take them (DXMouse.h).
    static unsigned KeyFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);

protected:
    void initializeGL() override;
    void resizeGL(int width, int height) override;
    void paintGL() override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    CDXView* mView;
    QMetaObject::Connection mContextConnection;
};
