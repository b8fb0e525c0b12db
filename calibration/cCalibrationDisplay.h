#pragma once

// The published results of a calibration engine: the only engine data that the
// dialogs and drawings read while the solver runs. The engine writes them under
// its display lock; a reader copies them under the same lock. Also the quality
// words and colours both calibration variants rate their results with.

#include "calibration/cLensModel.h"
#include "calibration/cLensRecord.h"

#include <cstdint>
#include <memory>

namespace CameraLibrary {
class Camera;
}

struct cSampleResidual {
    double observed[2][2] = {};    // undistorted first- and second-end image points
    double projection[2][2] = {};  // projections of the two triangulated ends
    float marker[2][3] = {};       // first- and second-end marker positions
};

struct cCameraDisplay {
    static constexpr int kMaxResiduals = 500;
    static constexpr int kMaxTrials = 2000;

    // Coverage row of acquisition.
    int serial = 0;
    int sampleCount = 0;
    float coverage = 0.0f;

    float meanError = 0.0f;        // pixels
    float meanRayDistance = 0.0f;  // metres
    float spread = 0.0f;
    float focalX_mm = 0.0f;
    float focalY_mm = 0.0f;
    float qualityScale = 0.0f;
    CameraLibrary::Camera* device = nullptr;
    cLensRecord lens;
    double position[3] = {};
    double orientation[9] = {};  // row-major, camera to world
    std::uint8_t valid = 0;
    int colour = 0;
    cSampleResidual residuals[kMaxResiduals];
    int residualCount = 0;
    float trials[kMaxTrials][3] = {};  // pose-trial positions relative to the camera
    int trialCount = 0;

    // The defaults: principal point 320, 240, focal 1000, no distortion, a
    // 3.82 x 2.865 mm imager of 640 x 480 pixels, identity pose, nothing else.
    void Reset();
};

struct cPublishedWandPoint {
    float first[3] = {};
    float second[3] = {};
    float wandError = 0.0f;  // metres
    float gap[2] = {};       // mean ray gap of each end
};

// A camera's published row in the second variant: its lens model in place of
// the lens record, no mean ray distance, no quality scale and no pose trials.
struct cCameraDisplay2 {
    static constexpr int kMaxResiduals = 500;

    // Coverage row of acquisition.
    int serial = 0;
    int sampleCount = 0;
    float coverage = 0.0f;

    float meanError = 0.0f;  // pixels
    float spread = 0.0f;
    float focalX_mm = 0.0f;
    float focalY_mm = 0.0f;
    CameraLibrary::Camera* device = nullptr;
    cLensModel lens;
    double position[3] = {};
    double orientation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};  // row-major, camera to world
    std::uint8_t valid = 0;
    int colour = 0;
    cSampleResidual residuals[kMaxResiduals];  // corrected observations
    int residualCount = 0;

    void Reset() { *this = cCameraDisplay2(); }
};

// The published results of an engine whose per-camera rows are `Row`
// (cCameraDisplay for the first variant, cCameraDisplay2 for the second).
template <class Row>
struct cCalibrationDisplayOf {
    static constexpr int kMaxCameras = 256;
    static constexpr int kMaxWandPoints = 30000;

    cCalibrationDisplayOf() {
        for (Row& camera : cameras) camera.Reset();
    }

    Row cameras[kMaxCameras];
    int cameraCount = 0;
    cPublishedWandPoint wandPoints[kMaxWandPoints];
    int wandPointCount = 0;

    // Summary.
    double meanError = 0.0;        // pixels
    double meanRayDistance = 0.0;  // metres (first variant only)
    double spreadFigure = 0.0;
    double meanWandError = 0.0;    // mm
    double wandErrorSpread = 0.0;  // mm
    double residualMean = 0.0;     // metres
    double residualMaximum = 0.0;
    double residualSpread = 0.0;
    double recommendedResidual = 0.0;
    double qualityScale = 1.0;
    int colour[2] = {0xDCDCDC, 0xDCDCDC};
    int sufficiency = -2;
    int sufficiencyColour[2] = {0xDCDCDC, 0xDCDCDC};
    int level = 0;
    int state = 0;

    // The summary back to its defaults (no error values yet).
    void ResetSummary() {
        meanError = meanRayDistance = spreadFigure = meanWandError = wandErrorSpread = 0.0;
        residualMean = residualMaximum = residualSpread = recommendedResidual = 0.0;
        qualityScale = 1.0;
        colour[0] = colour[1] = 0xDCDCDC;
    }
};

using cCalibrationDisplay = cCalibrationDisplayOf<cCameraDisplay>;
using cCalibrationDisplay2 = cCalibrationDisplayOf<cCameraDisplay2>;

// The quality scale s = (c - 1) / 15 + 1 of a scale input c.
double QualityScale(double c);
// "Exceptional" below 0.15 s, "Excellent" below 0.25 s, "Great" below 0.35 s,
// "Good" below 0.45 s, "Fair" below 0.55 s, otherwise "Poor".
const char* QualityNameForScale(double c, double error);
// Wand error (mm): below 0.5, 1, 1.5, 2, 5 from "Exceptional" to "Fair", else "Poor".
const char* QualityNameForError(double error);
// 0x00BBGGRR colours of a reprojection error on scale input c, from green
// through yellow to grey; an error of exactly 0 is grey.
int QualityColour(double c, double error, int base);
// A linear blend of the four bytes of c0 and c1 by where v lies from lower to upper.
int BlendColour(double v, double lower, double upper, int c0, int c1);

// Shared with the second variant.
const char* QualityLevelName(int level);
int CameraPaletteColour(float fraction);
const char* QualityNameForPixels(float error);
int PixelQualityColour(float error, int base);
