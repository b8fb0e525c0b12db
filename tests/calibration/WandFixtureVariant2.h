#pragma once

// Builds engines of the second calibration variant from the synthetic wand
// rig: cameras whose lenses distort by the variant's own width-normalised
// model, one raw sample per camera and frame, and the comparison of a solved
// engine with the rig after the rigid alignment (no scale) of the camera
// centres that fits them best.

#include "calibration/cWandCalibrationEngine2.h"
#include "tools/synthetic_scene/WandRig.h"

#include <Eigen/Geometry>
#include <Eigen/SVD>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace WandFixtureVariant2 {

// `cameras` cameras on a 3 m ring at 2 m height around a 2.8 x 1.6 x 2.8 m
// volume whose centre is 1 m high; a 0.5 m wand at 120 Hz. The lenses have a
// 700 px focal length (inside the focal sweep's range) and radial and
// tangential distortion of several pixels at the corners.
inline SyntheticScene::WandCamera TrueLens() {
    SyntheticScene::WandCamera lens;
    lens.model = SyntheticScene::CorrectionModel::WidthNormalised;
    lens.fx = 700.0;
    lens.fy = 702.0;
    lens.cx = 652.0;
    lens.cy = 505.0;
    lens.k1 = 0.05;
    lens.k2 = -0.02;
    lens.p1 = 0.001;
    lens.p2 = -0.0007;
    return lens;
}

inline SyntheticScene::WandRig Rig(std::uint64_t seed = 7, int cameras = 8,
                                   const SyntheticScene::WandCamera& lens = TrueLens()) {
    SyntheticScene::WandRig rig(seed, 0.5, 0.175, 120.0, {0, 1, 0}, {1.4, 0.8, 1.4});
    rig.AddCameraRing(cameras, 3.0, 2.0, lens);
    return rig;
}

inline cLensModel LensOf(const SyntheticScene::WandCamera& c) {
    cLensModel lens = cLensModel::Default();
    lens.cx = c.cx;
    lens.cy = c.cy;
    lens.fx = c.fx;
    lens.fy = c.fy;
    lens.k1 = c.k1;
    lens.k2 = c.k2;
    lens.k3 = c.k3;
    lens.p1 = c.p1;
    lens.p2 = c.p2;
    lens.imagerWidth = 0.0061;
    lens.imagerHeight = 0.0049;
    lens.imageWidth = c.width;
    lens.imageHeight = c.height;
    return lens;
}

// The rig's lens with the focal lengths scaled, the principal point moved and
// no distortion: a start the solver has to recover from.
inline cLensModel PerturbedLensOf(const SyntheticScene::WandCamera& c, double focalScale,
                                  double principalShift_px) {
    cLensModel lens = LensOf(c);
    lens.fx *= focalScale;
    lens.fy *= focalScale;
    lens.cx += principalShift_px;
    lens.cy -= principalShift_px;
    lens.k1 = lens.k2 = lens.k3 = lens.p1 = lens.p2 = 0.0;
    return lens;
}

// A sample of one camera at one frame from the rig's observation.
inline std::unique_ptr<cWandSample> MakeSample(const SyntheticScene::WandRig& rig, int camera,
                                              int frame, double noise_px) {
    auto sample = std::make_unique<cWandSample>();
    sample->frameCounter = frame;
    sample->frameId = frame;
    sample->key = frame;
    const auto objects = rig.Observe(camera, frame, noise_px, 20.0, false);
    if (objects.size() == 3) {
        sample->valid = 1;
        for (int k = 0; k < 3; ++k) {
            sample->image[k][0] = objects[k].x;
            sample->image[k][1] = objects[k].y;
        }
    }
    return sample;
}

