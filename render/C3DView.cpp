/*
 * Keeps a 3D camera and turns mouse input into pan, orbit, zoom and spin, and converts between
 * pixels and world space. Eye, Target and Up are the source from which View is built; Projection
 * follows the lens and viewport, and ViewProjection must be rebuilt after either changes. Pressing
 * a button snapshots the camera, and drag moves are computed from that snapshot and the press
 * position, so rounding does not build up over a drag. Releasing the button rebuilds the view and,
 * for an orbit, resets the target depth. Matrices act on row vectors. The light code at the end
 * turns a light with the viewing direction and fills the record for the effect.
 */
#include "render/C3DView.h"

#include "core/Matrix4x4.h"
#include "render/CDXApp.h"
#include "render/CDXEngine.h"
#include "render/DXMouse.h"
#include "render/RenderConstants.h"

#include <QCursor>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

void Copy3(float out[3], const float v[3]) { std::memcpy(out, v, 3 * sizeof(float)); }
void Set3(float out[3], float x, float y, float z) { out[0] = x, out[1] = y, out[2] = z; }
float Dot3(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
float Length3(const float v[3]) { return std::sqrt(Dot3(v, v)); }
// Returns the length before scaling. A zero vector gives 0 and leaves NaN in out, so callers that
// can meet one must test the result. out may be v itself.
float Normalize3(float out[3], const float v[3]) {
    const float length = Length3(v);
    for (int i = 0; i < 3; ++i) out[i] = v[i] / length;
    return length;
}
float Distance3(const float a[3], const float b[3]) {
    const float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return Length3(d);
}
// v x the rotation part (upper 3 x 3) of a row-vector matrix.
void Rotate3(float out[3], const float v[3], const float m[16]) {
    // The result is built in a temporary because callers pass the same array as input and output.
    const float r[3] = {v[0] * m[0] + v[1] * m[4] + v[2] * m[8], v[0] * m[1] + v[1] * m[5] + v[2] * m[9],
                        v[0] * m[2] + v[1] * m[6] + v[2] * m[10]};
    Copy3(out, r);
}
// With row vectors a positive angle turns +y towards +z: at 90 degrees (0, 1, 0) becomes (0, 0,
// 1).
void RotationX(float m[16], float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    const float r[16] = {1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1};
    std::memcpy(m, r, sizeof(r));
}
// A positive angle turns +z towards +x: at 90 degrees (0, 0, 1) becomes (1, 0, 0). FollowView
// relies on this direction.
void RotationY(float m[16], float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    const float r[16] = {c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1};
    std::memcpy(m, r, sizeof(r));
}
// p' = centre + (p - centre) x rotation.
void RotateAbout(float p[3], const float centre[3], const float rotation[16]) {
    float d[3] = {p[0] - centre[0], p[1] - centre[1], p[2] - centre[2]};
    Rotate3(d, d, rotation);
    for (int i = 0; i < 3; ++i) p[i] = centre[i] + d[i];
}
// Point where the line through p and q meets the plane (a, b, c, d).
void IntersectLinePlane(float out[3], const float plane[4], const float p[3], const float q[3]) {
    const float d[3] = {q[0] - p[0], q[1] - p[1], q[2] - p[2]};
    // t is in units of the distance from p to q and is not clamped, so the hit may lie beyond q or
    // behind p. For the plane z = 5, p at the origin and q at z = 1, t is 5. A line parallel to
    // the plane divides by zero, which Pan catches with its finite test.
    const float t = -(plane[3] + Dot3(plane, p)) / Dot3(plane, d);
    for (int i = 0; i < 3; ++i) out[i] = p[i] + t * d[i];
}
// Newell's normal of the triangle, normalised; d through the centroid.
void PlaneFromThreePoints(float plane[4], const float a[3], const float b[3], const float c[3]) {
    // The order of the points sets the side the normal faces: (0,0,0), (1,0,0), (0,1,0) gives +z,
    // and swapping two points flips it. Points on one line have no normal and yield NaN.
    const float* v[3] = {a, b, c};
    float n[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        const float* p = v[i];
        const float* q = v[(i + 1) % 3];
        n[0] += (p[1] - q[1]) * (p[2] + q[2]);
        n[1] += (p[2] - q[2]) * (p[0] + q[0]);
        n[2] += (p[0] - q[0]) * (p[1] + q[1]);
    }
    Normalize3(n, n);
    const float centroid[3] = {(a[0] + b[0] + c[0]) / 3, (a[1] + b[1] + c[1]) / 3, (a[2] + b[2] + c[2]) / 3};
    plane[0] = n[0], plane[1] = n[1], plane[2] = n[2];
    plane[3] = -Dot3(n, centroid);
}
// General 4 x 4 inverse by cofactors; false when singular.
bool Invert4x4(float out[16], const float m[16]) {
    // The cofactors go to a local array first, so out may be the same matrix as m.
    float inv[16];
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] + m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] - m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] + m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] - m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] - m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] + m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] - m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] + m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] + m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] - m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] + m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] - m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] - m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] + m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] - m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] + m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
    const float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    // Just an exact zero is refused; a nearly singular matrix still passes and gives very large
    // elements.
    if (det == 0.0f) return false;
    for (int i = 0; i < 16; ++i) out[i] = inv[i] / det;
    return true;
}
// (p, 1) x m with the division by w.
void TransformCoord(float out[3], const float p[3], const float m[16]) {
    float r[4];
    for (int c = 0; c < 4; ++c) r[c] = p[0] * m[c] + p[1] * m[4 + c] + p[2] * m[8 + c] + m[12 + c];
    // A point whose w comes out as 0 gives non-finite coordinates.
    for (int c = 0; c < 3; ++c) out[c] = r[c] / r[3];
}
// d is the visible height in world units, so y = d / 2 lands on the top edge. Depth is 0.005 z +
// 0.5, which maps z from -100 to 100 onto 0 to 1; geometry up to 100 units behind the eye
// therefore stays in range.
void OrthographicProjection(float m[16], float d, float aspect) {
    std::memset(m, 0, 16 * sizeof(float));
    m[0] = 2.0f / (d * aspect);
    m[5] = 2.0f / d;
    m[10] = 0.005f;
    m[14] = 0.5f;
    m[15] = 1.0f;
}

}  // namespace

