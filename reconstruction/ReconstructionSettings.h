#pragma once

// The settings block of a point cloud, the exception of the first reconstruction
// engine, and the camera list a camera group configures it with.

#include "core/CameraModel.h"

#include <cmath>

// Lengths in metres, angles in radians, times in seconds.
struct ReconstructionSettings {
    int pointCapacity = 255;  // points per stored frame and rays per camera
    int frameSelection = 1;   // 0 by time stamp, 1 by frame id, 2 the latest published
    float residual = 0.02f;   // the largest distance between two rays that still meet
    int minimumRays = 3;
    float minimumAngle = 0.17453293f;  // 10 degrees; 0 switches the angle test off
    float timeTolerance = 0.016666668f;
    float minimumRayLength = 0.5f;   // 0 or less: no test
    float maximumRayLength = -1.0f;  // 0 or less: no test
    int edgeMargin = 5;              // pixels
    int diameterRays = 0;            // 0: no diameters; else the most rays averaged
    bool refinePositions = false;
    int refineMinimumRays = 4;
    bool timeLimitOn = false;
    float timeLimit = 0.0f;  // per frame of one cloud
    bool smallMarkerFilter = false;
    float smallMarkerThreshold = 0.0f;
    int threadCount = 1;  // 3D workers; 0 runs every pass serially
};

// Thrown by value: kCameraCount for a camera count outside 1..256,
// kNotInitialised for configuring a cloud that is not initialised.
struct PointCloudException {
    static constexpr int kCameraCount = 9;
    static constexpr int kNotInitialised = 11;
    int code = 0;
};

struct ReconstructionCameraEntry {
    int serial = 0;
};

// What a camera group hands to CPointCloudManager::SetCameras.
struct ReconstructionCameraList {
    static constexpr int kMaximumCameras = 256;

    // 2: metres and radians taken unchanged; 1: ray lengths in centimetres and
    // the residual in millimetres. Other modes leave the settings unchanged.
    int unitMode = 2;
    int cameraCount = 0;  // 1 .. 256
    int minimumRays = 3;
    float residual = 0.02f;
    float minimumRayLength = 0.2f;
    float maximumRayLength = 8.0f;
    float minimumAngle = 0.157f;
    Core::CameraModel models[kMaximumCameras];
    ReconstructionCameraEntry cameras[kMaximumCameras];

    bool CountInRange() const { return cameraCount >= 1 && cameraCount <= kMaximumCameras; }

    // For unit modes 1 and 2: the ray lengths, minimum rays, residual and
    // minimum angle into settings, in metres (mode 1: the sine of the angle when
    // sineOfAngle is set); true when the mode was one of them.
    bool ApplyLimits(ReconstructionSettings& settings, bool sineOfAngle) const {
        if (unitMode != 1 && unitMode != 2) return false;
        const float lengthScale = unitMode == 1 ? 0.01f : 1.0f;
        const float residualScale = unitMode == 1 ? 0.001f : 1.0f;
        settings.maximumRayLength = maximumRayLength * lengthScale;
        settings.minimumRayLength = minimumRayLength * lengthScale;
        settings.minimumRays = minimumRays;
        settings.residual = residual * residualScale;
        settings.minimumAngle = unitMode == 1 && sineOfAngle ? std::sin(minimumAngle) : minimumAngle;
        return true;
    }
};
