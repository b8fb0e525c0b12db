#pragma once

// What the "Calibration" tabs of both calibration variants share: the options
// grid with its wand rows, the "Calibration Engine" box (Calculate, Apply
// Result, the status panel and its scroll bar), the copy of the module's
// settings that the dialog edits, the Calculate and Reset commands, the report
// that Apply Result asks about, and the copy of what the status panel shows.
//
// `Derived` is the variant's dialog (CRTP). It builds its own grid and status
// panel from the pieces here and gives:
//   - the control ids kWandBox, kStartWanding, kReset, kGrid, kEngineBox,
//     kCalculate, kApplyResult, kPanel, kScrollBar and the answers kApply and
//     kApplyAndRefine;
//   - BuildSettingsGrid(), OnGridNotify(code, row), UpdateStatusPanel() and
//     OnStartWanding();
//   - static RateSettings(snapshot, settings): the settings the panel and the
//     report rate the results by;
//   - static BuildReport(snapshot): the report of Apply Result;
//   - kNotifyAppliedBeforeRenumbering: the order in which "&Apply" tells the
//     application of the new calibration and renumbers the cameras.
// `ModuleT` is the variant's module, `SettingsT` its settings record.
//
// The definitions are in cCalibrationDialogOfImpl.h; each dialog's source
// instantiates its own.
//
// Threads: user-interface thread only. The settings are pushed to the holder
// under the holder lock; the engine's published results are read under its
// display lock (holder lock first).

#include "ui/calibration/CalibrationMarkup.h"
#include "ui/calibration/CalibrationPanel.h"
#include "ui/dialogs/CToolPage.h"

#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <utility>

class CMarkupStatic;
class CalibrationGridRows;
class CZelPropertyGrid;
class CZelPropertyGridItem;
class IAsker;
class QPushButton;
class QScrollBar;

template <class Derived, class ModuleT, class SettingsT>
class cCalibrationDialogOf : public CToolPage {
public:
    using Engine = typename decltype(std::declval<ModuleT&>().Holder().engine)::element_type;

    ~cCalibrationDialogOf() override;

    void SetModule(ModuleT* module) { mModule = module; }
    // Called after "&Apply" to bring the "Ground Plane" tab forward.
    void SetShowGroundPlane(std::function<void()> show) { mShowGroundPlane = std::move(show); }

    // The wand rows after a change of the wand type: expanded and editable
    // for the custom wand only.
    void UpdateWandRows();
    // The panel's vertical offset for content of that height; enables or
    // disables the scroll bar.
    int PanelScrollOffset(int available, int content);

    const SettingsT& Settings() const { return mSettings; }
    CZelPropertyGrid* Grid() const { return mGrid; }
    CMarkupStatic* Panel() const { return mPanel; }
    QScrollBar* ScrollBar() const { return mScrollBar; }
    QPushButton* Button(int id) const;
    // The grid row of that caption (the first one found), or null.
    CZelPropertyGridItem* Row(const QString& caption) const;

    // Starts or pauses the solver.
    void OnCalculate();
    // Asks about the solver's result (the report) and applies it, applies it
    // and refines further, or lets the solver go on.
    void OnApplyResult();
    // Clears the calibration timeline, restores the cameras' video types and
    // deletes the engine.
    void OnReset();
    void OnVScroll(int code, int position);

protected:
    cCalibrationDialogOf(IAsker& asker, QWidget* parent);

    // Construction, in this order after the derived dialog placed its wand
    // box and the buttons in it: the grid and the engine box with its
    // controls; then, after the derived dialog's own connections and anchors,
    // the shared connections, anchors and looks, ending the initialisation.
    void PlaceEngineControls();
    void FinishEngineControls();

    void PullSettings();
    // The edited settings to the holder (under the holder lock), read back.
    void PushSettings();
    void StoreWandDimensions();

    // Grid rows shared by both variants' grids.
    void AddWandRows(CZelPropertyGridItem* wand);
    void AddDataAcquisitionRows(CZelPropertyGridItem* acquisition);
    void AddDisplayRows(CZelPropertyGridItem* display);
    void AddWandAcquisitionRows(CZelPropertyGridItem* acquire, const QString& circularityCaption);
    // The end of a grid change (after the variant's own settings writes): the
    // wand dimensions stored, the settings pushed, the grid rebuilt after a
    // change of camera group or wand type.
    void CommitGridChange(CZelPropertyGridItem* row);

    // Start Wanding's first step when no wand type was chosen yet (type 4):
    // asks for it. False when the custom wand was chosen (measured first).
    bool ChooseWandIfUnset();
    // Start Wanding's last step: starts (or pauses) wanding.
    void StartWanding();

    // The engine when the status panel is due for a rebuild; null when it is
    // not due, or when there is no engine (the panel then shows readyPanel).
    Engine* EngineForDuePanel(std::string (*readyPanel)());
    // What the panel shows, copied under the holder lock and the engine's
    // display lock. True while wanding.
    bool CopyPanelSnapshot(Engine& engine, cCalibrationPanelSnapshot& snapshot);
    // The panel's offset for content of that height in the panel's height.
    int PanelOffset(int content);
    // The wanding view; enables Calculate once the wanding suffices.
    std::string WandingMarkup(const cCalibrationPanelSnapshot& snapshot);

    Derived& Self() { return static_cast<Derived&>(*this); }

    IAsker& mAsker;
    ModuleT* mModule = nullptr;
    std::function<void()> mShowGroundPlane;
    SettingsT mSettings;
    CZelPropertyGrid* mGrid = nullptr;
    CMarkupStatic* mPanel = nullptr;
    QScrollBar* mScrollBar = nullptr;
    // The rows bound to mSettings' fields.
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
