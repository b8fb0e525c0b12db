/*
 * Fills the calibration tab's settings grid, drives live wanding and its replay, and redraws the
 * status panel from a snapshot of the engine. A grid change lands in the local mSettings and goes
 * on through CommitGridChange, while the start commands call PullSettings before they act. A panel
 * update that is due copies the engine's results, picks the wanding or the result view and, in the
 * solver's final state, hands the mean wand error to the measurement log. The log's stopwatches
 * are process-wide, so pace and elapsed time carry over from one dialog to the next.
 */
#include "ui/calibration/cVexoCalibrationDialog2.h"

#include "core/cPersistentSettings.h"
#include "ui/calibration/cCalibrationDialogOfImpl.h"

#include <QGroupBox>
#include <QPushButton>

#include <cstdio>

namespace {

// The two stopwatches of the measurement log, shared by every dialog: the
// first paces the lines, the second (never restarted) gives their time.
struct MeasurementWatches {
    cSolverClock clock = MonotonicSeconds;
    bool started = false;
    double paceStart = 0.0;
    double runStart = 0.0;
};

MeasurementWatches& Watches() {
    static MeasurementWatches watches;  // GUI thread only
    return watches;
}

}  // namespace

// Assigning a fresh struct also clears started, so the next measurement takes both start times
// from the new clock; otherwise readings of two different clocks would be subtracted from each
// other. An empty clock selects MonotonicSeconds.
void cVexoCalibrationDialog2::SetMeasurementClock(cSolverClock clock) {
    Watches() = MeasurementWatches{};
    Watches().clock = clock ? std::move(clock) : cSolverClock(MonotonicSeconds);
}

// The header declares this instantiation extern, so other sources link to the members generated
// here.
template class cCalibrationDialogOf<cVexoCalibrationDialog2, cModuleVexoCalibration2, cCalibrationSettings2>;

cVexoCalibrationDialog2::cVexoCalibrationDialog2(IAsker& asker, QWidget* parent) : cCalibrationDialogOf(asker, parent) {
    setObjectName(QStringLiteral("cVexoCalibrationDialog2"));
    cCalibrationSettings2::LoadDefaults(mSettings, *Core::cPersistentSettings::Instance());

    Place(kWandBox, new QGroupBox(tr("3-Marker Wand Calibration"), this), 3, 3, 156, 150);
    auto* start = Place(kStartWanding, new QPushButton(tr("Start Wanding"), this), 9, 15, 55, 14);
    start->setDefault(true);
    Place(kReset, new QPushButton(tr("Reset"), this), 69, 15, 47, 14);
    Place(kLoadWanding, new QPushButton(tr("Load Wanding"), this), 87, 15, 66, 14);
    PlaceEngineControls();

    connect(Button(kLoadWanding), &QPushButton::clicked, this, &cVexoCalibrationDialog2::OnLoadWanding);
    // "Reset" keeps its place when the dialog widens; "Load Wanding" moves
    // with the right edge.
    AnchorFractions(kReset, 0, 0, 0, 0);
    AnchorFractions(kLoadWanding, 1, 0, 1, 0);
    FinishEngineControls();
}

cVexoCalibrationDialog2::~cVexoCalibrationDialog2() = default;

void cVexoCalibrationDialog2::RateSettings(cCalibrationPanelSnapshot& snapshot, const cCalibrationSettings2& settings) {
    snapshot.holderLevel = settings.level;
}

CalibrationMarkup::Report cVexoCalibrationDialog2::BuildReport(const cCalibrationPanelSnapshot& snapshot) {
    return CalibrationMarkup2::BuildReport(snapshot);
}

// ---------------------------------------------------------------------------
// Settings

