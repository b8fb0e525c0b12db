/*
 * Fills in a camera's description from either of two sources, a calibration or a camera model
 * record, and orders a set of cameras around the vertical axis. Both sources end in the same form:
 * projection terms from the focal lengths, a view matrix and its inverse from position and
 * rotation, and the lens terms in the last row of the intrinsics. The validity check runs last in
 * each of them and after a partial copy, because it judges the finished fields. The ordering uses
 * only the x and z of the camera positions.
 */
#include "reconstruction/CCameraParam.h"

#include "core/Matrix4x4.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Projection entries of the two near/far plane pairs, by their bits.
const float kDepthScale200 = std::bit_cast<float>(0x3F801065u);   // 1.0005003
const float kDepthOffset200 = std::bit_cast<float>(0xBDCCE707u);  // -0.10005
// Scale is far / (far - near) and offset is -near times that scale: 100 / 99.9 = 1.001001 and
// -0.1001001. The pair above follows the same rule with far 200.
const float kDepthScale100 = std::bit_cast<float>(0x3F8020CDu);   // 1.001001
const float kDepthOffset100 = std::bit_cast<float>(0xBDCD0148u);  // -0.1001001

bool AllFinite(const float* values, int count) {
    for (int i = 0; i < count; ++i) {
        if (!std::isfinite(values[i])) return false;
    }
    return true;
}

}  // namespace

// Reads position, so the caller must have stored it first. The view looks along minus R's third
// column with R's second column as up; for an identity rotation that is along -z with +y up.
void CCameraParam::SetOrientation(const float rotation[9]) {
    // M's rows: minus R's first column, R's second column, minus R's third column.
    float m[3][3];
    for (int i = 0; i < 3; ++i) {
        m[0][i] = -rotation[3 * i + 0];
        m[1][i] = rotation[3 * i + 1];
        m[2][i] = -rotation[3 * i + 2];
    }
    float target[3], up[3];
    for (int i = 0; i < 3; ++i) target[i] = position[i] + m[2][i];
    const float upLength = std::sqrt(m[1][0] * m[1][0] + m[1][1] * m[1][1] + m[1][2] * m[1][2]);
    // A zero second column gives 0 / 0 here, so up becomes NaN rather than a usable direction.
    for (int i = 0; i < 3; ++i) up[i] = m[1][i] / upLength;
    MatrixLookAtLH(view, position, target, up);
    InvertAffine4x4(inverseView, view);
}

void CCameraParam::CheckValid() {
    const bool sized = width > 0 && height > 0;
    const bool focused = FocalX() != 0.0f && FocalY() != 0.0f;
    const bool finite = AllFinite(projection, 16) && AllFinite(inverseView, 16) &&
                        AllFinite(intrinsics, 16) && AllFinite(position, 3) &&
                        std::isfinite(principalOffsetX) && std::isfinite(principalOffsetY);
    // The division model divides by the projection's scale terms.
    const bool projects = distortionModelFlag != 0 || (projection[0] != 0.0f && projection[5] != 0.0f);
    // Recomputed from scratch each time, so a camera marked invalid becomes valid again once its
    // fields allow it.
    valid = sized && focused && finite && projects ? 1 : 0;
}

void CCameraParam::SetFromCalibration(int width_, int height_, float cx, float cy, float fx, float fy,
                                      const float position_[3], const float rotation[9], float k1,
                                      float k2, float k3, float p1, float p2) {
    width = width_;
    height = height_;
    // Distance of the principal point from the image centre: width 1920 and cx 950 give 10.
    principalOffsetX = float(width) / 2 - cx;
    principalOffsetY = float(height) / 2 - cy;
    std::memcpy(position, position_, sizeof(position));

    std::memset(projection, 0, sizeof(projection));
    // phi is the vertical field of view, so projection[5] comes to 2 |fy| / height. With a 1920 x
    // 1080 frame and fx = fy = 1080, projection[5] is 2 and projection[0] is 2 / (1.7778 * 1) =
    // 1.125, which is 2 fx / width.
    const float phi = 2.0f * std::atan(std::fabs((float(height) / 2) / fy));
    projection[5] = 1.0f / std::tan(phi / 2);
    projection[0] = projection[5] / ((float(width) / float(height)) * (fy / fx));
    projection[10] = kDepthScale200;
    projection[14] = kDepthOffset200;
    // With row vectors this copies view-space depth into w, which gives the perspective division.
    projection[11] = 1.0f;

    SetOrientation(rotation);

    // Clears what an earlier setup may have left in the third row and in the fourth lens term,
    // which are not written below.
    std::memset(intrinsics, 0, sizeof(intrinsics));
    intrinsics[0] = fx, intrinsics[2] = cx;
    intrinsics[5] = fy, intrinsics[6] = cy;
    intrinsics[12] = k1, intrinsics[13] = k2, intrinsics[14] = k3;
    tangentialP1 = p1;
    tangentialP2 = p2;
    flipFlag = 0;
    distortionModelFlag = 1;
    CheckValid();
}

