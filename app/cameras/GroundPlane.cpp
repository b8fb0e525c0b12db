// Ground plane, volume translation and camera re-posing of a camera group, and
// the camera bar's re-posing in the core.

#include "app/cameras/GroundPlane.h"

#include "app/cameras/SyncGroup.h"
#include "app/cameras/TrackerCamera.h"
#include "app/core/cAppCore.h"
#include "app/core/CoreScopes.h"
#include "camera/Camera.h"
#include "core/Math3d.h"
#include "core/Matrix4x4.h"
#include "mocapcore/ActiveMarkerList.h"
#include "mocapcore/RealMarker.h"
#include "mocapcore/TimeManager.h"
#include "skeleton/Geometry.h"

#include <cmath>
#include <stdexcept>

namespace {

CVector3 Point(const float* p) { return CVector3(p[0], p[1], p[2]); }
CVector3 Minus(const CVector3& a, const CVector3& b) { return CVector3(a.x - b.x, a.y - b.y, a.z - b.z); }
// A zero vector comes back unchanged instead of being divided by its length, so coincident points
// give a zero direction rather than NaN.
CVector3 Normalized(CVector3 v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (length > 0) v = CVector3(v.x / length, v.y / length, v.z / length);
    return v;
}
CVector3 Cross(const CVector3& a, const CVector3& b) {
    return CVector3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
float Length(const CVector3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// The camera's pose as a row-point matrix: upper 3 x 3 the stored orientation
// transposed, fourth row the position.
void PoseMatrix(const CameraCalibration& c, float m[16]) {
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) m[k * 4 + r] = c.orientation[r * 3 + k];
    m[3] = m[7] = m[11] = 0.0f;
    m[12] = c.position[0];
    m[13] = c.position[1];
    m[14] = c.position[2];
    m[15] = 1.0f;
}

}  // namespace

// Builds the rotation in two steps: q1 turns the first edge, then q2 turns the plane's normal
// about what is left. Only directions enter, so the two triangles may differ in size and place.
// The three points of a frame must not lie on one line, since the normal would then be zero.
void AlignTriangles(float out[16], const float source[9], const float target[9]) {
    const CVector3 dS = Normalized(Minus(Point(source + 3), Point(source)));
    const CVector3 nS = Normalized(Cross(Minus(Point(source + 6), Point(source)), Minus(Point(source + 3), Point(source))));
    const CVector3 dT = Normalized(Minus(Point(target + 3), Point(target)));
    const CVector3 nT = Normalized(Cross(Minus(Point(target + 6), Point(target)), Minus(Point(target + 3), Point(target))));
    Quaternion q1;
    QuaternionFromVectors(q1, dS, dT, nullptr);
    float m1[16];
    QuaternionToMatrix4x4(m1, q1);
    CVector3 turned = nS;
    // q2 starts from where q1 has left the normal, so the source normal has to be turned before
    // the second rotation is measured.
    TransformPoint4x4InPlace(turned, m1);
    Quaternion q2;
    QuaternionFromVectors(q2, turned, nT, &dT);
    Quaternion q;
    MultiplyQuaternions(q, q1, q2);
    QuaternionToMatrix4x4(out, q);
}

// Re-poses one camera by taking its pose through the translation and then the rotation, and hands
// the new calibration to the reconstruction. The coverage grid goes first, as it was counted with
// the old pose.
void SyncGroup::TransformCamera(int index, const float translation[16], const float rotation[16],
                                float scale, float offset) {
    FreeCoverageGrid();
    TrackerCamera* camera = Camera(index);
    if (camera == nullptr) return;
    CameraCalibration c = camera->Calibration();
    float pose[16], transform[16], moved[16];
    PoseMatrix(c, pose);
    MultiplyMatrix4x4(transform, translation, rotation);
    MultiplyMatrix4x4(moved, pose, transform);
    // Undoes the transposition made by PoseMatrix, so the stored orientation keeps its own layout.
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) c.orientation[r * 3 + k] = moved[k * 4 + r];
    // Scale and offset touch the position alone, which keeps the orientation a pure rotation. The
    // offset is added after scaling: a moved y of 0.5 with scale 2 and offset 0.01 ends at 1.01.
    c.position[0] = moved[12] * scale;
    c.position[1] = moved[13] * scale + offset;
    c.position[2] = moved[14] * scale;
    camera->SetCalibration(c);
    // The setting is in millimetres and the call takes metres. A positive value is stored back
    // times 1000, so the residual setting keeps its value while the engine gets the new pose.
    AddCameraToReconstruction(camera, GetSettings().residual / 1000.0);
}

