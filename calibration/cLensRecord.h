#pragma once

// A camera's lens as the calibration solves it: principal point, focal
// lengths, radial distortion and the imager and image sizes. Solved lenses of
// good calibrations are kept in a per-camera cache file,
// "$XDG_DATA_HOME/Kalvior/CameraData<serial>.dat": byte 1, the 11 doubles in
// field order, int 1234 (serializer encoding).

#include <filesystem>

struct cLensRecord {
    double cx = 0.0;
    double cy = 0.0;
    double fx = 0.0;
    double fy = 0.0;
    double k1 = 0.0;
    double k2 = 0.0;
    double k3 = 0.0;
    double imagerWidth = 0.0;   // metres
    double imagerHeight = 0.0;  // metres
    double imageWidth = 0.0;    // pixels
    double imageHeight = 0.0;   // pixels

    static constexpr int kCheckValue = 1234;

    // Writes the record to the camera's cache file, creating the cache folder
    // when it is missing. False when the folder can't be made or the file
    // can't be written.
    bool Save(int serial) const;

    // Reads the camera's cache file. True, with the record replaced, only when
    // the file ends in the check value 1234 and holds a usable lens: every
    // value finite, positive focal lengths and a positive image size. Otherwise
    // false with the record unchanged (missing, short, foreign or damaged file).
    bool Load(int serial);

    // The cache folder and a camera's cache file (nothing is touched).
    static std::filesystem::path CacheFolder();
    static std::filesystem::path CacheFile(int serial);
};

// The display mapping of the calibration drawings for any lens with cx, cy, fx,
// fy, k1, k2, k3: xn = (x - cx) / fx, yn = (y - cy) / fy, f = 1 + k1 r^2 +
// k2 r^4 + k3 r^6, x = xn / f * fx + cx (the inverse direction of the first
// variant's radial factor).
template <class Lens>
void RadialDisplayMapping(const Lens& l, double& x, double& y) {
    const double xn = (x - l.cx) / l.fx;
    const double yn = (y - l.cy) / l.fy;
    const double r2 = xn * xn + yn * yn;
    const double f = 1.0 + l.k1 * r2 + l.k2 * r2 * r2 + l.k3 * r2 * r2 * r2;
    x = xn / f * l.fx + l.cx;
    y = yn / f * l.fy + l.cy;
}
