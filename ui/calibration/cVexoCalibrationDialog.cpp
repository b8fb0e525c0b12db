#include "ui/calibration/cVexoCalibrationDialog.h"

#include "app/core/cModuleInterface.h"
#include "calibration/cCalibrationModule.h"
#include "camera/Camera.h"
#include "ui/calibration/CalibrationGridRows.h"
#include "ui/calibration/CalibrationPanel.h"
#include "ui/calibration/CalibrationTaskDialogs.h"
#include "ui/mainframe/TaskMessageBox.h"
#include "ui/widgets/CMarkupStatic.h"
#include "ui/widgets/CZelPropertyGrid.h"

#include <QGroupBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

namespace {

// The 16 x 16 check of the "Ready to Apply" line.
QImage OkayImage() {
    QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x3c, 0xb4, 0x3c));
    painter.drawEllipse(QRectF(0.5, 0.5, 15, 15));
    painter.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPolyline(QPolygonF({QPointF(4.5, 8.5), QPointF(7, 11), QPointF(11.5, 5)}));
    return image;
}

bool IsLensPresetDevice(int revision) {
    return revision == 11 || revision == 23 || revision == 26 || revision == 29 || revision == 30;
}

}  // namespace

cVexoCalibrationDialog::cVexoCalibrationDialog(IAsker& asker, QWidget* parent)
    : CToolPage(164, 332, parent), mAsker(asker) {
    setObjectName(QStringLiteral("cVexoCalibrationDialog"));
    cCalibrationSettings::LoadDefaults(mSettings);

    Place(9000, new QGroupBox(tr("3-Marker Wand Calibration"), this), 3, 3, 156, 150);
    Place(kBlockVisible, new QPushButton(tr("Block Visible"), this), 7, 15, 56, 14);
    auto* start = Place(kStartWanding, new QPushButton(tr("Start Wanding"), this), 67, 15, 56, 14);
    start->setDefault(true);
    Place(kReset, new QPushButton(tr("Reset"), this), 110, 14, 47, 14);
    mGrid = Place(kGrid, new CZelPropertyGrid(this), 9, 33, 144, 115);
    mRows = std::make_unique<CalibrationGridRows>(mGrid);
    Place(9007, new QGroupBox(tr("Calibration Engine"), this), 3, 156, 156, 172);
    Place(kCalculate, new QPushButton(tr("Calculate"), this), 9, 168, 63, 14)->setEnabled(false);
    Place(kApplyResult, new QPushButton(tr("Apply Result"), this), 90, 168, 63, 14)->setEnabled(false);
    mPanel = Place(kPanel, new CMarkupStatic(this), 9, 186, 132, 138);
    mScrollBar = Place(kScrollBar, new QScrollBar(Qt::Vertical, this), 142, 186, 12, 138);
    // The group boxes lie under the controls they frame.
    Control(9000)->lower();
    Control(9007)->lower();

    connect(Button(kStartWanding), &QPushButton::clicked, this, &cVexoCalibrationDialog::OnStartWanding);
    connect(Button(kCalculate), &QPushButton::clicked, this, &cVexoCalibrationDialog::OnCalculate);
    connect(Button(kApplyResult), &QPushButton::clicked, this, &cVexoCalibrationDialog::OnApplyResult);
    connect(Button(kReset), &QPushButton::clicked, this, &cVexoCalibrationDialog::OnReset);
    connect(Button(kBlockVisible), &QPushButton::clicked, this, &cVexoCalibrationDialog::OnBlockVisible);
    connect(mGrid, &CZelPropertyGrid::ValueChanged, this, [this](CZelPropertyGridItem* row) {
        if (mBuilding) return;
        mRows->ReadRow(row);
        OnGridNotify(3, row);
    });
    connect(mScrollBar, &QScrollBar::actionTriggered, this, [this](int) {
        OnVScroll(0, mScrollBar->sliderPosition());
    });

    // Initialisation: anchors, the check image, the scroll bar, the grid's look.
    AnchorFractions(9000, 0, 0, 1, 0);
    AnchorFractions(kBlockVisible, 0, 0, 0, 0);
    AnchorFractions(kStartWanding, 0, 0, 0, 0);
    AnchorFractions(kReset, 1, 0, 1, 0);
    AnchorFractions(kGrid, 0, 0, 1, 0);
    AnchorFractions(9007, 0, 0, 1, 1);
    AnchorFractions(kCalculate, 0, 0, 0, 0);
    AnchorFractions(kApplyResult, 1, 0, 1, 0);
    AnchorFractions(kPanel, 0, 0, 1, 1);
    AnchorFractions(kScrollBar, 1, 0, 1, 1);
    CMarkupStatic::RegisterImage(kOkayImage, OkayImage());
    mScrollBar->setRange(0, 1000);
    mScrollBar->setValue(0);
    mScrollBar->setEnabled(false);
    mGrid->setFrameShape(QFrame::Box);
    FinishInitialisation();
}