// Moves the group so that P1 becomes the origin, the direction from P1 to P2 becomes +z and the
// normal of the three points becomes +y. The perimeter is the true length around the triangle in
// the units the cameras are to have, and it sets the scale.
bool SyncGroup::SetGroundPlane(float perimeter, float offset, const float P0in[3], const float P1[3],
                               const float P2in[3]) {
    float P0[3], P2[3];
    const bool rightHanded = mCore.ApplicationSettings().RightHandedSystem == 1;
    for (int i = 0; i < 3; ++i) {
        // Mirrors P0 and P2 through P1: with P1 at 1, a point at 3 goes to -1. Both edges change
        // sign, so their cross product, the up direction, stays the same while the z axis is
        // reversed. Side lengths are unchanged too.
        P0[i] = rightHanded ? 2 * P1[i] - P0in[i] : P0in[i];
        P2[i] = rightHanded ? 2 * P1[i] - P2in[i] : P2in[i];
    }
    const CVector3 z = Normalized(Minus(Point(P2), Point(P1)));
    const CVector3 d = Normalized(Minus(Point(P0), Point(P1)));
    const CVector3 n = Normalized(Cross(z, d));
    // Two unit directions from a common origin stand in for a triangle. The normal is
    // perpendicular to z by construction, just as the target's y and z axes are.
    const float source[9] = {0, 0, 0, z.x, z.y, z.z, n.x, n.y, n.z};
    const float target[9] = {0, 0, 0, 0, 0, 1, 0, 1, 0};
    float R[16];
    AlignTriangles(R, source, target);
    // With row points the shift sits in the last row, and the minus signs bring P1 to the origin
    // before the rotation turns about it.
    const float T[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -P1[0], -P1[1], -P1[2], 1};
    const float sides = Length(Minus(Point(P2), Point(P0))) + Length(Minus(Point(P0), Point(P1))) +
                        Length(Minus(Point(P2), Point(P1)));
    // True perimeter over measured perimeter: 3.0 against a measured 1.5 doubles the camera
    // distances.
    float scale = sides > 0 ? perimeter / sides : 0.0f;
    // A zero perimeter or three coincident points would pull the cameras into one spot, so the
    // size is then left as it is.
    if (scale == 0.0f) scale = 1.0f;
    for (int i = 0; i < CameraCount(); ++i) TransformCamera(i, T, R, scale, offset);
    return true;
}

// Uses the group's own markers when there are exactly three, otherwise three selected ones at the
// current frame. It finds out which marker is which from the side lengths alone. Size and offset
// come in millimetres; any other number of markers, or sides that cannot be ordered, throws before
// a camera is moved.
void SyncGroup::SetGroundPlaneFromMarkers(float size, float offset) {
    cFrameProcessingScope lock(mCore);
    std::vector<TrackableFrameMarker> markers = Markers();
    if (markers.size() != 3) {
        MoCapCore::ActiveMarkerList& live = *mCore.ActiveMarkerList();
        MoCapCore::MarkerHandle selected = live.SelectedMarkers();
        if (!selected || selected->size() != 3)
            throw std::runtime_error(
                "Need exactly 3 markers.  Select the ground plane markers manually to avoid issues "
                "with spurious markers");
        const int frame = mCore.TimeManager()->CurrentFrame();
        markers.clear();
        for (MoCapCore::RealMarker* marker : *selected) {
            const MoCapCore::Vector3<float> p = marker->PositionAt(frame);
            TrackableFrameMarker record;
            record.x = p.x;
            record.y = p.y;
            record.z = p.z;
            record.size = marker->Size();
            record.label = marker->ID();
            markers.push_back(record);
        }
        selected.Release();
        SetMarkers(markers);
        live.ClearSelection();
    }
    size /= 1000.0f;
    offset /= 1000.0f;
    auto distance = [&](int a, int b) {
        const float dx = markers[a].x - markers[b].x, dy = markers[a].y - markers[b].y,
                    dz = markers[a].z - markers[b].z;
        return std::sqrt(dx * dx + dy * dy + dz * dz);
    };
    int corner[3] = {-1, -1, -1};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) {
                if (i == j || j == k || i == k) continue;
                // Looks for the order in which k-i is the longest side, j-k the middle one and i-j
                // the shortest. Then j is the corner, k ends the longer leg and i the shorter one.
                // The comparisons are strict, so two equal sides match no order and end in the
                // exception below.
                if (distance(k, i) > distance(j, k) && distance(j, k) > distance(i, j)) {
                    corner[0] = i;
                    corner[1] = j;
                    corner[2] = k;
                }
            }
    if (corner[0] < 0) throw std::runtime_error("unable to sort markers for ground plane calculation");
    const float P0[3] = {markers[corner[0]].x, markers[corner[0]].y, markers[corner[0]].z};
    const float P1[3] = {markers[corner[1]].x, markers[corner[1]].y, markers[corner[1]].z};
    const float P2[3] = {markers[corner[2]].x, markers[corner[2]].y, markers[corner[2]].z};
    // The size is the longer leg of a triangle with sides 0.75, 1 and 1.25, so the perimeter is
    // three times it: 400 mm gives 1.2 m.
    SetGroundPlane(1.25f * size + size + 0.75f * size, offset, P0, P1, P2);
    // The markers were computed from the old camera poses and no longer fit the moved cameras.
    SetMarkers({});
}

