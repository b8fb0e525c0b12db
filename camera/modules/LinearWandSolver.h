#pragma once

// The 3D positions of the three markers of a linear wand seen by one camera.
//
// The wand's markers lie on one line: marker 1 at one end, marker 3 at the
// other (length L apart), marker 2 between them at t * L from marker 1. Given
// the three image positions and the camera model, the markers' rays fix the
// wand in the plane they span; the solution is exact for noise-free input.
// Positions are in the units of L (millimetres), in the camera frame: x to the
// left of the image, y up, z along the viewing axis.
//
// A plain value; no lock.

namespace CameraLibrary {

class LinearWandSolver {
public:
    LinearWandSolver() = default;

    // L = length, t = inner / length (inner: marker 1 to marker 2).
    void SetMarkerSpacing(double inner, double length);
    // The imager's size in millimetres is kept for the record; the rays use the
    // focal lengths and the principal point in pixels.
    void SetCameraModel(double imagerWidth, double imagerHeight, double focalX, double focalY,
                        int imageWidth, int imageHeight, double principalX, double principalY);

    // Solves for the markers seen at (x1, y1), (x2, y2) and (x3, y3) pixels.
    // With degenerate rays (all three on one line of sight) the results are
    // not numbers; nothing else is affected.
    void Solve(double x1, double y1, double x2, double y2, double x3, double y3);

    // x, y, z of marker 1, then marker 2, then marker 3 of the last solve.
    void GetMarkerPositions(double& x1, double& y1, double& z1, double& x2, double& y2, double& z2,
                            double& x3, double& y3, double& z3) const;
    // The wand's tilt from the perpendicular of marker 1's line of sight, in
    // degrees (-90, 0]; 0 when the wand stands perpendicular to it.
    double WandAngle() const { return mAngle; }

    double Length() const { return mLength; }
    double InnerRatio() const { return mRatio; }

private:
    double mLength = 290.82;
    double mRatio = 95.24 / 290.82;
    double mImagerWidth = 3.84, mImagerHeight = 2.88;  // millimetres
    double mFocalX = 740.0, mFocalY = 740.0;          // pixels
    int mImageWidth = 640, mImageHeight = 480;
    // Before a camera model is set the principal point is the image centre.
    double mPrincipalX = 320.0, mPrincipalY = 240.0;

    double mMarkers[3][3] = {};
    // Intermediate values of the last solve, in the solve's own names.
    double mE = 0, mG = 0, mH = 0, mI = 0, mK = 0, mM = 0;
    double mAngle = 0.0;
};

}  // namespace CameraLibrary
