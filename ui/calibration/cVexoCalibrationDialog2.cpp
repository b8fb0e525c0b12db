#include "ui/calibration/cVexoCalibrationDialog2.h"

#include "app/core/cModuleInterface.h"
#include "calibration/cCalibrationModule2.h"
#include "core/cPersistentSettings.h"
#include "ui/calibration/CalibrationGridRows.h"
#include "ui/calibration/CalibrationMarkup.h"
#include "ui/calibration/CalibrationTaskDialogs.h"
#include "ui/mainframe/TaskMessageBox.h"
#include "ui/widgets/CMarkupStatic.h"
#include "ui/widgets/CZelPropertyGrid.h"

#include <QGroupBox>
#include <QPushButton>
#include <QScrollBar>

#include <algorithm>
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

void cVexoCalibrationDialog2::SetMeasurementClock(cSolverClock clock) {
    Watches() = MeasurementWatches{};
    Watches().clock = clock ? std::move(clock) : cSolverClock(MonotonicSeconds);
}

cVexoCalibrationDialog2::cVexoCalibrationDialog2(IAsker& asker, QWidget* parent)
    : CToolPage(164, 332, parent), mAsker(asker) {
    setObjectName(QStringLiteral("cVexoCalibrationDialog2"));
    cCalibrationSettings2::LoadDefaults(mSettings, *Core::cPersistentSettings::Instance());

    Place(16000, new QGroupBox(tr("3-Marker Wand Calibration"), this), 3, 3, 156, 150);
    auto* start = Place(kStartWanding, new QPushButton(tr("Start Wanding"), this), 9, 15, 55, 14);
    start->setDefault(true);
    Place(kReset, new QPushButton(tr("Reset"), this), 69, 15, 47, 14);
    Place(kLoadWanding, new QPushButton(tr("Load Wanding"), this), 87, 15, 66, 14);
    mGrid = Place(kGrid, new CZelPropertyGrid(this), 9, 33, 144, 115);
    mRows = std::make_unique<CalibrationGridRows>(mGrid);
    Place(16007, new QGroupBox(tr("Calibration Engine"), this), 3, 156, 156, 172);
    Place(kCalculate, new QPushButton(tr("Calculate"), this), 9, 168, 63, 14)->setEnabled(false);
    Place(kApplyResult, new QPushButton(tr("Apply Result"), this), 90, 168, 63, 14)->setEnabled(false);
    mPanel = Place(kPanel, new CMarkupStatic(this), 9, 186, 132, 138);
    mScrollBar = Place(kScrollBar, new QScrollBar(Qt::Vertical, this), 142, 186, 12, 138);
    Control(16000)->lower();
    Control(16007)->lower();

    connect(Button(kStartWanding), &QPushButton::clicked, this, &cVexoCalibrationDialog2::OnStartWanding);
    connect(Button(kCalculate), &QPushButton::clicked, this, &cVexoCalibrationDialog2::OnCalculate);
    connect(Button(kApplyResult), &QPushButton::clicked, this, &cVexoCalibrationDialog2::OnApplyResult);
    connect(Button(kReset), &QPushButton::clicked, this, &cVexoCalibrationDialog2::OnReset);
    connect(Button(kLoadWanding), &QPushButton::clicked, this, &cVexoCalibrationDialog2::OnLoadWanding);
    connect(mGrid, &CZelPropertyGrid::ValueChanged, this, [this](CZelPropertyGridItem* row) {
        if (mBuilding) return;
        mRows->ReadRow(row);
        OnGridNotify(3, row);
    });
    connect(mScrollBar, &QScrollBar::actionTriggered, this,
            [this](int) { OnVScroll(0, mScrollBar->sliderPosition()); });

    // "Reset" keeps its place when the dialog widens; "Load Wanding" moves
    // with the right edge.
    AnchorFractions(16000, 0, 0, 1, 0);
    AnchorFractions(kStartWanding, 0, 0, 0, 0);
    AnchorFractions(kReset, 0, 0, 0, 0);
    AnchorFractions(kLoadWanding, 1, 0, 1, 0);
    AnchorFractions(kGrid, 0, 0, 1, 0);
    AnchorFractions(16007, 0, 0, 1, 1);
    AnchorFractions(kCalculate, 0, 0, 0, 0);
    AnchorFractions(kApplyResult, 1, 0, 1, 0);
    AnchorFractions(kPanel, 0, 0, 1, 1);
    AnchorFractions(kScrollBar, 1, 0, 1, 1);
    mScrollBar->setRange(0, 1000);
    mScrollBar->setValue(0);
    mScrollBar->setEnabled(false);
    mGrid->setFrameShape(QFrame::Box);
    FinishInitialisation();
}

