/*
 * Turns a camera's 2D points into world-space rays and manages the sets that hold them. Setting a
 * ray copies the point, the camera position and a packed id, then corrects for the lens and
 * rotates the result into a unit direction. The marker size methods send a second ray through the
 * marker's edge and measure how far it passes from the 3D point. The set methods allow for null
 * slots, and SortByLabel goes by the label in each ray's own copy of its point.
 */
#include "reconstruction/CRay.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

// Subtracting one exponent step and halving the bits halves the exponent: 4.0 (0x40800000) gives
// 0x40000000, exactly 2.0, while 2.0 gives 1.5. Zero wraps around in the unsigned subtraction and
// yields a tiny negative number, so MarkerSizeMeasure returns before calling this for an area of
// 0.
float FastSqrt(float v) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(v);
    return std::bit_cast<float>(((bits - 0x800000u) >> 1) + 0x20000000u);
}

namespace {

using RayMath::Cross;
using RayMath::Dot;

float DistanceSquared(const float a[3], const float b[3]) {
    const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return dx * dx + dy * dy + dz * dz;
}

}  // namespace

void CRay::SetHeader(const C2DPoint& p, const CCameraParam& camera) {
    // The mask drops the label from the point's high bits, so relabelling never changes a ray's
    // identity. Camera number 3 and object 5 give 0x00030005.
    id = int((unsigned(camera.cloudIndex) << 16) | (unsigned(p.id) & 0xFFFF));
    point = p;
    distance = 0.0f;
    cameraSerial = camera.serial;
    origin[0] = camera.position[0];
    origin[1] = camera.position[1];
    origin[2] = camera.position[2];
}

void CRay::SetDirection(float X, float Y, const CCameraParam& camera) {
    const float* M = camera.inverseView;
    // The camera-space vector is (X, Y, 1), so the third row is added unscaled. The fourth row is
    // left out because a direction must not be translated.
    for (int i = 0; i < 3; ++i) direction[i] = X * M[i] + Y * M[4 + i] + M[8 + i];
    const float length = std::sqrt(Dot(direction, direction));
    if (length > 0.0f) {
        for (float& d : direction) d /= length;
    }
}

void CRay::Set(const C2DPoint& p, const CCameraParam& camera) {
    if (camera.distortionModelFlag != 0) {
        SetFromDistortion(p, camera);
    } else {
        SetFromProjection(p, camera);
    }
}

void CRay::SetFromProjection(const C2DPoint& p, const CCameraParam& camera) {
    SetHeader(p, camera);
    const float fx = camera.FocalX(), cx = camera.CentreX();
    const float fy = camera.FocalY(), cy = camera.CentreY();
    const float k1 = camera.intrinsics[12], k2 = camera.intrinsics[13];
    float x = p.x, y = p.y;
    if (fx != 0.0f && fy != 0.0f) {
        const float xn = (p.x - cx) / fx, yn = (p.y - cy) / fy;
        const float r2 = xn * xn + yn * yn;
        // Division model: the measured radius gives the correction directly, without iteration.
        // The result goes back to pixels because the projection step below starts from pixels.
        const float s = 1.0f / (1.0f + k1 * r2 + k2 * r2 * r2);
        x = xn * s * fx + cx;
        y = yn * s * fy + cy;
    }
    const float* P = camera.projection;
    // Pixels map to -1..1 before the projection scale is divided out: x = 750 in a width of 1000
    // with no offset gives 0.5, and P[0] = 2 makes that 0.25.
    float X = ((x + camera.principalOffsetX) * 2.0f / float(camera.width) - 1.0f) / P[0];
    const float Y = -(((y + camera.principalOffsetY) * 2.0f / float(camera.height) - 1.0f) / P[5]);
    const float shear = camera.flipFlag != 0 ? -P[4] : P[4];
    // Uses Y after its sign change, so Y has to be computed first.
    X += shear * Y;
    SetDirection(X, Y, camera);
}

void CRay::SetFromDistortion(const C2DPoint& p, const CCameraParam& camera) {
    SetHeader(p, camera);
    const float xn = (p.x - camera.CentreX()) / camera.FocalX();
    const float yn = (p.y - camera.CentreY()) / camera.FocalY();
    const float k1 = camera.intrinsics[12], k2 = camera.intrinsics[13], k3 = camera.intrinsics[14];
    const float r2 = xn * xn + yn * yn;
    const float g = 1.0f + k1 * r2 + k2 * r2 * r2 + k3 * r2 * r2 * r2;
    SetDirection(g * xn, -g * yn, camera);
}

float CRay::Angle(const CRay& other) const { return std::acos(Cosine(other)); }

