/*
 * Edits a camera's trefoil settings live: a change in the grid or the check box goes into the
 * dialog's copies and from there straight to the camera's two modules. mClip holds the marker
 * distances, arrangement, highlight and enabled flag; mProcessing holds smoothing, scaling, pivot
 * and output options. OnInitDialog loads both and BuildGrid shows them, OnGridItemChanged stores
 * an edit, and Apply sends both copies whole. Because whole copies are sent, they must be kept in
 * step with the modules, which is why OnRecenter reads the settings back.
 */
#include "ui/dialogs/CTrefoilTrackSettings.h"

#include "app/cameras/TrackerCamera.h"
#include "app/core/cAppCore.h"
#include "ui/widgets/CMarkupStatic.h"
#include "ui/widgets/CZelPropertyGrid.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <functional>

using Kind = CZelPropertyGridItem::Kind;

namespace {

// The distances (mm) and pivot (mm) of each arrangement.
struct Preset {
    // Distances are named by marker pair, so d12 lies between markers 1 and 2. The table below
    // fills these members by position, so their order must not change.
    double d12, d13, d23, pivotX, pivotY, pivotZ;
};
// The row index is the arrangement's choice value: 0 is "Trefoil-Like", 1 is "Pannier-Like". A new
// arrangement needs a row here, a choice in BuildGrid and a wider range check in
// OnGridItemChanged.
constexpr Preset kPresets[2] = {{116.052, 116.052, 69.621, 0.0, -120.0, 160.0},
                                {49.961, 112.014, 94.539, 130.0, 0.0, 50.0}};

}  // namespace

CTrefoilTrackSettings::CTrefoilTrackSettings(cAppCore& core, QWidget* parent)
    : QDialog(parent), mCore(core) {
    setWindowTitle(QStringLiteral("Trefoil Arrangement Tracking"));
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox(QStringLiteral("Trefoil Tracking"), this);
    auto* inner = new QVBoxLayout(group);
    mEnable = new QCheckBox(QStringLiteral("Enable Tracking"), group);
    mPicture = new CMarkupStatic(group);
    mPicture->setMinimumHeight(80);
    mGrid = new CZelPropertyGrid(group);
    mGrid->setMinimumHeight(320);
    inner->addWidget(mEnable);
    inner->addWidget(mPicture);
    inner->addWidget(mGrid, 1);
    layout->addWidget(group, 1);
    auto* buttons = new QDialogButtonBox(this);
    // An ActionRole button emits neither accepted nor rejected, so recentering leaves the dialog
    // open.
    QPushButton* recenter =
        buttons->addButton(QStringLiteral("Recenter"), QDialogButtonBox::ActionRole);
    recenter->setObjectName(QStringLiteral("id%1").arg(kRecenter));
    buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole)->setDefault(true);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(recenter, &QPushButton::clicked, this, [this] { OnRecenter(); });
    // clicked is not emitted by setChecked, so loading the state in OnInitDialog does not send
    // settings back to the camera.
    connect(mEnable, &QCheckBox::clicked, this, [this] { OnEnableTracking(); });
    connect(mGrid, &CZelPropertyGrid::ValueChanged, this,
            [this](CZelPropertyGridItem* item) { OnGridItemChanged(item); });
}

CTrefoilTrackSettings::~CTrefoilTrackSettings() = default;

void CTrefoilTrackSettings::OnInitDialog() {
    QImage picture(QStringLiteral(":/dialogs/trefoil.png"));
    if (!picture.isNull()) CMarkupStatic::RegisterImage(kImageID, picture);
    mPicture->SetMarkup(
        QStringLiteral("<Border  Background='{x:Static SystemColors.ControlBrush}'><TextBlock "
                       "HorizontalAlignment='Center'>"
                       "<InlineUIContainer BaselineAlignment='Top'><Image "
                       "Source='14'/></InlineUIContainer></TextBlock></Border>"));
    TrackerCamera* camera = mCore.CameraByID(mCameraID);
    // Both modules are needed, since the grid mixes fields of the two. If either is missing, the
    // copies are not loaded and the grid is not built.
    if (!camera || !camera->TrefoilModule() || !camera->TrefoilProcessingModule()) return;
    // Runs before both Settings() calls, so that the copies include whatever it changes in the
    // modules.
    camera->ApplyCalibrationToModules();
    mClip = camera->TrefoilModule()->Settings();
    mProcessing = camera->TrefoilProcessingModule()->Settings();
    mEnable->setChecked(mClip.enabled);
    BuildGrid();
}

