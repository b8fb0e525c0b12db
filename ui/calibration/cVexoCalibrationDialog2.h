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
// lock (holder lock first).
//
// Threads: user-interface thread only.

#include "calibration/cCalibrationSettings2.h"
#include "calibration/cWandCalibrationEngineBase.h"
#include "ui/calibration/CalibrationPanel.h"
#include "ui/dialogs/CToolPage.h"

#include <functional>
#include <memory>
#include <string>

class CMarkupStatic;
class CalibrationGridRows;
class CZelPropertyGrid;
class CZelPropertyGridItem;
class IAsker;
class QPushButton;
class QScrollBar;
class cModuleVexoCalibration2;

class cVexoCalibrationDialog2 : public CToolPage {
    Q_OBJECT
public:
    enum Id {
        kStartWanding = 16003,
        kReset = 16004,
        kLoadWanding = 16015,
        kGrid = 16008,
        kCalculate = 16010,
        kApplyResult = 16009,
        kPanel = 16014,
        kScrollBar = 16016,
    };
    enum Answer { kApplyAndRefine = 100, kApply = 101 };

    cVexoCalibrationDialog2(IAsker& asker, QWidget* parent = nullptr);
    ~cVexoCalibrationDialog2() override;

    void SetModule(cModuleVexoCalibration2* module) { mModule = module; }
    // Called after "&Apply" to bring the "Ground Plane" tab forward.
    void SetShowGroundPlane(std::function<void()> show) { mShowGroundPlane = std::move(show); }

    void BuildSettingsGrid();
    void UpdateStatusPanel();
    int OnGridNotify(int code, CZelPropertyGridItem* row);
    void UpdateWandRows();

    // The clock of the measurement log's two stopwatches (seconds), shared by
    // every dialog of the process; the monotonic clock unless a test replaces
    // it. Replacing it starts the stopwatches afresh.
    static void SetMeasurementClock(cSolverClock clock);

    const cCalibrationSettings2& Settings() const { return mSettings; }
    CZelPropertyGrid* Grid() const { return mGrid; }
    CMarkupStatic* Panel() const { return mPanel; }
    QScrollBar* ScrollBar() const { return mScrollBar; }
    QPushButton* Button(int id) const;
    CZelPropertyGridItem* Row(const QString& caption) const;

public slots:
    void OnStartWanding();
    void OnCalculate();
    void OnApplyResult();
    void OnReset();
    void OnLoadWanding();
    void OnVScroll(int code, int position);

private:
    void PushSettings();
    void PullSettings();
    void StoreWandDimensions();
    void AppendMeasurement(double wandError_mm);

    IAsker& mAsker;
    cModuleVexoCalibration2* mModule = nullptr;
    std::function<void()> mShowGroundPlane;
    cCalibrationSettings2 mSettings;
    CZelPropertyGrid* mGrid = nullptr;
    CMarkupStatic* mPanel = nullptr;
    QScrollBar* mScrollBar = nullptr;
    std::unique_ptr<CalibrationGridRows> mRows;
    CZelPropertyGridItem* mWandTypeRow = nullptr;
    CZelPropertyGridItem* mLengthRow = nullptr;
    CZelPropertyGridItem* mCenterRow = nullptr;
    CZelPropertyGridItem* mSpacingRow = nullptr;
    CZelPropertyGridItem* mLensRow = nullptr;
    CZelPropertyGridItem* mGroupRow = nullptr;
    cPanelRefresh mRefresh;
    bool mBuilding = false;
};
