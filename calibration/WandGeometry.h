#pragma once

// Small conversions shared by the calibration engine's files: rotations as the
// nine row-major numbers the core's quaternion and matrix calls take, and the
// core's vectors.

#include "core/Math3d.h"

#include <Eigen/Core>

inline void ToRowMajor(const Eigen::Matrix3d& m, double out[9]) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) out[r * 3 + c] = m(r, c);
}

inline Eigen::Matrix3d FromRowMajor(const double in[9]) {
    Eigen::Matrix3d m;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m(r, c) = in[r * 3 + c];
    return m;
}

inline Core::cVector3d ToCore(const Eigen::Vector3d& v) { return {v.x(), v.y(), v.z()}; }
inline Eigen::Vector3d FromCore(const Core::cVector3d& v) { return {v.x, v.y, v.z}; }

// The core's quaternion of a rotation matrix (x, y, z, w).
inline Core::cQuaternion QuaternionOf(const Eigen::Matrix3d& m) {
    double rotation[9];
    ToRowMajor(m, rotation);
    Core::cQuaternion q;
    q.SetFromMatrix(rotation);
    return q;
}