// Rebuilds the whole grid from mClip and mProcessing, both on load and after a new arrangement has
// replaced several values at once. Painting is held back until the end, so the half-filled grid is
// not shown.
void CTrefoilTrackSettings::BuildGrid() {
    mGrid->setUpdatesEnabled(false);
    mGrid->RemoveAll();
    // The pointer is read just once, for the starting value. An edit does not come back through it
    // but through the caption table in OnGridItemChanged, so a new row needs an entry in both
    // places.
    const auto real = [this](CZelPropertyGridItem* parent, const char* caption, double* field) {
        CZelPropertyGridItem* item =
            mGrid->AddItem(Kind::Number, QString::fromLatin1(caption), parent);
        item->SetNumberFormat(QStringLiteral("%.3f"));
        item->SetNumber(*field);
        return item;
    };
    const auto check = [this](CZelPropertyGridItem* parent, const char* caption, bool value) {
        CZelPropertyGridItem* item =
            mGrid->AddItem(Kind::Check, QString::fromLatin1(caption), parent);
        item->SetChecked(value);
        return item;
    };
    CZelPropertyGridItem* arrangement = mGrid->AddCategory(QStringLiteral("Trefoil Arrangement"));
    real(arrangement, "Distance12 (mm)", &mClip.distance12);
    real(arrangement, "Distance13 (mm)", &mClip.distance13);
    real(arrangement, "Distance23 (mm)", &mClip.distance23);
    CZelPropertyGridItem* selection =
        mGrid->AddCategory(QStringLiteral("Marker Selection Algorithm"));
    // Kept as a member because OnGridItemChanged recognises this item by its pointer. Each rebuild
    // creates a new item, so the pointer is set again here.
    mArrangement = mGrid->AddItem(Kind::Choice, QStringLiteral("Marker Arrangement"), selection);
    mArrangement->AddChoice(QStringLiteral("Trefoil-Like"), 0);
    mArrangement->AddChoice(QStringLiteral("Pannier-Like"), 1);
    mArrangement->SetChoiceValue(mClip.arrangement);
    CZelPropertyGridItem* result = mGrid->AddCategory(QStringLiteral("Result Processing"));
    check(result, "Clarent", mProcessing.rotateTranslation);
    check(result, "Show Pivot", mProcessing.showPivot);
    CZelPropertyGridItem* smoothing = mGrid->AddCategory(QStringLiteral("Smoothing"));
    real(smoothing, "X Axis", &mProcessing.smoothingX);
    real(smoothing, "Y Axis", &mProcessing.smoothingY);
    real(smoothing, "Z Axis", &mProcessing.smoothingZ);
    real(smoothing, "Rotational", &mProcessing.smoothingRotation);
    CZelPropertyGridItem* scaling = mGrid->AddCategory(QStringLiteral("Result Scaling"));
    real(scaling, "Scale X", &mProcessing.scaleX);
    real(scaling, "Scale Y", &mProcessing.scaleY);
    real(scaling, "Scale Z", &mProcessing.scaleZ);
    real(scaling, "Scale Yaw", &mProcessing.scaleYaw);
    real(scaling, "Scale Pitch", &mProcessing.scalePitch);
    real(scaling, "Scale Roll", &mProcessing.scaleRoll);
    CZelPropertyGridItem* pivot = mGrid->AddCategory(QStringLiteral("Pivot Point Processing"));
    real(pivot, "Pivot X (mm)", &mProcessing.pivotX);
    real(pivot, "Pivot Y (mm)", &mProcessing.pivotY);
    real(pivot, "Pivot Z (mm)", &mProcessing.pivotZ);
    CZelPropertyGridItem* advanced = mGrid->AddCategory(QStringLiteral("Advanced"));
    check(advanced, "Show Processed", mProcessing.showProcessed);
    check(advanced, "Replace Orignal", mProcessing.replaceRawPoints);
    real(advanced, "Processed Scale", &mProcessing.processedScale);
    CZelPropertyGridItem* highlight =
        mGrid->AddItem(Kind::Choice, QStringLiteral("Highlight 2D Markers"), advanced);
    highlight->AddChoice(QStringLiteral("False"), 0);
    highlight->AddChoice(QStringLiteral("True"), 1);
    highlight->SetChoiceValue(mClip.highlight);
    // Result Scaling is not in this list, so it keeps the expansion state that AddCategory gives
    // it.
    for (CZelPropertyGridItem* category :
         {arrangement, selection, result, smoothing, pivot, advanced})
        category->SetExpanded(true);
    mGrid->Refresh();
    mGrid->setUpdatesEnabled(true);
}

