/*
 * Puts the camera grid on screen through Qt and turns widget events into calls on mControl, which
 * holds the zoom, pan, click and mask-edit state. Mouse positions are converted to device pixels,
 * the unit in which the control and the core work. A mouse release only marks a click as pending;
 * the next paintGL draws the grid and then resolves the click against the layout it has just
 * drawn, opening a camera menu if needed. Code that reads or changes cameras through the control
 * holds the core's device list lock, while menus open after it is released.
 */
#include "ui/view/CCubeView.h"

#include "app/cameras/SyncGroup.h"
#include "app/cameras/SyncGroupSettings.h"
#include "app/cameras/TrackerCamera.h"
#include "app/core/cAppCore.h"
#include "camera/Camera.h"
#include "ui/dialogs/CContextMenu.h"
#include "ui/widgets/MenuItems.h"

#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QWheelEvent>
#include <QWidgetAction>

#include <GL/gl.h>

namespace {

// GL_MAX_SAMPLES (OpenGL 3.0), which an older gl.h does not define.
constexpr GLenum kMaxSamples = 0x8D57;

// The lens level slider's command id, the same as in the main window's
// camera menu.
constexpr int kLensVisualLevelSlider = 42097;

// Shared by the sample probe and by Format(), so the sample count is asked of the same kind of
// context as the views will use. No sample count is set here, because Format() has to probe it
// first.
QSurfaceFormat CompatibilityFormat() {
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setDepthBufferSize(24);
    format.setStencilBufferSize(8);
    format.setSwapInterval(0);
    return format;
}

}  // namespace

// The static initialiser runs on the first call and its result is kept for the process. It needs a
// running QGuiApplication, since it creates a real context; if that context cannot be created or
// made current, the answer is 0 and the views go without multisampling.
int CCubeView::ProbedSamples() {
    static const int samples = [] {
        QOpenGLContext context;
        context.setFormat(CompatibilityFormat());
        if (!context.create()) return 0;
        QOffscreenSurface surface;
        // The surface takes the format the context really got, which may differ from the one
        // requested; the two must be compatible for makeCurrent to work.
        surface.setFormat(context.format());
        surface.create();
        if (!context.makeCurrent(&surface)) return 0;
        GLint most = 0;
        context.functions()->glGetIntegerv(kMaxSamples, &most);
        // An OpenGL without this query raises an error and leaves most at 0. The loop clears the
        // error queue before the context is released.
        while (context.functions()->glGetError() != GL_NO_ERROR) {
        }
        context.doneCurrent();
        // Rounds down to a count the views use: 16 gives 4, 3 gives 2 and 1 gives 0.
        return most >= 4 ? 4 : most >= 2 ? 2 : 0;
    }();
    return samples;
}

QSurfaceFormat CCubeView::Format() {
    QSurfaceFormat format = CompatibilityFormat();
    format.setSamples(ProbedSamples());
    return format;
}

CCubeView::CCubeView(cAppCore& core, QWidget* parent) : QOpenGLWidget(parent), mCore(core), mControl(core) {
    // The format must be set before the widget is first shown, because Qt creates the context from
    // it then.
    setFormat(Format());
    // Without tracking, moves would arrive only while a button is held, and the mouse position
    // given to the core in paintGL would go stale.
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    showMenu = [](QMenu* menu, QPoint globalPos) { menu->popup(globalPos); };
}

// The menu is also a child of this widget. Deleting it here removes it from the child list, so the
// base destructor does not delete it again.
CCubeView::~CCubeView() { delete mMenu; }

void CCubeView::initializeGL() {
    // The core draws with fixed-function calls, which a core profile lacks.
    mCanDraw = context() != nullptr && context()->format().profile() != QSurfaceFormat::CoreProfile;
}

void CCubeView::resizeGL(int width, int height) {
    // Qt passes logical sizes, while the control works in device pixels: 800 x 600 at a ratio of
    // 1.5 becomes 1200 x 900. Pixels() applies the same ratio to mouse positions, so both stay in
    // one unit.
    const qreal ratio = devicePixelRatioF();
    mControl.SetClientSize(static_cast<int>(width * ratio), static_cast<int>(height * ratio));
}

