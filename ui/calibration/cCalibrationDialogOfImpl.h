/*
 * Carries grid edits to the module's holder and the engine's results back to the panel. An edited
 * row is read into mSettings, passed to the variant's OnGridNotify and, through CommitGridChange,
 * pushed to the holder and read back. The commands clear the pending result and mRefresh.current,
 * act on the holder and then switch the buttons to match the stage of the run. The variant's
 * UpdateStatusPanel gets the engine from EngineForDuePanel and draws from a snapshot, so no lock
 * is held while markup is built. PlaceEngineControls has to run before anything that touches the
 * grid, because it creates mGrid and mRows.
 */
#pragma once

// The definitions of cCalibrationDialogOf, included by the two dialogs'
// sources, each of which instantiates its own variant.

#include "ui/calibration/cCalibrationDialogOf.h"

#include "app/core/cModuleInterface.h"
#include "calibration/cCalibrationSettings.h"
#include "ui/calibration/CalibrationGridRows.h"
#include "ui/calibration/CalibrationTaskDialogs.h"
#include "ui/widgets/TaskMessageBox.h"
#include "ui/widgets/CMarkupStatic.h"
#include "ui/widgets/CZelPropertyGrid.h"

#include <QFont>
#include <QGroupBox>
#include <QPushButton>
#include <QScrollBar>

#include <algorithm>
#include <initializer_list>

// Sets up the bare page. The grid, panel and scroll bar pointers stay null until the derived
// constructor calls PlaceEngineControls, and mModule stays null until SetModule.
template <class D, class M, class S>
cCalibrationDialogOf<D, M, S>::cCalibrationDialogOf(IAsker& asker, QWidget* parent)
    : CToolPage(164, 332, parent), mAsker(asker) {}

// Defined here, where CalibrationGridRows is a complete type: mRows is a unique_ptr to a class
// that the header merely declares, and deleting it needs the full definition.
template <class D, class M, class S>
cCalibrationDialogOf<D, M, S>::~cCalibrationDialogOf() = default;

template <class D, class M, class S>
QPushButton* cCalibrationDialogOf<D, M, S>::Button(int id) const {
    return ControlAs<QPushButton>(id);
}

template <class D, class M, class S>
CZelPropertyGridItem* cCalibrationDialogOf<D, M, S>::Row(const QString& caption) const {
    return mRows->Row(caption);
}

// ---------------------------------------------------------------------------
// Construction

template <class D, class M, class S>
void cCalibrationDialogOf<D, M, S>::PlaceEngineControls() {
    // The grid comes first because mRows is built on it.
    mGrid = Place(D::kGrid, new CZelPropertyGrid(this), 9, 33, 144, 115);
    mRows = std::make_unique<CalibrationGridRows>(mGrid);
    Place(D::kEngineBox, new QGroupBox(D::tr("Calibration Engine"), this), 3, 156, 156, 172);
    // Both buttons start disabled. WandingMarkup enables Calculate once the wanding suffices, and
    // OnCalculate enables Apply Result.
    Place(D::kCalculate, new QPushButton(D::tr("Calculate"), this), 9, 168, 63, 14)->setEnabled(false);
    Place(D::kApplyResult, new QPushButton(D::tr("Apply Result"), this), 90, 168, 63, 14)->setEnabled(false);
    mPanel = Place(D::kPanel, new CMarkupStatic(this), 9, 186, 132, 138);
    // The report's grids have columns of fixed pixel widths, made for a font
    // narrower than the window's default: their words are written in an
    // 11-pixel Liberation Sans, in which "Exceptional" fits its 60 pixels.
    QFont panelFont(QStringLiteral("Liberation Sans"));
    panelFont.setPixelSize(11);
    mPanel->setFont(panelFont);
    // Shares the panel's top (186) and height (138), and starts one unit right of it: the panel
    // ends at 9 + 132 = 141, the bar begins at 142.
    mScrollBar = Place(D::kScrollBar, new QScrollBar(Qt::Vertical, this), 142, 186, 12, 138);
}

