#pragma once

// One camera of the first calibration variant: its lens and pose as the solver
// has them, the wand samples it has seen (raw, in arrival order, and the frames
// selected for optimisation) and the per-camera statistics of the solver.
//
// Ray model: an image point (x, y) with xn = (x - cx) / fx, yn = (y - cy) / fy
// and f = 1 + k1 r^2 + k2 r^4 + k3 r^6 (r^2 = xn^2 + yn^2) leaves the camera
// position in the direction orientation * (-f xn, -f yn, -1): the camera looks
// along its own -z axis. A world point projects by the matching pinhole without
// distortion onto (f xn fx + cx, f yn fy + cy).
//
// Owned by the engine; touched by the thread that holds the engine's data (the
// frame-group thread while wanding, the solver thread while solving, a worker
// for its assigned camera during a round).

#include "calibration/cCalibrationCameraBase.h"
#include "calibration/cLensRecord.h"
#include "calibration/cWandSample.h"

#include <Eigen/Core>

#include <memory>

namespace CameraLibrary {
class Camera;
class Frame;
}  // namespace CameraLibrary

struct cCalibrationSettings;

class cCalibrationCamera : public cCalibrationCameraBase<cCalibrationCamera, cLensRecord> {
public:
    // The engine keeps each camera's mean ray distance.
    static constexpr bool kKeepsRayDistance = true;

    // A camera with identity pose and the given lens; device may be null (a
    // camera fed from recorded samples).
    cCalibrationCamera(int serial, int cameraId, const cLensRecord& lens,
                       CameraLibrary::Camera* device = nullptr, int revision = 0);

    // The world point at depth 1 on the ray through an image point.
    Eigen::Vector3d RayPoint(double x, double y) const;
    RayMath::Vec RayPointOf(double x, double y) const;  // the same, as a value
    // The undistorted image point of an observation (the point a world point on
    // its ray projects onto).
    void Undistort(double& x, double& y) const;
    void Correct(double& x, double& y) const { Undistort(x, y); }

    // The camera of a frame's device as wanding starts: its stored pose and lens
    // (or the model's built-in lens), switched to the wanding video type
    // (cWandAcquisition.cpp).
    static std::unique_ptr<cCalibrationCamera> FromFrame(CameraLibrary::Frame& frame,
                                                         const cCalibrationSettings& settings);
    // The wand in one frame of this camera: a new sample, valid when three
    // markers were selected, are unambiguous and pass the depth checks.
    std::unique_ptr<cWandSample> ProcessFrame(CameraLibrary::Frame& frame, int frameCounter,
                                              const cCalibrationSettings& settings);

    // The solver's per-camera cost over the selected samples whose two ends are
    // triangulated: the mean squared distance of the triangulated ends from
    // this camera's rays, with the wand flag plus the mean squared error of the
    // wand length between the feet on the two rays. With the behind flag the
    // behind-camera flag is refreshed from the first-end feet.
    double RayCost(bool wandFlag, bool behindFlag, double wandLength);

    double meanRayDistance = 0.0;  // metres
    double raySum = 0.0;
    int rayCount = 0;
    bool behind = false;
};