cVexoCalibrationDialog2::~cVexoCalibrationDialog2() = default;

QPushButton* cVexoCalibrationDialog2::Button(int id) const { return ControlAs<QPushButton>(id); }

CZelPropertyGridItem* cVexoCalibrationDialog2::Row(const QString& caption) const { return mRows->Row(caption); }

// ---------------------------------------------------------------------------
// Settings

void cVexoCalibrationDialog2::PullSettings() {
    auto& holder = mModule->Holder();
    holder.lock.Lock();
    mSettings = holder.settings;
    holder.lock.Unlock();
}

void cVexoCalibrationDialog2::PushSettings() {
    // The solver reads the live settings: they change only under the holder lock.
    auto& holder = mModule->Holder();
    holder.lock.Lock();
    cCalibrationSettings2::ApplyWandType(holder.settings, mSettings);
    mSettings = holder.settings;
    holder.lock.Unlock();
}

void cVexoCalibrationDialog2::StoreWandDimensions() {
    cModuleInterface& app = *cModuleInterface::Instance();
    app.SetDoubleSetting(cCalibrationSettings::kWandLengthKey, mLengthRow->Number() / 1000.0);
    app.SetDoubleSetting(cCalibrationSettings::kCenterOffsetKey, mCenterRow->Number() / 1000.0);
}

