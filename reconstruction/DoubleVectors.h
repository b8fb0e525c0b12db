#pragma once

// Three-vectors of doubles as plain arrays, for the ray indexes.

#include "reconstruction/CRay.h"

#include <cmath>

namespace DoubleVectors {

using RayMath::Cross;
using RayMath::Dot;

// To unit length; false (v unchanged) for a zero or non-finite length.
inline bool Normalise(double v[3]) {
    const double length = std::sqrt(Dot(v, v));
    if (!(length > 0) || !std::isfinite(length)) return false;
    for (int k = 0; k < 3; ++k) v[k] /= length;
    return true;
}

// Two unit vectors across the unit vector axis, with u x v = axis.
inline void AcrossAxis(const double axis[3], double u[3], double v[3]) {
    int least = 0;
    for (int k = 1; k < 3; ++k) {
        if (std::fabs(axis[k]) < std::fabs(axis[least])) least = k;
    }
    double e[3] = {0, 0, 0};
    e[least] = 1;
    Cross(u, axis, e);
    Normalise(u);
    Cross(v, axis, u);
}

}  // namespace DoubleVectors
