// The second calibration variant's engine: its texts, published results and
// lens presets. The steps it shares with the first variant are in
// cWandCalibrationEngineBase.cpp, its solver thread and bundle adjustment in
// cCalibrationSolver2.cpp.

#include "calibration/cWandCalibrationEngine2.h"

#include "calibration/WandGeometry.h"

#include <algorithm>
#include <cmath>

// Seeds the generator once, here. The variant's flags are all off, so sample selections do not
// reseed it and one random sequence runs through the engine's whole life. With a weight offset of
// 0, a frame group's weight is the plain share of cameras with a valid sample: 6 of 8 give 0.75.
cWandCalibrationEngine2::cWandCalibrationEngine2(cCalibrationSettings2* settings)
    : cWandCalibrationEngineBase(settings, std::make_unique<cCalibrationDisplay2>(),
                                 Variant{kMaxPoseTrials, kMaxPoseFrames, kError2NoCameras, false, false, 0.0f,
                                         kStateInitialPosition, false}) {
    mRandom.Seed(0);
}

// The solver thread runs this class's Solve on this class's members, so it has to end here; by the
// time the base destructor runs, those members are gone.
cWandCalibrationEngine2::~cWandCalibrationEngine2() { StopSolver(); }

const char* cWandCalibrationEngine2::ErrorText(int code) {
    switch (code) {
    case kErrorSynchronization:
    case kErrorDuplicateIdentifier:
    case kErrorInsufficientWanding:
    case kErrorInsufficientData:
    case kErrorIdentifierChanged:
    case kErrorNoHierarchy: return CalibrationErrorText(code);
    // In the shared table 8 is the text about pre-calibrated devices, so this variant's 8 is
    // turned into the shared no-cameras code before the lookup.
    case kError2NoCameras: return CalibrationErrorText(kErrorNoCameras);
    default: return "No error";
    }
}

// Holds the display lock from the first row to the summary, so a CopyDisplay on another thread
// gets figures that all belong to one result.
void cWandCalibrationEngine2::PublishResults(bool withSamples) {
    const int n = CameraCount();
    mDisplayLock.Lock();
    cCalibrationDisplay2& d = *mDisplay;
    d.cameraCount = n;
    double largestError = 0.0;
    for (int i = 0; i < n; ++i) {
        cCalibrationCamera2& camera = *mCameras[i];
        cCameraDisplay2& row = d.cameras[i];
        const cLensModel& l = camera.lens;
        row.meanError = static_cast<float>(camera.meanError);
        row.spread = static_cast<float>(camera.spread);
        // The focal length in pixels becomes a share of the image width, then a length on the
        // imager in millimetres: 640 px of 1280 on an imager 0.006 wide give 3 mm.
        row.focalX_mm = static_cast<float>(l.fx / l.imageWidth * l.imagerWidth * 1000.0);
        row.focalY_mm = static_cast<float>(l.fy / l.imageHeight * l.imagerHeight * 1000.0);
        row.device = camera.device;
        row.lens = l;
        for (int k = 0; k < 3; ++k) row.position[k] = camera.position[k];
        ToRowMajor(camera.orientation, row.orientation);
        row.valid = 1;
        row.colour = PixelQualityColour(static_cast<float>(camera.meanError), 170);
        largestError = std::max(largestError, camera.meanError);
        if (!withSamples) continue;
        PublishSampleResiduals(camera, row);
    }
    d.meanError = mMeanError;
    d.spreadFigure = mSpreadFigure;
    d.meanWandError = mMeanWandError;
    d.wandErrorSpread = mWandErrorSpread;
    // The worst camera decides both summary colours, so one bad camera shows even when the mean
    // error is low.
    d.colour[0] = PixelQualityColour(static_cast<float>(largestError), 220);
    d.colour[1] = PixelQualityColour(static_cast<float>(largestError), 170);
    d.level = mLevel;
    d.state = State();
    mDisplayLock.Unlock();
}

// ---------------------------------------------------------------------------
// Lens presets

void cWandCalibrationEngine2::ApplyLensPreset() {
    const int lensType = mSettings->lensType;
    // -2 is the one negative type that still applies presets. It matches neither 1 nor 2 below, so
    // it takes the fallback values of each branch.
    if (lensType < 0 && lensType != -2) return;
    for (auto& camera : mCameras) {
        cLensModel& l = camera->lens;
        auto set = [&](double focal) { l.fx = l.fy = focal; };
        auto radial = [&](double k1, double k2, double k3) {
            l.k1 = k1;
            l.k2 = k2;
            l.k3 = k3;
        };
        // Above revision 11 the lens type is ignored and mLensChoice picks the preset. Choices
        // without a radial call keep the k1 to k3 the camera already has.
        if (camera->revision > 11) {
            switch (mLensChoice) {
            case 1:
                set(605.0);
                radial(0.09, 0.05, -0.209);
                break;
            case 2: set(960.0); break;
            default: set(740.0); break;
            }
        } else if (camera->revision <= 10) {
            set(lensType == 1 ? 600.0 : lensType == 2 ? 960.0 : 770.0);
        } else if (lensType == 1) {
            set(1054.0);
            radial(0.128, -0.158, 0.0);
        } else {
            set(776.0);
            radial(0.12066932, -0.15053783, 0.0049657);
        }
    }
}