template <class D, class M, class S>
void cCalibrationDialogOf<D, M, S>::FinishEngineControls() {
    // The group boxes lie under the controls they frame.
    Control(D::kWandBox)->lower();
    Control(D::kEngineBox)->lower();

    // The dialog is the receiver of the connections below, the lambdas included, so Qt drops them
    // when it is destroyed.
    D* self = &Self();
    connect(Button(D::kStartWanding), &QPushButton::clicked, self, &D::OnStartWanding);
    connect(Button(D::kCalculate), &QPushButton::clicked, self, &D::OnCalculate);
    connect(Button(D::kApplyResult), &QPushButton::clicked, self, &D::OnApplyResult);
    connect(Button(D::kReset), &QPushButton::clicked, self, &D::OnReset);
    // Filling the grid can change values too; mBuilding keeps a half-built grid from being pushed
    // to the holder. ReadRow must come before OnGridNotify, which pushes mSettings and would
    // otherwise send the old value.
    connect(mGrid, &CZelPropertyGrid::ValueChanged, self, [self](CZelPropertyGridItem* row) {
        if (self->mBuilding) return;
        self->mRows->ReadRow(row);
        self->OnGridNotify(3, row);
    });
    // Qt emits actionTriggered after moving the slider position but before updating value(), so
    // sliderPosition() is the new place and value() would still be the old one. Code 0 is passed
    // because OnVScroll ignores the end-of-scroll code.
    connect(mScrollBar, &QScrollBar::actionTriggered, self,
            [self](int) { self->OnVScroll(0, self->mScrollBar->sliderPosition()); });

    AnchorFractions(D::kWandBox, 0, 0, 1, 0);
    AnchorFractions(D::kStartWanding, 0, 0, 0, 0);
    AnchorFractions(D::kGrid, 0, 0, 1, 0);
    AnchorFractions(D::kEngineBox, 0, 0, 1, 1);
    AnchorFractions(D::kCalculate, 0, 0, 0, 0);
    AnchorFractions(D::kApplyResult, 1, 0, 1, 0);
    AnchorFractions(D::kPanel, 0, 0, 1, 1);
    AnchorFractions(D::kScrollBar, 1, 0, 1, 1);
    // The range does not depend on the height of the content. The bar stays disabled until
    // PanelScrollOffset is asked about content that needs it.
    mScrollBar->setRange(0, 1000);
    mScrollBar->setValue(0);
    mScrollBar->setEnabled(false);
    mGrid->setFrameShape(QFrame::Box);
    FinishInitialisation();
}

// ---------------------------------------------------------------------------
// Settings

template <class D, class M, class S>
void cCalibrationDialogOf<D, M, S>::PullSettings() {
    // Overwrites the whole edited copy, so edits not yet pushed are lost. mModule is not tested
    // here: callers must have done so.
    auto& holder = mModule->Holder();
    holder.lock.Lock();
    mSettings = holder.settings;
    holder.lock.Unlock();
}

template <class D, class M, class S>
void cCalibrationDialogOf<D, M, S>::PushSettings() {
    // The solver reads the live settings: they change only under the holder lock.
    auto& holder = mModule->Holder();
    holder.lock.Lock();
    // ApplyWandType decides what the holder ends up with, so the result is read back before the
    // lock is released. The edited copy then matches the live record, with no change by another
    // thread in between.
    S::ApplyWandType(holder.settings, mSettings);
    mSettings = holder.settings;
    holder.lock.Unlock();
}

// The rows show millimetres and the application's settings hold metres: a row of 500 is stored as
// 0.5. Both rows must exist, so the grid has to be built first.
template <class D, class M, class S>
void cCalibrationDialogOf<D, M, S>::StoreWandDimensions() {
    cModuleInterface& app = *cModuleInterface::Instance();
    app.SetDoubleSetting(cCalibrationSettings::kWandLengthKey, mLengthRow->Number() / 1000.0);
    app.SetDoubleSetting(cCalibrationSettings::kCenterOffsetKey, mCenterRow->Number() / 1000.0);
}

