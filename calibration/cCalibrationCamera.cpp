/*
 * Turns image points into world rays under the radial lens model and scores how closely those rays
 * pass the triangulated wand ends. RayPointOf and Undistort share RadialFactor, which keeps the
 * ray and the corrected image point consistent with the pinhole projection of the base class.
 * RayCost builds on RayPointOf and reads the current lens, pose and selected samples, so its
 * result holds only until one of them changes.
 */
#include "calibration/cCalibrationCamera.h"

#include "calibration/cCalibrationSettings.h"

#include <cmath>

namespace {

// The ray model's radial factor at normalised coordinates (xn, yn).
double RadialFactor(const cLensRecord& lens, double xn, double yn) {
    // With k1 0.1, k2 and k3 zero, and (0.6, 0.8), r2 is 1 and the factor 1.1.
    const double r2 = xn * xn + yn * yn;
    return 1.0 + lens.k1 * r2 + lens.k2 * r2 * r2 + lens.k3 * r2 * r2 * r2;
}

}  // namespace

cCalibrationCamera::cCalibrationCamera(int serial, int cameraId, const cLensRecord& lens,
                                       CameraLibrary::Camera* device, int revision)
    : cCalibrationCameraBase(serial, cameraId, lens, device, revision) {}

RayMath::Vec cCalibrationCamera::RayPointOf(double x, double y) const {
    const double xn = (x - lens.cx) / lens.fx;
    const double yn = (y - lens.cy) / lens.fy;
    const double f = RadialFactor(lens, xn, yn);
    // The direction is not normalised: its local z is exactly -1, which puts the point at depth 1.
    // FootOnLine divides by the squared length, so it needs no unit vector.
    const RayMath::Vec r = RayMath::Rotate(orientation.data(), -f * xn, -f * yn, -1.0);
    return {position[0] + r.x, position[1] + r.y, position[2] + r.z};
}

Eigen::Vector3d cCalibrationCamera::RayPoint(double x, double y) const {
    const RayMath::Vec p = RayPointOf(x, y);
    return {p.x, p.y, p.z};
}

void cCalibrationCamera::Undistort(double& x, double& y) const {
    const double xn = (x - lens.cx) / lens.fx;
    const double yn = (y - lens.cy) / lens.fy;
    const double f = RadialFactor(lens, xn, yn);
    // With fx 600, cx 320, k1 0.1 and y on the centre, x 920 gives xn 1 and moves to 980.
    x = f * xn * lens.fx + lens.cx;
    y = f * yn * lens.fy + lens.cy;
}

double cCalibrationCamera::RayCost(bool wandFlag, bool behindFlag, double wandLength) {
    double distances = 0.0, wand = 0.0;
    int samples = 0;
    bool anyBehind = false;
    const RayMath::Vec axis = RayMath::Of(orientation.col(2)), from = RayMath::Of(position);
    for (auto& s : selected) {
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
            const double e = std::sqrt(RayMath::Dot(length, length)) - wandLength;
            wand += e * e;
        }
        // The axis is the camera's own +z in the world, and the camera looks along -z, so a
        // positive product means behind. One such sample is enough.
        if (behindFlag && RayMath::Dot(RayMath::Sub(feet[0], from), axis) > 0.0) anyBehind = true;
        ++samples;
    }
    // Stored before the empty return, so a camera without usable samples has its flag cleared.
    if (behindFlag) behind = anyBehind;
    if (samples == 0) return 0.0;
    // Two distances but one length error come from each sample, hence the different divisors.
    // Distances 0.001 and 0.003 with a length error of 0.002 give 5e-6 + 4e-6 = 9e-6.
    double result = distances / (2.0 * samples);
    if (wandFlag) result += wand / samples;
    return result;
}
