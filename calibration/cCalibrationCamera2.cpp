/*
 * Casts rays through lens-corrected image points, scores them against the triangulated wand ends,
 * and converts the camera's pose to and from a flat block of seven numbers. LoadPoseBlock must run
 * before the parameters are read or changed, and StorePoseBlock afterwards. In between, the block
 * and the pose are separate copies: RayPointOf and RayCost go on using position and orientation.
 */
#include "calibration/cCalibrationCamera2.h"

#include "calibration/WandGeometry.h"
#include "calibration/cCalibrationSettings2.h"

#include <cmath>

cCalibrationCamera2::cCalibrationCamera2(int serial, int cameraId, const cLensModel& lens,
                                         CameraLibrary::Camera* device, int revision)
    : cCalibrationCameraBase(serial, cameraId, lens, device, revision) {}

RayMath::Vec cCalibrationCamera2::RayPointOf(double x, double y) const {
    // Corrects the by-value copies in place; the pinhole step below must see the corrected point.
    lens.Correct(x, y);
    const RayMath::Vec r = RayMath::Rotate(orientation.data(), -(x - lens.cx) / lens.fx,
                                           -(y - lens.cy) / lens.fy, -1.0);
    return {r.x + position[0], r.y + position[1], r.z + position[2]};
}

Eigen::Vector3d cCalibrationCamera2::RayPoint(double x, double y) const {
    const RayMath::Vec p = RayPointOf(x, y);
    return {p.x, p.y, p.z};
}

double cCalibrationCamera2::RayCost(bool wandFlag, double wandLength) const {
    double distances = 0.0, wand = 0.0;
    int samples = 0;
    const RayMath::Vec from = RayMath::Of(position);
    for (auto& s : selected) {
        // Both ends must be triangulated, since the length term needs two feet.
        if (!s->point[0] || !s->point[1]) continue;
        RayMath::Vec feet[2];
        for (int end = 0; end < 2; ++end) {
            const double* image = s->image[cWandSample::ImageIndex(end)];
            const RayMath::Vec mean = RayMath::Of(s->point[end]->mean);
            feet[end] = RayMath::FootOnLine(mean, from, RayPointOf(image[0], image[1]));
            const RayMath::Vec off = RayMath::Sub(mean, feet[end]);
            distances += RayMath::Dot(off, off);
        }
        if (wandFlag) {
            const RayMath::Vec length = RayMath::Sub(feet[0], feet[1]);
            // The length is taken between the feet on this camera's own rays, not between the
            // triangulated ends, so it responds to this camera's lens and pose.
            const double e = 3.0 * (std::sqrt(RayMath::Dot(length, length)) - wandLength);
            wand += e * e;
        }
        ++samples;
    }
    if (samples == 0) return 0.0;
    double result = distances / (2.0 * samples);
    // The factor 3 is squared and then halved, so a length error e weighs 4.5 e^2 per sample:
    // 0.002 adds 1.8e-5.
    if (wandFlag) result += wand / (2.0 * samples);
    return result;
}

void cCalibrationCamera2::LoadPoseBlock() {
    for (int k = 0; k < 3; ++k) posePosition[k] = position[k];
    const Core::cQuaternion q = QuaternionOf(orientation);
    poseQuaternion[0] = q.x;
    poseQuaternion[1] = q.y;
    poseQuaternion[2] = q.z;
    poseQuaternion[3] = q.w;
    poseCount = kPoseParameters;
    // Resets the table to identity order, discarding any other order set before.
    for (int i = 0; i < kPoseParameters; ++i) poseIndex[i] = i;
}

void cCalibrationCamera2::StorePoseBlock() {
    for (int k = 0; k < 3; ++k) position[k] = posePosition[k];
    // The block's quaternion need not have unit length, because ToMatrix divides out the squared
    // norm. It is not normalised in the block itself, so a later load may give different numbers
    // for the same rotation.
    const Core::cQuaternion q{poseQuaternion[0], poseQuaternion[1], poseQuaternion[2],
                              poseQuaternion[3]};
    double rotation[9];
    q.ToMatrix(rotation);
    orientation = FromRowMajor(rotation);
}

double cCalibrationCamera2::GetPoseParameter(int i) const {
    // Goes through the table, then splits the range: index 5 is past the three position values and
    // reads poseQuaternion[2], the z part. i must lie in 0..6; it is not checked.
    const int index = poseIndex[i];
    return index < 3 ? posePosition[index] : poseQuaternion[index - 3];
}

void cCalibrationCamera2::SetPoseParameter(int i, double value) {
    // Same mapping as GetPoseParameter, and the two must stay matched. Only the block changes
    // here; the pose follows at StorePoseBlock.
    const int index = poseIndex[i];
    (index < 3 ? posePosition[index] : poseQuaternion[index - 3]) = value;
}