void CCameraParam::InitFromCameraModel(int serial_, const Core::CameraModel& model) {
    *this = CCameraParam();
    serial = serial_;
    width = model.width;
    height = model.height;

    const float* c = model.cameraMatrix;
    // The second row of the camera matrix carries skew: c[3] / c[4] is the cosine of the angle
    // between the image axes and F the focal length left after removing it. For c[3] = 3 and c[4]
    // = 5, the cosine is 0.6, F is 4 and projection[4] is -0.75. If |c[3]| exceeds |c[4]|, acos
    // returns NaN, which spreads into the projection and makes CheckValid clear valid.
    const float theta = std::acos(c[3] / c[4]);
    const float F = c[4] * std::sin(theta);
    const float phi = 2.0f * std::atan(std::fabs((float(height) / 2) / F));
    projection[5] = 1.0f / std::tan(phi / 2);
    projection[0] = projection[5] / ((float(width) / float(height)) * (F / c[0]));
    projection[4] = -1.0f / std::tan(theta);
    projection[10] = kDepthScale100;
    projection[14] = kDepthOffset100;
    projection[11] = 1.0f;

    // Added here, where SetFromCalibration subtracts, so c[6] = -950 with width 1920 gives the
    // same offset of 10 as cx = 950 does there.
    principalOffsetX = float(width) / 2 + c[6];
    principalOffsetY = float(height) / 2 + c[7];

    std::memcpy(position, model.position, sizeof(position));
    SetOrientation(model.rotation);

    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) intrinsics[4 * row + col] = model.intrinsicBlock[3 * row + col];
    }
    intrinsics[12] = model.k1;
    intrinsics[13] = model.k2;
    intrinsics[14] = model.k3;
    intrinsics[15] = model.distortion4;
    flipFlag = 0;
    distortionModelFlag = model.lensCoefficient == 0.0f ? 1 : 0;
    tangentialP1 = tangentialP2 = 0.0f;
    CheckValid();
}

CCameraParam* CCameraParam::Clone() const {
    auto* copy = new CCameraParam(*this);
    copy->cloudIndex = 0;
    return copy;
}

// serial and cloudIndex are never copied, whatever the mask, so the target keeps its identity.
void CCameraParam::CopyParts(int mask, const CCameraParam& other) {
    if (mask & kCameraParamWidth) width = other.width;
    if (mask & kCameraParamHeight) height = other.height;
    if (mask & kCameraParamPrincipalOffsets) {
        principalOffsetX = other.principalOffsetX;
        principalOffsetY = other.principalOffsetY;
    }
    if (mask & kCameraParamPosition) std::memcpy(position, other.position, sizeof(position));
    if (mask & kCameraParamProjection) std::memcpy(projection, other.projection, sizeof(projection));
    if (mask & kCameraParamView) {
        std::memcpy(view, other.view, sizeof(view));
        InvertAffine4x4(inverseView, view);
    }
    if (mask & kCameraParamIntrinsics) std::memcpy(intrinsics, other.intrinsics, sizeof(intrinsics));
    // An exact comparison: the named part bits joined together make 0xEF, not 0xFF, so such a mask
    // copies every part yet leaves the lens model fields alone.
    if (mask == kCameraParamAll) {
        // A full refresh carries the lens model and validity with it.
        flipFlag = other.flipFlag;
        distortionModelFlag = other.distortionModelFlag;
        tangentialP1 = other.tangentialP1;
        tangentialP2 = other.tangentialP2;
    }
    // valid is worked out from the merged fields, not taken from other, so even a partial copy can
    // change it.
    CheckValid();
}

float CCameraParam::FocalX() const { return std::fabs(intrinsics[0]); }
float CCameraParam::FocalY() const { return std::fabs(intrinsics[5]); }
float CCameraParam::CentreX() const { return std::fabs(intrinsics[2]); }
float CCameraParam::CentreY() const { return std::fabs(intrinsics[6]); }

