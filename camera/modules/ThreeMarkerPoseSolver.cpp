/*
 * Finds how far along its viewing ray each of three markers lies, so that their mutual distances
 * match the clip. The two setters only store the model; Solve reads it, builds the rays, refines
 * the three depths together and keeps the outcome in members. GetMarkerPositions hands out the
 * last result, so a changed model has no effect on it until Solve runs again.
 */
#include "camera/modules/ThreeMarkerPoseSolver.h"

#include <cmath>

namespace CameraLibrary {

void ThreeMarkerPoseSolver::SetClipModel(int type, double d01, double d02, double d12) {
    mType = type;
    mD01 = d01;
    mD02 = d02;
    mD12 = d12;
}

void ThreeMarkerPoseSolver::SetCameraModel(double imagerWidth, double imagerHeight,
                                           double focalLength, int imageWidth, int imageHeight,
                                           double principalX, double principalY) {
    mImagerWidth = imagerWidth;
    mImagerHeight = imagerHeight;
    mFocalLength = focalLength;
    mImageWidth = imageWidth;
    mImageHeight = imageHeight;
    mPrincipalX = principalX;
    mPrincipalY = principalY;
}

void ThreeMarkerPoseSolver::Solve(double x0, double y0, double x1, double y1, double x2,
                                  double y2) {
    const double xs[3] = {x0, x1, x2};
    const double ys[3] = {y0, y1, y2};
    for (int i = 0; i < 3; ++i) {
        double* r = mRays[i];
        // Pixels become millimetres on the imager: with the default model, x = 320 gives 320 * 2.2
        // / 640 = 1.1. Unit length makes the dot products below cosines and the depths true
        // distances.
        r[0] = xs[i] * mImagerWidth / mImageWidth;
        r[1] = -mFocalLength;
        r[2] = ys[i] * mImagerHeight / mImageHeight;
        const double n = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
        r[0] /= n;
        r[1] /= n;
        r[2] /= n;
    }
    auto dot = [](const double* a, const double* b) {
        return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    };
    const double c01 = dot(mRays[0], mRays[1]);
    const double c02 = dot(mRays[0], mRays[2]);
    const double c12 = dot(mRays[1], mRays[2]);

    double z0, z1, z2;
    // The starts are negative because the rays point along -mFocalLength. Flipping the sign of all
    // three depths leaves the equations unchanged, so only the start favours the solution in front
    // of the camera.
    if (mType == 1) {
        z0 = -780.0;
        z1 = -830.0;
        z2 = -780.0;
    } else {
        z0 = -700.0;
        z1 = -500.0;
        z2 = -500.0;
    }
    const double d01sq = mD01 * mD01, d02sq = mD02 * mD02, d12sq = mD12 * mD12;
    // Scales with the squared sides; the default distances give about 2e-11 square millimetres.
    const double tolerance = 1e-15 * std::sqrt(d01sq * d01sq + d02sq * d02sq + d12sq * d12sq);

    // The law of cosines for each side of the marker triangle, in the depths.
    auto residuals = [&](double f[3]) {
        f[0] = z0 * z0 - 2.0 * c01 * z0 * z1 + z1 * z1 - d01sq;
        f[1] = z0 * z0 - 2.0 * c02 * z0 * z2 + z2 * z2 - d02sq;
        f[2] = z1 * z1 - 2.0 * c12 * z1 * z2 + z2 * z2 - d12sq;
    };
    auto converged = [&](const double f[3]) {
        return std::fabs(f[0]) <= tolerance && std::fabs(f[1]) <= tolerance &&
               std::fabs(f[2]) <= tolerance;
    };

    double f[3];
    residuals(f);
    mIterations = 0;
    // The first step is taken even from an exact start. At most 21 steps run, and depths that are
    // not numbers never count as converged, so they use up all of them.
    for (int step = 0; step <= 20; ++step) {
        if (step > 0 && converged(f)) break;
        // Jacobian rows (df/dz0, df/dz1, df/dz2); solve J d = -f by Cramer's rule.
        const double a00 = 2.0 * z0 - 2.0 * c01 * z1, a01 = 2.0 * z1 - 2.0 * c01 * z0, a02 = 0.0;
        const double a10 = 2.0 * z0 - 2.0 * c02 * z2, a11 = 0.0, a12 = 2.0 * z2 - 2.0 * c02 * z0;
        const double a20 = 0.0, a21 = 2.0 * z1 - 2.0 * c12 * z2, a22 = 2.0 * z2 - 2.0 * c12 * z1;
        const double b0 = -f[0], b1 = -f[1], b2 = -f[2];
        auto det3 = [](double m00, double m01, double m02, double m10, double m11, double m12,
                       double m20, double m21, double m22) {
            return m00 * (m11 * m22 - m12 * m21) - m01 * (m10 * m22 - m12 * m20) +
                   m02 * (m10 * m21 - m11 * m20);
        };
        const double det = det3(a00, a01, a02, a10, a11, a12, a20, a21, a22);
        // The matrix and right-hand side were computed before any depth changes, so updating z0
        // first does not disturb z1 and z2.
        z0 += det3(b0, a01, a02, b1, a11, a12, b2, a21, a22) / det;
        z1 += det3(a00, b0, a02, a10, b1, a12, a20, b2, a22) / det;
        z2 += det3(a00, a01, b0, a10, a11, b1, a20, a21, b2) / det;
        ++mIterations;
        residuals(f);
    }
    mDepths[0] = z0;
    mDepths[1] = z1;
    mDepths[2] = z2;
    for (int i = 0; i < 3; ++i) {
        // A negative depth times a negative ray component gives a positive focal value: ray (0.41,
        // -0.91, 0) at depth -700 becomes x = -287, focal 637.
        mPositions[i][0] = mRays[i][0] * mDepths[i];
        mPositions[i][1] = mRays[i][2] * mDepths[i];  // the image-y component
        mPositions[i][2] = mRays[i][1] * mDepths[i];  // along the focal axis
    }
}

void ThreeMarkerPoseSolver::GetMarkerPositions(double& x0, double& y0, double& z0, double& x1,
                                               double& y1, double& z1, double& x2, double& y2,
                                               double& z2) const {
    x0 = mPositions[0][0];
    y0 = mPositions[0][1];
    z0 = mPositions[0][2];
    x1 = mPositions[1][0];
    y1 = mPositions[1][1];
    z1 = mPositions[1][2];
    x2 = mPositions[2][0];
    y2 = mPositions[2][1];
    z2 = mPositions[2][2];
}

}  // namespace CameraLibrary
