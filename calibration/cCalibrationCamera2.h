#pragma once

// One camera of the second calibration variant: its lens model and pose as the
// solver has them, the pose block the bundle adjustment works on, the wand
// samples it has seen (raw, in arrival order, and the frames selected for
// optimisation) and the per-camera statistics of the solver.
//
// Ray model: an observed image point is first corrected by the lens model
// (cLensModel::Correct); the corrected point (x', y') leaves the camera position
// in the direction orientation * (-(x' - cx) / fx, -(y' - cy) / fy, -1): the
// camera looks along its own -z axis. A world point projects by the matching
// pinhole without distortion, so Project(RayPoint(p)) is p corrected.
//
// Owned by the engine; touched by the thread that holds the engine's data (the
// frame-group thread while wanding, the solver thread while solving). During a
// bundle-adjustment evaluation the thread team only reads the camera and writes
// the projections of the samples of its own wand points.

#include "calibration/cCalibrationCameraBase.h"
#include "calibration/cLensModel.h"
#include "calibration/cWandSample.h"

#include <Eigen/Core>

#include <memory>

namespace CameraLibrary {
class Camera;
class Frame;
}  // namespace CameraLibrary

struct cCalibrationSettings2;

class cCalibrationCamera2 : public cCalibrationCameraBase<cCalibrationCamera2, cLensModel> {
public:
    static constexpr int kPoseParameters = 7;
    // This variant keeps no mean ray distance.
    static constexpr bool kKeepsRayDistance = false;

    // A camera with identity pose and the given lens model (its copy is the
    // initial lens); device may be null (a camera fed from recorded samples).
    cCalibrationCamera2(int serial, int cameraId, const cLensModel& lens,
                        CameraLibrary::Camera* device = nullptr, int revision = 0);

    // The world point at depth 1 on the ray through an observed image point.
    Eigen::Vector3d RayPoint(double x, double y) const;
    RayMath::Vec RayPointOf(double x, double y) const;  // the same, as a value
    // The corrected image point of an observation (lens correction only).
    void Correct(double& x, double& y) const { lens.Correct(x, y); }

    // The camera of a frame's device as wanding starts: its stored pose and
    // lens model (or the model's built-in lens), switched to the wanding video
    // type (cWandAcquisition2.cpp).
    static std::unique_ptr<cCalibrationCamera2> FromFrame(CameraLibrary::Frame& frame,
                                                          const cCalibrationSettings2& settings);
    // The wand in one frame of this camera: a new sample with the group's key,
    // valid when three markers were selected and pass the depth checks.
    std::unique_ptr<cWandSample> ProcessFrame(CameraLibrary::Frame& frame, double key, int frameCounter,
                                              const cCalibrationSettings2& settings);

    using cCalibrationCameraBase::UpdateSamplePositions;
    // Recomputes the marker positions of the selected samples, of the raw ones
    // when all is set or nothing is selected.
    void UpdateSamplePositions(const cCalibrationSettings2& settings, bool all = false) {
        UpdateSamplePositions(all, settings);
    }

    // The per-camera search cost over the selected samples whose two ends are
    // triangulated: the mean squared distance of the triangulated ends from
    // this camera's rays; with the wand flag plus the mean of
    // (3 (|F1 - F2| - wandLength))^2 / 2 over the feet on the two rays.
    double RayCost(bool wandFlag, double wandLength) const;

    // The pose block of the bundle adjustment from the current pose
    // (quaternion of the orientation), and back (orientation from the
    // quaternion, scaled by its inverse squared norm).
    void LoadPoseBlock();
    void StorePoseBlock();

    // Pose block of the bundle adjustment: parameters 0..2 position, 3..6 the
    // quaternion (x, y, z, w); the index table is the identity order.
    double posePosition[3] = {};
    double poseQuaternion[4] = {0.0, 0.0, 0.0, 1.0};
    int poseIndex[kPoseParameters] = {0, 1, 2, 3, 4, 5, 6};
    int poseCount = kPoseParameters;
    double GetPoseParameter(int i) const;
    void SetPoseParameter(int i, double value);
};
