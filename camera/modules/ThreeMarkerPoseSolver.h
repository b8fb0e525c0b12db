#pragma once

// The 3D positions of a clip's three markers from one camera's image: the
// perspective-three-point problem, solved for the markers' depths along their
// rays by Newton's method from a start that suits the clip type. The problem
// has up to four solutions; the start picks the one of a clip leaning back as
// worn (type 0: marker 0 farther than markers 1 and 2; type 1: marker 1
// farther than the others), and other poses may land on another solution.
//
// Image positions are given relative to the principal point, in pixels. The
// results are in millimetres in the camera frame, per marker (x, image-y
// component, component along the focal axis); with the image's x to the right
// and y downwards, x comes out towards the image's left, y upwards and the
// focal component positive in front of the camera.
//
// A plain value; no lock.

namespace CameraLibrary {

class ThreeMarkerPoseSolver {
public:
    ThreeMarkerPoseSolver() = default;

    // type 1 starts the depths as for the second clip arrangement, any other
    // value as for the first; d01, d02, d12: distances between markers 0-1,
    // 0-2 and 1-2 in millimetres.
    void SetClipModel(int type, double d01, double d02, double d12);
    // The principal point is kept for the record only: Solve takes positions
    // relative to it.
    void SetCameraModel(double imagerWidth, double imagerHeight, double focalLength, int imageWidth,
                        int imageHeight, double principalX, double principalY);

    // A singular Newton step (degenerate rays) leaves values that are not
    // numbers in the results.
    void Solve(double x0, double y0, double x1, double y1, double x2, double y2);

    void GetMarkerPositions(double& x0, double& y0, double& z0, double& x1, double& y1, double& z1,
                            double& x2, double& y2, double& z2) const;

    // The Newton steps of the last solve (the first included).
    int Iterations() const { return mIterations; }

private:
    int mType = 0;
    double mD01 = 116.052, mD12 = 69.621, mD02 = 116.052;
    double mImagerWidth = 2.2, mImagerHeight = 1.8, mFocalLength = 2.45;  // millimetres
    int mImageWidth = 640, mImageHeight = 480;
    double mPrincipalX = 0.0, mPrincipalY = 0.0;

    double mRays[3][3] = {};    // unit rays: (image x, -focal, image y) directions
    double mDepths[3] = {};     // along each ray; negative in front of the camera
    double mPositions[3][3] = {};
    int mIterations = 0;
};

}  // namespace CameraLibrary
