#pragma once

// Every option of the second calibration variant's wand calibration in one
// plain record, copied whole: the fields of cCalibrationSettings in the same
// order without the desired quality, the lens history and the threading
// choice (this variant has no intrinsics cache and no worker pool). The level
// is the user's choice here; the solver never raises it.

#include <cstdint>

namespace Core {
class cPersistentSettings;
}

struct cCalibrationSettings2 {
    int level = 2;
    int calibrationType = 0;
    int lensType = -2;
    int solverScope = 0;
    int wandType = 4;
    int samplingSpeed = 80;
    int solverPriority = 2;
    int singleFocal = 0;
    int wandConstraint = 2;
    int extraCostTerms = 0;
    int thirdOrder = 0;
    int lockPrincipalPoint = 0;
    int applyResult = 1;
    int showSolver = 1;
    int showCameras = 1;
    int showProjectionError = 1;
    int showLensDistortion = 1;
    int sampleSpacing = 1;
    std::uint8_t displayChanged = 0;
    int showWandingProjection = 1;
    double wandErrorScale = 8.0;
    double residualErrorScale = 6.0;
    std::uint8_t settingsChanged = 0;
    int minCameraCoverage = 20;
    int stationaryMarkers = 1;
    int cameraGroup = 0;
    int minObjectSize = 2;
    int maxObjectSize = 500;
    int imagerBorder = 16;
    double minCircularity = 0.8;
    int maxWandTilt = 40;
    int maxRawSamples = 30000;
    int maxWandPoints = 10000;
    double wandLength = 0.5;
    double centerOffset = 0.175;
    int maxSelectedSamples = 500;
    int minFeatureSize = 28;
    int minCameraDistance = 300;

    // Writes every default into the record, then reads the stored wand type,
    // wand length and centre offset (the keys of cCalibrationSettings); a key
    // that is not stored keeps its default.
    static void LoadDefaults(cCalibrationSettings2& settings, const Core::cPersistentSettings& store);
    // Copies the source record, then for wand types 0, 1 and 2 takes the wand
    // length and centre offset from the wand table. The two may be the same.
    static void ApplyWandType(cCalibrationSettings2& destination, const cCalibrationSettings2& source);
};