void CCubeView::paintGL() {
    // The pending clicks are taken before the early return, so a click that cannot be handled in
    // this frame is dropped instead of firing in a later one.
    const bool right = mControl.TakePendingRightClick();
    const bool left = mControl.TakePendingLeftClick();
    if (!mCanDraw || !isVisible()) return;
    // One lock spans ordering, fitting, drawing and click handling, so a slot number means the
    // same camera in all four. The order comes first because ApplyFit works on slots.
    mCore.LockDeviceList();
    mControl.UpdateDisplayOrder();
    mControl.ApplyFit();
    const cCameraDragShape shape = mControl.DragShape();
    mCore.DrawCameraViews(mControl.Grid(), mControl.Width(), mControl.Height(), static_cast<int>(mControl.PanX()),
                          static_cast<int>(mControl.PanY()), mControl.Zoom(), mControl.MouseX(), mControl.MouseY(),
                          mControl.LeftHeld(), mControl.DisplayOrder(), shape);
    // Clicks are resolved after drawing, with the order, zoom and pan of the frame just drawn. -1
    // means that no menu is to open.
    int rightSlot = -1, leftSlot = -1;
    const int x = mControl.MouseX(), y = mControl.MouseY();
    if (right) rightSlot = mControl.HandleRightClick(x, y);
    if (left) {
        const Qt::KeyboardModifiers keys = QGuiApplication::keyboardModifiers();
        leftSlot = mControl.HandleLeftClick(x, y, keys.testFlag(Qt::ControlModifier), keys.testFlag(Qt::ShiftModifier));
    }
    mCore.UnlockDeviceList();
    // The menus open only after the unlock, because the hooks are replaceable functions that may
    // run for long and the menu's own actions take the lock themselves.
    if (rightSlot >= 0) OpenCameraMenu(rightSlot, true);
    if (leftSlot >= 0) OpenCameraMenu(leftSlot, false);
}

void CCubeView::Render() {
    if (isVisible()) update();
}

bool CCubeView::HandleViewportCommand(int id) {
    switch (id) {
        case 298: FitView(); return true;
        case 42073: SetZoom50(); return true;
        case 42074: SetZoom100(); return true;
        case 42075: SetZoom200(); return true;
        case 300: BlockVisibleMarkers(); return true;
        case 301: ClearBlocking(); return true;
        default: return false;
    }
}

void CCubeView::SetViewType(int type) {
    mCore.LockDeviceList();
    mControl.SetViewType(type);
    mCore.UnlockDeviceList();
    // The visibility changes outside the lock, since Qt may deliver events to the widget during
    // this call.
    setVisible(type == CCubeViewControl::kCameraGridViewType);
}

void CCubeView::SetZoom(float zoom) {
    mControl.SetZoom(zoom);
    update();
}

void CCubeView::FitView() {
    // Fitting compares the cameras' selection with the last fitted set, so it needs the lock;
    // SetZoom only changes the control's own numbers and does without.
    mCore.LockDeviceList();
    mControl.FitView();
    mCore.UnlockDeviceList();
    update();
}

void CCubeView::ToggleCameraReticle() {
    cDisplaySettings& display = mCore.DisplaySettings();
    display.ShowReticles = display.ShowReticles ? 0 : 1;
    update();
}

void CCubeView::SetMaskTool(int tool) {
    mControl.SetMaskTool(tool);
    UpdateCursor();
}

void CCubeView::ClearBlocking() {
    mCore.ClearAllBlockingMasks();
    update();
}

void CCubeView::BlockVisibleMarkers() {
    mCore.LockDeviceList();
    mCore.BlockVisibleMarkers();
    mCore.UnlockDeviceList();
}

void CCubeView::UpdateCursor() {
    setCursor(mControl.CrossCursor() ? Qt::CrossCursor : Qt::ArrowCursor);
}

namespace {

// For other buttons known becomes false and the returned kLeft is only a filler, so callers must
// test known before using the result.
CCubeViewControl::Button ButtonOf(Qt::MouseButton button, bool& known) {
    known = true;
    switch (button) {
        case Qt::LeftButton: return CCubeViewControl::kLeft;
        case Qt::MiddleButton: return CCubeViewControl::kMiddle;
        case Qt::RightButton: return CCubeViewControl::kRight;
        default: known = false; return CCubeViewControl::kLeft;
    }
}

QPoint Pixels(const QWidget& widget, QPointF position) {
    const qreal ratio = widget.devicePixelRatioF();
    return QPoint(static_cast<int>(position.x() * ratio), static_cast<int>(position.y() * ratio));
}

}  // namespace

void CCubeView::mousePressEvent(QMouseEvent* event) {
    bool known = false;
    const CCubeViewControl::Button button = ButtonOf(event->button(), known);
    if (!known) return;
    const QPoint p = Pixels(*this, event->position());
    // A press may start a mask edit, which looks up a camera and can paint its mask at once, hence
    // the lock.
    mCore.LockDeviceList();
    mControl.ButtonDown(button, p.x(), p.y());
    mCore.UnlockDeviceList();
    UpdateCursor();
    update();
}

