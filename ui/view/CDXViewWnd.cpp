/*
 * Keeps one 3D camera in step with the chosen view type and turns mouse, wheel and key input into
 * camera moves, deletions and context menus. ApplyViewType sets the kind of projection and the
 * starting position. For a view that follows a tracker camera or a rigid body, UpdateCamera first
 * checks that the object still exists, then places the camera at it and hands on to the base
 * class. Until BindView succeeds, mouse and wheel events go to Qt's plain handlers. Questions and
 * menus go out through the callbacks in mHost, each tested before use, so a host may leave some
 * unset.
 */
#include "ui/view/CDXViewWnd.h"

#include "ui/view/RigidBodyMarkers.h"

#include "app/assets/cSkeletonResidualMarkerListener.h"
#include "app/cameras/TrackerCamera.h"
#include "app/core/SuperUserMode.h"
#include "app/core/cAppCore.h"
#include "camera/Camera.h"
#include "core/Math3d.h"
#include "core/Matrix4x4.h"
#include "core/cLockScope.h"
#include "mocapcore/ActiveMarkerList.h"
#include "mocapcore/RealMarker.h"
#include "mocapcore/Take.h"
#include "mocapcore/TakeManager.h"
#include "mocapcore/TimeManager.h"
#include "reconstruction/cTrackable.h"
#include "reconstruction/cTrackableEngine.h"
#include "render/CDXApp.h"
#include "render/CDXEngine.h"
#include "render/CRenderable.h"
#include "render/CSelectTool.h"
#include "render/DXMouse.h"
#include "skeleton/CSkeleton.h"
#include "ui/dialogs/CContextMenu.h"

#include <QCursor>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <cmath>
#include <cstring>