template <class D, class M, class S>
void cCalibrationDialogOf<D, M, S>::AddWandRows(CZelPropertyGridItem* wand) {
    // The list has no entry for type 4, which means that no wand was chosen yet; ChooseWandIfUnset
    // deals with that value.
    mWandTypeRow = mRows->AddChoice(wand, D::tr("KalvWand"), &mSettings.wandType,
                                    {{"Large (500mm)", 0}, {"Medium (400mm)", 1}, {"Small (250mm)", 2}, {"Custom", 3}});
    // The length and the center distance are not bound to their fields through mRows, because the
    // units differ: a wandLength of 0.5 is shown as 500. CommitGridChange converts them back. As
    // children of the wand type row, they show or hide with its expansion.
    mLengthRow = mGrid->AddItem(CZelPropertyGridItem::Kind::Number, D::tr("Wand Length (mm)"), mWandTypeRow);
    mLengthRow->SetNumberFormat(QStringLiteral("%g"));
    mLengthRow->SetNumber(mSettings.wandLength * 1000.0);
    mCenterRow = mGrid->AddItem(CZelPropertyGridItem::Kind::Number, D::tr("Center Distance (mm)"), mWandTypeRow);
    mCenterRow->SetNumberFormat(QStringLiteral("%g"));
    mCenterRow->SetNumber(mSettings.centerOffset * 1000.0);
}

template <class D, class M, class S>
void cCalibrationDialogOf<D, M, S>::AddDataAcquisitionRows(CZelPropertyGridItem* acquisition) {
    CalibrationGridRows& rows = *mRows;
    rows.AddInteger(acquisition, D::tr("Sampling Speed"), &mSettings.samplingSpeed, 10, 100);
    rows.AddInteger(acquisition, D::tr("Min Camera Coverage %"), &mSettings.minCameraCoverage, 1, 100);
    rows.AddChoice(acquisition, D::tr("Stationary Markers"), &mSettings.stationaryMarkers,
                   {{"Block", 1}, {"Unblocked", 0}});
    const int groups = cModuleInterface::Instance()->CameraGroupCount();
    // The stored group may no longer exist. With 2 groups, a stored 5 becomes 1 and a stored -1
    // becomes 0, so the row has an entry to select. This changes the edited copy; the holder sees
    // it with the next push.
    if (mSettings.cameraGroup < 0) mSettings.cameraGroup = 0;
    if (mSettings.cameraGroup >= groups) mSettings.cameraGroup = groups - 1;
    mGroupRow = rows.AddChoice(acquisition, D::tr("Camera Group"), &mSettings.cameraGroup, {});
    // The captions count from one and the values from zero: "Group #1" stores 0.
    for (int g = 0; g < groups; ++g) mGroupRow->AddChoice(QStringLiteral("Group #%1").arg(g + 1), g);
}

template <class D, class M, class S>
void cCalibrationDialogOf<D, M, S>::AddDisplayRows(CZelPropertyGridItem* display) {
    CalibrationGridRows& rows = *mRows;
    const std::initializer_list<std::pair<const char*, int>> showHide = {{"Show", 1}, {"Hide", 0}};
    rows.AddChoice(display, D::tr("Solver Visualizations"), &mSettings.showSolver, showHide);
    rows.AddChoice(display, D::tr("Lens Distortion"), &mSettings.showLensDistortion, showHide);
    rows.AddChoice(display, D::tr("Cameras"), &mSettings.showCameras, showHide);
    rows.AddChoice(display, D::tr("Wanding Projection"), &mSettings.showWandingProjection, showHide);
    CZelPropertyGridItem* projection =
        rows.AddChoice(display, D::tr("Projection Error"), &mSettings.showProjectionError, showHide);
    // Expanded so that the scales and the spacing below it are visible as soon as the display
    // options are opened.
    projection->SetExpanded(true);
    rows.AddReal(projection, D::tr("Residual Error (mm)"), &mSettings.residualErrorScale, "%.2f");
    rows.AddReal(projection, D::tr("Wand Error (mm)"), &mSettings.wandErrorScale, "%.2f");
    // Remembered because CommitGridChange sets displayChanged when this row was the one edited.
    mSpacingRow = rows.AddInteger(projection, D::tr("Sample Spacing"), &mSettings.sampleSpacing, 1, 10);
}

