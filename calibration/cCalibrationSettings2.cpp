#include "calibration/cCalibrationSettings2.h"

#include "core/cPersistentSettings.h"

void cCalibrationSettings2::LoadDefaults(cCalibrationSettings2& settings,
                                         const Core::cPersistentSettings& store) {
    settings = cCalibrationSettings2{};
    settings.LoadWand(store);
}

void cCalibrationSettings2::ApplyWandType(cCalibrationSettings2& destination,
                                          const cCalibrationSettings2& source) {
    if (&destination != &source) destination = source;
    destination.ApplyWandTable();
}
