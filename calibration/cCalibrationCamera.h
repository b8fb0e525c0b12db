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

#include "calibration/cLensRecord.h"
#include "calibration/cWandSample.h"
#include "camera/modules/LinearWandSolver.h"
#include "camera/modules/MarkerCandidateList.h"
#include "camera/modules/StationaryPointTracker.h"

#include <Eigen/Core>

#include <deque>
#include <memory>

namespace CameraLibrary {
class Camera;
class Frame;
}  // namespace CameraLibrary

struct cCalibrationSettings;

class cCalibrationCamera {
public:
    using SampleList = std::deque<std::unique_ptr<cWandSample>>;

    // A camera with identity pose and the given lens; device may be null (a
    // camera fed from recorded samples).
    cCalibrationCamera(int serial, int cameraId, const cLensRecord& lens,
                       CameraLibrary::Camera* device = nullptr, int revision = 0);
    ~cCalibrationCamera();
    cCalibrationCamera(const cCalibrationCamera&) = delete;
    cCalibrationCamera& operator=(const cCalibrationCamera&) = delete;

    // The world point at depth 1 on the ray through an image point.
    Eigen::Vector3d RayPoint(double x, double y) const;
    // The undistorted image point of an observation (the point a world point on
    // its ray projects onto).
    void Undistort(double& x, double& y) const;
    // The pinhole projection of a world point (no distortion).
    void Project(const Eigen::Vector3d& world, double& x, double& y) const;
    // The display mapping: x = xn / f * fx + cx (the inverse direction of the
    // ray model's factor), with the given lens or the camera's own.
    void DistortPoint(double& x, double& y, const cLensRecord* lens = nullptr) const;

    // The camera of a frame's device as wanding starts: its stored pose and lens
    // (or the model's built-in lens), switched to the wanding video type
    // (cWandAcquisition.cpp).
    static std::unique_ptr<cCalibrationCamera> FromFrame(CameraLibrary::Frame& frame,
                                                         const cCalibrationSettings& settings);
    // The wand in one frame of this camera: a new sample, valid when three
    // markers were selected, are unambiguous and pass the depth checks.
    std::unique_ptr<cWandSample> ProcessFrame(CameraLibrary::Frame& frame, int frameCounter,
                                              const cCalibrationSettings& settings);

    // Fills a valid sample's marker positions and depth-valid flag from the
    // wand solver; a sample nearer than minCameraDistance is made invalid.
    void SolveWandDepth(cWandSample& sample, const cCalibrationSettings& settings);
    // Recomputes the marker positions of every valid, depth-valid sample of the
    // selected list (of the raw list when all is set or nothing is selected)
    // with the current lens and pose; no distance test.
    void UpdateSamplePositions(bool all, const cCalibrationSettings& settings);

    // Append at the newest end; beyond the limit the oldest sample is deleted.
    void AddRawSample(std::unique_ptr<cWandSample> sample, int limit);
    void AddSelectedSample(std::unique_ptr<cWandSample> sample, int limit);

    // Mean, mean square and spread of the reprojection errors of the selected
    // samples that are valid and projected; the errors are stored in them.
    void UpdateReprojectionError();

    // The solver's per-camera cost over the selected samples whose two ends are
    // triangulated: the mean squared distance of the triangulated ends from
    // this camera's rays, with the wand flag plus the mean squared error of the
    // wand length between the feet on the two rays. With the behind flag the
    // behind-camera flag is refreshed from the first-end feet.
    double RayCost(bool wandFlag, bool behindFlag, double wandLength);

    // Identity orientation, zero position.
    void ResetPose();

    int serial;
    int cameraId;
    CameraLibrary::Camera* device;
    int revision;
    int savedVideoType = 0;
    cLensRecord lens;
    cLensRecord initialLens;
    Eigen::Vector3d position = Eigen::Vector3d::Zero();
    Eigen::Matrix3d orientation = Eigen::Matrix3d::Identity();  // camera to world

    CameraLibrary::LinearWandSolver wandSolver;
    CameraLibrary::StationaryPointTracker stationaryPoints;
    std::unique_ptr<CameraLibrary::MarkerCandidateList> candidates;

    SampleList raw;
    SampleList selected;
    int unblockedObjects = 0;

    // Statistics of the solver.
    double meanError = 0.0;        // pixels
    double meanSquareError = 0.0;  // pixels^2
    double spread = 0.0;
    double meanRayDistance = 0.0;  // metres
    double raySum = 0.0;
    int rayCount = 0;
    double cost = 0.0;
    bool behind = false;
    int parent = -1;  // index in the overlap hierarchy; -1 none
    bool visited = false;
    bool expanded = false;
    float colour[3] = {1.0f, 1.0f, 1.0f};
};
