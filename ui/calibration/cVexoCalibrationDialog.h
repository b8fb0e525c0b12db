#pragma once

// The "Calibration" tab of the calibration module's pane: the wand and solver
// options in a property grid, the buttons that start and pause wanding, start
// and pause the solver, apply a result, reset the run and mask stationary
// reflections, and the status panel that shows the wanding coverage and then
// the solver's per-camera results. It edits a copy of the module's settings,
// pushes it to the holder under the holder lock, and reads the engine's
// published results under its display lock (holder lock first).
//
// Threads: user-interface thread only.

#include "calibration/cCalibrationSettings.h"
#include "ui/calibration/CalibrationMarkup.h"
#include "ui/calibration/CalibrationPanel.h"
#include "ui/dialogs/CToolPage.h"

#include <functional>
#include <memory>

class CMarkupStatic;
class CalibrationGridRows;
class CZelPropertyGrid;
class CZelPropertyGridItem;
class IAsker;
class QPushButton;
class QScrollBar;
class cModuleVexoCalibration;

class cVexoCalibrationDialog : public CToolPage {
    Q_OBJECT
public:
    // Control ids of the dialog's template.
    enum Id {
        kBlockVisible = 9027,
        kStartWanding = 9003,
        kReset = 9004,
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

    void SetModule(cModuleVexoCalibration* module) { mModule = module; }
    // Called after "&Apply" to bring the "Ground Plane" tab forward.
    void SetShowGroundPlane(std::function<void()> show) { mShowGroundPlane = std::move(show); }

    // Every grid row rebuilt from the module's current settings.
    void BuildSettingsGrid();
    // Rebuilds the status panel when due (see the class comment).
    void UpdateStatusPanel();
    // A changed grid row (code 3; other codes are ignored); row may be null.
    int OnGridNotify(int code, CZelPropertyGridItem* row);
    // The panel's vertical offset for content of that height; enables or
    // disables the scroll bar.
    int PanelScrollOffset(int available, int content);
    void UpdateWandRows();

    const cCalibrationSettings& Settings() const { return mSettings; }
    CZelPropertyGrid* Grid() const { return mGrid; }
    CMarkupStatic* Panel() const { return mPanel; }
    QScrollBar* ScrollBar() const { return mScrollBar; }
    QPushButton* Button(int id) const;
    // The grid row of that caption (the first one found), or null.
    CZelPropertyGridItem* Row(const QString& caption) const;

public slots:
    void OnStartWanding();
    void OnCalculate();
    void OnApplyResult();
    void OnReset();
    void OnBlockVisible();
    void OnVScroll(int code, int position);

private:
    void PromptExtraMarkers();
    void PushSettings();
    void PullSettings();
    void StoreWandDimensions();

    IAsker& mAsker;
    cModuleVexoCalibration* mModule = nullptr;
    std::function<void()> mShowGroundPlane;
    cCalibrationSettings mSettings;
    CZelPropertyGrid* mGrid = nullptr;
    CMarkupStatic* mPanel = nullptr;
    QScrollBar* mScrollBar = nullptr;
    CZelPropertyGridItem* mWandTypeRow = nullptr;
    CZelPropertyGridItem* mLengthRow = nullptr;
    CZelPropertyGridItem* mCenterRow = nullptr;
    CZelPropertyGridItem* mSpacingRow = nullptr;
    CZelPropertyGridItem* mLensRow = nullptr;
    CZelPropertyGridItem* mThreadingRow = nullptr;
    CZelPropertyGridItem* mGroupRow = nullptr;
    // The rows bound to mSettings' fields.
    std::unique_ptr<CalibrationGridRows> mRows;
    cPanelRefresh mRefresh;
    bool mBuilding = false;
};