C3DView::C3DView() { Reset(1, 1); }

void C3DView::BuildViewProjection() { MultiplyMatrix4x4(ViewProjection, View, Projection); }

void C3DView::BuildProjection() {
    if (Perspective) {
        MatrixPerspectiveFovLH(Projection, FieldOfView, Aspect(), 0.01f, FarClip);
    } else {
        // A camera at the origin has no distance to scale by; keep a tiny one.
        OrthographicProjection(Projection, std::max(Length3(Eye), 1e-3f), Aspect());
    }
    // The overlay is orthographic in both modes: y runs from -1 to 1 and x from -aspect to aspect,
    // so shapes keep their proportions. Depth 0.01 maps to 0 and depth 30 to 1.
    std::memset(OverlayProjection, 0, sizeof(OverlayProjection));
    OverlayProjection[0] = 1.0f / Aspect();
    OverlayProjection[5] = 1.0f;
    OverlayProjection[10] = 1.0f / 29.99f;
    OverlayProjection[14] = -0.01f / 29.99f;
    OverlayProjection[15] = 1.0f;
}

// Puts the camera 2 units in front of its target on the -z side. Field of view, far clip and
// projection mode keep their values. A negative size leaves the viewport as it was.
void C3DView::Reset(int width, int height) {
    Set3(Eye, 0, 0.5f, -2);
    Set3(Target, 0, 0.5f, 0);
    Set3(Up, 0, 1, 0);
    // A zero-size view counts as 1 x 1 (the aspect stays finite).
    if (width >= 0 && height >= 0) {
        ViewportWidth = std::max(width, 1);
        ViewportHeight = std::max(height, 1);
    }
    MatrixLookAtLH(View, Eye, Target, Up);
    BuildProjection();
    BuildViewProjection();
    const float overlayEye[3] = {0, 0, -10}, origin[3] = {0, 0, 0}, up[3] = {0, 1, 0};
    MatrixLookAtLH(OverlayView, overlayEye, origin, up);
    DownX = DownY = 0;
    // The drag code reads Saved, so it must hold a valid camera before the first press.
    SaveState();
}