void CCubeView::mouseReleaseEvent(QMouseEvent* event) {
    bool known = false;
    const CCubeViewControl::Button button = ButtonOf(event->button(), known);
    if (!known) return;
    const QPoint p = Pixels(*this, event->position());
    mCore.LockDeviceList();
    mControl.ButtonUp(button, p.x(), p.y());
    mCore.UnlockDeviceList();
    UpdateCursor();
    // The frame requested here is also what handles the click, since ButtonUp only leaves it
    // pending.
    update();
}

void CCubeView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = Pixels(*this, event->position());
    mCore.LockDeviceList();
    mControl.MouseMove(p.x(), p.y());
    mCore.UnlockDeviceList();
    UpdateCursor();
    update();
}

void CCubeView::wheelEvent(QWheelEvent* event) {
    const QPoint p = Pixels(*this, event->position());
    // No lock is taken because the control changes only its zoom, pan and fit mode here, without
    // looking at a camera.
    mControl.Wheel(event->angleDelta().y(), p.x(), p.y());
    event->accept();
    update();
}

void CCubeView::OpenCameraMenu(int slot, bool withViewMenu) {
    const int index = mControl.DisplayOrder()[slot];
    TrackerCamera* camera = mCore.CameraAt(index);
    if (camera == nullptr) return;
    // Goes back from device pixels to the logical ones mapToGlobal expects: (300, 150) at a ratio
    // of 1.5 becomes (200, 100).
    const QPoint at = mapToGlobal(QPoint(mControl.MouseX(), mControl.MouseY()) / devicePixelRatioF());
    if (buildCameraMenu && showContextMenu) {
        auto record = std::make_unique<CContextMenu>(parentWidget(), at.x(), at.y());
        record->cameraId = camera->Device() ? camera->Device()->UID() : -1;
        buildCameraMenu(*record, index, withViewMenu);
        showContextMenu(std::move(record));
        return;
    }
    // The previous menu is kept until the next one is built or the view is destroyed; deleting it
    // also removes its actions and their connections.
    delete mMenu;
    mMenu = new QMenu(this);
    QMenu& menu = *mMenu;
    cAppCore* core = &mCore;
    // The actions keep the camera's index, not its pointer, and look it up again under the lock,
    // because the camera may be gone by the time an item is chosen.
    menu.addAction(QStringLiteral("Block Visible Markers"), this, [core, index] {
        core->LockDeviceList();
        if (TrackerCamera* c = core->CameraAt(index)) {
            const SyncGroupSettings settings = c->Group() ? c->Group()->GetSettings() : SyncGroupSettings{};
            c->StartBlockVisibleMarkers(static_cast<int>(settings.blockingWidth),
                                        static_cast<int>(settings.blockingHeight));
        }
        core->UnlockDeviceList();
    });
    menu.addAction(QStringLiteral("Clear Blocking"), this, [core, index] {
        core->LockDeviceList();
        if (TrackerCamera* c = core->CameraAt(index)) c->ClearBlockingMask();
        core->UnlockDeviceList();
    });
    QAction* enable = menu.addAction(QStringLiteral("Enable Blocking Mask"));
    enable->setCheckable(true);
    // The initial state is set before connecting, so building the menu does not call
    // SetBlockingMaskEnabled.
    enable->setChecked(camera->BlockingMaskEnabled());
    connect(enable, &QAction::toggled, this, [core, index](bool on) {
        core->LockDeviceList();
        if (TrackerCamera* c = core->CameraAt(index)) c->SetBlockingMaskEnabled(on);
        core->UnlockDeviceList();
    });
    QMenu* lens = menu.addMenu(QStringLiteral("Lens Inspection"));
    QAction* visual = lens->addAction(QStringLiteral("Lens Visual"));
    visual->setCheckable(true);
    visual->setChecked(mCore.LensVisualEnabled());
    // The level of the lens visual's magnification, 10 to 190 (100 is the
    // default), only while the lens visual is on.
    QWidgetAction* level = MenuItems::AddSlider(*lens, kLensVisualLevelSlider, 10, 190, mCore.LensVisualLevel(),
                                                [core](int, int position) {
                                                    core->SetLensVisualLevel(position);
                                                    return QString();
                                                });
    level->setEnabled(mCore.LensVisualEnabled());
    level->defaultWidget()->setEnabled(mCore.LensVisualEnabled());
    connect(visual, &QAction::toggled, this, [core, level](bool on) {
        core->SetLensVisualEnabled(on);
        level->setEnabled(on);
        level->defaultWidget()->setEnabled(on);
    });
    showMenu(mMenu, at);
}