template <class D, class M, class S>
void cCalibrationDialogOf<D, M, S>::AddWandAcquisitionRows(CZelPropertyGridItem* acquire,
                                                           const QString& circularityCaption) {
    CalibrationGridRows& rows = *mRows;
    rows.AddInteger(acquire, D::tr("Imager Border (pixels)"), &mSettings.imagerBorder, 0, 0);
    rows.AddInteger(acquire, D::tr("Min Object Size (pixels)"), &mSettings.minObjectSize, 0, 0);
    rows.AddInteger(acquire, D::tr("Max Object Size (pixels)"), &mSettings.maxObjectSize, 0, 0);
    rows.AddInteger(acquire, D::tr("Min Feature Size (pixels)"), &mSettings.minFeatureSize, 0, 0);
    rows.AddInteger(acquire, D::tr("Min Camera Distance (mm)"), &mSettings.minCameraDistance, 0, 0);
    rows.AddReal(acquire, circularityCaption, &mSettings.minCircularity, "%.2f");
}

template <class D, class M, class S>
void cCalibrationDialogOf<D, M, S>::UpdateWandRows() {
    // The wand type, length and center rows are made together, so this one test covers all three
    // before the first build.
    if (!mWandTypeRow) return;
    const bool custom = mSettings.wandType == 3;
    mWandTypeRow->SetExpanded(custom);
    mLengthRow->SetReadOnly(!custom);
    mCenterRow->SetReadOnly(!custom);
    mGrid->Refresh();
}

// The dimensions are read from the rows before any rebuild, since BuildSettingsGrid replaces them.
// After a rebuild the pointer in row may be stale, so nothing below that step uses it;
// UpdateWandRows works on the member pointers, which are fresh by then.
template <class D, class M, class S>
void cCalibrationDialogOf<D, M, S>::CommitGridChange(CZelPropertyGridItem* row) {
    StoreWandDimensions();
    mSettings.settingsChanged = 1;
    mSettings.wandLength = mLengthRow->Number() / 1000.0;
    mSettings.centerOffset = mCenterRow->Number() / 1000.0;
    // The test of row for null matters: OnApplyResult causes a call with no row, and mSpacingRow
    // is null while the advanced rows are hidden. Comparing the two nulls alone would count as an
    // edit of the spacing. The same holds for the group row below.
    if (row && row == mSpacingRow) mSettings.displayChanged = 1;
    PushSettings();
    if (row && (row == mGroupRow || row == mWandTypeRow)) Self().BuildSettingsGrid();
    UpdateWandRows();
}

// ---------------------------------------------------------------------------
// Commands

template <class D, class M, class S>
bool cCalibrationDialogOf<D, M, S>::ChooseWandIfUnset() {
    if (mSettings.wandType != 4) return true;
    const int answer = ShowCalibrationTaskDialog(mAsker, this, QStringLiteral("WandSelection"));
    // Answers 10 to 13 map to wand types 0 to 3, so 11 gives 1, the medium wand. Another answer
    // leaves the type at 4.
    if (answer >= 10 && answer <= 13) mSettings.wandType = answer - 10;
    // The push must precede the rebuild, which pulls the holder's settings and would undo an
    // unpushed choice. The dimensions are stored after it, when the rows show the wand just
    // chosen.
    PushSettings();
    Self().BuildSettingsGrid();
    Self().UpdateStatusPanel();
    StoreWandDimensions();
    cModuleInterface::Instance()->SetIntSetting(cCalibrationSettings::kWandTypeKey, mSettings.wandType);
    return answer != 13;  // the custom wand is measured first
}