void SyncGroup::Translate(double x, double y, double z) {
    FreeCoverageGrid();
    // The sign is changed once here, so cameras and bounds move by the same stored z.
    if (mCore.ApplicationSettings().RightHandedSystem == 1) z = -z;
    for (int i = 0; i < CameraCount(); ++i) Camera(i)->TranslateBy(x, y, z);
    {
        std::lock_guard<std::mutex> guard(mSettingsMutex);
        const double shift[3] = {x, y, z};
        for (int axis = 0; axis < 3; ++axis) {
            mSettings.bounds[axis * 2] += shift[axis];
            mSettings.bounds[axis * 2 + 1] += shift[axis];
        }
    }
    // The settings lock has to be gone by now, because the rebuild reads the settings through the
    // same non-recursive mutex. The 0.0 keeps the present residual.
    RebuildReconstruction(0.0);
    FitVolumeToCameras();
}

void SyncGroup::FitVolumeToCameras() {
    if (CameraCount() == 0) return;
    // The volume starts as a cube of 6 m to each side and is only widened: a camera at x = 7.2
    // moves that side to 8, one at -6.3 moves the other to -7.
    double bounds[6] = {-6, 6, -6, 6, -6, 6};
    for (int i = 0; i < CameraCount(); ++i) {
        const CameraCalibration c = Camera(i)->Calibration();
        for (int axis = 0; axis < 3; ++axis) {
            // Whole metres outwards, so that every camera lies inside.
            const double value = c.position[axis];
            if (value < bounds[axis * 2]) bounds[axis * 2] = std::floor(value);
            if (value > bounds[axis * 2 + 1]) bounds[axis * 2 + 1] = std::ceil(value);
        }
    }
    {
        std::lock_guard<std::mutex> guard(mSettingsMutex);
        for (int i = 0; i < 6; ++i) mSettings.bounds[i] = bounds[i];
    }
    mCore.NotifyCameraSettingsChangedOnly();
}

int cAppCore::ReorientCameraBar(TrackerCamera* camera) {
    if (camera == nullptr || camera->Device() == nullptr || mCameraCount == 0) return mCameraCount;
    // The cameras move while frames would be reconstructed from them.
    cFrameProcessingScope lock(*this);
    float reference[9];
    float origin[3];
    // For this revision, or with a single camera, the given camera itself is the reference.
    // Otherwise the reference lies midway between the first two cameras, in position and in
    // orientation.
    if (camera->Device()->Revision() == 16 || mCameraCount < 2) {
        const CameraCalibration c = camera->Calibration();
        for (int i = 0; i < 9; ++i) reference[i] = c.orientation[i];
        for (int i = 0; i < 3; ++i) origin[i] = c.position[i];
    } else {
        const CameraCalibration a = mCameras[0]->Calibration();
        const CameraCalibration b = mCameras[1]->Calibration();
        Core::cQuaternion qa, qb, mid;
        qa.SetFromMatrixF(a.orientation);
        qb.SetFromMatrixF(b.orientation);
        mid.Slerp(qa, qb, 0.5);
        double rotation[9];
        mid.ToMatrix(rotation);
        for (int i = 0; i < 9; ++i) reference[i] = static_cast<float>(rotation[i]);
        for (int i = 0; i < 3; ++i) origin[i] = (a.position[i] + b.position[i]) / 2;
    }
    // The origin is taken off first, because the matrix below has no translation and turns
    // everything about the zero point.
    for (int i = 0; i < mCameraCount; ++i) {
        CameraCalibration c = mCameras[i]->Calibration();
        for (int k = 0; k < 3; ++k) c.position[k] -= origin[k];
        mCameras[i]->SetCalibration(c);
    }
    // R_ref applied to (0, 0, 1) and (0, 1, 0): its third and second columns.
    const float source[9] = {0, 0, 0, reference[2], reference[5], reference[8],
                             reference[1], reference[4], reference[7]};
    const float target[9] = {0, 0, 0, 0, 0, 1, 0, 1, 0};
    float M[16];
    AlignTriangles(M, source, target);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (int i = 0; i < mCameraCount; ++i) {
        SyncGroup* group = mCameras[i]->Group();
        // Going through the group also passes the new pose to its reconstruction. Scale 1 and
        // offset 0 leave distances alone.
        if (group) group->TransformCamera(group->IndexOfCamera(mCameras[i]), identity, M, 1.0f, 0.0f);
    }
    return mCameraCount;
}