void cVexoCalibrationDialog2::BuildSettingsGrid() {
    if (!mModule) return;
    mBuilding = true;
    mRows->BeginRebuild();
    // The rows of the previous grid are forgotten before new ones are added, so OnGridNotify
    // cannot match a stale pointer.
    mWandTypeRow = mLengthRow = mCenterRow = mSpacingRow = mLensRow = mGroupRow = nullptr;
    // Runs before the rows are added, because they are bound to the addresses of fields in
    // mSettings.
    PullSettings();
    CalibrationGridRows& rows = *mRows;

    CZelPropertyGridItem* wand = rows.AddCategory(nullptr, tr("Wand Options"), true);
    rows.AddChoice(wand, tr("Quality"), &mSettings.level,
                   {{"Low (faster)", 0}, {"Medium", 1}, {"Very High", 2}, {"2x Very High", 3}});
    AddWandRows(wand);
    AddDataAcquisitionRows(rows.AddCategory(nullptr, tr("Data Acquisition"), true));
    AddDisplayRows(rows.AddCategory(nullptr, tr("Display Options"), true));

    CZelPropertyGridItem* advanced = rows.AddCategory(nullptr, tr("Advanced Options"), false);
    mLensRow = rows.AddChoice(advanced, tr("Lens Type"), &mSettings.lensType, {{"Calculated", -2}});
    rows.AddChoice(advanced, tr("Solver Thread"), &mSettings.solverPriority,
                   {{"Highest Priority", 2}, {"High Priority", 1}, {"Normal Priority", 0}});
    // The stored number matters outside this grid: cVexoGroundPlaneDialog::SetGroundPlaneOn treats
    // exactly 1 as continuous.
    rows.AddChoice(advanced, tr("Apply Result"), &mSettings.applyResult, {{"Continuous", 1}, {"Apply Button", 0}});

    AddWandAcquisitionRows(rows.AddCategory(nullptr, tr("Wand Acquisition"), false), tr("Min Object Roundness"));

    UpdateWandRows();
    rows.EndRebuild(mWandTypeRow);
    mBuilding = false;
}

int cVexoCalibrationDialog2::OnGridNotify(int code, CZelPropertyGridItem* row) {
    if (code != 3 || !mModule) return 0;
    // The null test is needed because mWandTypeRow may itself be null, and a notification without
    // a row would then match it.
    if (row && row == mWandTypeRow)
        cModuleInterface::Instance()->SetIntSetting(cCalibrationSettings::kWandTypeKey, mSettings.wandType);
    CommitGridChange(row);
    return 0;
}

// ---------------------------------------------------------------------------
// Commands

void cVexoCalibrationDialog2::OnStartWanding() {
    if (!mModule) return;
    PullSettings();
    if (!ChooseWandIfUnset()) return;
    // The quality level stays the user's choice.
    StartWanding();
}

void cVexoCalibrationDialog2::OnLoadWanding() {
    if (!mModule) return;
    // An engine left from an earlier run is reset before wanding starts again for the replay.
    if (mModule->Holder().engine) OnReset();
    OnStartWanding();
    mModule->ReplayWanding(cCalibrationSettings2::WandTimelinePath(*Core::cPersistentSettings::Instance()));
    Button(kLoadWanding)->setEnabled(true);
}

// ---------------------------------------------------------------------------
// Status panel

void cVexoCalibrationDialog2::AppendMeasurement(double wandError_mm) {
    // The first call only starts both stopwatches, since the elapsed time is then 0. With calls at
    // 10.0, 13.0 and 13.5 seconds, the second is exactly 3.0 later and still too early; the third
    // writes a line with the time 3.5, and the next line needs a call after 16.5.
    MeasurementWatches& w = Watches();
    const double now = w.clock();
    if (!w.started) {
        w.started = true;
        w.paceStart = w.runStart = now;
    }
    if (now - w.paceStart <= 3.0) return;
    // Restarted before the file is opened, so a failed open also waits out a full interval before
    // the next try.
    w.paceStart = now;
    const std::string path = cCalibrationSettings2::MeasurementLogPath(*Core::cPersistentSettings::Instance());
    std::FILE* file = std::fopen(path.c_str(), "a");
    if (file == nullptr) return;  // skipped without a message
    const std::string line = CalibrationMarkup2::MeasurementLine(now - w.runStart, wandError_mm);
    std::fputs(line.c_str(), file);
    std::fclose(file);
}

void cVexoCalibrationDialog2::UpdateStatusPanel() {
    cWandCalibrationEngine2* engine = EngineForDuePanel(CalibrationMarkup2::ReadyPanel);
    if (!engine) return;
    cCalibrationPanelSnapshot snapshot;
    std::string markup;
    // The return value chooses the view, and both views read the snapshot, so it must be filled in
    // either case.
    if (CopyPanelSnapshot(*engine, snapshot)) {
        markup = WandingMarkup(snapshot);
    } else {
        markup = CalibrationMarkup2::ResultView(snapshot, PanelOffset(CalibrationMarkup2::ResultContentHeight(snapshot)));
        if (snapshot.publishedState == kStateGlobalFinal) AppendMeasurement(snapshot.meanWandError);
    }
    mPanel->SetMarkup(QString::fromStdString(markup));
}