// Both projections depend on the aspect ratio, so they are rebuilt here; the camera position is
// untouched.
void C3DView::SetViewportSize(int width, int height) {
    ViewportWidth = std::max(width, 1);
    ViewportHeight = std::max(height, 1);
    BuildProjection();
    BuildViewProjection();
}

// Changes the view alone and does not refresh Saved; a drag already under way would continue from
// the old snapshot.
void C3DView::SetLookAt(const float eye[3], const float target[3], const float up[3]) {
    Copy3(Eye, eye);
    Copy3(Target, target);
    Copy3(Up, up);
    MatrixLookAtLH(View, Eye, Target, Up);
    BuildViewProjection();
}

// Pan and Orbit start from this snapshot on each mouse move, so calling it in the middle of a drag
// would apply the movement so far a second time.
void C3DView::SaveState() {
    Copy3(Saved.eye, Eye);
    Copy3(Saved.target, Target);
    Copy3(Saved.up, Up);
    Saved.fieldOfView = FieldOfView;
    std::memcpy(Saved.view, View, sizeof(View));
    std::memcpy(Saved.projection, Projection, sizeof(Projection));
    std::memcpy(Saved.viewProjection, ViewProjection, sizeof(ViewProjection));
    std::memcpy(Saved.overlayView, OverlayView, sizeof(OverlayView));
    std::memcpy(Saved.overlayProjection, OverlayProjection, sizeof(OverlayProjection));
    Saved.farClip = FarClip;
}

// Viewport size, projection mode and the drag and spin fields are not part of the snapshot and
// stay as they are.
void C3DView::RestoreState() {
    Copy3(Eye, Saved.eye);
    Copy3(Target, Saved.target);
    Copy3(Up, Saved.up);
    FieldOfView = Saved.fieldOfView;
    std::memcpy(View, Saved.view, sizeof(View));
    std::memcpy(Projection, Saved.projection, sizeof(Projection));
    std::memcpy(ViewProjection, Saved.viewProjection, sizeof(ViewProjection));
    std::memcpy(OverlayView, Saved.overlayView, sizeof(OverlayView));
    std::memcpy(OverlayProjection, Saved.overlayProjection, sizeof(OverlayProjection));
    FarClip = Saved.farClip;
}

// Role 2 is pan and role 3 is orbit, and a negative role reverses the drag. Returns true when the
// message was used, so the caller can pass on the rest.
bool C3DView::HandleMouse(QWidget* window, unsigned message, unsigned flags, unsigned position, int wheelDelta) {
    const int x = PointX(position), y = PointY(position);
    const int roles[3] = {LeftRole, RightRole, MiddleRole};
    const unsigned held[3] = {kKeyLButton, kKeyRButton, kKeyMButton};
    auto roleOf = [&](unsigned message) {
        switch (message) {
            case kLButtonDown: case kLButtonUp: return LeftRole;
            case kRButtonDown: case kRButtonUp: return RightRole;
            default: return MiddleRole;
        }
    };
    switch (message) {
        case kMouseMove: {
            if (!(flags & (kKeyLButton | kKeyRButton | kKeyMButton))) return false;
            // Up to 3 pixels of jitter on either axis still counts as a click. Once set, the flag
            // stays set until the next press clears it.
            if (std::abs(x - DownX) > 3 || std::abs(y - DownY) > 3) Moved = true;
            // With several buttons held, the order of this list decides: pan wins over orbit,
            // whichever button was pressed first.
            for (int role : {2, -2, 3, -3}) {
                for (int b = 0; b < 3; ++b) {
                    if (!(flags & held[b]) || roles[b] != role) continue;
                    if (std::abs(role) == 2)
                        Pan(x, y, PanSpeed, role < 0);
                    else
                        Orbit(x, y, OrbitSpeed, role < 0);
                    return true;
                }
            }
            return false;
        }
        case kLButtonDown: case kRButtonDown: case kMButtonDown: {
            Moved = false;
            // The sign is dropped because reversal matters during the move, not at press or
            // release.
            const int role = std::abs(roleOf(message));
            if (role == 2) BeginPan(window, x, y);
            else if (role == 3) BeginOrbit(window, x, y);
            else return false;
            return true;
        }
        case kLButtonUp: case kRButtonUp: case kMButtonUp: {
            const int role = std::abs(roleOf(message));
            if (role == 2) EndDrag(window);
            else if (role == 3) EndOrbit(window);
            else return false;
            return true;
        }
        case kMouseWheel:
            // The wheel position is passed on as screen coordinates, which Zoom maps into the
            // window; the button and move messages use x and y directly as view pixels.
            Zoom(window, flags, wheelDelta, QPoint(x, y));
            return true;
        default: return false;
    }
}

