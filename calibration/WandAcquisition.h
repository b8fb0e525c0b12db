#pragma once

// The parts of a camera's start of wanding that both calibration variants
// share: the lens and pose it starts from (its stored calibration, or its
// model's built-in lens), taken into the variant's lens and camera.

#include "camera/Camera.h"
#include "core/cLensDistortion.h"

#include <cmath>

// A camera's starting calibration: lens, position (metres) and orientation
// (camera to world, row-major).
struct cStartingCalibration {
    Core::cLensDistortion lens;
    float position[3] = {0.0f, 0.0f, 0.0f};
    float orientation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
};

// The calibration stored for the device in the core. Without one: identity
// pose and the model's built-in lens; with one, its pose and lens, except that
// a full calibration (calibrationType 0) with a lens preset or the automatic
// choice (lensType >= 0 or -2) starts from the built-in lens.
cStartingCalibration StartingCalibration(CameraLibrary::Camera& device, int lensType, int calibrationType);

// A stored lens's principal point, focal lengths (made positive) and radial
// terms into the variant's lens; nothing else of it changes.
template <class Lens>
void TakeStoredLens(const Core::cLensDistortion& stored, Lens& lens) {
    lens.cx = stored.cx;
    lens.cy = stored.cy;
    lens.fx = std::fabs(stored.fx);
    lens.fy = std::fabs(stored.fy);
    lens.k1 = stored.k1;
    lens.k2 = stored.k2;
    lens.k3 = stored.k3;
}

// The device's imager (metres) and image (pixels) sizes into the lens.
template <class Lens>
void TakeImagerSize(CameraLibrary::Camera& device, Lens& lens) {
    lens.imagerWidth = device.ImagerWidthMillimeters() / 1000.0;
    lens.imagerHeight = device.ImagerHeightMillimeters() / 1000.0;
    lens.imageWidth = device.ImageWidth();
    lens.imageHeight = device.ImageHeight();
}

// A stored pose (orientation row by row) into the camera.
template <class CameraT>
void TakeStoredPose(const float position[3], const float orientation[9], CameraT& camera) {
    for (int k = 0; k < 3; ++k) camera.position[k] = position[k];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) camera.orientation(r, c) = orientation[r * 3 + c];
}
