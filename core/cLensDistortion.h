#pragma once

namespace Core {

// The camera lens model: maps ideal (undistorted) pixel coordinates to distorted ones and back,
// with three radial and two tangential terms. Positions and focal lengths are in pixels. The
// owner fills the fields before use; a disabled model, and one with a focal length of 0 (an
// empty or damaged calibration record, which describes no lens), leaves coordinates unchanged.
//
// A plain record without locks: use one object from one thread at a time.
class cLensDistortion {
public:
    // Disabled; p1 = p2 = 0. The other coefficients start at 0 and must be set by the owner
    // before the model is enabled.
    cLensDistortion() = default;

    // Ideal pixel -> distorted pixel, in place. With x' = (x - cx) / fx, y' = (y - cy) / fy,
    // r^2 = x'^2 + y'^2 and radial = 1 + k1 r^2 + k2 r^4 + k3 r^6:
    //   xd = x' radial + 2 p1 x' y' + p2 (r^2 + 2 x'^2)
    //   yd = y' radial + p1 (r^2 + 2 y'^2) + 2 p2 x' y'
    // and the result is (xd fx + cx, yd fy + cy). Nothing when disabled.
    void Distort(float& x, float& y) const;

    // Distorted pixel -> ideal pixel, in place: the inverse of Distort by fixed-point iteration.
    // Rounds of 20 steps run until the estimate, distorted again, lies strictly within 1 pixel of
    // the input in both coordinates, or for at most 10 rounds; the last estimate is returned
    // either way. Nothing when disabled.
    void Undistort(float& x, float& y) const;

    // Enabled, with both focal lengths set.
    bool DescribesALens() const;

    bool enabled = false;
    double cx = 0.0;  // principal point
    double cy = 0.0;
    double fx = 0.0;  // focal lengths
    double fy = 0.0;
    double k1 = 0.0;  // radial
    double k2 = 0.0;
    double k3 = 0.0;
    double p1 = 0.0;  // tangential
    double p2 = 0.0;
};

}  // namespace Core