void C3DView::BeginPan(QWidget* window, int x, int y) {
    DownX = x, DownY = y;
    // A DragState below -1 is left alone here and in the other mouse handlers.
    if (DragState >= -1) DragState = -1;
    CDXApp* app = CDXApp::Instance();
    if (const QCursor* cursor = app ? app->PanCursor(this, true) : nullptr; cursor && window) window->setCursor(*cursor);
    SaveState();
}

void C3DView::BeginOrbit(QWidget* window, int x, int y) {
    CDXApp* app = CDXApp::Instance();
    // The orbit turns about the selection centre when the view is unconstrained and the
    // application supplies one, otherwise about the target. A NaN centre also falls back to the
    // target, since it would spoil the whole camera.
    Copy3(Pivot, Target);
    if (!Constrained && app) {
        float centre[3] = {Pivot[0], Pivot[1], Pivot[2]};
        if (app->SelectionCenter(centre)) Copy3(Pivot, centre);
        if (std::isnan(Pivot[0])) Copy3(Pivot, Target);
    }
    DownX = x, DownY = y;
    if (DragState >= -1) DragState = -1;
    if (const QCursor* cursor = app ? app->RotateCursor(this, true) : nullptr; cursor && window) window->setCursor(*cursor);
    SaveState();
}

// Scales the movement since the press by speed percent, then mirrors it about the press point.
// Pressed at 100 and now at 130, speed 50 gives 115, and reversed gives 85. Integer division drops
// fractions of a pixel.
void C3DView::ApplySpeed(int* x, int* y, int speed, bool reversed) const {
    if (speed != 100) {
        *x = DownX + (*x - DownX) * speed / 100;
        *y = DownY + (*y - DownY) * speed / 100;
    }
    if (reversed) {
        *x = 2 * DownX - *x;
        *y = 2 * DownY - *y;
    }
}

// Intersects the rays through the press point and the present point with a plane facing the camera
// through the saved target. Moving eye and target by the difference keeps the grabbed point under
// the cursor at the target's depth.
void C3DView::Pan(int x, int y, int speed, bool reversed) {
    ApplySpeed(&x, &y, speed, reversed);
    float origin[3], centre[3], down[3], now[3];
    ScreenToRay(ViewportWidth / 2.0f, ViewportHeight / 2.0f, origin, centre);
    float plane[4] = {centre[0], centre[1], centre[2], -Dot3(centre, Saved.target)};
    float a[3], b[3], far[3];
    ScreenToRay(static_cast<float>(DownX), static_cast<float>(DownY), origin, down);
    for (int i = 0; i < 3; ++i) far[i] = origin[i] + down[i];
    IntersectLinePlane(a, plane, origin, far);
    ScreenToRay(static_cast<float>(x), static_cast<float>(y), origin, now);
    for (int i = 0; i < 3; ++i) far[i] = origin[i] + now[i];
    IntersectLinePlane(b, plane, origin, far);
    float eye[3], target[3];
    for (int i = 0; i < 3; ++i) {
        // Adding a - b to the saved eye, not the current one, makes the result depend on the total
        // drag and not on how many move messages arrived.
        eye[i] = Saved.eye[i] + (a[i] - b[i]);
        target[i] = Saved.target[i] + (a[i] - b[i]);
    }
    // One sum tests six values, because a NaN or infinity in one of them makes the sum non-finite.
    // The camera then stays where it was.
    if (!std::isfinite(eye[0] + eye[1] + eye[2] + target[0] + target[1] + target[2])) return;
    if (Constrained) {
        for (int i = 0; i < 3; ++i) {
            const float clamped = std::clamp(target[i], BoxMin[i], BoxMax[i]);
            // The eye takes the same correction as the target, so viewing direction and distance
            // survive the clamp. With BoxMax 5 and a target at 6.5, both move back by 1.5.
            eye[i] += clamped - target[i];
            target[i] = clamped;
        }
    }
    Copy3(Eye, eye);
    Copy3(Target, target);
    MatrixLookAtLH(View, Eye, Target, Saved.up);
    BuildViewProjection();
}

