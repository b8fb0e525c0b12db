#include "tools/synthetic_scene/SyntheticCamera.h"

#include "core/Matrix4x4.h"

#include <Eigen/Geometry>

#include <cmath>

namespace SyntheticScene {

Intrinsics Intrinsics::Typical(LensModel lens) {
    Intrinsics intrinsics;
    intrinsics.lens = lens;
    if (lens == LensModel::Division) {
        intrinsics.k1 = -0.06;
        intrinsics.k2 = 0.01;
    } else {
        intrinsics.k1 = 0.05;
        intrinsics.k2 = -0.01;
        intrinsics.k3 = 0.002;
    }
    return intrinsics;
}

SyntheticCamera::SyntheticCamera(int serial, const Intrinsics& intrinsics,
                                 const Eigen::Vector3d& position, const Eigen::Vector3d& target,
                                 const Eigen::Vector3d& up)
    : mSerial(serial), mIntrinsics(intrinsics) {
    // Camera axes of a left-handed look-at: z forward, x = up x z, y = z x x.
    const Eigen::Vector3d z = (target - position).normalized();
    const Eigen::Vector3d x = up.cross(z).normalized();
    const Eigen::Vector3d y = z.cross(x);
    // The model's rotation R has the columns -x, y, -z: the reconstruction takes
    // its viewing direction as minus R's third column and its up as the second.
    Eigen::Matrix3d rotation;
    rotation.col(0) = -x;
    rotation.col(1) = y;
    rotation.col(2) = -z;

    Core::CameraModel& m = mModel;
    m.width = intrinsics.width;
    m.height = intrinsics.height;
    m.lensCoefficient = intrinsics.lens == LensModel::Division ? 1.0f : 0.0f;
    const float fx = float(intrinsics.fx), fy = float(intrinsics.fy);
    const float cx = float(intrinsics.cx), cy = float(intrinsics.cy);
    const float cameraMatrix[9] = {-fx, 0, 0, 0, -fy, 0, -cx, -cy, -1};
    const float block[9] = {fx, 0, -cx, 0, fy, -cy, 0, 0, -1};
    for (int i = 0; i < 9; ++i) {
        m.cameraMatrix[i] = cameraMatrix[i];
        m.intrinsicBlock[i] = block[i];
        m.rotation[i] = float(rotation(i / 3, i % 3));
    }
    for (int i = 0; i < 3; ++i) m.position[i] = float(position[i]);
    m.k1 = float(intrinsics.k1);
    m.k2 = float(intrinsics.k2);
    m.k3 = float(intrinsics.k3);

    // Rebuild the axes from the stored single-precision record exactly as the
    // reconstruction does, so projection and ray construction agree.
    float eye[3], lookTarget[3], lookUp[3];
    for (int i = 0; i < 3; ++i) {
        eye[i] = m.position[i];
        lookTarget[i] = m.position[i] - m.rotation[3 * i + 2];
        lookUp[i] = m.rotation[3 * i + 1];
    }
    const float upLength =
        std::sqrt(lookUp[0] * lookUp[0] + lookUp[1] * lookUp[1] + lookUp[2] * lookUp[2]);
    for (float& v : lookUp) v /= upLength;
    float view[16], inverseView[16];
    MatrixLookAtLH(view, eye, lookTarget, lookUp);
    InvertAffine4x4(inverseView, view);
    mPosition = Eigen::Vector3d(inverseView[12], inverseView[13], inverseView[14]);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) mCameraFromWorld(r, c) = inverseView[4 * r + c];
    }
    // inverseView rows are the camera axes only up to float rounding; use the
    // inverse of that block so that ToCamera undoes RayDirection exactly.
    mCameraFromWorld = mCameraFromWorld.transpose().inverse().eval();
}

Eigen::Vector3d SyntheticCamera::ToCamera(const Eigen::Vector3d& world) const {
    return mCameraFromWorld * (world - mPosition);
}

namespace {

// The lens function from the distorted radius to the undistorted one.
double Undistorted(const Intrinsics& in, double rd) {
    const double r2 = rd * rd;
    if (in.lens == LensModel::Division) return rd / (1.0 + in.k1 * r2 + in.k2 * r2 * r2);
    return rd * (1.0 + in.k1 * r2 + in.k2 * r2 * r2 + in.k3 * r2 * r2 * r2);
}

}  // namespace

std::optional<Eigen::Vector2d> SyntheticCamera::Project(const Eigen::Vector3d& world) const {
    const Eigen::Vector3d c = ToCamera(world);
    if (!(c.z() >= 0.1)) return std::nullopt;
    const double u = c.x() / c.z(), v = -c.y() / c.z();
    const double ru = std::hypot(u, v);
    double rd = ru;
    if (ru > 0) {
        // Newton on Undistorted(rd) = ru with a numerical slope; the lens functions
        // are smooth and monotonic over the image.
        bool solved = false;
        for (int i = 0; i < 50 && !solved; ++i) {
            const double f = Undistorted(mIntrinsics, rd) - ru;
            const double h = 1e-7 * std::max(rd, 1e-3);
            const double slope = (Undistorted(mIntrinsics, rd + h) - Undistorted(mIntrinsics, rd - h)) / (2 * h);
            if (!(slope > 0)) return std::nullopt;
            const double step = f / slope;
            rd -= step;
            solved = std::abs(step) < 1e-15 * std::max(1.0, rd);
        }
        if (!(std::abs(Undistorted(mIntrinsics, rd) - ru) <= 1e-12 * std::max(1.0, ru)) || rd < 0) {
            return std::nullopt;
        }
    }
    const double scale = ru > 0 ? rd / ru : 1.0;
    const Eigen::Vector2d pixel(u * scale * std::abs(double(mModel.intrinsicBlock[0])) +
                                    std::abs(double(mModel.intrinsicBlock[2])),
                                v * scale * std::abs(double(mModel.intrinsicBlock[4])) +
                                    std::abs(double(mModel.intrinsicBlock[5])));
    if (!(pixel.x() >= 0 && pixel.x() < mIntrinsics.width && pixel.y() >= 0 &&
          pixel.y() < mIntrinsics.height)) {
        return std::nullopt;
    }
    return pixel;
}

Eigen::Vector3d SyntheticCamera::RayDirection(const Eigen::Vector2d& pixel) const {
    const double fx = std::abs(double(mModel.intrinsicBlock[0]));
    const double cx = std::abs(double(mModel.intrinsicBlock[2]));
    const double fy = std::abs(double(mModel.intrinsicBlock[4]));
    const double cy = std::abs(double(mModel.intrinsicBlock[5]));
    const double xn = (pixel.x() - cx) / fx, yn = (pixel.y() - cy) / fy;
    const double rd = std::hypot(xn, yn);
    const double scale = rd > 0 ? Undistorted(mIntrinsics, rd) / rd : 1.0;
    const Eigen::Vector3d inCamera(xn * scale, -yn * scale, 1.0);
    return (mCameraFromWorld.inverse() * inCamera).normalized();
}

double SyntheticCamera::ImageRadius(const Eigen::Vector3d& world, double radius_m) const {
    const double depth = ToCamera(world).z();
    if (!(depth > 0)) return 0;
    return mIntrinsics.fx * radius_m / depth;
}

}  // namespace SyntheticScene
