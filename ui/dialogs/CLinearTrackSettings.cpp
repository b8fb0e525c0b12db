/*
 * Carries a camera's linear-wand or projection settings from its module through a modal dialog and
 * back. DoModal fills the controls and then runs the dialog; the check box changes mSettings on
 * each click, while the number fields are read when accept runs. Each dialog holds a camera id
 * instead of a pointer and looks the camera up again on load and on apply, since it can be gone by
 * then. SetCameraID therefore has to come before DoModal, as the id starts at -1.
 */
#include "ui/dialogs/CLinearTrackSettings.h"

#include "app/cameras/TrackerCamera.h"
#include "app/core/cAppCore.h"
#include "ui/widgets/CMarkupStatic.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Text that is not a number reads as 0.
double ReadNumber(const QLineEdit* edit) {
    bool ok = false;
    const double value = edit->text().trimmed().toDouble(&ok);
    return ok ? value : 0.0;
}

// Builds the button row that both dialogs share. The dialog owns the box as its parent, but the
// caller still has to put it into a layout.
QDialogButtonBox* ApplyCancel(QDialog* dialog) {
    auto* buttons = new QDialogButtonBox(dialog);
    QPushButton* apply = buttons->addButton(QStringLiteral("Apply"), QDialogButtonBox::AcceptRole);
    apply->setDefault(true);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    // QDialog::accept is virtual, so this connection reaches the dialog's own override, which
    // stores the settings before closing.
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

}  // namespace

CLinearTrackSettings::CLinearTrackSettings(cAppCore& core, QWidget* parent)
    : QDialog(parent), mCore(core) {
    setWindowTitle(QStringLiteral("Linear Wand Tracking"));
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox(QStringLiteral("Linear Wand Settings"), this);
    auto* grid = new QGridLayout(group);
    mEnable = new QCheckBox(QStringLiteral("Enable Linear Wand Tracking"), group);
    mPicture = new CMarkupStatic(group);
    mPicture->setMinimumSize(260, 60);
    grid->addWidget(mEnable, 0, 0, 1, 3);
    // Object names come from the control ids: the first field becomes "id1061", the second
    // "id1062".
    for (int i = 0; i < 2; ++i) {
        mDistances[i] = new QLineEdit(group);
        mDistances[i]->setObjectName(
            QStringLiteral("id%1").arg(i == 0 ? kFirstDistance : kSecondDistance));
    }
    grid->addWidget(mDistances[0], 1, 0);
    grid->addWidget(new QLabel(QStringLiteral("mm"), group), 1, 1);
    grid->addWidget(mPicture, 2, 0, 1, 3);
    grid->addWidget(mDistances[1], 3, 0);
    grid->addWidget(new QLabel(QStringLiteral("mm"), group), 3, 1);
    layout->addWidget(group);
    layout->addWidget(ApplyCancel(this));
    // clicked fires for the user's clicks but not for setChecked, so filling the box in
    // OnInitDialog does not run this handler.
    connect(mEnable, &QCheckBox::clicked, this, [this](bool on) { mSettings.enabled = on; });
}

CLinearTrackSettings::~CLinearTrackSettings() = default;

void CLinearTrackSettings::OnInitDialog() {
    QImage picture(QStringLiteral(":/dialogs/linearwand.png"));
    // The markup below names the picture by the number 130, which is kImageID, so the image is
    // registered first. If the resource does not load, registration is skipped and the markup is
    // set all the same.
    if (!picture.isNull()) CMarkupStatic::RegisterImage(kImageID, picture);
    mPicture->SetMarkup(
        QStringLiteral("<Border  Background='{x:Static SystemColors.ControlBrush}'><TextBlock "
                       "HorizontalAlignment='Center'>"
                       "<InlineUIContainer BaselineAlignment='Top'><Image "
                       "Source='130'/></InlineUIContainer></TextBlock></Border>"));
    TrackerCamera* camera = mCore.CameraByID(mCameraID);
    if (!camera || !camera->LinearWandModule()) return;
    // Has to precede Settings(), so that the copy includes whatever this call changes in the
    // module.
    camera->ApplyCalibrationToModules();
    mSettings = camera->LinearWandModule()->Settings();
    mEnable->setChecked(mSettings.enabled);
    mDistances[0]->setText(QString::asprintf("%.2f", mSettings.markerSpacing));
    mDistances[1]->setText(QString::asprintf("%.2f", mSettings.wandLength));
}

// The dialog closes as accepted even when the camera or its module is gone; just the hand-over is
// skipped.
void CLinearTrackSettings::accept() {
    TrackerCamera* camera = mCore.CameraByID(mCameraID);
    if (camera && camera->LinearWandModule()) {
        mSettings.markerSpacing = ReadNumber(mDistances[0]);
        mSettings.wandLength = ReadNumber(mDistances[1]);
        camera->LinearWandModule()->SetSettings(mSettings);
    }
    QDialog::accept();
}

// exec() does not call OnInitDialog by itself, so the controls are filled here first. Escape ends
// the dialog as rejected and therefore returns 2, like Cancel.
int CLinearTrackSettings::DoModal() {
    OnInitDialog();
    return exec() == QDialog::Accepted ? 1 : 2;
}

CProjectionTrackSettings::CProjectionTrackSettings(cAppCore& core, QWidget* parent)
    : QDialog(parent), mCore(core) {
    setWindowTitle(QStringLiteral("Marker Projection Tracking"));
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox(QStringLiteral("Projection Settings"), this);
    auto* grid = new QGridLayout(group);
    mEnable = new QCheckBox(QStringLiteral("Enable Projection Tracking"), group);
    mDiameter = new QLineEdit(group);
    mDiameter->setObjectName(QStringLiteral("id%1").arg(kDiameter));
    grid->addWidget(mEnable, 0, 0, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("Marker Size"), group), 1, 0);
    grid->addWidget(mDiameter, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("mm"), group), 1, 2);
    layout->addWidget(group);
    layout->addWidget(ApplyCancel(this));
    connect(mEnable, &QCheckBox::clicked, this, [this](bool on) { mSettings.enabled = on; });
}

CProjectionTrackSettings::~CProjectionTrackSettings() = default;

void CProjectionTrackSettings::OnInitDialog() {
    TrackerCamera* camera = mCore.CameraByID(mCameraID);
    if (!camera || !camera->ProjectionModule()) return;
    camera->ApplyCalibrationToModules();
    mSettings = camera->ProjectionModule()->Settings();
    mEnable->setChecked(mSettings.enabled);
    mDiameter->setText(QString::asprintf("%.4f", mSettings.markerDiameter));
}

void CProjectionTrackSettings::accept() {
    TrackerCamera* camera = mCore.CameraByID(mCameraID);
    if (camera && camera->ProjectionModule()) {
        // Replaces one member of the copy taken at load; the enabled flag is already current from
        // the check box.
        mSettings.markerDiameter = ReadNumber(mDiameter);
        camera->ProjectionModule()->SetSettings(mSettings);
    }
    QDialog::accept();
}

int CProjectionTrackSettings::DoModal() {
    OnInitDialog();
    return exec() == QDialog::Accepted ? 1 : 2;
}