void C3DView::Orbit(int x, int y, int speed, bool reversed) {
    ApplySpeed(&x, &y, speed, reversed);
    // 200 pixels make one radian, about 57 degrees.
    const float yaw = static_cast<float>(x - DownX) * 0.005f;
    const float pitch = static_cast<float>(y - DownY) * 0.005f;
    float pivot[3];
    TransformPoint4x4(pivot, Pivot, Saved.view);
    // With the pivot level with the eye in depth the orbit is skipped and the camera keeps its
    // last position.
    if (pivot[2] == 0.0f) return;
    // In the saved view space the eye is the origin; pitch about the x axis
    // through the point of the pivot's line along x nearest the eye.
    const float centre[3] = {0, pivot[1], pivot[2]};
    float rotation[16];
    RotationX(rotation, pitch);
    float eye[3] = {0, 0, 0}, target[3], up[3];
    // Pitch is applied in the saved view space because there the x axis is the screen's
    // horizontal, so a vertical drag tilts the picture whatever the heading.
    TransformPoint4x4(target, Saved.target, Saved.view);
    Rotate3(up, Saved.up, Saved.view);
    RotateAbout(eye, centre, rotation);
    RotateAbout(target, centre, rotation);
    Rotate3(up, up, rotation);
    float inverse[16];
    InvertAffine4x4(inverse, Saved.view);
    // Back in world space before the yaw, which turns about the world's vertical axis through the
    // pivot. Doing the yaw in view space would tilt the horizon of a pitched camera.
    TransformPoint4x4(eye, eye, inverse);
    TransformPoint4x4(target, target, inverse);
    Rotate3(up, up, inverse);
    RotationY(rotation, yaw);
    RotateAbout(eye, Pivot, rotation);
    RotateAbout(target, Pivot, rotation);
    // Up goes through both rotations with the eye and target, so it keeps its angle to the viewing
    // direction and the camera can pass over the top without flipping.
    Rotate3(up, up, rotation);
    Copy3(Eye, eye);
    Copy3(Target, target);
    Copy3(Up, up);
    MatrixLookAtLH(View, Eye, Target, Up);
    BuildViewProjection();
}

// After turning about a pivot other than the target, moves the target along the viewing direction
// to the pivot's depth. The direction is unchanged, so the picture does not jump, but later zoom
// steps and pan planes use the new distance. A pivot 3 units deep puts the target 3 units ahead.
void C3DView::EndOrbit(QWidget* window) {
    float pivot[3];
    TransformPoint4x4(pivot, Pivot, View);
    float direction[3] = {Target[0] - Eye[0], Target[1] - Eye[1], Target[2] - Eye[2]};
    // A pivot at or behind the eye's depth gives no target in front: keep it.
    if (pivot[2] > 1e-6f && Normalize3(direction, direction) > 0.0f)
        for (int i = 0; i < 3; ++i) Target[i] = Eye[i] + direction[i] * pivot[2];
    MatrixLookAtLH(View, Eye, Target, Up);
    BuildViewProjection();
    if (DragState >= -1) DragState = 0;
    CDXApp* app = CDXApp::Instance();
    // The arrow is restored only if the application has a rotate cursor, matching the condition
    // under which BeginOrbit replaced it.
    if (app && app->RotateCursor(this, false) && window) window->setCursor(Qt::ArrowCursor);
}

