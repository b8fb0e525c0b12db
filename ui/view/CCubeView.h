#pragma once

// The OpenGL camera view: every camera's live 2-D image side by side in a
// grid of cells, drawn by the core (cAppCore::DrawCameraViews) in a
// compatibility-profile context, since the core draws with fixed-function
// OpenGL. The viewport shows it while its view type is the camera grid (11).
// Clicks select cameras, the caption's right end and the right button open
// the camera's menu, the wheel zooms about the cursor, and the mask tools
// paint the cameras' blocking masks; all decisions are CCubeViewControl's.
//
// Every camera view shares the program's context group (the views' textures,
// the core's fonts and badge are made once). GUI thread only.

#include "ui/view/CCubeViewControl.h"

#include <QOpenGLWidget>
#include <QSurfaceFormat>

#include <functional>
#include <memory>

class cAppCore;
class CContextMenu;
class QMenu;

class CCubeView : public QOpenGLWidget {
    Q_OBJECT

public:
    explicit CCubeView(cAppCore& core, QWidget* parent = nullptr);
    ~CCubeView() override;

    // Compatibility profile without a version (Mesa gives a core context for
    // 3.3 compatibility), 4 samples where offered, else 2, else none; swap
    // interval 0.
    static QSurfaceFormat Format();
    // Samples the context group offers (probed once per process).
    static int ProbedSamples();

    // ---- what the viewport calls ----
    void SetViewType(int type);
    void SetZoom50() { SetZoom(0.5f); }
    void SetZoom100() { SetZoom(1.0f); }
    void SetZoom200() { SetZoom(2.0f); }
    void FitView();
    void ToggleCameraReticle();
    void SetMaskTool(int tool);
    // "Clear Blocking" of every camera.
    void ClearBlocking();
    // "Block Visible Markers" of every camera.
    void BlockVisibleMarkers();
    // Schedules one frame (the main window's tick).
    void Render();
    // The viewport's camera-preview commands: 298 "Zoom To Fit", 42073,
    // 42074, 42075 zoom 50, 100, 200 %, 300 "Block Visible Markers", 301
    // "Clear Blocking". False for any other command.
    bool HandleViewportCommand(int id);

    CCubeViewControl& Control() { return mControl; }
    // False when the context is no compatibility context (nothing is drawn).
    bool CanDraw() const { return mCanDraw; }
    // The camera menu of the main window: when both are set (the viewport
    // sets them from its host), a click on a camera fills a menu record, whose
    // camera id is the camera's device UID, with the camera's items (and the
    // view items for a right click) and hands it to showContextMenu, which
    // keeps it and routes the chosen command.
    std::function<void(CContextMenu& menu, int cameraIndex, bool withViewMenu)> buildCameraMenu;
    std::function<void(std::unique_ptr<CContextMenu> menu)> showContextMenu;
    // Without them the view's own items (the mask and lens items) open in a
    // menu shown by showMenu; tests replace it. Default: a pop-up at globalPos.
    std::function<void(QMenu* menu, QPoint globalPos)> showMenu;

protected:
    void initializeGL() override;
    void resizeGL(int width, int height) override;
    void paintGL() override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void SetZoom(float zoom);
    void OpenCameraMenu(int slot, bool withViewMenu);
    void UpdateCursor();

    cAppCore& mCore;
    CCubeViewControl mControl;
    bool mCanDraw = false;
    QMenu* mMenu = nullptr;  // the open camera menu, deleted on close
};