void cVexoCalibrationDialog2::BuildSettingsGrid() {
    if (!mModule) return;
    mBuilding = true;
    mRows->BeginRebuild();
    mWandTypeRow = mLengthRow = mCenterRow = mSpacingRow = mLensRow = mGroupRow = nullptr;
    PullSettings();
    cModuleInterface& app = *cModuleInterface::Instance();
    CalibrationGridRows& rows = *mRows;

    CZelPropertyGridItem* wand = rows.AddCategory(nullptr, tr("Wand Options"), true);
    rows.AddChoice(wand, tr("Quality"), &mSettings.level,
                   {{"Low (faster)", 0}, {"Medium", 1}, {"Very High", 2}, {"2x Very High", 3}});
    mWandTypeRow = rows.AddChoice(wand, tr("KalvWand"), &mSettings.wandType,
                                  {{"Large (500mm)", 0}, {"Medium (400mm)", 1}, {"Small (250mm)", 2}, {"Custom", 3}});
    mLengthRow = mGrid->AddItem(CZelPropertyGridItem::Kind::Number, tr("Wand Length (mm)"), mWandTypeRow);
    mLengthRow->SetNumberFormat(QStringLiteral("%g"));
    mLengthRow->SetNumber(mSettings.wandLength * 1000.0);
    mCenterRow = mGrid->AddItem(CZelPropertyGridItem::Kind::Number, tr("Center Distance (mm)"), mWandTypeRow);
    mCenterRow->SetNumberFormat(QStringLiteral("%g"));
    mCenterRow->SetNumber(mSettings.centerOffset * 1000.0);

    CZelPropertyGridItem* acquisition = rows.AddCategory(nullptr, tr("Data Acquisition"), true);
    rows.AddInteger(acquisition, tr("Sampling Speed"), &mSettings.samplingSpeed, 10, 100);
    rows.AddInteger(acquisition, tr("Min Camera Coverage %"), &mSettings.minCameraCoverage, 1, 100);
    rows.AddChoice(acquisition, tr("Stationary Markers"), &mSettings.stationaryMarkers, {{"Block", 1}, {"Unblocked", 0}});
    const int groups = app.CameraGroupCount();
    if (mSettings.cameraGroup < 0) mSettings.cameraGroup = 0;
    if (mSettings.cameraGroup >= groups) mSettings.cameraGroup = groups - 1;
    mGroupRow = rows.AddChoice(acquisition, tr("Camera Group"), &mSettings.cameraGroup, {});
    for (int g = 0; g < groups; ++g) mGroupRow->AddChoice(QStringLiteral("Group #%1").arg(g + 1), g);

    CZelPropertyGridItem* display = rows.AddCategory(nullptr, tr("Display Options"), true);
    const std::initializer_list<std::pair<const char*, int>> showHide = {{"Show", 1}, {"Hide", 0}};
    rows.AddChoice(display, tr("Solver Visualizations"), &mSettings.showSolver, showHide);
    rows.AddChoice(display, tr("Lens Distortion"), &mSettings.showLensDistortion, showHide);
    rows.AddChoice(display, tr("Cameras"), &mSettings.showCameras, showHide);
    rows.AddChoice(display, tr("Wanding Projection"), &mSettings.showWandingProjection, showHide);
    CZelPropertyGridItem* projection =
        rows.AddChoice(display, tr("Projection Error"), &mSettings.showProjectionError, showHide);
    projection->SetExpanded(true);
    rows.AddReal(projection, tr("Residual Error (mm)"), &mSettings.residualErrorScale, "%.2f");
    rows.AddReal(projection, tr("Wand Error (mm)"), &mSettings.wandErrorScale, "%.2f");
    mSpacingRow = rows.AddInteger(projection, tr("Sample Spacing"), &mSettings.sampleSpacing, 1, 10);

    CZelPropertyGridItem* advanced = rows.AddCategory(nullptr, tr("Advanced Options"), false);
    mLensRow = rows.AddChoice(advanced, tr("Lens Type"), &mSettings.lensType, {{"Calculated", -2}});
    rows.AddChoice(advanced, tr("Solver Thread"), &mSettings.solverPriority,
                   {{"Highest Priority", 2}, {"High Priority", 1}, {"Normal Priority", 0}});
    rows.AddChoice(advanced, tr("Apply Result"), &mSettings.applyResult, {{"Continuous", 1}, {"Apply Button", 0}});

    CZelPropertyGridItem* acquire = rows.AddCategory(nullptr, tr("Wand Acquisition"), false);
    rows.AddInteger(acquire, tr("Imager Border (pixels)"), &mSettings.imagerBorder, 0, 0);
    rows.AddInteger(acquire, tr("Min Object Size (pixels)"), &mSettings.minObjectSize, 0, 0);
    rows.AddInteger(acquire, tr("Max Object Size (pixels)"), &mSettings.maxObjectSize, 0, 0);
    rows.AddInteger(acquire, tr("Min Feature Size (pixels)"), &mSettings.minFeatureSize, 0, 0);
    rows.AddInteger(acquire, tr("Min Camera Distance (mm)"), &mSettings.minCameraDistance, 0, 0);
    rows.AddReal(acquire, tr("Min Object Roundness"), &mSettings.minCircularity, "%.2f");

    UpdateWandRows();
    rows.EndRebuild(mWandTypeRow);
    mBuilding = false;
}

void cVexoCalibrationDialog2::UpdateWandRows() {
    if (!mWandTypeRow) return;
    const bool custom = mSettings.wandType == 3;
    mWandTypeRow->SetExpanded(custom);
    mLengthRow->SetReadOnly(!custom);
    mCenterRow->SetReadOnly(!custom);
    mGrid->Refresh();
}