template <class D, class M, class S>
void cCalibrationDialogOf<D, M, S>::StartWanding() {
    mRefresh.current = false;
    mModule->SetPendingResult(std::string());
    // The same call starts and pauses, depending on the state of the holder.
    mModule->Holder().StartWanding();
    // Calculate stays off until WandingMarkup finds the wanding sufficient again.
    Button(D::kCalculate)->setEnabled(false);
}

template <class D, class M, class S>
void cCalibrationDialogOf<D, M, S>::OnCalculate() {
    if (!mModule) return;
    mRefresh.current = false;
    mModule->SetPendingResult(std::string());
    mModule->Holder().ToggleSolver();
    // Apply Result is offered at once, but OnApplyResult returns without asking until a refined
    // result is published. Start Wanding stays disabled from here until OnReset.
    Button(D::kApplyResult)->setEnabled(true);
    Button(D::kStartWanding)->setEnabled(false);
}

template <class D, class M, class S>
void cCalibrationDialogOf<D, M, S>::OnReset() {
    if (!mModule) return;
    cModuleInterface::Instance()->ClearCalibrationTimeline();
    mRefresh.current = false;
    mModule->SetPendingResult(std::string());
    // Restores the cameras' video types, then deletes the engine under the holder lock.
    mModule->Holder().Reset();
    // Back to the buttons' first state: wanding can start, and there is nothing to calculate or
    // apply.
    Button(D::kCalculate)->setEnabled(false);
    Button(D::kApplyResult)->setEnabled(false);
    Button(D::kStartWanding)->setEnabled(true);
    mScrollBar->setEnabled(false);
}

template <class D, class M, class S>
void cCalibrationDialogOf<D, M, S>::OnApplyResult() {
    if (!mModule) return;
    Engine* engine = mModule->Holder().engine.get();  // replaced only on this thread
    if (!engine) return;
    engine->DisplayLock().Lock();
    // The published state is copied and the display lock released before waiting for the solver
    // below; a solver that needs the lock to finish would otherwise never stop. A state outside
    // the refine to global range has no result to report.
    const int published = engine->Display().state;
    engine->DisplayLock().Unlock();
    if (published < kStateRefineInitial || published > kStateGlobalFinal) return;

    // The solver has to be stopped before the statistics are computed, so that they describe
    // figures that no longer change, and the snapshot is taken afterwards to include them. From
    // here on each branch either resets the run or starts the solver again.
    StopSolverAndWait(*engine);
    engine->ComputeResidualStatistics();
    cCalibrationPanelSnapshot snapshot;
    engine->DisplayLock().Lock();
    snapshot.CopyPublished(engine->Display());
    engine->DisplayLock().Unlock();
    D::RateSettings(snapshot, mSettings);
    const CalibrationMarkup::Report report = D::BuildReport(snapshot);

    CZelTaskDialogConfig config = CalibrationTaskDialog(QStringLiteral("Report"));
    config.mainInstruction = QString::fromStdString(report.mainInstruction);
    config.content = QString::fromStdString(report.content);
    config.footer = QString::fromStdString(report.footer);
    // Goes into the dialog as true. If it comes back false, ApplyResult gets 0 instead of the
    // recommended residual.
    bool suggested = true;
    const int answer = mAsker.AskTaskDialog(config, this, &suggested);
    const float residual = suggested ? static_cast<float>(snapshot.recommendedResidual) : 0.0f;
    cModuleInterface& app = *cModuleInterface::Instance();
    if (answer == D::kApply) {
        mModule->ApplyResult(residual);
        app.NotifyCalibrationTimelineReady();
        // OnReset deletes the engine, so the result is applied before it and engine is not used
        // after it in this branch. It also clears the pending result, which is why the label is
        // set afterwards.
        OnReset();
        mModule->SetPendingResult(report.resultLabel);
        if constexpr (D::kNotifyAppliedBeforeRenumbering) {
            app.NotifyCalibrationApplied();
            app.RenumberCamerasByAngle();
        } else {
            app.RenumberCamerasByAngle();
            app.NotifyCalibrationApplied();
        }
        if (mShowGroundPlane) mShowGroundPlane();
    } else if (answer == D::kApplyAndRefine) {
        mModule->ApplyResult(residual);
        // The new level goes through OnGridNotify, which pushes the edited settings, before the
        // solver restarts. With a null row CommitGridChange does not rebuild the grid, so that is
        // done here.
        mSettings.level = 3;
        Self().OnGridNotify(3, nullptr);
        Self().BuildSettingsGrid();
        mGrid->Refresh();
        app.RenumberCamerasByAngle();
        engine->StartSolver();
    } else {
        // Any other answer, closing the dialog included, resumes the solver that was stopped for
        // the question.
        engine->StartSolver();
    }
}