cVexoCalibrationDialog::~cVexoCalibrationDialog() = default;

QPushButton* cVexoCalibrationDialog::Button(int id) const { return ControlAs<QPushButton>(id); }

CZelPropertyGridItem* cVexoCalibrationDialog::Row(const QString& caption) const { return mRows->Row(caption); }

// ---------------------------------------------------------------------------
// Settings

void cVexoCalibrationDialog::PullSettings() {
    auto& holder = mModule->Holder();
    holder.lock.Lock();
    mSettings = holder.settings;
    holder.lock.Unlock();
}

void cVexoCalibrationDialog::PushSettings() {
    // The solver reads the live settings: they change only under the holder lock.
    auto& holder = mModule->Holder();
    holder.lock.Lock();
    cCalibrationSettings::ApplyWandType(holder.settings, mSettings);
    mSettings = holder.settings;
    holder.lock.Unlock();
}

void cVexoCalibrationDialog::StoreWandDimensions() {
    cModuleInterface::Instance()->SetDoubleSetting(cCalibrationSettings::kWandLengthKey, mLengthRow->Number() / 1000.0);
    cModuleInterface::Instance()->SetDoubleSetting(cCalibrationSettings::kCenterOffsetKey,
                                                   mCenterRow->Number() / 1000.0);
}

