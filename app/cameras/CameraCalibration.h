#pragma once

// A camera's calibration record (320 bytes, little-endian), kept by its
// TrackerCamera and copied into calibration data, projects and takes.
//
// Threads: a plain record with no lock; each thread works on its own copy
// (TrackerCamera::Calibration hands out copies).

#include <cstddef>
#include <cstdint>

struct CameraCalibration {
    std::uint8_t carried[176] = {};  // carried unchanged
    float position[3] = {};          // metres
    float orientation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};  // 3 x 3 rotation, row by row
    double fx = 0.0;                 // pixels
    double fy = 0.0;
    double focalLengthMm = 0.0;
    double k[3] = {};                // radial k1, k2, k3
    double p[2] = {};                // tangential p1, p2
    double cx = 0.0;                 // principal point, pixels
    double cy = 0.0;
    float aspect = 0.0f;
    float verticalFieldOfView = 0.0f;  // radians
    float skew = 0.0f;
    std::uint8_t tail[4] = {};  // carried unchanged
};

static_assert(sizeof(CameraCalibration) == 320, "the calibration record is 320 bytes");
static_assert(offsetof(CameraCalibration, position) == 176);
static_assert(offsetof(CameraCalibration, orientation) == 188);
static_assert(offsetof(CameraCalibration, fx) == 224);
static_assert(offsetof(CameraCalibration, focalLengthMm) == 240);
static_assert(offsetof(CameraCalibration, k) == 248);
static_assert(offsetof(CameraCalibration, p) == 272);
static_assert(offsetof(CameraCalibration, cx) == 288);
static_assert(offsetof(CameraCalibration, aspect) == 304);
static_assert(offsetof(CameraCalibration, skew) == 312);
