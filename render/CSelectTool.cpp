/*
 * Turns mouse gestures in a 3D view into selection changes, new skeleton markers and gizmo drags.
 * A press stores the view and start point, moves update the current point, and a release picks
 * with a ray or with the planes of a rectangle. The gizmo tools put a hover hit test in front of
 * this: it sets the active handle, which decides whether the next press starts an edit or a
 * selection. A drag is measured from the unchanged start point against a gizmo frame that stays
 * fixed until the release, so BeginEdit has to run before the first Drag. The selection counts
 * steer the hit tests, the drags and the frame rebuild, so they must be refreshed before the frame
 * is.
 */
#include "render/CSelectTool.h"

#include "core/Matrix4x4.h"
#include "render/C3DView.h"
#include "render/CDXEngine.h"
#include "render/CDXView.h"
#include "render/CRenderable.h"
#include "render/DXMouse.h"
#include "render/RayPicking.h"
#include "render/RenderConstants.h"
#include "skeleton/CSkeleton.h"
#include "skeleton/ScopedLock.h"

#include <bitset>
#include <cmath>
#include <cstdlib>
#include <cstring>

using SkeletonSolver::CBone;
using SkeletonSolver::CSkeleton;
using SkeletonSolver::CTrackMarker;
using SkeletonSolver::ScopedLock;