void cVexoCalibrationDialog::BuildSettingsGrid() {
    if (!mModule) return;
    mBuilding = true;
    mRows->BeginRebuild();
    mWandTypeRow = mLengthRow = mCenterRow = mSpacingRow = mLensRow = mThreadingRow = mGroupRow = nullptr;

    PullSettings();
    cModuleInterface& app = *cModuleInterface::Instance();

    CZelPropertyGridItem* wand = mRows->AddCategory(nullptr, tr("Wand Options"), true);
    mWandTypeRow = mRows->AddChoice(wand, tr("KalvWand"), &mSettings.wandType,
                             {{"Large (500mm)", 0}, {"Medium (400mm)", 1}, {"Small (250mm)", 2}, {"Custom", 3}});
    mLengthRow = mGrid->AddItem(CZelPropertyGridItem::Kind::Number, tr("Wand Length (mm)"), mWandTypeRow);
    mLengthRow->SetNumberFormat(QStringLiteral("%g"));
    mLengthRow->SetNumber(mSettings.wandLength * 1000.0);
    mCenterRow = mGrid->AddItem(CZelPropertyGridItem::Kind::Number, tr("Center Distance (mm)"), mWandTypeRow);
    mCenterRow->SetNumberFormat(QStringLiteral("%g"));
    mCenterRow->SetNumber(mSettings.centerOffset * 1000.0);

    if (app.IsAdvancedMode()) {
        CZelPropertyGridItem* advanced = mRows->AddCategory(nullptr, tr("Advanced"), false);
        CZelPropertyGridItem* acquisition = mRows->AddCategory(advanced, tr("Data Acquisition"), false);
        mRows->AddInteger(acquisition, tr("Sampling Speed"), &mSettings.samplingSpeed, 10, 100);
        mRows->AddInteger(acquisition, tr("Min Camera Coverage %"), &mSettings.minCameraCoverage, 1, 100);
        mRows->AddChoice(acquisition, tr("Stationary Markers"), &mSettings.stationaryMarkers, {{"Block", 1}, {"Unblocked", 0}});
        const int groups = app.CameraGroupCount();
        if (mSettings.cameraGroup < 0) mSettings.cameraGroup = 0;
        if (mSettings.cameraGroup >= groups) mSettings.cameraGroup = groups - 1;
        mGroupRow = mRows->AddChoice(acquisition, tr("Camera Group"), &mSettings.cameraGroup, {});
        for (int g = 0; g < groups; ++g) mGroupRow->AddChoice(QStringLiteral("Group #%1").arg(g + 1), g);

        CZelPropertyGridItem* display = mRows->AddCategory(advanced, tr("Display Options"), false);
        const std::initializer_list<std::pair<const char*, int>> showHide = {{"Show", 1}, {"Hide", 0}};
        mRows->AddChoice(display, tr("Solver Visualizations"), &mSettings.showSolver, showHide);
        mRows->AddChoice(display, tr("Lens Distortion"), &mSettings.showLensDistortion, showHide);
        mRows->AddChoice(display, tr("Cameras"), &mSettings.showCameras, showHide);
        mRows->AddChoice(display, tr("Wanding Projection"), &mSettings.showWandingProjection, showHide);
        CZelPropertyGridItem* projection =
            mRows->AddChoice(display, tr("Projection Error"), &mSettings.showProjectionError, showHide);
        projection->SetExpanded(true);
        mRows->AddReal(projection, tr("Residual Error (mm)"), &mSettings.residualErrorScale, "%.2f");
        mRows->AddReal(projection, tr("Wand Error (mm)"), &mSettings.wandErrorScale, "%.2f");
        mSpacingRow = mRows->AddInteger(projection, tr("Sample Spacing"), &mSettings.sampleSpacing, 1, 10);

        CZelPropertyGridItem* acquire = mRows->AddCategory(advanced, tr("Wand Acquisition"), false);
        mRows->AddInteger(acquire, tr("Imager Border (pixels)"), &mSettings.imagerBorder, 0, 0);
        mRows->AddInteger(acquire, tr("Min Object Size (pixels)"), &mSettings.minObjectSize, 0, 0);
        mRows->AddInteger(acquire, tr("Max Object Size (pixels)"), &mSettings.maxObjectSize, 0, 0);
        mRows->AddInteger(acquire, tr("Min Feature Size (pixels)"), &mSettings.minFeatureSize, 0, 0);
        mRows->AddInteger(acquire, tr("Min Camera Distance (mm)"), &mSettings.minCameraDistance, 0, 0);
        mRows->AddReal(acquire, tr("Min Object Circularity"), &mSettings.minCircularity, "%.2f");

        mRows->AddChoice(advanced, tr("Calibration Type"), &mSettings.calibrationType,
                  {{"Full", 0}, {"Refine", 1}, {"Visualize Only", 2}});
        mRows->AddChoice(advanced, tr("Desired Quality"), &mSettings.desiredQuality,
                  {{"Low (faster)", 0}, {"Medium", 1}, {"High", 2}, {"Very High (slower)", 3}});
        mRows->AddChoice(advanced, tr("Solver Scope"), &mSettings.solverScope,
                  {{"All", 0}, {"Extrinisc + Focal", 3}, {"Extrinsic Only", 1}, {"Intrinsic Only", 2}});
        mLensRow = mRows->AddChoice(advanced, tr("Lens Type"), &mSettings.lensType, {{"Auto Select", -2}});
        if (CameraLibrary::Camera* camera = app.CameraInGroup(mSettings.cameraGroup, 0)) {
            const int revision = camera->Revision();
            if (IsLensPresetDevice(revision) && revision == 26) {
                mLensRow->AddChoice(QStringLiteral("12mm"), 5);
            } else if (IsLensPresetDevice(revision) || revision == 21) {
                mLensRow->AddChoice(QStringLiteral("5.5mm (Standard)"), 2);
                mLensRow->AddChoice(QStringLiteral("8.0mm"), 3);
            }
        }
        mRows->AddChoice(advanced, tr("Lens History"), &mSettings.lensHistory, {{"Utilize", 1}, {"Ignore", 0}});
        mRows->AddChoice(advanced, tr("Single Focal"), &mSettings.singleFocal, {{"True", 1}, {"False", 0}});
        mRows->AddChoice(advanced, tr("Lock Principal Point"), &mSettings.lockPrincipalPoint, {{"True", 1}, {"False", 0}});
        mRows->AddChoice(advanced, tr("Wand Constraint"), &mSettings.wandConstraint,
                  {{"Disabled", 0}, {"Initial Fit", 1}, {"Always", 2}});
        mRows->AddChoice(advanced, tr("3rd Order Intrinsics"), &mSettings.thirdOrder,
                  {{"Final Phase", 2}, {"Always", 1}, {"False", 0}});
        mThreadingRow = mRows->AddChoice(advanced, tr("Solver Threading"), &mSettings.concurrency,
                                  {{"Single Thread", 0}, {"Multithreaded", 1}});
        mRows->AddChoice(advanced, tr("Solver Priority"), &mSettings.solverPriority,
                  {{"Highest Priority", 2}, {"High Priority", 1}, {"Normal Priority", 0}});
        mRows->AddChoice(advanced, tr("Apply Result"), &mSettings.applyResult, {{"Continuous", 1}, {"Apply Button", 0}});
    }

    UpdateWandRows();
    mRows->EndRebuild(mWandTypeRow);
    mBuilding = false;
}

