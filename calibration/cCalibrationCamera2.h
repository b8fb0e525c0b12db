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

#include "calibration/cLensModel.h"
#include "calibration/cWandSample.h"
#include "camera/modules/LinearWandSolver.h"

#include <Eigen/Core>

#include <deque>
#include <memory>

namespace CameraLibrary {
class Camera;
}

struct cCalibrationSettings2;

class cCalibrationCamera2 {
public:
    using SampleList = std::deque<std::unique_ptr<cWandSample>>;
    static constexpr int kPoseParameters = 7;

    // A camera with identity pose and the given lens model (its copy is the
    // initial lens); device may be null (a camera fed from recorded samples).
    cCalibrationCamera2(int serial, int cameraId, const cLensModel& lens,
                        CameraLibrary::Camera* device = nullptr, int revision = 0);
    cCalibrationCamera2(const cCalibrationCamera2&) = delete;
    cCalibrationCamera2& operator=(const cCalibrationCamera2&) = delete;

    // The world point at depth 1 on the ray through an observed image point.
    Eigen::Vector3d RayPoint(double x, double y) const;
    // The pinhole projection of a world point (no distortion).
    void Project(const Eigen::Vector3d& world, double& x, double& y) const;
    // The corrected image point of an observation (lens correction only).
    void Correct(double& x, double& y) const { lens.Correct(x, y); }
    // The display mapping of the drawings, with the given model or the camera's.
    void DistortPoint(double& x, double& y, const cLensModel* model = nullptr) const {
        (model ? *model : lens).DistortPoint(x, y);
    }

    // Fills a valid sample's marker positions and depth-valid flag from the
    // wand solver on the corrected points; a sample nearer than
    // minCameraDistance is made invalid.
    void SolveWandDepth(cWandSample& sample, const cCalibrationSettings2& settings);
    // Recomputes the marker positions of every valid, depth-valid sample of the
    // selected list (of the raw list when all is set or nothing is selected)
    // with the current lens and pose; no distance test.
    void UpdateSamplePositions(const cCalibrationSettings2& settings, bool all = false);

    // Append at the newest end; beyond the limit the oldest sample is deleted.
    void AddRawSample(std::unique_ptr<cWandSample> sample, int limit);
    void AddSelectedSample(std::unique_ptr<cWandSample> sample, int limit);

    // Mean, mean square and spread of the reprojection errors of the selected
    // samples that are valid and projected (errors stored in the samples): the
    // distance of the corrected observation from the projection.
    void UpdateReprojectionError();

    // The per-camera search cost over the selected samples whose two ends are
    // triangulated: the mean squared distance of the triangulated ends from
    // this camera's rays; with the wand flag plus the mean of
    // (3 (|F1 - F2| - wandLength))^2 / 2 over the feet on the two rays.
    double RayCost(bool wandFlag, double wandLength) const;

    // Identity orientation, zero position.
    void ResetPose();

    // The pose block of the bundle adjustment from the current pose
    // (quaternion of the orientation), and back (orientation from the
    // quaternion, scaled by its inverse squared norm).
    void LoadPoseBlock();
    void StorePoseBlock();

    int serial;
    int cameraId;
    CameraLibrary::Camera* device;
    int revision;
    int savedVideoType = 0;
    cLensModel lens;
    cLensModel initialLens;
    Eigen::Vector3d position = Eigen::Vector3d::Zero();
    Eigen::Matrix3d orientation = Eigen::Matrix3d::Identity();  // camera to world

    // Pose block of the bundle adjustment: parameters 0..2 position, 3..6 the
    // quaternion (x, y, z, w); the index table is the identity order.
    double posePosition[3] = {};
    double poseQuaternion[4] = {0.0, 0.0, 0.0, 1.0};
    int poseIndex[kPoseParameters] = {0, 1, 2, 3, 4, 5, 6};
    int poseCount = kPoseParameters;
    double GetPoseParameter(int i) const;
    void SetPoseParameter(int i, double value);

    CameraLibrary::LinearWandSolver wandSolver;

    SampleList raw;
    SampleList selected;
    int unblockedObjects = 0;

    // Statistics of the solver.
    double meanError = 0.0;        // pixels
    double meanSquareError = 0.0;  // pixels^2
    double spread = 0.0;
    double cost = 0.0;
    int parent = -1;  // index in the overlap hierarchy; -1 none
    bool visited = false;
    bool expanded = false;
    float colour[3] = {1.0f, 1.0f, 1.0f};
};
