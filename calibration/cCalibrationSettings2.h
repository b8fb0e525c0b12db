#pragma once

// Every option of the second calibration variant's wand calibration in one
// plain record, copied whole: the options it shares with the first variant,
// without the desired quality, the lens history and the threading choice
// (this variant has no intrinsics cache and no worker pool). The level is the
// user's choice here; the solver never raises it.

#include "calibration/cCalibrationSettings.h"

#include <string>

struct cCalibrationSettings2 : cWandSettings {
    // The shared defaults except the level 2, the wand asked for when wanding
    // starts (type 4) and objects below 500 pixels.
    cCalibrationSettings2() {
        level = 2;
        wandType = 4;
        maxObjectSize = 500;
    }

    // Writes every default into the record, then reads the stored wand type,
    // wand length and centre offset (the keys of cCalibrationSettings); a key
    // that is not stored keeps its default.
    static void LoadDefaults(cCalibrationSettings2& settings, const Core::cPersistentSettings& store);
    // Copies the source record, then for wand types 0, 1 and 2 takes the wand
    // length and centre offset from the wand table. The two may be the same.
    static void ApplyWandType(cCalibrationSettings2& destination, const cCalibrationSettings2& source);

    // The files of the calibration dialog: the wanding timeline that "Load
    // Wanding" replays and the measurement log of the final phase. Persistent
    // data settings holding a path; without one, "wand.tim" and "measure.csv"
    // in the user's data folder of the persistent settings.
    static constexpr const char* kWandTimelineKey = "CalibrationWandTimeline";
    static constexpr const char* kMeasurementLogKey = "CalibrationMeasurementLog";
    static std::string WandTimelinePath(const Core::cPersistentSettings& store);
    static std::string MeasurementLogPath(const Core::cPersistentSettings& store);
    // Stores a path under one of those keys.
    static bool StorePath(Core::cPersistentSettings& store, const char* key, const std::string& path);
};