// ---------------------------------------------------------------------------
// Status panel

template <class D, class M, class S>
void cCalibrationDialogOf<D, M, S>::OnVScroll(int code, int position) {
    constexpr int kEndScroll = 8;
    // The end of a scroll leaves the position set by the last move.
    if (code == kEndScroll) return;
    mScrollBar->setValue(position);
    update();
    // No markup is built here: the new offset is worked out when the panel is next drawn, and this
    // flag records that the bar has moved.
    mRefresh.scrolled = true;
}

template <class D, class M, class S>
int cCalibrationDialogOf<D, M, S>::PanelScrollOffset(int available, int content) {
    // The leading :: picks the free function. Without it the name would find this two-argument
    // member and not compile.
    return ::PanelScrollOffset(*mScrollBar, available, content);
}

template <class D, class M, class S>
int cCalibrationDialogOf<D, M, S>::PanelOffset(int content) {
    // Leaves 10 pixels of the panel's height unused, so 138 gives 128. The lower bound of 1 keeps
    // the height positive for a panel not yet laid out.
    return PanelScrollOffset(std::max(1, mPanel->height() - 10), content);
}

template <class D, class M, class S>
typename cCalibrationDialogOf<D, M, S>::Engine* cCalibrationDialogOf<D, M, S>::EngineForDuePanel(
    std::string (*readyPanel)()) {
    if (!mModule) return nullptr;
    Engine* engine = mModule->Holder().engine.get();  // replaced only on this thread
    // Asked before the engine is tested, so the ready panel too is written only when a rebuild is
    // due.
    if (!mRefresh.Due(isVisible(), engine != nullptr)) return nullptr;
    if (!engine) mPanel->SetMarkup(QString::fromStdString(readyPanel()));
    return engine;
}

template <class D, class M, class S>
bool cCalibrationDialogOf<D, M, S>::CopyPanelSnapshot(Engine& engine, cCalibrationPanelSnapshot& snapshot) {
    auto& holder = mModule->Holder();
    holder.lock.Lock();
    snapshot.expectingThreeMarkerWand = engine.SingleMarker();
    D::RateSettings(snapshot, holder.settings);
    snapshot.engineState = engine.State();
    // Relies on the order of the state values: everything up to and including completed wanding
    // gets the wanding view.
    const bool wanding = snapshot.engineState <= kStateWandingComplete;
    engine.DisplayLock().Lock();
    snapshot.CopyPublished(engine.Display(), wanding ? engine.CameraCount() : -1);
    engine.DisplayLock().Unlock();
    holder.lock.Unlock();
    // Read after both locks are released, so these three may be slightly newer than the results
    // copied above.
    snapshot.errorCode = engine.Error();
    snapshot.solverRunning = engine.IsSolverRunning();
    snapshot.solveSeconds = engine.SolvingTime();
    return wanding;
}

template <class D, class M, class S>
std::string cCalibrationDialogOf<D, M, S>::WandingMarkup(const cCalibrationPanelSnapshot& snapshot) {
    const int offset =
        PanelOffset(CalibrationMarkup::WandingContentHeight(static_cast<int>(snapshot.cameras.size())));
    std::string markup = CalibrationMarkup::WandingView(snapshot, offset);
    // A sufficiency of 0 is already enough; a negative one leaves the button as it is. It is not
    // disabled here, so it stays enabled until wanding is started or paused, or the run is reset.
    if (snapshot.sufficiency >= 0) Button(D::kCalculate)->setEnabled(true);
    return markup;
}
