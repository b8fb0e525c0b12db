/*
 * Recovers the depths of three collinear markers from one image. Solve turns the pixels into unit
 * rays, takes the angles of rays 2 and 3 to ray 1 and solves a plane triangle whose scale comes
 * from the wand length. Spacing and camera model must be set before Solve, and the getters report
 * its last result.
 */
#include "camera/modules/LinearWandSolver.h"

#include <cmath>

namespace CameraLibrary {

namespace {

constexpr double kDegreesPerRadian = 57.29577951308;

struct Ray {
    double x, y, z;
};

double Dot(const Ray& a, const Ray& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

}  // namespace

void LinearWandSolver::SetMarkerSpacing(double inner, double length) {
    mLength = length;
    mRatio = inner / length;
}

void LinearWandSolver::SetCameraModel(double imagerWidth, double imagerHeight, double focalX,
                                      double focalY, int imageWidth, int imageHeight,
                                      double principalX, double principalY) {
    mImagerWidth = imagerWidth;
    mImagerHeight = imagerHeight;
    mFocalX = focalX;
    mFocalY = focalY;
    mImageWidth = imageWidth;
    mImageHeight = imageHeight;
    mPrincipalX = principalX;
    mPrincipalY = principalY;
}

void LinearWandSolver::Solve(double x1, double y1, double x2, double y2, double x3, double y3) {
    const double xs[3] = {x1, x2, x3};
    const double ys[3] = {y1, y2, y3};
    Ray rays[3];
    for (int i = 0; i < 3; ++i) {
        // The minus signs turn pixel axes into x left and y up: with focal length 740, a marker 74
        // pixels right of the principal point gets x = -0.1.
        Ray r{-(xs[i] - mPrincipalX) / mFocalX, -(ys[i] - mPrincipalY) / mFocalY, 1.0};
        // Unit length makes the dot products below cosines and lets a distance scale a ray
        // directly.
        const double n = std::sqrt(Dot(r, r));
        rays[i] = {r.x / n, r.y / n, r.z / n};
    }
    // In the plane of the rays, with marker 1 at depth H along its own ray:
    // marker 3 lies G along that ray and M across it, marker 2 at t of the way.
    const double o = std::acos(Dot(rays[1], rays[0]));
    const double r = std::acos(Dot(rays[2], rays[0]));
    const double t = mRatio;
    const double L = mLength;
    // E is H / G, from marker 2 lying on both its ray and the wand. With t = 1/3 and tan(r) = 3
    // tan(o) it is 1, a perpendicular wand. t must differ from 1.
    const double E = (std::tan(r) * t / std::tan(o) - t) / (1.0 - t);
    const double G = std::sqrt(L * L / (std::tan(r) * std::tan(r) + 1.0 - 2.0 * E + E * E));
    const double H = G * E;
    const double I = (G - H) * t + H;
    const double K = std::sqrt((L * t) * (L * t) - (H - I) * (H - I));
    const double M = std::sqrt(L * L - (H - G) * (H - G));
    mE = E;
    mG = G;
    mH = H;
    mI = I;
    mK = K;
    mM = M;

    const double distances[3] = {H, std::sqrt(K * K + I * I), std::sqrt(M * M + G * G)};
    for (int i = 0; i < 3; ++i) {
        mMarkers[i][0] = distances[i] * rays[i].x;
        mMarkers[i][1] = distances[i] * rays[i].y;
        mMarkers[i][2] = distances[i] * rays[i].z;
    }
    // Equal depths would divide by 0. M equal to |H - G| gives 45 - 90 = -45 degrees, whichever
    // end is nearer.
    mAngle = G == H ? 0.0 : std::atan(M / std::fabs(H - G)) * kDegreesPerRadian - 90.0;
}

void LinearWandSolver::GetMarkerPositions(double& x1, double& y1, double& z1, double& x2,
                                          double& y2, double& z2, double& x3, double& y3,
                                          double& z3) const {
    x1 = mMarkers[0][0];
    y1 = mMarkers[0][1];
    z1 = mMarkers[0][2];
    x2 = mMarkers[1][0];
    y2 = mMarkers[1][1];
    z2 = mMarkers[1][2];
    x3 = mMarkers[2][0];
    y3 = mMarkers[2][1];
    z3 = mMarkers[2][2];
}

}  // namespace CameraLibrary