int cVexoCalibrationDialog2::OnGridNotify(int code, CZelPropertyGridItem* row) {
    if (code != 3 || !mModule) return 0;
    if (row && row == mWandTypeRow)
        cModuleInterface::Instance()->SetIntSetting(cCalibrationSettings::kWandTypeKey, mSettings.wandType);
    StoreWandDimensions();
    mSettings.settingsChanged = 1;
    mSettings.wandLength = mLengthRow->Number() / 1000.0;
    mSettings.centerOffset = mCenterRow->Number() / 1000.0;
    if (row && row == mSpacingRow) mSettings.displayChanged = 1;
    PushSettings();
    if (row && (row == mGroupRow || row == mWandTypeRow)) BuildSettingsGrid();
    UpdateWandRows();
    return 0;
}

// ---------------------------------------------------------------------------
// Commands

void cVexoCalibrationDialog2::OnStartWanding() {
    if (!mModule) return;
    PullSettings();
    if (mSettings.wandType == 4) {
        const int answer = ShowCalibrationTaskDialog(mAsker, this, QStringLiteral("WandSelection"));
        if (answer >= 10 && answer <= 13) mSettings.wandType = answer - 10;
        PushSettings();
        BuildSettingsGrid();
        UpdateStatusPanel();
        StoreWandDimensions();
        cModuleInterface::Instance()->SetIntSetting(cCalibrationSettings::kWandTypeKey, mSettings.wandType);
        if (answer == 13) return;  // the custom wand is measured first
    }
    // The quality level stays the user's choice.
    mRefresh.current = false;
    mModule->SetPendingResult(std::string());
    mModule->Holder().StartWanding();
    Button(kCalculate)->setEnabled(false);
}

void cVexoCalibrationDialog2::OnCalculate() {
    if (!mModule) return;
    mRefresh.current = false;
    mModule->SetPendingResult(std::string());
    mModule->Holder().ToggleSolver();
    Button(kApplyResult)->setEnabled(true);
    Button(kStartWanding)->setEnabled(false);
}

void cVexoCalibrationDialog2::OnReset() {
    if (!mModule) return;
    cModuleInterface::Instance()->ClearCalibrationTimeline();
    mRefresh.current = false;
    mModule->SetPendingResult(std::string());
    // Restores the cameras' video types, then deletes the engine under the holder lock.
    mModule->Holder().Reset();
    Button(kCalculate)->setEnabled(false);
    Button(kApplyResult)->setEnabled(false);
    Button(kStartWanding)->setEnabled(true);
    mScrollBar->setEnabled(false);
}

void cVexoCalibrationDialog2::OnLoadWanding() {
    if (!mModule) return;
    if (mModule->Holder().engine) OnReset();
    OnStartWanding();
    mModule->ReplayWanding(cCalibrationSettings2::WandTimelinePath(*Core::cPersistentSettings::Instance()));
    Button(kLoadWanding)->setEnabled(true);
}

void cVexoCalibrationDialog2::OnApplyResult() {
    if (!mModule) return;
    cWandCalibrationEngine2* engine = mModule->Holder().engine.get();  // replaced only on this thread
    if (!engine) return;
    engine->DisplayLock().Lock();
    const int published = engine->Display().state;
    engine->DisplayLock().Unlock();
    if (published < kStateRefineInitial || published > kStateGlobalFinal) return;

    StopSolverAndWait(*engine);
    engine->ComputeResidualStatistics();
    cCalibrationPanelSnapshot snapshot;
    engine->DisplayLock().Lock();
    snapshot.CopyPublished(engine->Display());
    engine->DisplayLock().Unlock();
    snapshot.holderLevel = mSettings.level;
    const CalibrationMarkup::Report report = CalibrationMarkup2::BuildReport(snapshot);

    CZelTaskDialogConfig config = CalibrationTaskDialog(QStringLiteral("Report"));
    config.mainInstruction = QString::fromStdString(report.mainInstruction);
    config.content = QString::fromStdString(report.content);
    config.footer = QString::fromStdString(report.footer);
    config.flags &= ~CZelTaskDialogConfig::EnableHyperlinks;  // the texts are plain
    bool suggested = true;
    const int answer = mAsker.AskTaskDialog(config, this, &suggested);
    const float residual = suggested ? static_cast<float>(snapshot.recommendedResidual) : 0.0f;
    cModuleInterface& app = *cModuleInterface::Instance();
    if (answer == kApply) {
        mModule->ApplyResult(residual);
        app.NotifyCalibrationTimelineReady();
        OnReset();
        mModule->SetPendingResult(report.resultLabel);
        app.NotifyCalibrationApplied();
        app.RenumberCamerasByAngle();
        if (mShowGroundPlane) mShowGroundPlane();
    } else if (answer == kApplyAndRefine) {
        mModule->ApplyResult(residual);
        mSettings.level = 3;
        OnGridNotify(3, nullptr);
        BuildSettingsGrid();
        mGrid->Refresh();
        app.RenumberCamerasByAngle();
        engine->StartSolver();
    } else {
        engine->StartSolver();
    }
}