void C3DView::EndDrag(QWidget* window) {
    MatrixLookAtLH(View, Eye, Target, Up);
    BuildViewProjection();
    if (DragState >= -1) DragState = 0;
    CDXApp* app = CDXApp::Instance();
    if (app && app->PanCursor(this, false) && window) window->setCursor(Qt::ArrowCursor);
}

void C3DView::Zoom(QWidget* window, unsigned flags, int delta, QPoint screenPosition) {
    SpinRate = 0;
    if (DragState >= -1) DragState = 0;
    // One wheel notch of 120 gives 0.1, a step of a tenth of the distance to the target; positive
    // moves in.
    const float g = static_cast<float>(delta) * 0.1f / 120.0f;
    CDXApp* app = CDXApp::Instance();
    auto zoomCursor = [&] {
        if (const QCursor* cursor = app ? app->ZoomCursor(this, true) : nullptr; cursor && window)
            window->setCursor(*cursor);
    };
    if (flags & kKeyShift) {
        if (!Perspective) return;
        // With Shift the lens changes instead of the position: pi / 36 is 5 degrees, so one notch
        // forward narrows the view by half a degree.
        const float fov = FieldOfView - g * kPi / 36.0f;
        if (!(fov > 0.0f && fov < kPi)) return;  // no projection outside (0, pi)
        FieldOfView = fov;
        MatrixPerspectiveFovLH(Projection, FieldOfView, Aspect(), 0.01f, FarClip);
        BuildViewProjection();
        zoomCursor();
        return;
    }
    // Zooming out stops once the eye is 190 units from the world origin, wherever the target is.
    // Zooming in stays possible, so the camera cannot get stuck there.
    if (g < 0.0f && Length3(Eye) >= 190.0f) return;
    const float w = Distance3(Eye, Target);
    if (!Perspective) {
        if (g > 0.0f && w <= 0.5f) return;
    } else {
        // A negative limit switches that limit off. The tests use the distance before the step, so
        // one step may still cross the limit.
        if (g > 0.0f && MinZoomDistance >= 0.0f && w <= MinZoomDistance) return;
        if (g < 0.0f && MaxZoomDistance >= 0.0f && w >= MaxZoomDistance) return;
    }
    float viewing[3] = {Target[0] - Eye[0], Target[1] - Eye[1], Target[2] - Eye[2]};
    Normalize3(viewing, viewing);
    // The step is worked out on copies, so the refusals below leave the camera and its matrices
    // unchanged.
    float eye[3], target[3];
    Copy3(eye, Eye);
    Copy3(target, Target);
    float direction[3];
    if (ZoomToCursor) {
        const QPoint client = window ? window->mapFromGlobal(screenPosition) : screenPosition;
        float origin[3];
        ScreenToRay(static_cast<float>(client.x()), static_cast<float>(client.y()), origin, direction);
    } else {
        Copy3(direction, viewing);
    }
    float offset[3];
    // The step is proportional to the distance: at 2 units one notch moves the eye 0.2, at 1 unit
    // 0.1.
    for (int i = 0; i < 3; ++i) offset[i] = direction[i] * g * w;
    for (int i = 0; i < 3; ++i) eye[i] += offset[i];
    // Below half a unit, zooming in carries the target along, so the camera keeps advancing
    // instead of taking ever smaller steps.
    if (w < 0.5f && g > 0.0f) {
        for (int i = 0; i < 3; ++i) target[i] += offset[i];
    } else if (ZoomToCursor) {
        // A step towards the cursor takes the eye off its old axis. Putting the target straight
        // ahead at its remaining depth keeps the viewing direction from turning.
        const float along = (target[0] - eye[0]) * viewing[0] + (target[1] - eye[1]) * viewing[1] +
                            (target[2] - eye[2]) * viewing[2];
        for (int i = 0; i < 3; ++i) target[i] = eye[i] + viewing[i] * along;
    }
    // A step that would put the eye on or past the target stops.
    const float newDistance = Distance3(eye, target);
    const float ahead = (target[0] - eye[0]) * viewing[0] + (target[1] - eye[1]) * viewing[1] +
                        (target[2] - eye[2]) * viewing[2];
    // The tests are written in negated form so that a NaN also refuses the step.
    if (!(newDistance > 1e-4f) || !(ahead > 0.0f) || !std::isfinite(eye[0] + eye[1] + eye[2])) return;
    if (!Perspective && !(newDistance - 0.45f > 0.0f)) return;
    zoomCursor();
    Copy3(Eye, eye);
    Copy3(Target, target);
    MatrixLookAtLH(View, Eye, Target, Up);
    // The far plane must be set before the projection is built from it. It reaches 30 units past
    // the world origin and is at least 100: an eye 90 units out gives 120.
    FarClip = std::max(Length3(Eye) + 30.0f, 100.0f);
    if (Perspective)
        MatrixPerspectiveFovLH(Projection, FieldOfView, Aspect(), 0.01f, FarClip);
    else
        OrthographicProjection(Projection, newDistance - 0.45f, Aspect());
    BuildViewProjection();
}

