/*
 * Fills the calibration options from built-in defaults and stored values, and gives the three
 * fixed wand sizes their dimensions. A load resets the record first, then lets each stored key
 * replace one field. The table is applied by ApplyWandType and not by a load, so a freshly loaded
 * record keeps the stored length even for a fixed wand type.
 */
#include "calibration/cCalibrationSettings.h"

#include "core/cPersistentSettings.h"

#include <iterator>

namespace {

// The row number is the wand type, so reordering rows would change what stored types mean.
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

void cWandSettings::LoadWand(const Core::cPersistentSettings& store) {
    std::int32_t value = 0;
    if (store.GetInt(kWandTypeKey, value)) wandType = value;
    store.GetDouble(kWandLengthKey, wandLength);
    store.GetDouble(kCenterOffsetKey, centerOffset);
}

void cWandSettings::ApplyWandTable() {
    if (wandType >= 0 && wandType <= 2) {
        wandLength = kWands[wandType].wandLength_m;
        centerOffset = kWands[wandType].centerOffset_m;
    }
}

void cCalibrationSettings::LoadDefaults(cCalibrationSettings& settings,
                                        const Core::cPersistentSettings& store) {
    settings = cCalibrationSettings{};
    settings.LoadWand(store);
    std::int32_t value = 0;
    if (store.GetInt(kConcurrencyKey, value)) settings.concurrency = value;
}

void cCalibrationSettings::ApplyWandType(cCalibrationSettings& destination,
                                         const cCalibrationSettings& source) {
    if (&destination != &source) destination = source;
    destination.ApplyWandTable();
}