// ---------------------------------------------------------------------------
// Status panel

void cVexoCalibrationDialog2::OnVScroll(int code, int position) {
    constexpr int kEndScroll = 8;
    if (code == kEndScroll) return;
    mScrollBar->setValue(position);
    update();
    mRefresh.scrolled = true;
}

void cVexoCalibrationDialog2::AppendMeasurement(double wandError_mm) {
    MeasurementWatches& w = Watches();
    const double now = w.clock();
    if (!w.started) {
        w.started = true;
        w.paceStart = w.runStart = now;
    }
    if (now - w.paceStart <= 3.0) return;
    w.paceStart = now;
    const std::string path = cCalibrationSettings2::MeasurementLogPath(*Core::cPersistentSettings::Instance());
    std::FILE* file = std::fopen(path.c_str(), "a");
    if (file == nullptr) return;  // skipped without a message
    const std::string line = CalibrationMarkup2::MeasurementLine(now - w.runStart, wandError_mm);
    std::fputs(line.c_str(), file);
    std::fclose(file);
}

void cVexoCalibrationDialog2::UpdateStatusPanel() {
    if (!mModule) return;
    auto& holder = mModule->Holder();
    cWandCalibrationEngine2* engine = holder.engine.get();  // replaced only on this thread
    if (!mRefresh.Due(isVisible(), engine != nullptr)) return;

    const int available = std::max(1, mPanel->height() - 10);
    if (!engine) {
        mPanel->SetMarkup(QString::fromStdString(CalibrationMarkup2::ReadyPanel()));
        return;
    }
    cCalibrationPanelSnapshot snapshot;
    holder.lock.Lock();
    snapshot.expectingThreeMarkerWand = engine->SingleMarker();
    snapshot.holderLevel = holder.settings.level;
    snapshot.engineState = engine->State();
    const bool wanding = snapshot.engineState <= kStateWandingComplete;
    engine->DisplayLock().Lock();
    snapshot.CopyPublished(engine->Display(), wanding ? engine->CameraCount() : -1);
    engine->DisplayLock().Unlock();
    holder.lock.Unlock();
    snapshot.errorCode = engine->Error();
    snapshot.solverRunning = engine->IsSolverRunning();
    snapshot.solveSeconds = engine->SolvingTime();

    std::string markup;
    if (wanding) {
        const int offset = ::PanelScrollOffset(
            *mScrollBar, available, CalibrationMarkup::WandingContentHeight(static_cast<int>(snapshot.cameras.size())));
        markup = CalibrationMarkup::WandingView(snapshot, offset);
        if (snapshot.sufficiency >= 0) Button(kCalculate)->setEnabled(true);
    } else {
        const int offset =
            ::PanelScrollOffset(*mScrollBar, available, CalibrationMarkup2::ResultContentHeight(snapshot));
        markup = CalibrationMarkup2::ResultView(snapshot, offset);
        if (snapshot.publishedState == kStateGlobalFinal) AppendMeasurement(snapshot.meanWandError);
    }
    mPanel->SetMarkup(QString::fromStdString(markup));
}