namespace {

constexpr int kMarkers = 3;
constexpr int kCameras = 6;
constexpr int kSkeletons = 7;
constexpr int kRigidBodies = 8;
// Compared with squared distances, so no root is needed: 100 * 100 = 10000.
constexpr float kFarthestHitSquared = 10000.0f;  // 100 m

float Dot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The result is built in a local array first, so out may be the same array as a or b.
void Cross(float out[3], const float a[3], const float b[3]) {
    const float c[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    std::memcpy(out, c, sizeof(c));
}

// A zero vector is left unchanged and reported as false; the negated comparison also turns away a
// NaN length.
bool Normalise(float v[3]) {
    const float length = std::sqrt(Dot(v, v));
    if (!(length > 0.0f)) return false;
    for (int k = 0; k < 3; ++k) v[k] /= length;
    return true;
}

// The midpoint of the common perpendicular of the line (o1, unit u1) and the
// line (o2, unit u2); false for (nearly) parallel lines.
bool NearestPointBetweenLines(float out[3], const float o1[3], const float u1[3], const float o2[3],
                              const float u2[3]) {
    // For unit directions the squared length of n is the squared sine of the angle between the
    // lines, so 1e-6 rejects angles below about 0.001 radian.
    float n[3];
    Cross(n, u1, u2);
    if (Dot(n, n) < 1e-6f) return false;
    const float w[3] = {o1[0] - o2[0], o1[1] - o2[1], o1[2] - o2[2]};
    // s and t are the positions along the two lines where they come closest. With o1 = (0,0,0), u1
    // = (1,0,0), o2 = (2,3,4), u2 = (0,1,0): w = (-2,-3,-4), d = -2, e = -3, so s = 2 and t = -3.
    // The points are (2,0,0) and (2,0,4), and the midpoint is (2,0,2).
    const float a = Dot(u1, u1), b = Dot(u1, u2), c = Dot(u2, u2), d = Dot(u1, w), e = Dot(u2, w);
    const float denominator = a * c - b * b;
    const float s = (b * e - c * d) / denominator, t = (a * e - b * d) / denominator;
    for (int k = 0; k < 3; ++k) out[k] = ((o1[k] + s * u1[k]) + (o2[k] + t * u2[k])) / 2;
    // A NaN or infinity in one component makes the sum non-finite too, so a single test covers all
    // three.
    return std::isfinite(out[0] + out[1] + out[2]);
}

// Where the ray's line meets the plane through point with the normal; false
// when the line runs (nearly) parallel to the plane.
bool LinePlane(float out[3], const float origin[3], const float direction[3], const float point[3],
               const float normal[3]) {
    const float along = Dot(direction, normal);
    if (std::fabs(along) < 1e-6f) return false;
    const float d[3] = {point[0] - origin[0], point[1] - origin[1], point[2] - origin[2]};
    // t may be negative: the plane is also met behind the origin, because this works on the whole
    // line and not just the forward ray.
    const float t = Dot(d, normal) / along;
    for (int k = 0; k < 3; ++k) out[k] = origin[k] + t * direction[k];
    return std::isfinite(out[0] + out[1] + out[2]);
}

// The nearest hit of the ray on the quad a b c d (two triangles) as the
// squared distance from the eye; false when missed.
bool HitQuad(float* distance, const float (&quad)[4][3], const float transform[16], const float origin[3],
             const float direction[3], const float eye[3], float hitPoint[3] = nullptr) {
    float w[4][3];
    // The corners are transformed before the test, so hit points and distances come out in the
    // space of the ray and the eye, with the gizmo's scale already applied.
    for (int k = 0; k < 4; ++k) TransformPoint4x4(w[k], quad[k], transform);
    bool hit = false;
    for (int t = 0; t < 2; ++t) {
        float p[3];
        // The triangles are a b c and a c d, a fan around corner a, so the corners must be given
        // in order around the quad.
        if (!RayTriangleIntersect(p, w[0], w[1 + t], w[2 + t], origin, direction)) continue;
        const float q = DistanceSquared(p, eye);
        // The first hit is stored whatever *distance held before, so callers need not initialise
        // it; after a miss it is left untouched.
        if (!hit || q < *distance) {
            *distance = q;
            if (hitPoint) std::memcpy(hitPoint, p, sizeof(p));
        }
        hit = true;
    }
    return hit;
}

// Copies the first three elements of a row. In these matrices rows 0 to 2 are the axes and row 3
// is the origin.
void Row(float out[3], const float m[16], int row) { std::memcpy(out, m + 4 * row, 3 * sizeof(float)); }

// The world rotation of a bone's matrix as a unit quaternion.
Quaternion BoneOrientation(const CBone& bone) {
    Quaternion q;
    QuaternionFromMatrix4x4(q, bone.worldMatrix);
    q.Normalize();
    return q;
}

// Returns the selected bone with the lowest index, or null. The Drag methods call it with the
// skeleton's lock held and keep the lock while they use the bone.
CBone* FirstSelectedBone(CSkeleton& skeleton) {
    for (int j = 0; j < skeleton.bones.GetSize(); ++j)
        if (skeleton.bones[j]->selected) return skeleton.bones[j];
    return nullptr;
}

}  // namespace

// ---- Select tool ----

void CSelectTool::OnMouseMove(CDXView* view, unsigned flags, QPoint point) {
    if (view == View && (flags & (kKeyLButton | kKeyRButton | kKeyMButton))) CurrentPoint = point;
}

void CSelectTool::OnButtonDown(CDXView* view, unsigned, QPoint point) {
    view->CaptureMouse();
    // From here on, moves and releases that arrive from a different view are ignored.
    View = view;
    StartPoint = CurrentPoint = point;
}

void CSelectTool::OnButtonUp(CDXView* view, unsigned flags, QPoint point) {
    view->ReleaseMouse();
    // Uses the release position itself rather than CurrentPoint, which holds the position of the
    // last move.
    if (view == View) Select(view, (flags & kKeyControl) != 0, (flags & kKeyShift) != 0, StartPoint, point);
    StartPoint = CurrentPoint;
}

void CSelectTool::SetAxisMode(int mode) {
    if (mode == mAxisMode) return;
    mAxisMode = mode;
    OnAxisModeChanged();
}

int CSelectTool::Select(CDXView* view, bool ctrl, bool shift, QPoint start, QPoint end) {
    CDXApp* app = CDXApp::Instance();
    CDXEngine* engine = CDXEngine::Instance();
    if (app == nullptr || view == nullptr) return 0;
    // Both directions must exceed 5 pixels, so a drag of 200 by 4 pixels still counts as a click
    // at its end point.
    const bool rectangle = std::abs(start.x() - end.x()) > 5 && std::abs(start.y() - end.y()) > 5;
    if (!ctrl && !shift) {
        // Runs before the engine check, so a plain click clears the selection even when there is
        // no engine to pick with.
        for (int type : {kMarkers, kCameras, kRigidBodies, kSkeletons}) app->Deselect(type, -1, -1, -1);
    }
    if (engine == nullptr) return 0;
    const C3DView& camera = view->Camera();
    float origin[3], direction[3], planes[4][4];
    camera.ScreenToRay(static_cast<float>(end.x()), static_cast<float>(end.y()), origin, direction);
    camera.ScreenRectToPlanes(static_cast<float>(start.x()), static_cast<float>(start.y()),
                              static_cast<float>(end.x()), static_cast<float>(end.y()), planes);
    // The order is the priority of a click. Skeletons appear twice, once for their bones and once
    // for their markers, told apart by subItems.
    const struct {
        bool enabled;
        int type;
        bool subItems;
    } passes[5] = {{view->SelectMarkers, kMarkers, false},
                   {view->SelectCameras, kCameras, false},
                   {view->SelectRigidBodies, kRigidBodies, false},
                   {view->SelectSkeletons, kSkeletons, false},
                   {view->SelectSkeletonMarkers, kSkeletons, true}};
    int hits = 0;
    for (const auto& pass : passes) {
        // A click that has hit something skips the later passes, so a marker in front of or behind
        // a bone wins over it; a rectangle runs all enabled passes.
        if (!pass.enabled || (!rectangle && hits > 0)) continue;
        for (int n = 0;; ++n) {
            CRenderable* renderable = engine->FindRenderable(pass.type, n);
            // The first renderable that is absent or not in this view ends the whole pass, not
            // just this step.
            if (renderable == nullptr || !view->HasRenderable(renderable)) break;
            // These two are a cursor shared with the pick call: it reports a hit in them, and they
            // are then moved past that hit so that the next rectangle query goes on from there.
            int index = 0, subIndex = 0;
            for (;;) {
                const bool hit = rectangle ? renderable->PickVolume(planes, pass.subItems, &index, &subIndex)
                                           : renderable->PickRay(origin, direction, pass.subItems, &index, &subIndex);
                if (!hit) break;
                const int part = pass.subItems ? 1 : 0;
                // The toggle is decided per item, so a ctrl rectangle over a mixed selection
                // deselects the selected items and selects the others.
                if (ctrl && app->IsSelected(pass.type, part, index, subIndex))
                    app->Deselect(pass.type, part, index, subIndex);
                else
                    app->Select(pass.type, part, index, subIndex);
                ++hits;
                // A negative subIndex marks a hit without a sub-part, so the search moves to the
                // next item; otherwise it moves to the next sub-part of the same item. Without
                // this step a rectangle would find the same hit again.
                if (subIndex < 0)
                    ++index;
                else
                    ++subIndex;
                // Leaves this renderable only; the remaining ones of the pass are still asked, so
                // a click can return more than 1.
                if (!rectangle) break;
            }
        }
    }
    return hits;
}

// ---- Assign tool ----

int CAssignTool::NextFreeMarkerNumber(const CSkeleton& skeleton) {
    // used[n] for the number -n.
    std::bitset<32769> used;
    for (int k = 0; k < skeleton.trackMarkers.GetSize(); ++k) {
        // The low word is read as signed: 0xFFFE becomes -2 and sets used[2], while 0x8000 becomes
        // -32768 and needs index 32768, hence the 32769 bits. Positive numbers and zero don't
        // matter here.
        const int number = static_cast<short>(skeleton.trackMarkers[k]->id & 0xFFFF);
        if (number < 0) used.set(-number);
    }
    // Gaps are filled first: with -1 and -3 taken, the result is -2.
    for (int n = 1; n <= 32768; ++n)
        if (!used[n]) return -n;
    return 0;
}

int CAssignTool::Select(CDXView* view, bool ctrl, bool shift, QPoint start, QPoint end) {
    // The pick comes first, so the assignment below works on the selection as this gesture leaves
    // it. With a bone already selected, a shift click on a marker adds that marker to the bone.
    const int hits = CSelectTool::Select(view, ctrl, shift, start, end);
    CDXApp* app = CDXApp::Instance();
    if (hits == 0 || app == nullptr || app->SelectedSkeletonCount() > 1) return hits;
    CSkeleton* skeleton = app->GetSelectedSkeleton(0);
    if (skeleton == nullptr) return hits;
    // Held from the bone search through the last AddTrackMarker, so the bones and markers examined
    // are the ones that get changed.
    ScopedLock lock(skeleton->skeletonLock);
    CBone* bone = nullptr;
    for (int j = 0; j < skeleton->bones.GetSize(); ++j) {
        if (!skeleton->bones[j]->selected) continue;
        if (bone != nullptr) return hits;  // two or more bones: nothing
        bone = skeleton->bones[j];
    }
    if (bone == nullptr) return hits;
    const int count = app->SelectedMarkerCount();
    for (int i = 0; i < count; ++i) {
        int id = 0;
        float p[3], size = 0;
        if (!app->GetSelectedMarker(i, &id, p, &size)) continue;
        bool near = false;
        for (int k = 0; k < bone->trackMarkers.GetSize() && !near; ++k) {
            const CVector3& w = bone->trackMarkers[k]->worldPosition;
            const float q[3] = {w.x, w.y, w.z};
            // The limit is 0.005 m squared: a marker 4 mm away gives 1.6e-5 and is skipped, one 6
            // mm away gives 3.6e-5 and is added.
            near = DistanceSquared(p, q) <= 2.5e-5f;
        }
        if (near) continue;
        // Looked up again for each marker, because the one added before it may have used up a
        // number.
        const int number = NextFreeMarkerNumber(*skeleton);
        if (number == 0) break;  // every 16-bit number is taken
        bone->AddTrackMarker(SkeletonSolver::CMarker(number, 0, 0, CVector3(p[0], p[1], p[2])), 0, false);
    }
    return hits;
}

// ---- Gizmo tools ----

CModifyTool::CModifyTool() {
    std::memset(GizmoFrame, 0, sizeof(GizmoFrame));
    // Elements 0, 5, 10 and 15 are the diagonal, so frame and scale both start as identity and
    // GizmoTransform is usable before a scale has been written.
    GizmoFrame[0] = GizmoFrame[5] = GizmoFrame[10] = GizmoFrame[15] = 1;
    std::memcpy(GizmoScale, GizmoFrame, sizeof(GizmoScale));
}

void CModifyTool::PixelRay(CDXView* view, QPoint pixel, float origin[3], float direction[3]) {
    view->Camera().ScreenToRay(static_cast<float>(pixel.x()), static_cast<float>(pixel.y()), origin, direction);
}

// The scale comes first, so it acts about the gizmo's own origin; in the opposite order it would
// also scale the gizmo's position.
void CModifyTool::GizmoTransform(float out[16]) const { MultiplyMatrix4x4(out, GizmoScale, GizmoFrame); }

void CModifyTool::Count() {
    CDXApp* app = CDXApp::Instance();
    // Without an application both counts are 0, which makes the hit tests and drags do nothing.
    SelectedMarkerCount = app ? app->SelectedSkeletonMarkerCount() : 0;
    SelectedSkeletonCount = app ? app->SelectedSkeletonCount() : 0;
}

void CModifyTool::OnMouseMove(CDXView* view, unsigned flags, QPoint point) {
    if (view != View) return;
    // Hit testing stops while the left button is down, so the handle grabbed at the press stays
    // active even when the cursor leaves it.
    if (!(flags & kKeyLButton)) {
        HitTest(view, point.x(), point.y());
        return;
    }
    CurrentPoint = point;
    if (mActiveHandle != 0) Drag(view);
}

void CModifyTool::OnButtonDown(CDXView* view, unsigned flags, QPoint point) {
    CSelectTool::OnButtonDown(view, flags, point);
    // The handle comes from the last hover; the press runs no hit test of its own.
    if (mActiveHandle != 0) {
        BeginEdit();
    } else {
        // With zero counts the hit tests find no handle until the release counts again.
        SelectedMarkerCount = SelectedSkeletonCount = 0;
    }
}

void CModifyTool::OnButtonUp(CDXView* view, unsigned flags, QPoint point) {
    // The select tool's release must not run after a drag: it would pick at the cursor and could
    // clear the selection that was just moved.
    if (mActiveHandle != 0) {
        view->ReleaseMouse();
        EndDrag();
    } else {
        CSelectTool::OnButtonUp(view, flags, point);
        Count();
    }
    // Follows EndDrag or Count on purpose: the gizmo then moves to where the drag or the new
    // selection has put the items.
    OnAxisModeChanged();
}

void CModifyTool::Activate(CSelectTool* previous) {
    if (previous != nullptr) {
        View = previous->View;
        // Set directly rather than through SetAxisMode, so the frame is rebuilt once, after the
        // counts are fresh.
        mAxisMode = previous->AxisMode();
    }
    Count();
    OnAxisModeChanged();
}

void CModifyTool::EndDrag() {
    if (mActiveHandle != 0) StartPoint = CurrentPoint;
}

// Rebuilds the frame from the selection: the origin is the mean of the collected positions, the
// axes come from a bone in local mode and from the world in global mode. The counts choose between
// markers and bones, markers first. If nothing is found, the frame stays at identity.
void CModifyTool::OnAxisModeChanged() {
    std::memset(GizmoFrame, 0, sizeof(GizmoFrame));
    GizmoFrame[0] = GizmoFrame[5] = GizmoFrame[10] = GizmoFrame[15] = 1;
    CDXApp* app = CDXApp::Instance();
    if (app == nullptr) return;
    float sum[3] = {0, 0, 0};
    int counted = 0;
    Quaternion orientation;
    const int skeletons = app->SkeletonCount();
    if (SelectedMarkerCount > 0) {
        for (int i = 0; i < skeletons; ++i) {
            CSkeleton* skeleton = app->GetSkeleton(i);
            if (skeleton == nullptr) continue;
            ScopedLock lock(skeleton->skeletonLock);
            for (int k = 0; k < skeleton->trackMarkers.GetSize(); ++k) {
                const CTrackMarker& marker = *skeleton->trackMarkers[k];
                if (!marker.selected) continue;
                // The first selected marker alone supplies the axes; if it has no bone, later
                // markers are not consulted.
                if (counted == 0 && marker.bone != nullptr) orientation = BoneOrientation(*marker.bone);
                ++counted;
                // A marker without a bone falls back to its own position even when the gizmo
                // should stand at the bone.
                const CVector3 p = CentresOnMarkerBones() && marker.bone ? marker.bone->WorldPosition()
                                                                         : marker.worldPosition;
                sum[0] += p.x, sum[1] += p.y, sum[2] += p.z;
                // One position is enough when centring on a bone; going on would average in
                // further bones and pull the gizmo off it.
                if (CentresOnMarkerBones()) break;
            }
            // Markers on several skeletons: the ring gizmo stands at the first one's bone.
            if (CentresOnMarkerBones() && counted > 0) break;
        }
    } else if (SelectedSkeletonCount > 0) {
        for (int i = 0; i < skeletons; ++i) {
            CSkeleton* skeleton = app->GetSkeleton(i);
            if (skeleton == nullptr) continue;
            ScopedLock lock(skeleton->skeletonLock);
            for (int j = 0; j < skeleton->bones.GetSize(); ++j) {
                const CBone& bone = *skeleton->bones[j];
                if (!bone.selected) continue;
                const CVector3 p = bone.WorldPosition();
                sum[0] += p.x, sum[1] += p.y, sum[2] += p.z;
                orientation = BoneOrientation(bone);
                ++counted;
            }
        }
        // Each selected bone overwrote the orientation above, so it is meaningful for exactly one
        // bone; several bones get world axes.
        if (counted != 1) orientation.SetIdentity();
    }
    if (counted == 0) return;
    if (mAxisMode != kLocalAxes) orientation.SetIdentity();
    QuaternionToMatrix4x4(GizmoFrame, orientation);
    // Written after the quaternion conversion, which works on the same array. Positions (1,0,0)
    // and (3,0,2) give the origin (2,0,1).
    for (int k = 0; k < 3; ++k) GizmoFrame[12 + k] = sum[k] / static_cast<float>(counted);
    GizmoFrame[15] = 1;
}

void CModifyTool::BeginEdit() {
    CDXApp* app = CDXApp::Instance();
    if (app == nullptr || mActiveHandle == 0) return;
    if (SelectedMarkerCount > 0) {
        const int skeletons = app->SkeletonCount();
        for (int i = 0; i < skeletons; ++i) {
            CSkeleton* skeleton = app->GetSkeleton(i);
            if (skeleton == nullptr || !skeleton->selected) continue;
            ScopedLock lock(skeleton->skeletonLock);
            for (int k = 0; k < skeleton->trackMarkers.GetSize(); ++k)
                if (skeleton->trackMarkers[k]->selected) skeleton->trackMarkers[k]->BeginEdit();
        }
    }
    // Not an alternative to the marker branch: with both counts above zero, markers and bones both
    // record their start.
    if (SelectedSkeletonCount >= 1) {
        const int selected = app->SelectedSkeletonCount();
        for (int i = 0; i < selected; ++i) {
            CSkeleton* skeleton = app->GetSelectedSkeleton(i);
            if (skeleton == nullptr || skeleton->bones.IsEmpty()) continue;
            // Bone 0 records its start even when it is not selected.
            skeleton->bones[0]->BeginEdit();
            for (int j = 0; j < skeleton->bones.GetSize(); ++j)
                if (skeleton->bones[j]->selected) skeleton->bones[j]->BeginEdit();
        }
    }
}

// ---- Translate tool ----

void CTranslateTool::HitTest(CDXView* view, int x, int y) {
    // Cleared before the early return, so losing the selection also drops a handle found earlier.
    mActiveHandle = 0;
    if (SelectedMarkerCount == 0 && SelectedSkeletonCount == 0) return;
    constexpr float w = 0.0625f, s = 0.4f;
    // Per handle its quads in gizmo space: two strips per axis, one square per plane.
    static const float kQuads[9][4][3] = {
        {{0, -w, 0}, {1, -w, 0}, {1, w, 0}, {0, w, 0}},  // X in XY
        {{0, 0, -w}, {1, 0, -w}, {1, 0, w}, {0, 0, w}},  // X in XZ
        {{-w, 0, 0}, {-w, 1, 0}, {w, 1, 0}, {w, 0, 0}},  // Y in XY
        {{0, 0, -w}, {0, 1, -w}, {0, 1, w}, {0, 0, w}},  // Y in YZ
        {{-w, 0, 0}, {-w, 0, 1}, {w, 0, 1}, {w, 0, 0}},  // Z in XZ
        {{0, -w, 0}, {0, -w, 1}, {0, w, 1}, {0, w, 0}},  // Z in YZ
        {{0, 0, 0}, {s, 0, 0}, {s, s, 0}, {0, s, 0}},    // XY
        {{0, 0, 0}, {0, s, 0}, {0, s, s}, {0, 0, s}},    // YZ
        {{0, 0, 0}, {s, 0, 0}, {s, 0, s}, {0, 0, s}},    // XZ
    };
    // Two quads share each axis handle: when one strip is seen edge-on, the one crossing it still
    // faces the eye.
    static const int kHandle[9] = {1, 1, 2, 2, 3, 3, 4, 5, 6};
    float transform[16], origin[3], direction[3];
    GizmoTransform(transform);
    PixelRay(view, QPoint(x, y), origin, direction);
    const float* eye = view->Camera().Eye;
    // Starting at the limit lets one comparison reject far hits and find the nearest.
    float best = kFarthestHitSquared;
    for (int q = 0; q < 9; ++q) {
        float d = 0;
        if (!HitQuad(&d, kQuads[q], transform, origin, direction, eye)) continue;
        // Quads come in handle order, so an equal distance keeps the lower handle.
        if (d < best || (mActiveHandle == 0 && d <= best)) {
            best = d;
            mActiveHandle = kHandle[q];
        }
    }
}

// Computes the whole displacement since the press on every call, not a step since the last move,
// so rounding doesn't build up over a drag. StartPoint and GizmoFrame therefore have to stay
// unchanged until the button is released.
bool CTranslateTool::Drag(CDXView* view) {
    CDXApp* app = CDXApp::Instance();
    if (app == nullptr || mActiveHandle == 0 || (SelectedMarkerCount == 0 && SelectedSkeletonCount == 0))
        return false;
    float o0[3], u0[3], o1[3], u1[3];
    PixelRay(view, StartPoint, o0, u0);
    PixelRay(view, CurrentPoint, o1, u1);
    float origin[3], axes[3][3];
    Row(origin, GizmoFrame, 3);
    for (int k = 0; k < 3; ++k) Row(axes[k], GizmoFrame, k);
    float p0[3], p1[3];
    if (mActiveHandle <= 3) {
        const float* axis = axes[mActiveHandle - 1];
        // The midpoints lie off the axis, halfway towards the mouse ray, but the offset is
        // perpendicular to the axis, so the component along it is exact.
        if (!NearestPointBetweenLines(p0, o0, u0, origin, axis) || !NearestPointBetweenLines(p1, o1, u1, origin, axis))
            return false;  // parallel: the last displacement stays
    } else {
        // Handle 4 (XY) takes normal 2 (Z), 5 (YZ) takes 0 (X) and 6 (XZ) takes 1 (Y).
        static const int kNormalAxis[3] = {2, 0, 1};  // XY, YZ, ZX
        const float* normal = axes[kNormalAxis[mActiveHandle - 4]];
        if (!LinePlane(p0, o0, u0, origin, normal) || !LinePlane(p1, o1, u1, origin, normal)) return false;
    }
    const float world[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
    // Projects the world displacement onto the gizmo's axes. If the gizmo's X axis points along
    // world Y, a displacement of (0, 0.3, 0) becomes 0.3 in local X.
    float local[3] = {Dot(world, axes[0]), Dot(world, axes[1]), Dot(world, axes[2])};
    if (mActiveHandle <= 3) {
        // Drops the sideways part that the midpoints bring in, so the item can't leave the dragged
        // axis.
        for (int k = 0; k < 3; ++k)
            if (k != mActiveHandle - 1) local[k] = 0;
    } else {
        static const int kNormalAxis[3] = {2, 0, 1};
        local[kNormalAxis[mActiveHandle - 4]] = 0;
    }
    const CVector3 d(local[0], local[1], local[2]);
    const int selected = app->SelectedSkeletonCount();
    for (int i = 0; i < selected; ++i) {
        CSkeleton* skeleton = app->GetSelectedSkeleton(i);
        if (skeleton == nullptr) continue;
        ScopedLock lock(skeleton->skeletonLock);
        // Selected markers take precedence: bones move only when no skeleton marker is selected.
        if (SelectedMarkerCount < 1) {
            CBone* bone = FirstSelectedBone(*skeleton);
            if (bone == nullptr) continue;
            // d is in gizmo axes; in global mode these coincide with the world axes, in local mode
            // they may be turned, so the two cases need different calls.
            if (mAxisMode == kGlobalAxes)
                bone->TranslateFromEditStart(d);
            else
                bone->TranslateInWorld(d);
        } else {
            for (int k = 0; k < skeleton->trackMarkers.GetSize(); ++k)
                if (skeleton->trackMarkers[k]->selected) skeleton->trackMarkers[k]->MoveBy(GizmoFrame, d);
        }
    }
    return true;
}

// ---- Rotate tool ----

void CRotateTool::HitTest(CDXView* view, int x, int y) {
    mActiveHandle = 0;
    if (SelectedMarkerCount == 0 && SelectedSkeletonCount == 0) return;
    float transform[16], origin[3], direction[3];
    GizmoTransform(transform);
    PixelRay(view, QPoint(x, y), origin, direction);
    const float* eye = view->Camera().Eye;
    // Ring k: axis n, and the ring's points 0.5 (sin a u - cos a v).
    static const int kBasis[3][3] = {{0, 1, 2}, {1, 0, 2}, {2, 0, 1}};  // n, u, v
    // -1 means not hit, which a squared distance can never be.
    float nearest[3] = {-1, -1, -1};
    float hits[3][3] = {};
    // The ring is made of 12 straight pieces. Its circumference 2 * pi * 0.5 divided by 12 is pi /
    // 12, so h is half the length of a piece; thick is half its width.
    constexpr float h = kPi / 24, thick = 0.03125f;
    for (int ring = 0; ring < 3; ++ring) {
        for (int k = 0; k < 12; ++k) {
            const float a = static_cast<float>(k) * 2 * kPi / 12;
            float r[3] = {}, t[3] = {}, n[3] = {};
            // n is the ring's axis, r points outwards to the middle of the piece and t runs along
            // it. For ring 0 and k = 0, r is (0,0,-1) and t is (0,1,0), so the piece is centred at
            // (0, 0, -0.5).
            n[kBasis[ring][0]] = 1;
            r[kBasis[ring][1]] = std::sin(a), r[kBasis[ring][2]] = -std::cos(a);
            t[kBasis[ring][1]] = std::cos(a), t[kBasis[ring][2]] = std::sin(a);
            // across stands parallel to the ring's axis and flat lies in the ring's plane, so a
            // ring seen edge-on can still be hit through across.
            float across[4][3], flat[4][3];
            const float sides[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
            for (int c = 0; c < 4; ++c)
                for (int m = 0; m < 3; ++m) {
                    across[c][m] = 0.5f * r[m] + sides[c][0] * h * t[m] + sides[c][1] * thick * n[m];
                    // The inner and outer radius are 0.5 minus and plus 0.03125, matching the
                    // width of across.
                    const float radius = sides[c][1] < 0 ? 0.46875f : 0.53125f;
                    flat[c][m] = radius * r[m] + sides[c][0] * h * t[m];
                }
            for (const auto* quad : {&across, &flat}) {
                float d = 0, p[3];
                if (!HitQuad(&d, *quad, transform, origin, direction, eye, p)) continue;
                if (nearest[ring] < 0 || d < nearest[ring]) {
                    nearest[ring] = d;
                    std::memcpy(hits[ring], p, sizeof(p));
                }
            }
        }
    }
    for (int ring = 0; ring < 3; ++ring) {
        const float d = nearest[ring];
        if (d < 0 || d >= kFarthestHitSquared) continue;
        // A ring must be strictly nearer than the other rings that were hit; if the two nearest
        // tie, no handle becomes active. With nearest = {4, -1, 9}, ring 0 wins and the handle is
        // 1.
        bool below = true;
        for (int other = 0; other < 3; ++other)
            if (other != ring && nearest[other] >= 0 && !(d < nearest[other])) below = false;
        if (!below) continue;
        mActiveHandle = ring + 1;
        std::memcpy(RingHitPoint, hits[ring], sizeof(RingHitPoint));
        // Taken from the scaled transform, so it needs normalising below.
        float axis[3] = {transform[4 * ring], transform[4 * ring + 1], transform[4 * ring + 2]};
        const float gizmoOrigin[3] = {GizmoFrame[12], GizmoFrame[13], GizmoFrame[14]};
        float radial[3] = {RingHitPoint[0] - gizmoOrigin[0], RingHitPoint[1] - gizmoOrigin[1],
                           RingHitPoint[2] - gizmoOrigin[2]};
        Normalise(axis);
        Normalise(radial);
        // Points the way a positive turn moves the hit point: axis (0,0,1) and radial (1,0,0) give
        // (0,1,0). A hit beside the ring's centre plane tilts radial, which makes the tangent
        // slightly shorter than 1.
        Cross(RingTangent, axis, radial);
        return;
    }
}

bool CRotateTool::Drag(CDXView* view) {
    CDXApp* app = CDXApp::Instance();
    if (app == nullptr || mActiveHandle == 0 || (SelectedMarkerCount == 0 && SelectedSkeletonCount == 0))
        return false;
    float tangent[3] = {RingTangent[0], RingTangent[1], RingTangent[2]};
    // Fails while the tangent is still zero, as it is before a ring has been hit.
    if (!Normalise(tangent)) return false;
    float o0[3], u0[3], o1[3], u1[3], p[2][3];
    PixelRay(view, StartPoint, o0, u0);
    PixelRay(view, CurrentPoint, o1, u1);
    const float* origins[2] = {o0, o1};
    const float* directions[2] = {u0, u1};
    for (int r = 0; r < 2; ++r) {
        float m[3];
        if (!NearestPointBetweenLines(m, origins[r], directions[r], RingHitPoint, tangent)) return false;
        // Projects the midpoint back onto the tangent line, which removes its offset towards the
        // mouse ray.
        const float along = (m[0] - RingHitPoint[0]) * tangent[0] + (m[1] - RingHitPoint[1]) * tangent[1] +
                            (m[2] - RingHitPoint[2]) * tangent[2];
        for (int k = 0; k < 3; ++k) p[r][k] = RingHitPoint[k] + along * tangent[k];
    }
    const float d = std::sqrt(DistanceSquared(p[0], p[1]));
    const float minus[3] = {RingHitPoint[0] - RingTangent[0], RingHitPoint[1] - RingTangent[1],
                            RingHitPoint[2] - RingTangent[2]};
    const float plus[3] = {RingHitPoint[0] + RingTangent[0], RingHitPoint[1] + RingTangent[1],
                           RingHitPoint[2] + RingTangent[2]};
    // d has no sign, so the direction comes from which end of the tangent the current point is
    // nearer to; a tie counts as positive.
    const float sign = DistanceSquared(p[1], minus) < DistanceSquared(p[1], plus) ? -1.0f : 1.0f;
    // Dragging 0.25 m gives pi / 2, a quarter turn, measured from the press and not from the last
    // move.
    const float angle = sign * 2 * kPi * d;
    float axis[3] = {0, 0, 0};
    axis[mActiveHandle - 1] = 1;
    // A quaternion holds half the angle: a quarter turn about X is about (0.707, 0, 0, 0.707). The
    // axis is a gizmo axis, not necessarily a world one.
    const Quaternion q(std::sin(angle / 2) * axis[0], std::sin(angle / 2) * axis[1], std::sin(angle / 2) * axis[2],
                       std::cos(angle / 2));
    const int selected = app->SelectedSkeletonCount();
    for (int i = 0; i < selected; ++i) {
        CSkeleton* skeleton = app->GetSelectedSkeleton(i);
        if (skeleton == nullptr) continue;
        ScopedLock lock(skeleton->skeletonLock);
        if (SelectedMarkerCount < 1) {
            CBone* bone = FirstSelectedBone(*skeleton);
            if (bone == nullptr) continue;
            if (mAxisMode == kGlobalAxes)
                bone->RotateInWorld(q);
            else
                bone->RotateFromEditStart(q);
        } else {
            for (int k = 0; k < skeleton->trackMarkers.GetSize(); ++k)
                if (skeleton->trackMarkers[k]->selected) skeleton->trackMarkers[k]->RotateBy(GizmoFrame, q);
        }
    }
    return true;
}
