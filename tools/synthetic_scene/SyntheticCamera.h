#pragma once

// SyntheticCamera: a camera of the synthetic scene with a known pose and known
// intrinsics, in either of the two lens models the reconstruction builds rays
// with:
// - Division: the camera model carries a non-zero lens coefficient; a pixel's
//   normalised coordinates (xn, yn) = ((x - cx) / fx, (y - cy) / fy) are undone by
//   s = 1 / (1 + k1 r^2 + k2 r^4), r^2 = xn^2 + yn^2;
// - Polynomial: the lens coefficient is 0; (xn, yn) are scaled by
//   g = 1 + k1 r^2 + k2 r^4 + k3 r^6.
// In both the camera looks along its own +z with +y up and image y growing
// downwards, so a pixel's ray in camera axes is (xn s, -yn s, 1) (or with g).
//
// Model() is the record the reconstruction is configured from. Project() is the
// exact inverse of the ray construction from that record: it uses the record's
// single-precision position and rotation and the same look-at matrix, and solves
// the lens equation to double precision, so a noise-free pixel's ray passes
// through the projected point up to float rounding. RayDirection() is the forward
// direction, for checking that.
//
// Plain value; no lock, no state beyond the fields.

#include "core/CameraModel.h"

#include <Eigen/Core>

#include <optional>

namespace SyntheticScene {

enum class LensModel { Division, Polynomial };

struct Intrinsics {
    int width = 1280;
    int height = 1024;
    double fx = 1100.0, fy = 1080.0;  // pixels
    double cx = 645.0, cy = 508.0;    // principal point, pixels
    double k1 = 0.0, k2 = 0.0, k3 = 0.0;
    LensModel lens = LensModel::Division;

    // A 1280 x 1024 camera with about 60 degrees of horizontal view and a
    // moderate barrel distortion of the given lens model.
    static Intrinsics Typical(LensModel lens);
};

class SyntheticCamera {
public:
    // A camera at position (metres) looking at target, with up giving the image's
    // upward direction (it need not be perpendicular to the view direction).
    SyntheticCamera(int serial, const Intrinsics& intrinsics, const Eigen::Vector3d& position,
                    const Eigen::Vector3d& target, const Eigen::Vector3d& up = {0, 1, 0});

    int Serial() const { return mSerial; }
    const Intrinsics& GetIntrinsics() const { return mIntrinsics; }
    // The position as the model stores it (single precision).
    Eigen::Vector3d Position() const { return mPosition; }

    // The camera model record: size, lens coefficient (1 for the division model,
    // 0 for the polynomial one), camera matrix (-fx, 0, 0, 0, -fy, 0, -cx, -cy,
    // -1), rotation, position, intrinsic block (fx, 0, -cx, 0, fy, -cy, 0, 0, -1)
    // and k1..k3.
    const Core::CameraModel& Model() const { return mModel; }

    // Camera coordinates of a world point: x right, y up, z along the view.
    Eigen::Vector3d ToCamera(const Eigen::Vector3d& world) const;

    // The pixel at which the world point is seen; none when it lies less than
    // 0.1 m in front of the camera, outside the image (0 <= x < width,
    // 0 <= y < height), or where the lens equation has no solution.
    std::optional<Eigen::Vector2d> Project(const Eigen::Vector3d& world) const;

    // The unit direction (world axes) of the ray through a pixel.
    Eigen::Vector3d RayDirection(const Eigen::Vector2d& pixel) const;

    // The radius in pixels of the image of a ball of radius_m at world (0 when
    // the point is behind the camera).
    double ImageRadius(const Eigen::Vector3d& world, double radius_m) const;

private:
    int mSerial;
    Intrinsics mIntrinsics;
    Core::CameraModel mModel;
    Eigen::Vector3d mPosition;
    Eigen::Matrix3d mCameraFromWorld;  // rows: the camera's x, y and z axes in world axes
};

}  // namespace SyntheticScene
