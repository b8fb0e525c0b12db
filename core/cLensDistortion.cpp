/*
 * Works in coordinates centred on the principal point and divided by the focal lengths, then
 * returns to pixels. Undistort inverts the model by iteration and uses Distort to test its
 * estimate.
 */
#include "core/cLensDistortion.h"

#include <cmath>

namespace Core {

namespace {

constexpr int kStepsPerRound = 20;
constexpr int kMaximumRounds = 10;

// Takes the squared radius: k1 = 0.1, k2 = k3 = 0 and r2 = 0.25 give 1.025.
double RadialFactor(const cLensDistortion& lens, double r2) {
    return 1.0 + lens.k1 * r2 + lens.k2 * r2 * r2 + lens.k3 * r2 * r2 * r2;
}

}  // namespace

bool cLensDistortion::DescribesALens() const { return enabled && fx != 0.0 && fy != 0.0; }

void cLensDistortion::Distort(float& x, float& y) const {
    if (!DescribesALens()) return;
    const double xn = (x - cx) / fx;
    const double yn = (y - cy) / fy;
    const double r2 = xn * xn + yn * yn;
    const double radial = RadialFactor(*this, r2);
    const double xd = xn * radial + 2.0 * p1 * xn * yn + p2 * (r2 + 2.0 * xn * xn);
    const double yd = yn * radial + p1 * (r2 + 2.0 * yn * yn) + 2.0 * p2 * xn * yn;
    x = static_cast<float>(xd * fx + cx);
    y = static_cast<float>(yd * fy + cy);
}

void cLensDistortion::Undistort(float& x, float& y) const {
    if (!DescribesALens()) return;
    const double bx = (x - cx) / fx;
    const double by = (y - cy) / fy;
    // The distorted point itself is the first guess.
    double ex = bx;
    double ey = by;
    for (int round = 0; round < kMaximumRounds; ++round) {
        for (int step = 0; step < kStepsPerRound; ++step) {
            const double r2 = ex * ex + ey * ey;
            const double radial = RadialFactor(*this, r2);
            // Removes the tangential shift at the current estimate, then divides by its radial
            // factor. Both coordinates use the old pair, so neither is replaced early.
            const double nextX = (bx - (p2 * (2.0 * ex * ex + r2) + 2.0 * p1 * ex * ey)) / radial;
            const double nextY = (by - (p1 * (2.0 * ey * ey + r2) + 2.0 * p2 * ex * ey)) / radial;
            ex = nextX;
            ey = nextY;
        }
        // Distort overwrites its arguments, so it gets copies; x and y must keep the input for
        // later rounds.
        float checkX = static_cast<float>(ex * fx + cx);
        float checkY = static_cast<float>(ey * fy + cy);
        Distort(checkX, checkY);
        if (std::fabs(checkX - x) < 1.0f && std::fabs(checkY - y) < 1.0f) break;
    }
    x = static_cast<float>(ex * fx + cx);
    y = static_cast<float>(ey * fy + cy);
}

}  // namespace Core
