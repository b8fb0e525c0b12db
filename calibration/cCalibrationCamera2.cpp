#include "calibration/cCalibrationCamera2.h"

#include "calibration/WandGeometry.h"
#include "calibration/cCalibrationSettings2.h"

#include <cmath>

namespace {

// The foot of the perpendicular from p onto the line through a and b.
Eigen::Vector3d Foot(const Eigen::Vector3d& p, const Eigen::Vector3d& a, const Eigen::Vector3d& b) {
    const Eigen::Vector3d d = b - a;
    return a + d * ((p - a).dot(d) / d.squaredNorm());
}

// The wand solver on the corrected points, the tilt check and the world
// positions. Returns the mean depth of the three markers, or NaN when the
// solver found no wand.
double SolvePositions(cCalibrationCamera2& camera, cWandSample& sample,
                      const cCalibrationSettings2& settings) {
    camera.wandSolver.SetMarkerSpacing(settings.centerOffset, settings.wandLength);
    const cLensModel& l = camera.lens;
    camera.wandSolver.SetCameraModel(l.imagerWidth, l.imagerHeight, l.fx, l.fy,
                                     static_cast<int>(l.imageWidth),
                                     static_cast<int>(l.imageHeight), l.cx, l.cy);
    double p[3][2];
    for (int i = 0; i < 3; ++i) {
        p[i][0] = sample.image[i][0];
        p[i][1] = sample.image[i][1];
        camera.Correct(p[i][0], p[i][1]);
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
            sample.depthValid = 0;
            return std::nan("");
        }
    if (std::fabs(camera.wandSolver.WandAngle()) > settings.maxWandTilt) sample.depthValid = 0;
    for (int i = 0; i < 3; ++i) sample.marker[i] = camera.orientation * local[i] + camera.position;
    return -(local[0].z() + local[1].z() + local[2].z()) / 3.0;
}

}  // namespace

cCalibrationCamera2::cCalibrationCamera2(int serial, int cameraId, const cLensModel& lens,
                                         CameraLibrary::Camera* device, int revision)
    : serial(serial), cameraId(cameraId), device(device), revision(revision), lens(lens),
      initialLens(lens) {}

Eigen::Vector3d cCalibrationCamera2::RayPoint(double x, double y) const {
    lens.Correct(x, y);
    const Eigen::Vector3d q(-(x - lens.cx) / lens.fx, -(y - lens.cy) / lens.fy, -1.0);
    return orientation * q + position;
}

void cCalibrationCamera2::Project(const Eigen::Vector3d& world, double& x, double& y) const {
    const Eigen::Vector3d c = orientation.transpose() * (world - position);
    x = lens.cx + lens.fx * c.x() / c.z();
    y = lens.cy + lens.fy * c.y() / c.z();
}

void cCalibrationCamera2::SolveWandDepth(cWandSample& sample, const cCalibrationSettings2& settings) {
    if (!sample.valid || !sample.depthValid) return;
    const double depth = SolvePositions(*this, sample, settings);
    if (!(depth >= settings.minCameraDistance / 1000.0)) sample.valid = 0;
}

void cCalibrationCamera2::UpdateSamplePositions(const cCalibrationSettings2& settings, bool all) {
    SampleList& list = (all || selected.empty()) ? raw : selected;
    for (auto& sample : list)
        if (sample->valid && sample->depthValid) SolvePositions(*this, *sample, settings);
}

void cCalibrationCamera2::AddRawSample(std::unique_ptr<cWandSample> sample, int limit) {
    raw.push_back(std::move(sample));
    while (static_cast<int>(raw.size()) > limit && !raw.empty()) raw.pop_front();
}

void cCalibrationCamera2::AddSelectedSample(std::unique_ptr<cWandSample> sample, int limit) {
    selected.push_back(std::move(sample));
    while (static_cast<int>(selected.size()) > limit && !selected.empty()) selected.pop_front();
}

void cCalibrationCamera2::UpdateReprojectionError() {
    double sum = 0.0, sumSquares = 0.0;
    int errors = 0;
    for (auto& s : selected) {
        if (!s->valid || !s->projectionValid) continue;
        for (int end = 0; end < 2; ++end) {
            double x = s->image[cWandSample::ImageIndex(end)][0];
            double y = s->image[cWandSample::ImageIndex(end)][1];
            Correct(x, y);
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

double cCalibrationCamera2::RayCost(bool wandFlag, double wandLength) const {
    double distances = 0.0, wand = 0.0;
    int samples = 0;
    for (auto& s : selected) {
        if (!s->point[0] || !s->point[1]) continue;
        Eigen::Vector3d feet[2];
        for (int end = 0; end < 2; ++end) {
            const double* image = s->image[cWandSample::ImageIndex(end)];
            feet[end] = Foot(s->point[end]->mean, position, RayPoint(image[0], image[1]));
            distances += (s->point[end]->mean - feet[end]).squaredNorm();
        }
        if (wandFlag) {
            const double e = 3.0 * ((feet[0] - feet[1]).norm() - wandLength);
            wand += e * e;
        }
        ++samples;
    }
    if (samples == 0) return 0.0;
    double result = distances / (2.0 * samples);
    if (wandFlag) result += wand / (2.0 * samples);
    return result;
}

void cCalibrationCamera2::ResetPose() {
    position.setZero();
    orientation.setIdentity();
}

void cCalibrationCamera2::LoadPoseBlock() {
    for (int k = 0; k < 3; ++k) posePosition[k] = position[k];
    double rotation[9];
    ToRowMajor(orientation, rotation);
    Core::cQuaternion q;
    q.SetFromMatrix(rotation);
    poseQuaternion[0] = q.x;
    poseQuaternion[1] = q.y;
    poseQuaternion[2] = q.z;
    poseQuaternion[3] = q.w;
    poseCount = kPoseParameters;
    for (int i = 0; i < kPoseParameters; ++i) poseIndex[i] = i;
}

void cCalibrationCamera2::StorePoseBlock() {
    for (int k = 0; k < 3; ++k) position[k] = posePosition[k];
    const Core::cQuaternion q{poseQuaternion[0], poseQuaternion[1], poseQuaternion[2],
                              poseQuaternion[3]};
    double rotation[9];
    q.ToMatrix(rotation);
    orientation = FromRowMajor(rotation);
}

double cCalibrationCamera2::GetPoseParameter(int i) const {
    const int index = poseIndex[i];
    return index < 3 ? posePosition[index] : poseQuaternion[index - 3];
}

void cCalibrationCamera2::SetPoseParameter(int i, double value) {
    const int index = poseIndex[i];
    (index < 3 ? posePosition[index] : poseQuaternion[index - 3]) = value;
}
