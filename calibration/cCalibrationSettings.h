#pragma once

// Every option of the wand calibration in one plain record, copied whole. The
// calibration module owns the live record; the engine reads it through a
// pointer while it runs and the calibration dialog edits a copy.

#include <cstdint>

namespace Core {
class cPersistentSettings;
}

// The options both calibration variants share, in their record order.
struct cWandSettings {
    int level = 0;
    int calibrationType = 0;
    int lensType = -2;
    int solverScope = 0;
    int wandType = 0;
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
    int maxObjectSize = 10000;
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

    // Persistent keys of the wand kept between runs.
    static constexpr const char* kWandTypeKey = "KalvWandType";
    static constexpr const char* kWandLengthKey = "KalvWandLength";
    static constexpr const char* kCenterOffsetKey = "KalvWandCenterOffset";

    // Every how-many-th frame group wanding uses: 11 - samplingSpeed / 10 in
    // integer division (100 every group, 80 every third, 10 every tenth).
    int FrameGroupInterval() const { return 11 - samplingSpeed / 10; }

protected:
    // Reads the stored wand type, wand length and centre offset, in that
    // order; a key that is not stored keeps the record's value.
    void LoadWand(const Core::cPersistentSettings& store);
    // For wand types 0, 1 and 2 the wand length and centre offset of the wand
    // table; other types keep theirs.
    void ApplyWandTable();
};

// Every option of the first variant's wand calibration: the shared options
// and the desired quality, the lens history and the threading choice.
struct cCalibrationSettings : cWandSettings {
    int desiredQuality = 3;
    int lensHistory = 0;
    int concurrency = 1;

    static constexpr const char* kConcurrencyKey = "CalibrationConcurrency";

    // Writes every default into the record, then reads the four persistent
    // keys from the store in the order wand type, wand length, centre offset,
    // concurrency; a key that is not stored keeps its default. The first form
    // reads the application's store (the one the module interface's settings
    // calls use).
    static void LoadDefaults(cCalibrationSettings& settings);
    static void LoadDefaults(cCalibrationSettings& settings, const Core::cPersistentSettings& store);

    // Copies the whole source record into destination, then for wand types 0,
    // 1 and 2 overwrites wandLength and centerOffset from the wand table; other
    // types keep the copied values. The two may be the same record.
    static void ApplyWandType(cCalibrationSettings& destination, const cCalibrationSettings& source);
};

// One row of the wand table.
struct cWandDefinition {
    const char* label;
    double wandLength_m;
    double centerOffset_m;
};

// The wand table by type 0..3 ("Custom" has no fixed dimensions: 0, 0); null
// outside that range.
const cWandDefinition* WandDefinition(int wandType);
