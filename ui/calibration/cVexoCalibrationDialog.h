#pragma once

// The "Calibration" tab of the calibration module's pane: the wand and solver
// options in a property grid, the buttons that start and pause wanding, start
// and pause the solver, apply a result, reset the run and mask stationary
// reflections, and the status panel that shows the wanding coverage and then
// the solver's per-camera results. It edits a copy of the module's settings,
// pushes it to the holder under the holder lock, and reads the engine's
// published results under its display lock (holder lock first). What it
// shares with the second variant's tab is in cCalibrationDialogOf.
//
// Threads: user-interface thread only.

#include "calibration/cCalibrationModule.h"
#include "calibration/cCalibrationSettings.h"
#include "ui/calibration/cCalibrationDialogOf.h"

class cVexoCalibrationDialog
    : public cCalibrationDialogOf<cVexoCalibrationDialog, cModuleVexoCalibration, cCalibrationSettings> {
    Q_OBJECT
    friend class cCalibrationDialogOf<cVexoCalibrationDialog, cModuleVexoCalibration, cCalibrationSettings>;

public:
    // Control ids of the dialog's template.
    enum Id {
        kWandBox = 9000,
        kBlockVisible = 9027,
        kStartWanding = 9003,
        kReset = 9004,
        kEngineBox = 9007,
        kGrid = 9008,
        kCalculate = 9010,
        kApplyResult = 9009,
        kPanel = 9014,
        kScrollBar = 9026,
    };
    // Answers of the task dialogs.
    enum Answer { kApplyAndRefine = 100, kApply = 101, kBlockMarkers = 100, kContinue = 102 };
    static constexpr int kOkayImage = 64000;

    cVexoCalibrationDialog(IAsker& asker, QWidget* parent = nullptr);
    ~cVexoCalibrationDialog() override;

    // Every grid row rebuilt from the module's current settings.
    void BuildSettingsGrid();
    // Rebuilds the status panel when due (see the class comment).
    void UpdateStatusPanel();
    // A changed grid row (code 3; other codes are ignored); row may be null.
    int OnGridNotify(int code, CZelPropertyGridItem* row);

public slots:
    void OnStartWanding();
    void OnBlockVisible();

private:
    // "&Apply" renumbers the cameras before it tells of the new calibration.
    static constexpr bool kNotifyAppliedBeforeRenumbering = false;
    // The panel and the report rate the results by the level and the desired quality.
    static void RateSettings(cCalibrationPanelSnapshot& snapshot, const cCalibrationSettings& settings);
    static CalibrationMarkup::Report BuildReport(const cCalibrationPanelSnapshot& snapshot);

    void PromptExtraMarkers();

    CZelPropertyGridItem* mThreadingRow = nullptr;
};

// Instantiated in the dialog's source.
extern template class cCalibrationDialogOf<cVexoCalibrationDialog, cModuleVexoCalibration, cCalibrationSettings>;