void ApplyBrownDistortion(float& x, float& y, float fx, float fy, float cx, float cy, float k1,
                          float k2, float k3, float p1, float p2) {
    if (fx == 0.0f || fy == 0.0f) return;
    // Both normalised coordinates are taken before x is overwritten, since y's result depends on
    // the old x. With fx = 1000, cx = 500, x = 1000, y = cy and only k1 = 0.1 set, u = 0.5, r2 =
    // 0.25 and d = 1.025, so x becomes 1012.5.
    const float u = (x - cx) / fx, v = (y - cy) / fy;
    const float r2 = u * u + v * v;
    const float d = 1.0f + k1 * r2 + k2 * r2 * r2 + k3 * r2 * r2 * r2;
    x = fx * (d * u + 2.0f * p1 * u * v + p2 * (r2 + 2.0f * u * u)) + cx;
    y = fy * (d * v + p1 * (r2 + 2.0f * v * v) + 2.0f * p2 * u * v) + cy;
}

void CCameraParam::DistortPoint(float& x, float& y) const {
    // The reconstruction's radial model: no tangential terms.
    ApplyBrownDistortion(x, y, FocalX(), FocalY(), CentreX(), CentreY(), intrinsics[12], intrinsics[13],
                         intrinsics[14], 0.0f, 0.0f);
}

CCameraParam* CCameraSet::FindBySerial(int serial) const {
    for (int i = 0; i < GetSize(); ++i) {
        if (GetAt(i) != nullptr && GetAt(i)->serial == serial) return GetAt(i);
    }
    return nullptr;
}

// Searches one half turn from the camera, then the other. The second pass mirrors the reference
// point through the vertical axis, so the walk keeps its direction: from (x, z) = (0, 1) the first
// pass accepts qx >= 0 and takes the nearest, and the second accepts qx <= 0 and takes the one
// nearest to (0, -1). When placed is given, it needs an entry for each position in the set.
CCameraParam* CCameraSet::NextByAngleAmong(const CCameraParam* camera,
                                           const std::vector<char>* placed) const {
    if (camera == nullptr) return nullptr;
    for (int pass = 0; pass < 2; ++pass) {
        const float sign = pass == 0 ? 1.0f : -1.0f;
        const float X = sign * camera->position[0], Z = sign * camera->position[2];
        const float referenceLength = std::hypot(X, Z);
        CCameraParam* best = nullptr;
        float bestDistance = 1000000.0f;
        for (int i = 0; i < GetSize(); ++i) {
            CCameraParam* q = GetAt(i);
            if (q == nullptr || q == camera || (placed != nullptr && (*placed)[i])) continue;
            const float qx = q->position[0], qz = q->position[2];
            const float side = (Z * qx - X * qz) / (referenceLength * std::hypot(qx, qz));
            // Written as a negation so that NaN is rejected too, which is what a camera standing
            // exactly on the vertical axis produces (0 / 0).
            if (!(side >= 0.0f)) continue;
            const float distance = (qx - X) * (qx - X) + (qz - Z) * (qz - Z);
            if (distance < bestDistance) {
                bestDistance = distance;
                best = q;
            }
        }
        if (best != nullptr) return best;
    }
    return nullptr;
}

CCameraParam* CCameraSet::NextByAngle(const CCameraParam* camera) const {
    return NextByAngleAmong(camera, nullptr);
}

// Greedy walk: each step goes on from the camera placed last and skips those already placed. A
// null entry is never returned by the search, so a set holding one keeps its order.
void CCameraSet::SortByAngle() {
    const int n = GetSize();
    if (n < 3) return;
    std::vector<char> placed(n, 0);
    std::vector<CCameraParam*> order;
    order.reserve(n);
    order.push_back(GetAt(0));
    placed[0] = 1;
    while (int(order.size()) < n) {
        CCameraParam* next = NextByAngleAmong(order.back(), &placed);
        if (next == nullptr) return;
        for (int i = 0; i < n; ++i) {
            if (GetAt(i) == next) placed[i] = 1;
        }
        order.push_back(next);
    }
    // Written back only once the walk has filled all n places; stopping earlier must leave the
    // list untouched, or owned cameras would be lost or held twice.
    for (int i = 0; i < n; ++i) mData[i] = order[i];
}
