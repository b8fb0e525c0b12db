/*
 * Lets the user choose a wand and solver options, run the wanding and watch the results. Start
 * Wanding takes the holder's current settings, asks for a wand if none was chosen, writes the
 * wand's dimensions to the holder and starts the run. UpdateStatusPanel then turns a snapshot of
 * the engine into the wanding view or the result view, unless extra markers call for a question
 * first. The shared base calls back into this class for the grid, the ratings and the report, so
 * BuildSettingsGrid must have made the rows before a grid change or a wand choice is handled.
 */
#include "ui/calibration/cVexoCalibrationDialog.h"

#include "camera/Camera.h"
#include "ui/calibration/cCalibrationDialogOfImpl.h"

#include <QGroupBox>
#include <QPainter>
#include <QPushButton>

namespace {

// The 16 x 16 check of the "Ready to Apply" line.
QImage OkayImage() {
    QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so it is cleared before the circle is drawn; the corners
    // stay transparent.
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

// Compiles the shared members for this dialog once, here, where their definitions are included.
// The extern declaration in the header keeps other sources from doing it again.
template class cCalibrationDialogOf<cVexoCalibrationDialog, cModuleVexoCalibration, cCalibrationSettings>;

cVexoCalibrationDialog::cVexoCalibrationDialog(IAsker& asker, QWidget* parent) : cCalibrationDialogOf(asker, parent) {
    setObjectName(QStringLiteral("cVexoCalibrationDialog"));
    // Gives the edited copy usable values while there is no module. BuildSettingsGrid replaces
    // them with the holder's settings.
    cCalibrationSettings::LoadDefaults(mSettings);

    Place(kWandBox, new QGroupBox(tr("3-Marker Wand Calibration"), this), 3, 3, 156, 150);
    Place(kBlockVisible, new QPushButton(tr("Block Visible"), this), 7, 15, 56, 14);
    auto* start = Place(kStartWanding, new QPushButton(tr("Start Wanding"), this), 67, 15, 56, 14);
    start->setDefault(true);
    Place(kReset, new QPushButton(tr("Reset"), this), 110, 14, 47, 14);
    PlaceEngineControls();

    connect(Button(kBlockVisible), &QPushButton::clicked, this, &cVexoCalibrationDialog::OnBlockVisible);
    AnchorFractions(kBlockVisible, 0, 0, 0, 0);
    AnchorFractions(kReset, 1, 0, 1, 0);
    // Registered before the panel can be given markup that refers to the image by this id.
    CMarkupStatic::RegisterImage(kOkayImage, OkayImage());
    FinishEngineControls();
}

cVexoCalibrationDialog::~cVexoCalibrationDialog() = default;

void cVexoCalibrationDialog::RateSettings(cCalibrationPanelSnapshot& snapshot, const cCalibrationSettings& settings) {
    snapshot.holderLevel = settings.level;
    snapshot.desiredQuality = settings.desiredQuality;
}

CalibrationMarkup::Report cVexoCalibrationDialog::BuildReport(const cCalibrationPanelSnapshot& snapshot) {
    return CalibrationMarkup::BuildReport(snapshot);
}

// ---------------------------------------------------------------------------
// Settings

void cVexoCalibrationDialog::BuildSettingsGrid() {
    if (!mModule) return;
    // While this is set, value changes caused by filling the rows are ignored instead of being
    // pushed to the holder.
    mBuilding = true;
    mRows->BeginRebuild();
    // Drops the pointers to the rows being replaced. Outside advanced mode the spacing, lens,
    // threading and group rows are not made again and stay null, which the later comparisons with
    // an edited row have to allow for.
    mWandTypeRow = mLengthRow = mCenterRow = mSpacingRow = mLensRow = mThreadingRow = mGroupRow = nullptr;

    // Has to come before the rows are added, because they take their starting values from
    // mSettings.
    PullSettings();
    cModuleInterface& app = *cModuleInterface::Instance();

    AddWandRows(mRows->AddCategory(nullptr, tr("Wand Options"), true));

    if (app.IsAdvancedMode()) {
        CZelPropertyGridItem* advanced = mRows->AddCategory(nullptr, tr("Advanced"), false);
        AddDataAcquisitionRows(mRows->AddCategory(advanced, tr("Data Acquisition"), false));
        AddDisplayRows(mRows->AddCategory(advanced, tr("Display Options"), false));
        AddWandAcquisitionRows(mRows->AddCategory(advanced, tr("Wand Acquisition"), false),
                               tr("Min Object Circularity"));

        mRows->AddChoice(advanced, tr("Calibration Type"), &mSettings.calibrationType,
                  {{"Full", 0}, {"Refine", 1}, {"Visualize Only", 2}});
        mRows->AddChoice(advanced, tr("Desired Quality"), &mSettings.desiredQuality,
                  {{"Low (faster)", 0}, {"Medium", 1}, {"High", 2}, {"Very High (slower)", 3}});
        // The number in a pair is what is stored, not the place in the list: the second entry here
        // stores 3 and the third stores 1.
        mRows->AddChoice(advanced, tr("Solver Scope"), &mSettings.solverScope,
                  {{"All", 0}, {"Extrinisc + Focal", 3}, {"Extrinsic Only", 1}, {"Intrinsic Only", 2}});
        mLensRow = mRows->AddChoice(advanced, tr("Lens Type"), &mSettings.lensType, {{"Auto Select", -2}});
        // The first camera of the selected group decides which lenses are offered. The group was
        // brought into range by AddDataAcquisitionRows above, so that call must stay ahead of this
        // one. Without a camera, "Auto Select" is the sole entry.
        if (CameraLibrary::Camera* camera = app.CameraInGroup(mSettings.cameraGroup, 0)) {
            const int revision = camera->Revision();
            // Revision 26 passes both tests, so it is singled out first and gets just the 12mm
            // lens. Revisions 11, 21, 23, 29 and 30 get the 5.5mm and 8.0mm lenses, and other
            // revisions add nothing.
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

int cVexoCalibrationDialog::OnGridNotify(int code, CZelPropertyGridItem* row) {
    if (code != 3 || !mModule) return 0;
    cModuleInterface& app = *cModuleInterface::Instance();
    if (row && (row == mLengthRow || row == mCenterRow)) StoreWandDimensions();
    // The wand type and the threading choice are also kept in the application's settings, besides
    // being pushed to the holder.
    if (row && row == mWandTypeRow) app.SetIntSetting(cCalibrationSettings::kWandTypeKey, mSettings.wandType);
    if (row && row == mThreadingRow) app.SetIntSetting(cCalibrationSettings::kConcurrencyKey, mSettings.concurrency);
    // Comes last because it may rebuild the grid, after which row no longer matches a current row.
    CommitGridChange(row);
    return 0;
}

// ---------------------------------------------------------------------------
// Commands

void cVexoCalibrationDialog::OnStartWanding() {
    if (!mModule) return;
    PullSettings();
    // After a choice of the custom wand nothing starts, so that its dimensions can be entered. The
    // next click finds type 3 and goes on.
    if (!ChooseWandIfUnset()) return;
    // Wanding starts again from the first level, with the chosen wand's dimensions.
    auto& holder = mModule->Holder();
    holder.lock.Lock();
    holder.settings.level = 0;
    // Types 0 to 2 take their dimensions from the definition, replacing what the holder had. The
    // custom wand, type 3, keeps the values typed into the grid.
    if (const cWandDefinition* wand = WandDefinition(holder.settings.wandType);
        wand && holder.settings.wandType <= 2) {
        holder.settings.wandLength = wand->wandLength_m;
        holder.settings.centerOffset = wand->centerOffset_m;
    }
    holder.lock.Unlock();
    StartWanding();
}

void cVexoCalibrationDialog::OnBlockVisible() { cModuleInterface::Instance()->BlockVisibleMarkers(); }

void cVexoCalibrationDialog::PromptExtraMarkers() {
    mModule->SetPendingResult(std::string());
    mModule->Holder().StartWanding();  // pauses wanding
    const int answer = ShowCalibrationTaskDialog(mAsker, this, QStringLiteral("ExtraMarkers"));
    // kBlockMarkers has the same number as kApplyAndRefine, 100. They do not clash, because each
    // answer is compared only after its own dialog.
    if (answer == kBlockMarkers) {
        OnReset();
        cModuleInterface::Instance()->BlockVisibleMarkers();
    } else if (answer == kContinue) {
        mModule->SetPendingResult(std::string());
        mModule->Holder().StartWanding();  // resumes wanding
    } else {
        // Closing the dialog without choosing drops the run as well.
        OnReset();
    }
}

// ---------------------------------------------------------------------------
// Status panel

void cVexoCalibrationDialog::UpdateStatusPanel() {
    cWandCalibrationEngine* engine = EngineForDuePanel(CalibrationMarkup::ReadyPanel);
    if (!engine) return;
    // The exchange reads and clears the count in one step, so a marker reported by another thread
    // in between is not lost and one report asks once. The count is cleared even when the warning
    // is turned off.
    if (engine->extraMarkers.exchange(0) != 0 && mModule->extraMarkerWarning) {
        PromptExtraMarkers();
        // The prompt may have reset the run and deleted the engine, so the pointer must not be
        // used again.
        return;
    }
    cCalibrationPanelSnapshot snapshot;
    std::string markup;
    if (CopyPanelSnapshot(*engine, snapshot)) {
        markup = WandingMarkup(snapshot);
    } else {
        // The height and the view are computed from the same snapshot, so the scroll offset fits
        // the content drawn.
        markup = CalibrationMarkup::ResultView(snapshot, PanelOffset(CalibrationMarkup::ResultContentHeight(snapshot)));
    }
    mPanel->SetMarkup(QString::fromStdString(markup));
}