float CRay::MarkerDiameter(const float X[3], const CCameraParam& camera) const {
    if (point.area == 0.0f) return 0.0f;
    const double r = std::sqrt(double(point.area) / std::numbers::pi);
    C2DPoint edge = point;
    // The edge is taken towards the image's middle so that it stays in the picture: with a radius
    // of 10 in a width of 1000, x = 200 moves to 210 and x = 800 to 790.
    edge.x = point.x < float(camera.width / 2) ? float(point.x + r) : float(point.x - r);
    CRay edgeRay;
    edgeRay.Set(edge, camera);
    float P[3];
    edgeRay.Project(X, P);
    return 2.0f * std::sqrt(DistanceSquared(P, X));
}

float CRay::MarkerSizeMeasure(const float X[3], const CCameraParam& camera) const {
    if (point.area == 0.0f) return 0.0f;
    const float r = FastSqrt(point.area * 0.31830987f);
    C2DPoint edge = point;
    edge.x = point.x < float(camera.width / 2) ? point.x + r : point.x - r;
    CRay edgeRay;
    edgeRay.Set(edge, camera);
    float P[3];
    edgeRay.Project(X, P);
    // Square metres, not a length: an edge distance of 0.01 m gives 0.0002 here but 0.02 from
    // MarkerDiameter, so the two need different thresholds.
    return 2.0f * DistanceSquared(P, X);
}

int CRaySet::Preallocate(int n) {
    const int old = GetSize();
    if (n > old) {
        SetSize(n);
        for (int i = old; i < n; ++i) mData[i] = new CRay();
    }
    return GetSize();
}

bool CRaySet::SetRayFromPoint(int i, const C2DPoint& point, const CCameraParam& camera) {
    if (i < 0 || i >= GetSize() || GetAt(i) == nullptr) return false;
    GetAt(i)->Set(point, camera);
    return true;
}

int CRaySet::CountShared(const CRaySet& other) const {
    int shared = 0;
    for (int i = 0; i < GetSize(); ++i) {
        const CRay* ray = GetAt(i);
        if (ray == nullptr) continue;
        for (int j = 0; j < other.GetSize(); ++j) {
            if (other.GetAt(j) != nullptr && ray->IsSameRay(*other.GetAt(j))) {
                ++shared;
                // Stops at the first match, so duplicates in other do not raise the count.
                break;
            }
        }
    }
    return shared;
}

void CRaySet::SortByLabel() {
    // The labels read once, up front, in one sweep whose loads do not wait on
    // each other (the rays were made on other threads: each first touch is a
    // cache miss); the walk below then swaps labels beside the rays.
    thread_local std::vector<int> labels;
    labels.resize(std::size_t(GetSize()));
    for (int k = 0; k < GetSize(); ++k) labels[std::size_t(k)] = mData[k] != nullptr ? mData[k]->Label() : 0;
    int i = 0;
    while (i < GetSize()) {
        const int label = labels[std::size_t(i)];
        // A ray stays put when it is unlabelled, already in place, or its target holds a ray with
        // the same label.
        if (mData[i] == nullptr || label == 0 || label == i ||
            (label < GetSize() && mData[label] != nullptr && labels[std::size_t(label)] == label)) {
            ++i;
            continue;
        }
        if (label >= GetSize()) {
            SetSize(std::max(i, label) + 1);
            labels.resize(std::size_t(GetSize()), 0);
        }
        // Each swap settles one ray for good, which guarantees an end. i does not advance, because
        // the ray swapped in needs checking too: labels 0, 3, 1 and an empty slot end as 0, 1,
        // empty, 3.
        std::swap(mData[i], mData[label]);
        std::swap(labels[std::size_t(i)], labels[std::size_t(label)]);
    }
}

CRay** CRaySet::ReleaseStorage(int& capacity) {
    CRay** data = mData;
    capacity = mCapacity;
    mData = nullptr;
    // The count is lost here, so a caller that needs it must read GetSize first.
    mSize = 0;
    mCapacity = 0;
    return data;
}

void CRaySet::AdoptStorage(CRay** data, int capacity) {
    if (mData != nullptr || data == nullptr) return;
    mData = data;
    mCapacity = capacity;
    mSize = 0;
}

void CRaySet::ResetLeftover(float distance) {
    for (int i = 0; i < GetSize(); ++i) {
        if (CRay* ray = GetAt(i)) {
            ray->point.ClearLabel();
            ray->distance = distance;
        }
    }
}

int CRaySetArray::RayCount() const {
    int count = 0;
    for (int i = 0; i < GetSize(); ++i) {
        if (const CRaySet* set = GetAt(i)) {
            for (int j = 0; j < set->GetSize(); ++j) count += set->GetAt(j) != nullptr;
        }
    }
    return count;
}
