/*
 * Builds the first variant's engine, stops its solver on destruction and copies solved results
 * into the record the dialogs display. PublishResults derives a quality scale from the camera
 * layout, then fills one row per camera and the overall figures under a single hold of the display
 * lock, so that a reader taking the lock never sees a half-written set. The cameras themselves are
 * read without a lock.
 */
#include "calibration/cWandCalibrationEngine.h"

#include "calibration/WandGeometry.h"

#include <algorithm>
#include <cmath>

cWandCalibrationEngine::cWandCalibrationEngine(cCalibrationSettings* settings)
    : cWandCalibrationEngineBase(settings, std::make_unique<cCalibrationDisplay>(),
                                 Variant{kMaxPoseTrialCount, kMaxPoseFrames, kErrorNoCameras, true, true, 0.5f, 0,
                                         true}),
      mCooldown(kMaxCameras, 0.0),
      mPriority(kMaxCameras, 0.0) {
    for (int i = 0; i < kWorkers; ++i) {
        mWorkers[i].engine = this;
        mWorkers[i].index = i;
    }
}

// The solver has to stop here and not in the base destructor: by then the workers, their mutex and
// this class's overrides, which the solver uses, would be gone.
cWandCalibrationEngine::~cWandCalibrationEngine() { StopSolver(); }

const char* cWandCalibrationEngine::ErrorText(int code) { return CalibrationErrorText(code); }

void cWandCalibrationEngine::PublishResults() {
    const int n = CameraCount();
    double largestDistance = 0.0;
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j)
            largestDistance = std::max(largestDistance, (mCameras[i]->position - mCameras[j]->position).norm());
    // The scale grows with the widest camera spacing but never drops below 1: a spacing of 5 gives
    // 3.5, while 1 gives 0.7 and is raised to 1. With fewer than two cameras it is 1.
    const double c = std::max(1.0, 0.7 * largestDistance);
    mDisplayLock.Lock();
    cCalibrationDisplay& d = *mDisplay;
    d.cameraCount = n;
    double largestError = 0.0;
    for (int i = 0; i < n; ++i) {
        cCalibrationCamera& camera = *mCameras[i];
        cCameraDisplay& row = d.cameras[i];
        row.meanError = static_cast<float>(camera.meanError);
        row.meanRayDistance = static_cast<float>(camera.meanRayDistance);
        row.spread = static_cast<float>(camera.spread);
        const cLensRecord& l = camera.lens;
        // Pixels become a fraction of the image width, then metres on the imager, then
        // millimetres: fx 800 with 1600 pixels and 0.006 m gives 3 mm.
        row.focalX_mm = static_cast<float>(l.fx / l.imageWidth * l.imagerWidth * 1000.0);
        row.focalY_mm = static_cast<float>(l.fy / l.imageHeight * l.imagerHeight * 1000.0);
        row.qualityScale = static_cast<float>(c);
        row.device = camera.device;
        row.lens = camera.lens;
        for (int k = 0; k < 3; ++k) row.position[k] = camera.position[k];
        ToRowMajor(camera.orientation, row.orientation);
        row.valid = 1;
        // A camera marked behind gets the fixed value whatever its error.
        row.colour = camera.behind ? 200 : QualityColour(c, camera.meanError, 170);
        largestError = std::max(largestError, camera.meanError);
        PublishSampleResiduals(camera, row);
    }
    d.meanError = mMeanError;
    d.meanRayDistance = mMeanRayDistance;
    d.spreadFigure = mSpreadFigure;
    d.meanWandError = mMeanWandError;
    d.wandErrorSpread = mWandErrorSpread;
    d.qualityScale = c;
    // Both overall colours follow the worst camera's error, not the mean, so one poor camera is
    // not averaged away.
    d.colour[0] = QualityColour(c, largestError, 220);
    d.colour[1] = QualityColour(c, largestError, 170);
    d.level = mLevel;
    d.state = State();
    mDisplayLock.Unlock();
}
