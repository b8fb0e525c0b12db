#include "calibration/cCalibrationCamera.h"

#include "calibration/cCalibrationSettings.h"
#include "camera/modules/cLinearWandSelector.h"

#include <cmath>

namespace {

// The ray model's radial factor at normalised coordinates (xn, yn).
double RadialFactor(const cLensRecord& lens, double xn, double yn) {
    const double r2 = xn * xn + yn * yn;
    return 1.0 + lens.k1 * r2 + lens.k2 * r2 * r2 + lens.k3 * r2 * r2 * r2;
}

// The foot of the perpendicular from p onto the line through a and b.
Eigen::Vector3d Foot(const Eigen::Vector3d& p, const Eigen::Vector3d& a, const Eigen::Vector3d& b) {
    const Eigen::Vector3d d = b - a;
    return a + d * ((p - a).dot(d) / d.squaredNorm());
}

}  // namespace

cCalibrationCamera::cCalibrationCamera(int serial, int cameraId, const cLensRecord& lens,
                                       CameraLibrary::Camera* device, int revision)
    : serial(serial),
      cameraId(cameraId),
      device(device),
      revision(revision),
      lens(lens),
      initialLens(lens),
      candidates(std::make_unique<CameraLibrary::MarkerCandidateList>()) {
    candidates->SetSelector(std::make_unique<Core::cLinearWandSelector>());
}

cCalibrationCamera::~cCalibrationCamera() = default;

Eigen::Vector3d cCalibrationCamera::RayPoint(double x, double y) const {
    const double xn = (x - lens.cx) / lens.fx;
    const double yn = (y - lens.cy) / lens.fy;
    const double f = RadialFactor(lens, xn, yn);
    return position + orientation * Eigen::Vector3d(-f * xn, -f * yn, -1.0);
}

void cCalibrationCamera::Undistort(double& x, double& y) const {
    const double xn = (x - lens.cx) / lens.fx;
    const double yn = (y - lens.cy) / lens.fy;
    const double f = RadialFactor(lens, xn, yn);
    x = f * xn * lens.fx + lens.cx;
    y = f * yn * lens.fy + lens.cy;
}

void cCalibrationCamera::Project(const Eigen::Vector3d& world, double& x, double& y) const {
    const Eigen::Vector3d c = orientation.transpose() * (world - position);
    x = c.x() / c.z() * lens.fx + lens.cx;
    y = c.y() / c.z() * lens.fy + lens.cy;
}

void cCalibrationCamera::DistortPoint(double& x, double& y, const cLensRecord* model) const {
    const cLensRecord& l = model ? *model : lens;
    const double xn = (x - l.cx) / l.fx;
    const double yn = (y - l.cy) / l.fy;
    const double f = RadialFactor(l, xn, yn);
    x = xn / f * l.fx + l.cx;
    y = yn / f * l.fy + l.cy;
}

namespace {

// Steps shared by the depth solution and the position update: the wand solver
// on the undistorted points, the tilt check and the world positions. Returns
// the mean depth of the three markers, or NaN when the solver found no wand.
double SolvePositions(cCalibrationCamera& camera, cWandSample& sample,
                      const cCalibrationSettings& settings) {
    camera.wandSolver.SetMarkerSpacing(settings.centerOffset, settings.wandLength);
    const cLensRecord& l = camera.lens;
    camera.wandSolver.SetCameraModel(l.imagerWidth, l.imagerHeight, l.fx, l.fy,
                                     static_cast<int>(l.imageWidth),
                                     static_cast<int>(l.imageHeight), l.cx, l.cy);
    double p[3][2];
    for (int i = 0; i < 3; ++i) {
        p[i][0] = sample.image[i][0];
        p[i][1] = sample.image[i][1];
        camera.Undistort(p[i][0], p[i][1]);
    }
    // The solver's first marker is the end nearer the centre: our second end.
    camera.wandSolver.Solve(p[2][0], p[2][1], p[1][0], p[1][1], p[0][0], p[0][1]);
    double m[3][3];
    camera.wandSolver.GetMarkerPositions(m[0][0], m[0][1], m[0][2], m[1][0], m[1][1], m[1][2],
                                         m[2][0], m[2][1], m[2][2]);
    // The solver's z runs along the view; ours looks along -z.
    const Eigen::Vector3d local[3] = {{m[2][0], m[2][1], -m[2][2]},
                                      {m[1][0], m[1][1], -m[1][2]},
                                      {m[0][0], m[0][1], -m[0][2]}};
    for (const Eigen::Vector3d& v : local)
        if (!v.allFinite()) {
            // Degenerate rays: no wand to place.
            sample.depthValid = 0;
            return std::nan("");
        }
    if (std::fabs(camera.wandSolver.WandAngle()) > settings.maxWandTilt) sample.depthValid = 0;
    for (int i = 0; i < 3; ++i) sample.marker[i] = camera.orientation * local[i] + camera.position;
    return -(local[0].z() + local[1].z() + local[2].z()) / 3.0;
}

}  // namespace