// seconds is a running time, not a step. At SpinRate 1 the eye circles the target at 9 degrees a
// second, a full turn in 40 seconds.
void C3DView::Spin(float seconds) {
    if (SpinRate != 0) {
        float rotation[16];
        RotationY(rotation, (seconds - LastSpinTime) * static_cast<float>(SpinRate) * 0.05f * kPi);
        RotateAbout(Eye, Target, rotation);
        MatrixLookAtLH(View, Eye, Target, Up);
        BuildViewProjection();
    }
    // Updated even while not spinning, so that a spin started later does not jump by the whole
    // idle time.
    LastSpinTime = seconds;
}

// Gives a ray in world space and returns the length of its direction before normalising. In
// perspective that is the distance along the ray per unit of depth, 1 for a ray along the viewing
// axis; in orthographic mode it is the distance between the near and far planes. 0 means the
// matrix had no inverse, and the ray is then a placeholder along +z.
float C3DView::ScreenToRay(float x, float y, float origin[3], float direction[3]) const {
    const float width = static_cast<float>(ViewportWidth), height = static_cast<float>(ViewportHeight);
    float d[3];
    if (Perspective) {
        const float* P = Projection;
        float vy = -(2.0f * y / height - 1.0f) / P[5];
        const float vx = (2.0f * x / width - 1.0f) / P[0] - P[8] / P[0] + vy * P[4];
        vy -= P[9] / P[5];
        const float v[3] = {vx, vy, 1.0f};
        float inverse[16];
        InvertAffine4x4(inverse, View);
        // A direction takes just the rotation of the inverse view; the translation would add the
        // eye position to it.
        Rotate3(d, v, inverse);
        Copy3(origin, Eye);
    } else {
        float viewProjection[16], inverse[16];
        MultiplyMatrix4x4(viewProjection, View, Projection);
        if (!Invert4x4(inverse, viewProjection)) {
            Copy3(origin, Eye);
            Set3(direction, 0, 0, 1);
            return 0.0f;
        }
        // Pixel rows count downwards while y in clip space points up, hence the opposite signs.
        // WorldToScreen makes the same flip.
        const float ndcX = 2.0f * x / width - 1.0f, ndcY = 1.0f - 2.0f * y / height;
        const float nearPoint[3] = {ndcX, ndcY, 0.0f}, farPoint[3] = {ndcX, ndcY, 1.0f};
        float a[3], b[3];
        TransformCoord(a, nearPoint, inverse);
        TransformCoord(b, farPoint, inverse);
        // Orthographic rays are parallel, so each pixel has its own origin on the near plane
        // instead of sharing the eye.
        Copy3(origin, a);
        Set3(d, b[0] - a[0], b[1] - a[1], b[2] - a[2]);
    }
    return Normalize3(direction, d);
}