void cVexoCalibrationDialog::UpdateWandRows() {
    if (!mWandTypeRow) return;
    const bool custom = mSettings.wandType == 3;
    mWandTypeRow->SetExpanded(custom);
    mLengthRow->SetReadOnly(!custom);
    mCenterRow->SetReadOnly(!custom);
    mGrid->Refresh();
}

int cVexoCalibrationDialog::OnGridNotify(int code, CZelPropertyGridItem* row) {
    if (code != 3 || !mModule) return 0;
    cModuleInterface& app = *cModuleInterface::Instance();
    if (row && (row == mLengthRow || row == mCenterRow)) StoreWandDimensions();
    if (row && row == mWandTypeRow) app.SetIntSetting(cCalibrationSettings::kWandTypeKey, mSettings.wandType);
    if (row && row == mThreadingRow) app.SetIntSetting(cCalibrationSettings::kConcurrencyKey, mSettings.concurrency);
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

void cVexoCalibrationDialog::OnStartWanding() {
    if (!mModule) return;
    PullSettings();
    cModuleInterface& app = *cModuleInterface::Instance();
    if (mSettings.wandType == 4) {
        const int answer = ShowCalibrationTaskDialog(mAsker, this, QStringLiteral("WandSelection"));
        if (answer >= 10 && answer <= 13) mSettings.wandType = answer - 10;
        PushSettings();
        BuildSettingsGrid();
        UpdateStatusPanel();
        StoreWandDimensions();
        app.SetIntSetting(cCalibrationSettings::kWandTypeKey, mSettings.wandType);
        if (answer == 13) return;  // the custom wand is measured first
    }
    mRefresh.current = false;
    auto& holder = mModule->Holder();
    holder.lock.Lock();
    holder.settings.level = 0;
    if (const cWandDefinition* wand = WandDefinition(holder.settings.wandType);
        wand && holder.settings.wandType <= 2) {
        holder.settings.wandLength = wand->wandLength_m;
        holder.settings.centerOffset = wand->centerOffset_m;
    }
    holder.lock.Unlock();
    mModule->SetPendingResult(std::string());
    holder.StartWanding();
    Button(kCalculate)->setEnabled(false);
}

void cVexoCalibrationDialog::OnCalculate() {
    if (!mModule) return;
    mRefresh.current = false;
    mModule->SetPendingResult(std::string());
    mModule->Holder().ToggleSolver();
    Button(kApplyResult)->setEnabled(true);
    Button(kStartWanding)->setEnabled(false);
}

void cVexoCalibrationDialog::OnReset() {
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

void cVexoCalibrationDialog::OnBlockVisible() { cModuleInterface::Instance()->BlockVisibleMarkers(); }

void cVexoCalibrationDialog::OnApplyResult() {
    if (!mModule) return;
    auto& holder = mModule->Holder();
    cWandCalibrationEngine* engine = holder.engine.get();  // replaced only on this thread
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
    snapshot.desiredQuality = mSettings.desiredQuality;
    const CalibrationMarkup::Report report = CalibrationMarkup::BuildReport(snapshot);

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
        app.RenumberCamerasByAngle();
        app.NotifyCalibrationApplied();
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

void cVexoCalibrationDialog::PromptExtraMarkers() {
    mModule->SetPendingResult(std::string());
    mModule->Holder().StartWanding();  // pauses wanding
    const int answer = ShowCalibrationTaskDialog(mAsker, this, QStringLiteral("ExtraMarkers"));
    if (answer == kBlockMarkers) {
        OnReset();
        cModuleInterface::Instance()->BlockVisibleMarkers();
    } else if (answer == kContinue) {
        mModule->SetPendingResult(std::string());
        mModule->Holder().StartWanding();  // resumes wanding
    } else {
        OnReset();
    }
}

// ---------------------------------------------------------------------------
// Status panel

void cVexoCalibrationDialog::OnVScroll(int code, int position) {
    constexpr int kEndScroll = 8;
    if (code == kEndScroll) return;
    mScrollBar->setValue(position);
    update();
    mRefresh.scrolled = true;
}

int cVexoCalibrationDialog::PanelScrollOffset(int available, int content) {
    return ::PanelScrollOffset(*mScrollBar, available, content);
}

void cVexoCalibrationDialog::UpdateStatusPanel() {
    if (!mModule) return;
    auto& holder = mModule->Holder();
    cWandCalibrationEngine* engine = holder.engine.get();  // replaced only on this thread
    if (!mRefresh.Due(isVisible(), engine != nullptr)) return;

    const int available = std::max(1, mPanel->height() - 10);
    if (!engine) {
        mPanel->SetMarkup(QString::fromStdString(CalibrationMarkup::ReadyPanel()));
        return;
    }
    if (engine->extraMarkers.exchange(0) != 0 && mModule->extraMarkerWarning) {
        PromptExtraMarkers();
        return;
    }
    cCalibrationPanelSnapshot snapshot;
    holder.lock.Lock();
    snapshot.expectingThreeMarkerWand = engine->SingleMarker();
    snapshot.holderLevel = holder.settings.level;
    snapshot.desiredQuality = holder.settings.desiredQuality;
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
        const int offset = PanelScrollOffset(
            available, CalibrationMarkup::WandingContentHeight(static_cast<int>(snapshot.cameras.size())));
        markup = CalibrationMarkup::WandingView(snapshot, offset);
        if (snapshot.sufficiency >= 0) Button(kCalculate)->setEnabled(true);
    } else {
        const int offset = PanelScrollOffset(available, CalibrationMarkup::ResultContentHeight(snapshot));
        markup = CalibrationMarkup::ResultView(snapshot, offset);
    }
    mPanel->SetMarkup(QString::fromStdString(markup));
}