void cCalibrationCamera::SolveWandDepth(cWandSample& sample, const cCalibrationSettings& settings) {
    if (!sample.valid || !sample.depthValid) return;
    const double depth = SolvePositions(*this, sample, settings);
    if (!(depth >= settings.minCameraDistance / 1000.0)) sample.valid = 0;
}

void cCalibrationCamera::UpdateSamplePositions(bool all, const cCalibrationSettings& settings) {
    SampleList& list = (all || selected.empty()) ? raw : selected;
    for (auto& sample : list)
        if (sample->valid && sample->depthValid) SolvePositions(*this, *sample, settings);
}

void cCalibrationCamera::AddRawSample(std::unique_ptr<cWandSample> sample, int limit) {
    raw.push_back(std::move(sample));
    while (static_cast<int>(raw.size()) > limit && !raw.empty()) raw.pop_front();
}

void cCalibrationCamera::AddSelectedSample(std::unique_ptr<cWandSample> sample, int limit) {
    selected.push_back(std::move(sample));
    while (static_cast<int>(selected.size()) > limit && !selected.empty()) selected.pop_front();
}

void cCalibrationCamera::UpdateReprojectionError() {
    double sum = 0.0, sumSquares = 0.0;
    int errors = 0;
    for (auto& s : selected) {
        if (!s->valid || !s->projectionValid) continue;
        for (int end = 0; end < 2; ++end) {
            double x = s->image[cWandSample::ImageIndex(end)][0];
            double y = s->image[cWandSample::ImageIndex(end)][1];
            Undistort(x, y);
            const double e = std::hypot(x - s->projection[end][0], y - s->projection[end][1]);
            s->reprojectionError[end] = e;
            sum += e;
            sumSquares += e * e;
            ++errors;
        }
    }
    meanError = errors > 0 ? sum / errors : 0.0;
    meanSquareError = errors > 0 ? sumSquares / errors : 0.0;
    if (errors < 2) {
        spread = 0.0;
        return;
    }
    double deviations = 0.0;
    for (auto& s : selected) {
        if (!s->valid || !s->projectionValid) continue;
        for (int end = 0; end < 2; ++end) {
            const double d = s->reprojectionError[end] - meanError;
            deviations += d * d;
        }
    }
    spread = std::sqrt(deviations / (errors - 1));
}

double cCalibrationCamera::RayCost(bool wandFlag, bool behindFlag, double wandLength) {
    double distances = 0.0, wand = 0.0;
    int samples = 0;
    bool anyBehind = false;
    const Eigen::Vector3d axis = orientation.col(2);
    for (auto& s : selected) {
        if (!s->point[0] || !s->point[1]) continue;
        Eigen::Vector3d feet[2];
        for (int end = 0; end < 2; ++end) {
            const double* image = s->image[cWandSample::ImageIndex(end)];
            const Eigen::Vector3d through = RayPoint(image[0], image[1]);
            feet[end] = Foot(s->point[end]->mean, position, through);
            distances += (s->point[end]->mean - feet[end]).squaredNorm();
        }
        if (wandFlag) {
            const double e = (feet[0] - feet[1]).norm() - wandLength;
            wand += e * e;
        }
        if (behindFlag && (feet[0] - position).dot(axis) > 0.0) anyBehind = true;
        ++samples;
    }
    if (behindFlag) behind = anyBehind;
    if (samples == 0) return 0.0;
    double result = distances / (2.0 * samples);
    if (wandFlag) result += wand / samples;
    return result;
}

void cCalibrationCamera::ResetPose() {
    position.setZero();
    orientation.setIdentity();
}
