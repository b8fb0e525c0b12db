#pragma once

// A camera group's settings record: reconstruction parameters, the 2D object
// filter, the synchroniser and engine choice, the capture-volume display
// options and a few camera settings the group imposes on its cameras. A plain
// record copied by value (pane, renderer and core all take copies). Units as
// stored: millimetres for the residual and the three other distances, degrees
// for the angle, metres for ray lengths and bounds.
//
// Threads: no lock; each thread works on its own copy, and the group guards
// the copy it keeps.

#include <cstdint>

struct SyncGroupSettings {
    std::int32_t enabled = 0;             // "Enable Point Cloud Reconstruction"
    std::int32_t visibleCameras = 1;      // "Visible Cameras"
    std::int32_t numericLEDs = 1;         // "Numeric LEDs"
    std::uint32_t cameraColor = 0xFF0099FF;  // "Camera Color", 0xBBGGRR in the low 24 bits
    std::uint32_t markerColor = 0xFFFFFFFF;  // "Marker Color"
    double markerSize = 12.0;             // mm, kept with the record
    double residual = 10.0;               // "Residual (mm)"
    double rayDisplayRadius = 8.0;        // mm
    double secondDistance = 22.0;         // mm, persisted
    double minimumAngle = 5.0;            // "Minimum Angle (deg)"
    std::int32_t minimumRays = 2;         // "Minimum Rays"
    std::int32_t shutterOffset = 0;       // "Shutter Offset (usec)"
    std::int32_t precisionCap = 20000;    // "Precision Cap (bytes)"
    double minimumRayLength = 0.2;        // "Minimum Ray Length (m)"
    double maximumRayLength = 20.0;       // "Maximum Ray Length (m)"
    // "Minimum X (meters)", "Maximum X (meters)", then Y and Z.
    double bounds[6] = {-6, 6, -6, 6, -6, 6};
    std::int32_t filterType = 2;          // "Filter Type": 0 "None", 2 "Size & Roundness"
    std::int32_t minimumPixels = 4;       // "Min Thresholded Pixels"
    std::int32_t maximumPixels = 2000;    // "Max Thresholded Pixels"
    double circularity = 0.6;             // "Circularity"
    std::int32_t grayscaleFloor = 64;     // "Grayscale Floor"
    std::int32_t aspectTolerance = 4;     // "Aspect Tolerance"
    std::int32_t objectMargin = 4;        // "Object Margin"
    std::int32_t visibleBounds = 0;       // "Visible Bounds"
    std::int32_t boundReconstruction = 0; // "Bound Reconstruction"
    std::int32_t showVolume = 0;          // "Show Volume"
    std::int32_t showMarkers = 1;         // "Show Markers"
    std::int32_t cameraFOV = 1;           // "Camera FOV"
    double cameraOverlap = 3.0;           // "Camera Overlap"
    double volumeResolution = 50.0;       // "Volume Resolution"
    double opacity = 60.0;                // "Opacity"
    double fovIntensity = 50.0;           // "FOV Intensity"
    std::int32_t refinePositions = 0;
    std::int32_t refineParameter = 4;
    std::int32_t pixelGutter = 0;         // "Pixel Gutter (pixels)"
    std::int32_t maximumObjects = 512;    // "Maximum 2D Objects"
    std::int32_t maximumCalculationTime = 50;  // "Maximum Calculation Time (ms)"
    std::int32_t threadCount = 1;         // "Thread Count", 0 to kMaxThreadCount
    std::int32_t diameterCalculation = 0; // "Diameter Calculation"
    std::int32_t realtimeSpeedBoost = 0;  // "Realtime Speed Boost"
    std::int32_t smallMarkerOptimisation = 0;  // "Small Marker Optimization"
    double blockingWidth = 6.0;           // "Blocking Width (pixels)"
    double blockingHeight = 6.0;          // "Blocking Height (pixels)"
    std::int32_t engine = 1;              // "Point Cloud": 1 "Engine v1.0", 2 "Engine v2.0"
    std::int32_t synchroniser = 2;        // "Synchronization": 1 v1.0, 2 v2.0
    std::int32_t diameterMode = 0;        // 0 "Calculate", 1 "Set Diameter"
    double markerDiameter = 12.0;         // "Marker Diameter (mm)"
    std::int32_t deliveryMode = 2;        // the synchroniser's delivery mode

    // The most 3D workers a group runs: the pane's slider ends there, and a count read from a
    // file is held to it.
    static constexpr std::int32_t kMaxThreadCount = 20;

    // Field by field; padding never takes part.
    bool operator==(const SyncGroupSettings&) const = default;
};