// Stores one edited item in the copies and sends them on. The field is found by caption alone,
// without its category, so captions must be unique in the whole grid and match those in BuildGrid
// letter for letter. An item whose caption is not in the table stores nothing here.
void CTrefoilTrackSettings::OnGridItemChanged(CZelPropertyGridItem* item) {
    if (!item) return;
    // Every item is written straight into its field of the copies.
    struct Field {
        const char* caption;
        // Each lambda has its own type; std::function lets them share one array. They capture this
        // and are used up within the call.
        std::function<void(const CZelPropertyGridItem&)> store;
    };
    const Field fields[] = {
        {"Distance12 (mm)", [this](const auto& i) { mClip.distance12 = i.Number(); }},
        {"Distance13 (mm)", [this](const auto& i) { mClip.distance13 = i.Number(); }},
        {"Distance23 (mm)", [this](const auto& i) { mClip.distance23 = i.Number(); }},
        {"Clarent", [this](const auto& i) { mProcessing.rotateTranslation = i.Checked(); }},
        {"Show Pivot", [this](const auto& i) { mProcessing.showPivot = i.Checked(); }},
        {"X Axis", [this](const auto& i) { mProcessing.smoothingX = i.Number(); }},
        {"Y Axis", [this](const auto& i) { mProcessing.smoothingY = i.Number(); }},
        {"Z Axis", [this](const auto& i) { mProcessing.smoothingZ = i.Number(); }},
        {"Rotational", [this](const auto& i) { mProcessing.smoothingRotation = i.Number(); }},
        {"Scale X", [this](const auto& i) { mProcessing.scaleX = i.Number(); }},
        {"Scale Y", [this](const auto& i) { mProcessing.scaleY = i.Number(); }},
        {"Scale Z", [this](const auto& i) { mProcessing.scaleZ = i.Number(); }},
        {"Scale Yaw", [this](const auto& i) { mProcessing.scaleYaw = i.Number(); }},
        {"Scale Pitch", [this](const auto& i) { mProcessing.scalePitch = i.Number(); }},
        {"Scale Roll", [this](const auto& i) { mProcessing.scaleRoll = i.Number(); }},
        {"Pivot X (mm)", [this](const auto& i) { mProcessing.pivotX = i.Number(); }},
        {"Pivot Y (mm)", [this](const auto& i) { mProcessing.pivotY = i.Number(); }},
        {"Pivot Z (mm)", [this](const auto& i) { mProcessing.pivotZ = i.Number(); }},
        {"Show Processed", [this](const auto& i) { mProcessing.showProcessed = i.Checked(); }},
        {"Replace Orignal", [this](const auto& i) { mProcessing.replaceRawPoints = i.Checked(); }},
        {"Processed Scale", [this](const auto& i) { mProcessing.processedScale = i.Number(); }},
        {"Highlight 2D Markers", [this](const auto& i) { mClip.highlight = i.ChoiceValue(); }},
    };
    for (const Field& field : fields)
        if (item->Caption() == QLatin1String(field.caption)) field.store(*item);
    // "Marker Arrangement" has no entry in the table, because choosing it replaces seven values
    // and not one.
    if (item == mArrangement) {
        // Any value other than 1 becomes 0, which keeps the index inside the two-row preset table.
        const int arrangement = item->ChoiceValue() == 1 ? 1 : 0;
        mClip.arrangement = arrangement;
        // Overwrites distances and pivot, including values typed by hand. Choosing "Pannier-Like"
        // sets the distances to 49.961, 112.014 and 94.539 and the pivot to 130, 0, 50; smoothing
        // and scaling stay as they are.
        const Preset& p = kPresets[arrangement];
        mClip.distance12 = p.d12;
        mClip.distance13 = p.d13;
        mClip.distance23 = p.d23;
        mProcessing.pivotX = p.pivotX;
        mProcessing.pivotY = p.pivotY;
        mProcessing.pivotZ = p.pivotZ;
        BuildGrid();
    }
    // Comes after the preset has been copied, so the modules get the new arrangement together with
    // its distances and pivot.
    Apply();
}

// Looks the camera up on each call, as it may have gone since the last one. With either module
// missing nothing is sent, so the two are not updated separately.
void CTrefoilTrackSettings::Apply() {
    TrackerCamera* camera = mCore.CameraByID(mCameraID);
    if (!camera || !camera->TrefoilModule() || !camera->TrefoilProcessingModule()) return;
    camera->TrefoilModule()->SetSettings(mClip);
    camera->TrefoilProcessingModule()->SetSettings(mProcessing);
}

// Sends the full copies along with the new flag, not the flag alone.
void CTrefoilTrackSettings::OnEnableTracking() {
    mClip.enabled = mEnable->isChecked();
    Apply();
}

void CTrefoilTrackSettings::OnRecenter() {
    TrackerCamera* camera = mCore.CameraByID(mCameraID);
    if (!camera || !camera->TrefoilProcessingModule()) return;
    camera->TrefoilProcessingModule()->Recenter();
    // Takes over what Recenter changed in the module's settings. Without this, the next edit of,
    // say, "Scale X" would send the older mProcessing and overwrite it. mClip belongs to the other
    // module and needs no refresh.
    mProcessing = camera->TrefoilProcessingModule()->Settings();
}

// Edits have been sent as they were made, so this sends the current copies once more before
// closing.
void CTrefoilTrackSettings::accept() {
    Apply();
    QDialog::accept();
}

int CTrefoilTrackSettings::DoModal() {
    OnInitDialog();
    return exec() == QDialog::Accepted ? 1 : 2;
}

// Searches two levels, the categories and their direct items, and returns the first match in grid
// order, or null. A category's own caption is not compared. The result belongs to the grid and
// should not be kept across BuildGrid, which removes all items.
CZelPropertyGridItem* CTrefoilTrackSettings::FindItem(const QString& caption) const {
    const CZelPropertyGridItem& root = mGrid->Root();
    for (int c = 0; c < root.ChildCount(); ++c)
        for (int i = 0; i < root.Child(c)->ChildCount(); ++i)
            if (root.Child(c)->Child(i)->Caption() == caption) return root.Child(c)->Child(i);
    return nullptr;
}
