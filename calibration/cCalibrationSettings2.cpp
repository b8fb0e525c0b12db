#include "calibration/cCalibrationSettings2.h"

#include "calibration/cCalibrationSettings.h"
#include "core/cPersistentSettings.h"

void cCalibrationSettings2::LoadDefaults(cCalibrationSettings2& settings,
                                         const Core::cPersistentSettings& store) {
    settings = cCalibrationSettings2{};
    std::int32_t value = 0;
    if (store.GetInt(cCalibrationSettings::kWandTypeKey, value)) settings.wandType = value;
    store.GetDouble(cCalibrationSettings::kWandLengthKey, settings.wandLength);
    store.GetDouble(cCalibrationSettings::kCenterOffsetKey, settings.centerOffset);
}

void cCalibrationSettings2::ApplyWandType(cCalibrationSettings2& destination,
                                          const cCalibrationSettings2& source) {
    if (&destination != &source) destination = source;
    if (destination.wandType >= 0 && destination.wandType <= 2) {
        const cWandDefinition& wand = *WandDefinition(destination.wandType);
        destination.wandLength = wand.wandLength_m;
        destination.centerOffset = wand.centerOffset_m;
    }
}
