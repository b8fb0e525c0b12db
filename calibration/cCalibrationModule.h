#pragma once

// The application module "Camera Calibration" (module type 7): it owns the wand
// calibration settings and engine (through its holder), hands every frame
// group of the chosen camera group to the engine while wanding, and offers the
// calibration dialogs the operations that start wanding, start and stop the
// solver, apply a result and reset. Its pane comes with the user interface
// (the pane request answers null until one is registered); its drawings are
// those of cCalibrationModuleBase.
//
// Threads and locks: those of cCalibrationModuleBase.

#include "app/core/cCalibrationModuleHooks.h"
#include "calibration/cCalibrationModuleBase.h"
#include "calibration/cCalibrationSettings.h"
#include "calibration/cWandCalibrationEngine.h"

class cCalibrationHolder : public cCalibrationHolderOf<cWandCalibrationEngine, cCalibrationSettings> {
public:
    // The settings from their defaults, the stored wand and the wand table.
    cCalibrationHolder();

    // A running solver is stopped (waiting until it ended); otherwise the
    // solver starts.
    void ToggleSolver();
};

class cModuleVexoCalibration : public cCalibrationModuleBase<cCalibrationHolder, false, cModuleVexoCalibration>, public cCalibrationModuleHooks {
public:
    static constexpr int kModuleType = 7;

    const char* Name() override { return "Camera Calibration"; }
    const char* Version() override { return "1.00"; }
    int ModuleType() override { return kModuleType; }

    // This variant also draws in the Direct3D view (engine: the CDXEngine).
    void Render3D(void* engine, void* view) override;
    void RenderOverlay(void* engine, void* view) override;

    // The result the user applied and has not yet had saved.
    void ClearPendingResult() override;

};