// Adds the rig's cameras with the given lenses (the rig's own when empty) and
// identity poses, then frames [0, frames) of samples, every step-th frame,
// solving the wand depth of each.
inline void Fill(cWandCalibrationEngine2& engine, const SyntheticScene::WandRig& rig, int frames,
                 int step, double noise_px, const std::vector<cLensModel>& lenses = {}) {
    const auto& cameras = rig.Cameras();
    for (size_t i = 0; i < cameras.size(); ++i) {
        const cLensModel lens = lenses.empty() ? LensOf(cameras[i]) : lenses[i];
        engine.AddCalibrationCamera(std::make_unique<cCalibrationCamera2>(
            cameras[i].serial, static_cast<int>(i) + 1, lens));
    }
    for (int frame = 0; frame < frames; frame += step)
        for (int i = 0; i < engine.CameraCount(); ++i) {
            auto sample = MakeSample(rig, i, frame, noise_px);
            engine.Camera(i).SolveWandDepth(*sample, engine.Settings());
            engine.Camera(i).AddRawSample(std::move(sample), engine.Settings().maxRawSamples);
        }
}

inline void SetTruePoses(cWandCalibrationEngine2& engine, const SyntheticScene::WandRig& rig) {
    for (int i = 0; i < engine.CameraCount(); ++i) {
        engine.Camera(i).position = rig.Cameras()[i].position;
        engine.Camera(i).orientation = rig.Cameras()[i].orientation;
    }
}

struct Deviation {
    double centreRms_m = 0.0;
    double worstAngle_deg = 0.0;
    double worstFocal = 0.0;             // relative
    double worstCornerDistortion = 0.0;  // pixels
};

// How far the engine's cameras are from the rig's after the best rigid
// alignment of the camera centres (no scale).
inline Deviation Compare(const cWandCalibrationEngine2& engine, const SyntheticScene::WandRig& rig) {
    const int n = engine.CameraCount();
    Eigen::Matrix3Xd solved(3, n), truth(3, n);
    for (int i = 0; i < n; ++i) {
        solved.col(i) = engine.Camera(i).position;
        truth.col(i) = rig.Cameras()[i].position;
    }
    const Eigen::Vector3d ms = solved.rowwise().mean(), mt = truth.rowwise().mean();
    const Eigen::Matrix3d h = (solved.colwise() - ms) * (truth.colwise() - mt).transpose();
    Eigen::JacobiSVD<Eigen::Matrix3d> svd(h, Eigen::ComputeFullU | Eigen::ComputeFullV);
    Eigen::Matrix3d d = Eigen::Matrix3d::Identity();
    d(2, 2) = (svd.matrixV() * svd.matrixU().transpose()).determinant() < 0 ? -1 : 1;
    const Eigen::Matrix3d align = svd.matrixV() * d * svd.matrixU().transpose();
    Deviation dev;
    double squares = 0.0;
    for (int i = 0; i < n; ++i) {
        const cCalibrationCamera2& c = engine.Camera(i);
        const SyntheticScene::WandCamera& t = rig.Cameras()[i];
        squares += (align * (c.position - ms) + mt - t.position).squaredNorm();
        const double angle =
            Eigen::AngleAxisd((align * c.orientation).transpose() * t.orientation).angle();
        dev.worstAngle_deg = std::max(dev.worstAngle_deg, angle * 180.0 / 3.14159265358979323846);
        dev.worstFocal = std::max(
            {dev.worstFocal, std::fabs(c.lens.fx / t.fx - 1.0), std::fabs(c.lens.fy / t.fy - 1.0)});
        // The correction's displacement at the corners, solved against true.
        for (double x : {0.0, double(t.width)})
            for (double y : {0.0, double(t.height)}) {
                double sx = x, sy = y;
                c.Correct(sx, sy);
                const Eigen::Vector2d shift(sx - x, sy - y);
                const Eigen::Vector2d trueShift = t.Correct({x, y}) - Eigen::Vector2d(x, y);
                dev.worstCornerDistortion =
                    std::max(dev.worstCornerDistortion, (shift - trueShift).norm());
            }
    }
    dev.centreRms_m = std::sqrt(squares / n);
    return dev;
}

}  // namespace WandFixtureVariant2
