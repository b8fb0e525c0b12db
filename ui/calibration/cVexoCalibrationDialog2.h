#pragma once

// The "Calibration" tab of the second calibration module's pane: the wand,
// acquisition, display and solver options in a property grid (every category
// always shown, the quality level chosen by the user in "Quality"), the
// buttons that start and pause wanding, start and stop the solver, apply a
// result, reset the run and replay the stored wanding timeline ("Load
// Wanding"), and the status panel with the wanding coverage and then the
// solver's per-camera results, errors rated in pixels with their spread.
// While the solver is in its final phase the panel appends the wand error to
// the measurement log every 3 seconds.
//
// It edits a copy of the module's settings, pushes it to the holder under the
// holder lock and reads the engine's published results under its display
// lock (holder lock first). What it shares with the first variant's tab is in
// cCalibrationDialogOf.
//
// Threads: user-interface thread only.

#include "calibration/cCalibrationModule2.h"
#include "calibration/cCalibrationSettings2.h"
#include "calibration/cWandCalibrationEngineBase.h"
#include "ui/calibration/cCalibrationDialogOf.h"

class cVexoCalibrationDialog2
    : public cCalibrationDialogOf<cVexoCalibrationDialog2, cModuleVexoCalibration2, cCalibrationSettings2> {
    Q_OBJECT
    friend class cCalibrationDialogOf<cVexoCalibrationDialog2, cModuleVexoCalibration2, cCalibrationSettings2>;

public:
    enum Id {
        kWandBox = 16000,
        kStartWanding = 16003,
        kReset = 16004,
        kLoadWanding = 16015,
        kEngineBox = 16007,
        kGrid = 16008,
        kCalculate = 16010,
        kApplyResult = 16009,
        kPanel = 16014,
        kScrollBar = 16016,
    };
    enum Answer { kApplyAndRefine = 100, kApply = 101 };

    cVexoCalibrationDialog2(IAsker& asker, QWidget* parent = nullptr);
    ~cVexoCalibrationDialog2() override;

    void BuildSettingsGrid();
    void UpdateStatusPanel();
    int OnGridNotify(int code, CZelPropertyGridItem* row);

    // The clock of the measurement log's two stopwatches (seconds), shared by
    // every dialog of the process; the monotonic clock unless a test replaces
    // it. Replacing it starts the stopwatches afresh.
    static void SetMeasurementClock(cSolverClock clock);

public slots:
    void OnStartWanding();
    void OnLoadWanding();

private:
    // "&Apply" tells of the new calibration before it renumbers the cameras.
    static constexpr bool kNotifyAppliedBeforeRenumbering = true;
    // The panel and the report rate the results by the level alone.
    static void RateSettings(cCalibrationPanelSnapshot& snapshot, const cCalibrationSettings2& settings);
    static CalibrationMarkup::Report BuildReport(const cCalibrationPanelSnapshot& snapshot);

    void AppendMeasurement(double wandError_mm);
};

// Instantiated in the dialog's source.
extern template class cCalibrationDialogOf<cVexoCalibrationDialog2, cModuleVexoCalibration2, cCalibrationSettings2>;
