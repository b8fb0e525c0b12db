#pragma once

// WandRig: a three-marker calibration wand waved through a capture volume and
// the cameras that watch it, in the calibration's own camera convention: a
// camera's orientation maps camera axes to world axes and it looks along its
// own -z axis; a world point P projects through c = R^T (P - t) onto the ideal
// pixel (c.x / c.z * fx + cx, c.y / c.z * fy + cy). The observed pixel is that
// ideal pixel seen through the camera's lens, found by inverting the lens
// model the calibration variant corrects with:
// - Radial: the calibration maps an observed point with normalised
//   coordinates (xn, yn) = ((x - cx) / fx, (y - cy) / fy) to the ideal one by
//   the factor f = 1 + k1 r^2 + k2 r^4 + k3 r^6 of the observed radius.
// - WidthNormalised: the second variant's correction in coordinates normalised
//   by the image width, with radial k1..k3 and tangential p1, p2.
//
// Plain values; no lock. Everything random comes from the rig's seed.

#include "tools/synthetic_scene/SyntheticScene.h"

#include <Eigen/Core>

#include <optional>
#include <vector>

namespace SyntheticScene {

enum class CorrectionModel { Radial, WidthNormalised };

struct WandCamera {
    int serial = 0;
    int width = 1280, height = 1024;
    double fx = 1100.0, fy = 1100.0, cx = 640.0, cy = 512.0;
    double k1 = 0.0, k2 = 0.0, k3 = 0.0, p1 = 0.0, p2 = 0.0;
    CorrectionModel model = CorrectionModel::Radial;
    Eigen::Vector3d position = Eigen::Vector3d::Zero();
    Eigen::Matrix3d orientation = Eigen::Matrix3d::Identity();  // camera to world

    // A camera at position looking at target with up as the image's upward
    // direction.
    static WandCamera LookingAt(int serial, const Eigen::Vector3d& position,
                                const Eigen::Vector3d& target,
                                const Eigen::Vector3d& up = {0, 1, 0});

    // The correction of the calibration: observed pixel to ideal pixel.
    Eigen::Vector2d Correct(const Eigen::Vector2d& observed) const;
    // The ideal pixel of a world point; none behind the camera.
    std::optional<Eigen::Vector2d> ProjectIdeal(const Eigen::Vector3d& world) const;
    // The observed pixel (the correction inverted to 1e-10 pixels); none behind
    // the camera, outside the image or where the inversion fails.
    std::optional<Eigen::Vector2d> Project(const Eigen::Vector3d& world) const;
};

// The three marker positions of one frame: first end (the end farther from
// the centre marker), centre, second end.
struct WandPose {
    Eigen::Vector3d marker[3];
};

class WandRig {
public:
    // A wand of length_m with its centre marker centreOffset_m from the second
    // end, waved at frameRate_hz through the box centre +- halfSize.
    WandRig(std::uint64_t seed, double length_m, double centreOffset_m, double frameRate_hz,
            const Eigen::Vector3d& centre, const Eigen::Vector3d& halfSize);

    // count cameras on a ring of radius_m at height_m around the volume's
    // centre, all looking at it; serials from firstSerial.
    void AddCameraRing(int count, double radius_m, double height_m, const WandCamera& lens,
                       int firstSerial = 100);
    std::vector<WandCamera>& Cameras() { return mCameras; }
    const std::vector<WandCamera>& Cameras() const { return mCameras; }

    // The wand at frame number `frame`: the centre sweeps the box on slow
    // incommensurate sines (or follows the covering path when one was made)
    // while the wand turns through all directions.
    WandPose PoseAt(int frame) const;

    // Replaces the box sweep by the path of a user who watches every camera's
    // coverage: for each camera in turn the wand's middle visits a columns x
    // rows grid spread over that camera's whole image (the outer points
    // `inset` of the image size from the edges), each at a random depth
    // between near_m and far_m that keeps it between floor_m and ceiling_m
    // above the ground (y) and inside the camera ring, moving between them at
    // speed_mps. Call after the cameras were added. Returns the path's
    // length in frames.
    int CoverEveryImage(int columns, int rows, double inset, double near_m, double far_m,
                        double floor_m, double ceiling_m, double speed_mps);

    // One camera's 2D objects at a frame: the three wand markers (in wand
    // order first end, centre, second end, each with Gaussian noise of noise_px)
    // when all three are seen inside the image at least border pixels from the
    // edges, then the camera's static reflection when it has one. Empty
    // vectors for markers that are not all seen.
    std::vector<ImageObject> Observe(int camera, int frame, double noise_px, double border = 20.0,
                                     bool staticReflection = true) const;

    double Length() const { return mLength; }
    double CentreOffset() const { return mCentreOffset; }

private:
    std::uint64_t mSeed;
    double mLength, mCentreOffset, mFrameRate;
    Eigen::Vector3d mCentre, mHalfSize;
    std::vector<WandCamera> mCameras;
    std::vector<Eigen::Vector2d> mReflections;  // per camera
    std::vector<Eigen::Vector3d> mPath;         // covering path's points
    std::vector<double> mPathTime;              // seconds at each point
};

}  // namespace SyntheticScene