// Builds the four side planes of the volume behind a screen rectangle, in the order top, right,
// bottom, left. Sorting the corners first makes the result independent of the drag direction. A
// rectangle of zero width or height has coinciding rays, which leave some planes with NaN.
void C3DView::ScreenRectToPlanes(float x1, float y1, float x2, float y2, float planes[4][4]) const {
    const float left = std::min(x1, x2), right = std::max(x1, x2);
    const float top = std::min(y1, y2), bottom = std::max(y1, y2);
    const float corners[4][2] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
    float o[4][3], d[4][3];
    for (int k = 0; k < 4; ++k) ScreenToRay(corners[k][0], corners[k][1], o[k], d[k]);
    for (int k = 0; k < 4; ++k) {
        const int n = (k + 1) % 4;
        const float b[3] = {o[n][0] + d[n][0], o[n][1] + d[n][1], o[n][2] + d[n][2]};
        const float c[3] = {o[k][0] + d[k][0], o[k][1] + d[k][1], o[k][2] + d[k][2]};
        // With this point order the normals face inwards, so a point inside the selection gives a
        // positive value for the four planes.
        PlaneFromThreePoints(planes[k], o[k], b, c);
    }
}

// The pixel is written even when the result is false, and true does not mean that it lies within
// the viewport. In perspective, false means behind the eye, where the pixel is mirrored through
// the centre.
bool C3DView::WorldToScreen(float pixel[2], const float point[3]) const {
    const float width = static_cast<float>(ViewportWidth), height = static_cast<float>(ViewportHeight);
    if (Perspective) {
        const float v[3] = {point[0] - Eye[0], point[1] - Eye[1], point[2] - Eye[2]};
        const float c0[3] = {View[0], View[4], View[8]}, c1[3] = {View[1], View[5], View[9]},
                    c2[3] = {View[2], View[6], View[10]};
        // The columns of View are the camera's right, up and forward axes. A point at the eye's
        // own depth divides by zero, so its pixel is not finite.
        const float depth = Dot3(v, c2), x = Dot3(v, c0) / depth, y = Dot3(v, c1) / depth;
        // The off-centre terms shift the picture of a camera view.
        const float* P = Projection;
        pixel[0] = (x * P[0] + y * P[4] + P[8] + 1.0f) * width / 2.0f;
        pixel[1] = (1.0f - (y * P[5] + P[9])) * height / 2.0f;
        return depth >= 0.0f;
    }
    float viewProjection[16], p[3];
    MultiplyMatrix4x4(viewProjection, View, Projection);
    TransformCoord(p, point, viewProjection);
    pixel[0] = width * (p[0] + 1.0f) / 2.0f;
    pixel[1] = height * (1.0f - p[1]) / 2.0f;
    // Zero depth lies 100 units behind the eye in this projection, so points somewhat behind the
    // eye still return true.
    return p[2] >= 0.0f;
}

// Turns the light about the vertical axis to follow the camera's heading and ignores its pitch.
// Working from the base position and target each time keeps repeated calls from adding up.
void C3DLight::FollowView(const float direction[3]) {
    if (Fixed) return;
    float dx = direction[0], dz = direction[2];
    // Looking straight up or down has no heading; +z is assumed, which also avoids dividing zero
    // by zero.
    if (dx == 0.0f && dz == 0.0f) dz = 1.0f;
    // The clamp guards against rounding just past 1, where acos gives NaN. acos covers 0 to 180
    // degrees, and the sign of dx picks the side: looking along -x gives -90.
    float angle = std::acos(std::clamp(dz / std::hypot(dx, dz), -1.0f, 1.0f));
    if (dx < 0.0f) angle = -angle;
    float rotation[16];
    RotationY(rotation, angle);
    Rotate3(Position, BasePosition, rotation);
    Rotate3(CurrentTarget, BaseTarget, rotation);
    const float d[3] = {Position[0] - CurrentTarget[0], Position[1] - CurrentTarget[1], Position[2] - CurrentTarget[2]};
    // Points from the light's target towards the light, not along the beam.
    Normalize3(Direction, d);
}

// A switched-off term is sent as zeros, so the effect needs no switches of its own. Ambient has no
// switch and is passed on as it is.
void C3DLight::ToEffectLight(DXEffectLight* record) const {
    Copy3(record->direction, Direction);
    for (int i = 0; i < 4; ++i) {
        record->diffuse[i] = DiffuseOn ? Diffuse[i] : 0.0f;
        record->ambient[i] = Ambient[i];
        record->specular[i] = SpecularOn ? Specular[i] : 0.0f;
    }
    record->power = SpecularOn ? SpecularPower : 0.0f;
}
