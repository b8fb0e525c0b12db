#include "calibration/cCalibrationSettings.h"

#include "core/cPersistentSettings.h"

#include <iterator>

namespace {

constexpr cWandDefinition kWands[] = {
    {"Large (500mm)", 0.5, 0.175},
    {"Medium (400mm)", 0.4, 0.14},
    {"Small (250mm)", 0.25, 0.0875},
    {"Custom", 0.0, 0.0},
};

}  // namespace

const cWandDefinition* WandDefinition(int wandType) {
    if (wandType < 0 || wandType >= static_cast<int>(std::size(kWands))) return nullptr;
    return &kWands[wandType];
}

void cCalibrationSettings::LoadDefaults(cCalibrationSettings& settings) {
    LoadDefaults(settings, *Core::cPersistentSettings::Instance());
}

void cCalibrationSettings::LoadDefaults(cCalibrationSettings& settings,
                                        const Core::cPersistentSettings& store) {
    settings = cCalibrationSettings{};
    std::int32_t value = 0;
    if (store.GetInt(kWandTypeKey, value)) settings.wandType = value;
    store.GetDouble(kWandLengthKey, settings.wandLength);
    store.GetDouble(kCenterOffsetKey, settings.centerOffset);
    if (store.GetInt(kConcurrencyKey, value)) settings.concurrency = value;
}

void cCalibrationSettings::ApplyWandType(cCalibrationSettings& destination,
                                         const cCalibrationSettings& source) {
    if (&destination != &source) destination = source;
    if (destination.wandType >= 0 && destination.wandType <= 2) {
        const cWandDefinition& wand = kWands[destination.wandType];
        destination.wandLength = wand.wandLength_m;
        destination.centerOffset = wand.centerOffset_m;
    }
}