namespace {

// The answer from askYesNo that confirms a deletion. Any other value counts as a refusal,
// including the 0 used when the host has no such callback.
constexpr int kYes = 6;

void Set3(float out[3], float x, float y, float z) { out[0] = x, out[1] = y, out[2] = z; }
float Length3(const float v[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// The fixed views' orthographic projection: L units of height, view depths
// -100..100 onto 0..1.
void Orthographic(float m[16], float length, float aspect) {
    // Entries not set below must be zero. With length 2 and aspect 1.5, m[0] is 2/3 and m[5] is 1,
    // so x = 1.5 and y = 1 land on the right and top edges. The offset in m[14] sits in the last
    // row, as row vectors need.
    std::memset(m, 0, 16 * sizeof(float));
    m[0] = 2.0f / (length * aspect);
    m[5] = 2.0f / length;
    m[10] = 0.005f;
    m[14] = 0.5f;
    m[15] = 1.0f;
}

// The camera of one fixed view. The code is stored in the camera's OrthographicViewCode, and
// ApplyViewType compares it to tell whether the camera already is in this view.
struct Placement {
    int type;
    float eye[3], target[3], up[3];
    int code;
};
// Each eye lies 2 units from the origin, which gives a starting view height of 2 because
// RebuildMatrices takes the height from that distance. Top and bottom look along the y axis, so
// their up vector is z: an up vector parallel to the line of sight would give no valid view
// matrix.
constexpr Placement kFixedViews[] = {
    {CDXViewWnd::kTop, {0, 2, 0}, {0, 0, 0}, {0, 0, 1}, 5},
    {CDXViewWnd::kLeft, {-2, 0, 0}, {0, 0, 0}, {0, 1, 0}, 3},
    {CDXViewWnd::kRight, {2, 0, 0}, {0, 0, 0}, {0, 1, 0}, 4},
    {CDXViewWnd::kBottom, {0, -2, 0}, {0, 0, 0}, {0, 0, 1}, 6},
    {CDXViewWnd::kFront, {0, 0, -2}, {0, 0, 0}, {0, 1, 0}, 1},
    {CDXViewWnd::kBack, {0, 0, 2}, {0, 0, 0}, {0, 1, 0}, 2},
};

// Relies on the fixed types lying in one unbroken range from kTop to kBack. A type in that range
// also needs a row in kFixedViews, or ApplyViewType would record it without moving the camera.
bool IsFixedView(int type) { return type >= CDXViewWnd::kTop && type <= CDXViewWnd::kBack; }

}  // namespace

// Gives 0 without a trackable engine, so loops over the bodies simply do not run and callers need
// no check of their own.
int RigidBodyCount(const cAppCore& core) {
    return core.TrackableEngine() ? core.TrackableEngine()->TrackableCount() : 0;
}

CDXViewWnd::CDXViewWnd(cAppCore& core, CDXViewHost host, QWidget* parent)
    : CDXViewWidget(nullptr, parent), mCore(core), mHost(std::move(host)) {
    // This object is both the widget and the view it shows. The base widget is built with no view
    // and gets this one here, once the base parts exist.
    SetView(this);
    setFocusPolicy(Qt::ClickFocus);
    // Right-button presses and releases come here; the menu opens on the
    // release when the press did not turn into a drag.
    setContextMenuPolicy(Qt::PreventContextMenu);
    RebuildMatrices();
}

CDXViewWnd::~CDXViewWnd() {
    // The view part goes first: it lets go of its framebuffer on this window's
    // context and forgets the window.
    OnWindowDestroyed();
    ForgetView();
}

// May be called again until it succeeds: it returns false while creation is deferred or when
// Create fails, and returns true at once when already bound. The mouse and wheel handlers test
// mBound before they touch the view.
bool CDXViewWnd::BindView() {
    if (mBound) return true;
    if (DeferViewCreation) return false;
    mBound = Create(this, width(), height(), false);
    // The window may have changed size since the constructor built the matrices, so they are built
    // again for the size just given to Create.
    if (mBound) RebuildMatrices();
    return mBound;
}

void CDXViewWnd::initializeGL() {
    CDXViewWidget::initializeGL();
}

void CDXViewWnd::paintGL() {
    if (EraseBackground && !FrameComplete) {
        // Until the first frame exists the window shows the background colour.
        float rgba[4] = {0, 0, 0, 1};
        // The colour stays opaque black if there is no application object. Components from 0 to 1
        // are scaled and truncated, so 0.5 becomes 127.
        if (CDXApp* app = CDXApp::Instance()) app->BackgroundColor(rgba);
        QPainter painter(this);
        painter.fillRect(rect(), QColor(static_cast<int>(rgba[0] * 255), static_cast<int>(rgba[1] * 255),
                                        static_cast<int>(rgba[2] * 255)));
        return;
    }
    CDXViewWidget::paintGL();
}

void CDXViewWnd::SetFrameComplete(bool complete) {
    CDXView::SetFrameComplete(complete);
    // Cleared by the first complete frame and not set again here. A later incomplete frame
    // therefore goes through the normal painting instead of flashing the background colour.
    if (complete) EraseBackground = false;
}

void CDXViewWnd::ApplyViewType(int type) {
    // Choosing the current type again does nothing, so it does not throw away the user's own pan
    // or zoom.
    if (type == mViewType) return;
    C3DView& camera = Camera();
    if (type == kPerspective) {
        // A camera already in free perspective keeps its place. Leaving a follow view thus stays
        // where the followed object last put the eye, while coming from the top view (code 5, not
        // perspective) starts afresh at (0, 0.5, -2).
        if (!(camera.Perspective && camera.OrthographicViewCode == 0)) {
            Set3(camera.Eye, 0, 0.5f, -2);
            Set3(camera.Target, 0, 0.5f, 0);
            Set3(camera.Up, 0, 1, 0);
            camera.OrthographicViewCode = 0;
            camera.Perspective = true;
        }
    } else if (IsFixedView(type)) {
        for (const Placement& p : kFixedViews) {
            if (p.type != type) continue;
            // The placement is loaded only if the camera is not yet in this view. Going from the
            // top view to a type that changes no camera and back finds code 5 still set, so the
            // earlier position survives.
            if (camera.OrthographicViewCode != p.code || camera.Perspective) {
                std::memcpy(camera.Eye, p.eye, sizeof(p.eye));
                std::memcpy(camera.Target, p.target, sizeof(p.target));
                std::memcpy(camera.Up, p.up, sizeof(p.up));
                camera.OrthographicViewCode = p.code;
                camera.Perspective = false;
            }
        }
    } else if (type == kCamera || type == kTrefoil || type == kRigidBody) {
        // Only the kind of projection is set here. For the kCamera and kRigidBody types,
        // UpdateCamera supplies eye and direction from the followed object.
        camera.OrthographicViewCode = 0;
        camera.Perspective = true;
    } else {
        // Any other type changes no camera.
        mViewType = type;
        return;
    }
    mViewType = type;
    RebuildMatrices();
}

// Derives the matrices from the camera's fields and the widget's size, so it has to run after a
// change to either. It overwrites the projection with a centred one, also the off-centre one from
// PlaceAtCamera.
void CDXViewWnd::RebuildMatrices() {
    C3DView& camera = Camera();
    // At least 1, since a collapsed window can have no width or height and the aspect ratio
    // divides by the height.
    camera.ViewportWidth = std::max(width(), 1);
    camera.ViewportHeight = std::max(height(), 1);
    const float aspect = static_cast<float>(camera.ViewportWidth) / static_cast<float>(camera.ViewportHeight);
    MatrixLookAtLH(camera.View, camera.Eye, camera.Target, camera.Up);
    // The orthographic branch uses the eye's distance from the world origin as the view height: an
    // eye at (0, 2, 0) in a 3:2 window shows 2 units by 3. Moving the eye along its axis is
    // therefore what zooms a fixed view.
    if (camera.Perspective)
        MatrixPerspectiveFovLH(camera.Projection, camera.FieldOfView, aspect, 0.01f, camera.FarClip);
    else
        Orthographic(camera.Projection, Length3(camera.Eye), aspect);
    // View comes first because points are row vectors: world to view, then view to clip space.
    MultiplyMatrix4x4(camera.ViewProjection, camera.View, camera.Projection);
}

// Compares addresses only and does not dereference mFollowedCamera, which may belong to a camera
// already removed. With no camera to follow, the search normally fails and UpdateCamera falls back
// to perspective.
bool CDXViewWnd::CameraStillExists() const {
    for (int i = 0, n = mCore.CameraCount(); i < n; ++i)
        if (mCore.CameraAt(i) == mFollowedCamera) return true;
    return false;
}

// The same address test for the followed body; it must come before PlaceAtRigidBody reads the
// pose.
bool CDXViewWnd::RigidBodyStillExists() const {
    for (int i = 0, n = RigidBodyCount(mCore); i < n; ++i)
        if (mCore.TrackableAt(i) == mFollowedRigidBody) return true;
    return false;
}

void CDXViewWnd::UpdateCamera() {
    // The existence checks come before any use of the followed pointers. A lost object clears its
    // pointer and switches to perspective, which leaves the camera at its last place, since follow
    // views already use perspective with code 0.
    if ((mViewType == kCamera || mViewType == kTrefoil) && !CameraStillExists()) {
        mFollowedCamera = nullptr;
        ApplyViewType(kPerspective);
    } else if (mViewType == kRigidBody && !RigidBodyStillExists()) {
        mFollowedRigidBody = nullptr;
        ApplyViewType(kPerspective);
    }
    if (mViewType == kCamera && mFollowedCamera) {
        PlaceAtCamera(*mFollowedCamera);
    } else if (mViewType == kRigidBody && mFollowedRigidBody) {
        PlaceAtRigidBody(*mFollowedRigidBody);
    } else {
        // Releases what the Place methods set, so that a view which has stopped following is no
        // longer held. The kTrefoil type also ends up here: its camera must exist, but it is not
        // placed by this method.
        CameraLocked = false;
        EyeAttached = false;
    }
    CDXView::UpdateCamera();
}

void CDXViewWnd::PlaceAtCamera(const TrackerCamera& tracker) {
    const CameraCalibration calibration = tracker.Calibration();
    // Only the size of the focal lengths matters here; a calibration may carry them with a
    // negative sign.
    const double fx = std::fabs(calibration.fx), fy = std::fabs(calibration.fy);
    CameraLibrary::Camera* device = tracker.Device();
    const double W = device ? device->ImageWidth() : 0, H = device ? device->ImageHeight() : 0;
    C3DView& camera = Camera();
    // A camera without a lens or an image size keeps the last placement.
    if (fx > 0 && fy > 0 && W > 0 && H > 0) {
        // Half the vertical field of view. With H = 1024 and fy = 1024 its tangent is 0.5.
        const double t = std::atan(std::fabs((H / 2) / fy));
        const double a = static_cast<double>(std::max(width(), 1)) / std::max(height(), 1);
        // The ratio of half width to half height at the near plane. It equals the window's aspect
        // a for square pixels (fx = fy) and corrects for them otherwise.
        const double k = a * fy / fx;
        // The principal point's shift across, in units of the view's half
        // width, which spans a x H image pixels (the video is fitted to the
        // height).
        const double E = 2 * (W / 2 - calibration.cx) / (a * H);
        // The same shift downwards, in units of half the image height. Image rows count down while
        // view y points up, which is why F enters bottom and top with the opposite signs to E at
        // left and right.
        const double F = 2 * (H / 2 - calibration.cy) / H;
        const double tanT = std::tan(t);
        // The bounds lie on the near plane at 0.1, hence the factor. Take W = 1280, H = 1024, a =
        // 1.25, fx = fy = 1024 and cx = 600: E is 0.0625, left is about -0.0586 and right 0.0664.
        // These are the 600 and 680 pixels on either side of the principal point, divided by 1024
        // and times 0.1.
        MatrixPerspectiveOffCenterLH(camera.Projection, static_cast<float>(-0.1 * tanT * k * (1 - E)),
                                     static_cast<float>(0.1 * tanT * k * (1 + E)),
                                     static_cast<float>(-0.1 * tanT * (1 + F)),
                                     static_cast<float>(0.1 * tanT * (1 - F)), 0.1f, 100.0f);
    }
    // Runs for a camera without lens data as well: only the projection depends on it, while the
    // pose is set in either case. An identity orientation gives direction (0, 0, -1) and up (0, 1,
    // 0), so the tracker camera looks along its own negative z axis.
    const float* R = calibration.orientation;
    const float* P = calibration.position;
    const float direction[3] = {-R[2], -R[5], -R[8]};
    const float up[3] = {R[1], R[4], R[7]};
    const float target[3] = {P[0] + direction[0], P[1] + direction[1], P[2] + direction[2]};
    camera.SetLookAt(P, target, up);
    CameraLocked = true;
    EyeAttached = true;
}

void CDXViewWnd::PlaceAtRigidBody(const cTrackable& body) {
    // The frame thread solves the body under the residual-marker listener's
    // lock: the pose is read under it too, so that position and angles come
    // from one solve.
    struct Pose {
        float x, y, z, yaw, pitch, roll;
    } state;
    {
        // The listener may be absent, in which case the scope gets a null lock. The lock is held
        // just for copying six numbers, and the matrix work is done after its release so that the
        // solver is not kept waiting.
        cSkeletonResidualMarkerListener* solveLock = mCore.ResidualMarkerListener();
        Core::cOptionalLockScope solving(solveLock ? &solveLock->LockObject() : nullptr);
        const cTrackableFrameState& current = body.CurrentState();
        state = {current.x, current.y, current.z, current.yaw, current.pitch, current.roll};
    }
    // An untracked body has no position: the view keeps its last camera.
    if (std::isnan(state.x) || std::isnan(state.y) || std::isnan(state.z) || std::isnan(state.yaw) ||
        std::isnan(state.pitch) || std::isnan(state.roll)) {
        // The view stays attached while the body is lost, so it picks up the motion again as soon
        // as a pose without NaN arrives.
        CameraLocked = true;
        EyeAttached = true;
        return;
    }
    Core::cMatrix m;
    // With all three angles zero the rows give direction (0, 0, 1) and up (0, 1, 0): a body looks
    // along its positive z axis, unlike a tracker camera in PlaceAtCamera.
    m.SetEulerYZX(state.yaw, state.pitch, state.roll);
    // (0, 0, 1) and (0, 1, 0) as row vectors times M: rows 2 and 1.
    const float direction[3] = {static_cast<float>(m.At(2, 0)), static_cast<float>(m.At(2, 1)),
                                static_cast<float>(m.At(2, 2))};
    const float up[3] = {static_cast<float>(m.At(1, 0)), static_cast<float>(m.At(1, 1)),
                         static_cast<float>(m.At(1, 2))};
    const float eye[3] = {state.x, state.y, state.z};
    const float target[3] = {eye[0] + direction[0], eye[1] + direction[1], eye[2] + direction[2]};
    Camera().SetLookAt(eye, target, up);
    CameraLocked = true;
    EyeAttached = true;
}

// Copies the user's mouse settings into the camera. It runs on each press, release and wheel step,
// so a changed setting takes effect without any notification.
void CDXViewWnd::SyncMouseSettings() {
    const cApplicationValues& settings = mCore.ApplicationSettings();
    C3DView& camera = Camera();
    // Turns a button setting into a camera role: 0 gives 1, 1 gives 2 and 2 gives 3, with a minus
    // sign when that motion is inverted. Setting 1 with InvertPan on gives -2. An unknown setting
    // keeps the role the button already has.
    auto role = [&](int setting, int current) {
        switch (setting) {
            case 0: return 1;
            case 1: return settings.InvertPan ? -2 : 2;
            case 2: return settings.InvertRotate ? -3 : 3;
            default: return current;
        }
    };
    camera.LeftRole = role(settings.ViewportLeftButton, camera.LeftRole);
    camera.RightRole = role(settings.ViewportRightButton, camera.RightRole);
    camera.MiddleRole = role(settings.ViewportMiddleButton, camera.MiddleRole);
    camera.PanSpeed = static_cast<int>(settings.PanSensitivity);
    camera.OrbitSpeed = static_cast<int>(settings.RotateSensitivity);
    camera.ZoomToCursor = settings.ZoomToMouse == 1;
    camera.SpinRate = 0;
}

// ---- mouse and keys ----

void CDXViewWnd::mousePressEvent(QMouseEvent* event) {
    // Without a bound view the event bypasses CDXViewWidget and goes straight to Qt's own handler.
    if (!mBound) return QOpenGLWidget::mousePressEvent(event);
    // Done before the base class handles the press, so the drag that starts here already uses the
    // current roles and speeds.
    SyncMouseSettings();
    setFocus(Qt::MouseFocusReason);
    CDXViewWidget::mousePressEvent(event);
}

void CDXViewWnd::mouseReleaseEvent(QMouseEvent* event) {
    if (!mBound) return QOpenGLWidget::mouseReleaseEvent(event);
    SyncMouseSettings();
    setFocus(Qt::MouseFocusReason);
    CDXViewWidget::mouseReleaseEvent(event);
    const C3DView& camera = Camera();
    // Stays 0 for other buttons, which have no role and so cause no snap back.
    int role = 0;
    switch (event->button()) {
        case Qt::LeftButton: role = camera.LeftRole; break;
        case Qt::RightButton: role = camera.RightRole; break;
        case Qt::MiddleButton: role = camera.MiddleRole; break;
        default: break;
    }
    // The fixed views snap back after a rotate drag.
    if (role == 3 && IsFixedView(mViewType)) Camera().RestoreState();
    if (event->button() == Qt::RightButton && ContextMenuEnabled && !Camera().Moved)
        ShowViewContextMenu(event->position().toPoint());
}

void CDXViewWnd::mouseMoveEvent(QMouseEvent* event) {
    if (!mBound) return QOpenGLWidget::mouseMoveEvent(event);
    // Qt grabs the mouse for this window while a button is held.
    const bool captured = event->buttons() != Qt::NoButton || QWidget::mouseGrabber() == this;
    const CDXApp* app = CDXApp::Instance();
    // A tool of type 0 gets no moves while no button is held, which spares the view needless work
    // on hovering. Other tools still get them, and so does the view when there is no application
    // or active tool.
    const bool plainSelect = app && app->ActiveTool() && app->ActiveTool()->ToolType() == 0;
    if (!captured && plainSelect) return;
    CDXViewWidget::mouseMoveEvent(event);
}

void CDXViewWnd::wheelEvent(QWheelEvent* event) {
    if (!mBound) return QOpenGLWidget::wheelEvent(event);
    SyncMouseSettings();
    unsigned flags = KeyFlags(event->buttons(), event->modifiers());
    // The camera and rigid-body views change the field of view instead of
    // moving the eye.
    if (mViewType == kCamera || mViewType == kRigidBody) flags |= kKeyShift;
    OnMouseWheel(flags, event->angleDelta().y(), event->globalPosition().toPoint());
    event->accept();
}

void CDXViewWnd::keyPressEvent(QKeyEvent* event) {
    // The keyboard's menu key opens the context menu where the cursor is.
    if (event->key() == Qt::Key_Menu) {
        if (ContextMenuEnabled) ShowViewContextMenu(mapFromGlobal(QCursor::pos()));
        event->accept();
        return;
    }
    // The Qt base handler is not called, so the key event stays accepted and does not travel on to
    // the parent, even for keys that OnKeyDown ignores.
    OnKeyDown(event->key());
}

void CDXViewWnd::contextMenuEvent(QContextMenuEvent* event) {
    // Opens nothing: the menu comes from the right button's release or the menu key. Accepting the
    // event keeps it from reaching the parent window.
    event->accept();
}

void CDXViewWnd::OnKeyDown(int key) {
    if (key == Qt::Key_Escape) {
        // Escape returns to the home view, and does nothing until one has been set.
        if (HomeViewSet) SetLookAt(HomeEye, HomeTarget, HomeUp);
    } else if (key == Qt::Key_Delete) {
        if (DeleteKeyEnabled) DeleteSelection();
    }
}

// Can ask two questions in one call: first about skeletons or their markers, then about rigid
// bodies. Refusing the first does not skip the second.
void CDXViewWnd::DeleteSelection() {
    auto ask = [this](const char* text, const char* caption) {
        return mHost.askYesNo ? mHost.askYesNo(QString::fromLatin1(text), QString::fromLatin1(caption)) : 0;
    };
    const int selectedSkeletons = mCore.SelectedSkeletonCount();
    if (selectedSkeletons > 0) {
        int bones = 0, trackMarkers = 0;
        for (int i = 0; i < selectedSkeletons; ++i) {
            if (const SkeletonSolver::CSkeleton* skeleton = mCore.SelectedSkeleton(i)) {
                bones += skeleton->SelectedBoneCount();
                trackMarkers += skeleton->SelectedTrackMarkerCount();
            }
        }
        // Selected bones take precedence over selected track markers. With 2 bones and 3 markers
        // selected, only closing the skeletons is offered, and refusing that does not lead to the
        // marker question. Closing applies to every selected skeleton, also one without a selected
        // bone.
        if (bones > 0) {
            if (ask("Close currently selected skeleton(s)?", "Close Confirmation") == kYes) {
                // Collected first: each removal changes the selection's order.
                std::vector<SkeletonSolver::CSkeleton*> doomed;
                for (int i = selectedSkeletons - 1; i >= 0; --i)
                    if (SkeletonSolver::CSkeleton* skeleton = mCore.SelectedSkeleton(i)) doomed.push_back(skeleton);
                for (SkeletonSolver::CSkeleton* skeleton : doomed) mCore.RemoveSkeleton(skeleton);
            }
        } else if (trackMarkers > 0) {
            if (ask("Unassign currently selected marker(s) from the skeleton?", "Confirmation") == kYes) {
                // Both loops run from the end, so a deletion that shortens a selection does not
                // shift the entries still to be visited. Counting up, deleting entry 0 would move
                // entry 1 into its place and skip it.
                for (int i = selectedSkeletons - 1; i >= 0; --i) {
                    SkeletonSolver::CSkeleton* skeleton = mCore.SelectedSkeleton(i);
                    if (!skeleton) continue;
                    for (int m = skeleton->SelectedTrackMarkerCount() - 1; m >= 0; --m)
                        if (SkeletonSolver::CTrackMarker* marker = skeleton->SelectedTrackMarker(m))
                            skeleton->DeleteTrackMarker(marker);
                }
            }
        }
    }
    bool anyBody = false;
    for (int i = 0, n = RigidBodyCount(mCore); i < n && !anyBody; ++i) anyBody = mCore.IsTrackableSelected(i);
    if (anyBody && ask("Close currently selected rigid bodies?", "Close Confirmation") == kYes) {
        // The count is read again after the question, and the loop runs downwards because a
        // removal moves later bodies to lower indices. With bodies 1 and 3 selected, removing 1
        // first would turn 3 into 2.
        for (int i = RigidBodyCount(mCore) - 1; i >= 0; --i)
            if (mCore.IsTrackableSelected(i)) mCore.RemoveTrackable(i);
    }
}

// ---- context menu ----

int CDXViewWnd::PickCamera(QPoint clientPoint) {
    CDXEngine* engine = CDXEngine::Instance();
    CRenderable* cameras = engine ? engine->FindRenderable(6, 0) : nullptr;
    if (!cameras) return -1;
    float origin[3], direction[3];
    Camera().ScreenToRay(static_cast<float>(clientPoint.x()), static_cast<float>(clientPoint.y()), origin,
                         direction);
    int index = -1, subIndex = -1;
    return cameras->PickRay(origin, direction, false, &index, &subIndex) ? index : -1;
}

void CDXViewWnd::ShowViewContextMenu(QPoint clientPoint) {
    std::unique_ptr<CContextMenu> menu = BuildViewContextMenu(clientPoint);
    // Ownership passes to the host. Without a callback the menu is destroyed when this method
    // returns.
    if (mHost.showContextMenu) mHost.showContextMenu(std::move(menu));
}

// Builds the menu for the present selection without showing it. Entries depend on what is selected
// now, so it has to be built anew each time it opens.
std::unique_ptr<CContextMenu> CDXViewWnd::BuildViewContextMenu(QPoint clientPoint) {
    const QPoint screen = mapToGlobal(clientPoint);
    auto menu = std::make_unique<CContextMenu>(parentWidget(), screen.x(), screen.y());
    QMenu* items = menu->Controls();
    const int picked = PickCamera(clientPoint);
    if (mViewType != kCameraPreview) {
        // Selected markers at the current frame.
        MoCapCore::ActiveMarkerList* list = mCore.ActiveMarkerList();
        // The handle is kept for the whole block, since the entries below read the markers through
        // it. With no list it is empty and n becomes 0, which leaves out the marker section.
        const MoCapCore::MarkerHandle selected = list ? list->SelectedMarkers() : MoCapCore::MarkerHandle{};
        const int n = selected ? static_cast<int>(selected->size()) : 0;
        const int frame = mCore.TimeManager() ? mCore.TimeManager()->CurrentFrame() : 0;
        if (n >= 1) {
            CContextMenu::AddLabel(items, QStringLiteral("Selected Markers (%1)").arg(n));
            QMenu* rigidBody = items->addMenu(QStringLiteral("Rigid Body"));
            // Offered for a marker of a rigid body.
            if (n == 1 && FindRigidBodyMarker(mCore, (*selected)[0]->ID()).body)
                CContextMenu::AddCommand(rigidBody, 41010, QStringLiteral("Set Pivot Point to Selected Marker"),
                                         Handled(41010));
            // With one marker the entry remains, but its caption says what is missing and its last
            // argument is false.
            CContextMenu::AddCommand(rigidBody, 41944,
                                     n > 1 ? QStringLiteral("Create From Selected Markers")
                                           : QStringLiteral("Create (Select at least 2 markers)"),
                                     n > 1 && Handled(41944));
            if (mCore.ModuleByID(5)) {
                QMenu* club = items->addMenu(QStringLiteral("Club Tracker"));
                CContextMenu::AddCommand(club, 41992,
                                         n < 13 ? QStringLiteral("Create Club Rigid Body (Select exactly 13 markers)")
                                                : QStringLiteral("Create Club Rigid Body"),
                                         n >= 13 && Handled(41992));
            }
            QMenu* info = items->addMenu(QStringLiteral("Marker Info"));
            std::vector<MoCapCore::Vector3<float>> positions;
            // Counts from 1 because k is also the number shown for an unnamed marker: the first
            // one becomes "Marker #1".
            for (int k = 1; k <= n; ++k) {
                const MoCapCore::RealMarker* marker = (*selected)[static_cast<std::size_t>(k - 1)];
                const MoCapCore::Vector3<float> p = marker->PositionAt(frame);
                positions.push_back(p);
                const std::string name = marker->Name();
                const QString shown = name.empty() ? QString::asprintf("Marker #%d", k) : QString::fromStdString(name);
                CContextMenu::AddLabel(info, QString::asprintf("%s: (%f,%f,%f)", shown.toUtf8().constData(),
                                                               static_cast<double>(p.x), static_cast<double>(p.y),
                                                               static_cast<double>(p.z)));
            }
            // Positions are in metres. Markers at (0, 0, 0) and (0.3, 0.4, 0) are 0.5 apart and
            // read as 500 mm; from 1 upwards the distance is shown in metres.
            if (n == 2) {
                const double dx = positions[0].x - positions[1].x, dy = positions[0].y - positions[1].y,
                             dz = positions[0].z - positions[1].z;
                const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
                CContextMenu::AddLabel(info, d < 1 ? QString::asprintf("Distance: %f mm", d * 1000)
                                                   : QString::asprintf("Distance: %f m", d));
            }
            CContextMenu::AddCommand(items, 41009, QStringLiteral("Clear Selection"), Handled(41009));
            const MoCapCore::Take* take = mCore.TakeManager() ? mCore.TakeManager()->CurrentTake() : nullptr;
            if (take && take->HasMarkerData() && mHost.addLabelMarkerMenu) {
                mHost.addLabelMarkerMenu(*menu);
                MoCapCore::UID owner;
                // If the first selected marker already has an owner, the last action in the menu
                // is disabled. This relies on the host having appended its label entry last, so
                // nothing may be added between the two steps.
                if (mCore.FindMarkerOwner((*selected)[0]->ID(), owner) && !items->actions().isEmpty())
                    items->actions().constLast()->setEnabled(false);
            }
        }
        // Skeletons.
        const int skeletons = mCore.SkeletonSolver() ? mCore.SkeletonCount() : 0;
        if (skeletons > 0) {
            QStringList names;
            for (int i = 0, s = mCore.SelectedSkeletonCount(); i < s; ++i)
                if (const SkeletonSolver::CSkeleton* skeleton = mCore.SelectedSkeleton(i))
                    names << QString::fromLatin1(skeleton->name);
            CContextMenu::AddLabel(items, QStringLiteral("Selected Skeletons ") +
                                              (names.isEmpty() ? QStringLiteral("<None>")
                                                               : QStringLiteral("(") + names.join(QStringLiteral(", ")) +
                                                                     QStringLiteral(")")));
            // Taken from the names found, so the commands for selected skeletons appear exactly
            // when the label above lists at least one.
            const bool any = !names.isEmpty();
            QMenu* sub = items->addMenu(QStringLiteral("Skeletons"));
            CContextMenu::AddCommand(sub, 42038, QStringLiteral("Show All Skeletons"), Handled(42038));
            CContextMenu::AddCommand(sub, 42039, QStringLiteral("Hide All Skeletons"), Handled(42039));
            if (any) CContextMenu::AddCommand(sub, 42040, QStringLiteral("Hide Selected Skeletons"), Handled(42040));
            CContextMenu::AddCommand(sub, 42041, QStringLiteral("Enable Tracking of All Skeletons"), Handled(42041));
            CContextMenu::AddCommand(sub, 42042, QStringLiteral("Disable Tracking of All Skeletons"), Handled(42042));
            if (any) {
                CContextMenu::AddCommand(sub, 42043, QStringLiteral("Enable Tracking of Selected Skeletons"), Handled(42043));
                CContextMenu::AddCommand(sub, 42044, QStringLiteral("Disable Tracking of Selected Skeletons"), Handled(42044));
            }
            CContextMenu::AddCommand(sub, 42045, QStringLiteral("Close All Skeletons"), Handled(42045));
            if (any) {
                CContextMenu::AddCommand(sub, 42046, QStringLiteral("Close Selected Skeletons"), Handled(42046));
                if (SuperUserMode::IsOn())
                    CContextMenu::AddCommand(sub, 42049, QStringLiteral("Create Ombrel Skeletons"), Handled(42049));
            }
        }
        // Selected rigid bodies.
        for (int i = 0, count = RigidBodyCount(mCore); i < count; ++i)
            if (mCore.IsTrackableSelected(i) && mHost.addSelectedRigidBodyMenu) mHost.addSelectedRigidBodyMenu(*menu, i);
        AddCameraMenu(*menu, picked);
    }
    // Added for every view type, so it is the one part of the menu that the camera preview gets
    // too.
    if (mHost.addViewAndReconstructionMenu) mHost.addViewAndReconstructionMenu(*menu, parentWidget());
    return menu;
}

void CDXViewWnd::AddCameraMenu(CContextMenu& menu, int cameraIndex) {
    // A negative index is PickCamera's answer for no hit. The camera is looked up again by index
    // and may be null, in which case nothing is added.
    if (cameraIndex < 0) return;
    TrackerCamera* camera = mCore.CameraAt(cameraIndex);
    if (!camera) return;
    if (mHost.buildCameraContextMenu) mHost.buildCameraContextMenu(menu, *camera);
    // Set only for a camera with a device; otherwise the menu keeps its initial cameraId.
    if (camera->Device()) menu.cameraId = camera->Device()->UID();
    if (camera->TrefoilTrackingEnabled() && SuperUserMode::IsOn())
        CContextMenu::AddCommand(menu.Controls(), 41940, QStringLiteral("View From Trefoil"), Handled(41940));
}
