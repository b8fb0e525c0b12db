#pragma once

// The lens of the second calibration variant: principal point, focal lengths,
// radial and tangential distortion and the image and imager sizes, with flags
// choosing which values a fit may change and the resulting list of free
// parameters. The fits read and write values by position in that list.
//
// The distortion is a correction: Correct maps an observed image point to the
// ideal pinhole point, in coordinates normalised by the image width.

#include <cstdint>

struct cLensModel {
    // Parameter indices of GetParameter and SetParameter.
    enum Parameter : int {
        kCx = 0,
        kCy = 1,
        kK1 = 2,
        kK2 = 3,
        kK3 = 4,
        kFocal = 5,   // single-focal form; also sets fy when tieFocal is on
        kAspect = 6,
        kFx = 7,      // two-focal form
        kFy = 8,
        kP1 = 9,
        kP2 = 10,
    };
    static constexpr int kMaxFree = 20;

    int mode = 0;
    double cx = 0.0;
    double cy = 0.0;
    double k1 = 0.0;
    double k2 = 0.0;
    double k3 = 0.0;
    double imagerWidth = 0.0;   // metres
    double imagerHeight = 0.0;  // metres
    double imageWidth = 0.0;    // pixels
    double imageHeight = 0.0;   // pixels
    double aspect = 1.0;        // fx / fy while twoFocal is off
    double p1 = 0.0;
    double p2 = 0.0;
    double fx = 605.0;
    double fy = 0.0;
    std::uint8_t radialFree = 1;
    std::uint8_t tangentialFree = 0;
    std::uint8_t focalFree = 0;
    std::uint8_t tieFocal = 0;
    std::uint8_t k3Free = 1;  // only together with radialFree
    std::uint8_t principalPointFree = 0;
    int freeList[kMaxFree] = {};
    int freeCount = 0;
    std::uint8_t twoFocal = 1;

    // A model with the defaults above and its free list built.
    static cLensModel Default();

    // Rebuilds freeList and freeCount from the flags: cx, cy; k1, k2 (and k3);
    // aspect (unless tied) and the single focal, or fx and fy (unless tied);
    // p1, p2. A flag changed afterwards changes no list.
    void RebuildFreeList();

    // The value of the parameter at position i of the free list, and its
    // setter. A position outside the list reads 0 and writes nothing.
    double GetParameter(int i) const;
    void SetParameter(int i, double value);

    // The value by parameter index (0 for an unknown index) and its setter.
    double GetValue(int index) const;
    void SetValue(int index, double value);

    // The lens correction, in place, pixels: observed point to ideal point.
    void Correct(double& x, double& y) const;

    // The display mapping of the drawings: the radial model with fx and fy,
    // x = xn / f * fx + cx with f = 1 + k1 r^2 + k2 r^4 + k3 r^6.
    void DistortPoint(double& x, double& y) const;
};
