#pragma once

// One distortion-free camera of the synthetic scene at the origin, looking
// along +z, and the conversion of its truth into the single-camera solvers'
// frame (millimetres, x towards the image's left, y up, z ahead).

#include "tools/synthetic_scene/MarkerSets.h"
#include "tools/synthetic_scene/SyntheticCamera.h"
#include "tools/synthetic_scene/SyntheticScene.h"

#include <Eigen/Core>
#include <Eigen/Geometry>

#include <cmath>
#include <vector>

namespace SingleCameraScene {

inline SyntheticScene::Intrinsics Pinhole() {
    SyntheticScene::Intrinsics in;
    in.width = 640;
    in.height = 480;
    in.fx = 700.0;
    in.fy = 690.0;
    in.cx = 322.5;
    in.cy = 236.0;
    in.k1 = in.k2 = in.k3 = 0.0;
    in.lens = SyntheticScene::LensModel::Polynomial;
    return in;
}

inline SyntheticScene::SyntheticCamera Camera() {
    return SyntheticScene::SyntheticCamera(1, Pinhole(), {0, 0, 0}, {0, 0, 1});
}

// The imager of the pose solver: pixels of 6 x 6 micrometres behind a lens
// whose focal length in millimetres gives the camera's horizontal focal
// length; the vertical pitch is chosen so that fy comes out too.
constexpr double kPixelPitch = 0.006;
inline double FocalLengthMm() { return Pinhole().fx * kPixelPitch; }
inline double ImagerWidthMm() { return Pinhole().width * kPixelPitch; }
inline double ImagerHeightMm() { return Pinhole().height * FocalLengthMm() / Pinhole().fy; }

inline Eigen::Vector3d SolverFrame(const SyntheticScene::SyntheticCamera& camera,
                                   const Eigen::Vector3d& world) {
    const Eigen::Vector3d c = camera.ToCamera(world);
    return {-c.x() * 1000.0, c.y() * 1000.0, c.z() * 1000.0};
}

// The pixels of the points, in their order, with Gaussian noise of sigma.
inline std::vector<Eigen::Vector2d> Pixels(const SyntheticScene::SyntheticCamera& camera,
                                           const std::vector<Eigen::Vector3d>& world,
                                           double sigma = 0.0,
                                           SyntheticScene::Random* random = nullptr) {
    std::vector<Eigen::Vector2d> pixels;
    for (const Eigen::Vector3d& p : world) {
        Eigen::Vector2d pixel = camera.Project(p).value();
        if (sigma > 0) pixel += Eigen::Vector2d(random->Gaussian(sigma), random->Gaussian(sigma));
        pixels.push_back(pixel);
    }
    return pixels;
}

inline Eigen::Matrix3d Turn(double yawDegrees, double pitchDegrees, double rollDegrees) {
    const double k = 3.141592653589793 / 180.0;
    const Eigen::Matrix3d y = Eigen::AngleAxisd(yawDegrees * k, Eigen::Vector3d::UnitY()).matrix();
    const Eigen::Matrix3d x = Eigen::AngleAxisd(pitchDegrees * k, Eigen::Vector3d::UnitX()).matrix();
    const Eigen::Matrix3d z = Eigen::AngleAxisd(rollDegrees * k, Eigen::Vector3d::UnitZ()).matrix();
    return y * x * z;
}

// One frame of the scene's objects through a wand or clip module: BeginFrame,
// AddCandidate for the first `objects` of them (1 x 1 boxes, sized from the
// area), Solve.
template <typename Module>
void Feed(Module& module, const SyntheticScene::CameraFrame& frame, int objects = 99) {
    module.BeginFrame();
    for (const auto& o : frame.objects) {
        if (objects-- <= 0) break;
        module.AddCandidate(static_cast<float>(o.x), static_cast<float>(o.y),
                            static_cast<float>(o.area), 1, 1);
    }
    module.Solve();
}

}  // namespace SingleCameraScene
