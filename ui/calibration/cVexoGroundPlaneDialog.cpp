/*
 * Lays out the ground plane tab for either calibration module and turns its buttons into calls on
 * cModuleInterface. The variant decides the control ids and whether a vertical offset exists;
 * Button translates the ids, so the signal connections name only the first set. Setting the plane
 * works on each module that is set and, with continuous results, stops a running solver around the
 * change. Translation is refused while a solver runs. Lengths are held in millimetres and divided
 * by 1000 only when they are passed on.
 */
#include "ui/calibration/cVexoGroundPlaneDialog.h"

#include "app/core/cModuleInterface.h"
#include "calibration/cCalibrationModule.h"
#include "calibration/cCalibrationModule2.h"
#include "ui/calibration/CalibrationPanel.h"
#include "ui/calibration/CalibrationTaskDialogs.h"
#include "ui/widgets/CZelPropertyGrid.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cstdlib>
#include <exception>

cVexoGroundPlaneDialog::cVexoGroundPlaneDialog(IAsker& asker, QWidget* parent, Variant variant)
    : CToolPage(168, variant == Variant::First ? 184 : 150, parent), mAsker(asker), mVariant(variant) {
    setObjectName(variant == Variant::First ? QStringLiteral("cVexoGroundPlaneDialog")
                                            : QStringLiteral("cVexoGroundPlaneDialog2"));
    int stored = 0;
    // Without a stored value the offset keeps kDefaultOffset_mm, 55.
    if (cModuleInterface::Instance()->GetIntSetting(kOffsetKey, stored)) mOffset_mm = stored;

    if (variant == Variant::First) {
        Place(9017, new QGroupBox(tr("Ground Plane"), this), 3, 3, 160, 55);
        auto* caption = Place(9100, new QLabel(tr("Vertical Offset (mm)"), this), 20, 21, 64, 8);
        caption->setObjectName(QStringLiteral("offsetCaption"));
        mOffsetEdit = Place(kOffset, new QLineEdit(this), 88, 19, 52, 12);
        Place(kSetGroundPlane, new QPushButton(tr("Set Ground Plane"), this), 48, 37, 76, 15)->setDefault(true);
        Place(9020, new QGroupBox(tr("Capture Volume Translation"), this), 3, 62, 160, 107);
        mGrid = Place(kGrid, new CZelPropertyGrid(this), 8, 73, 143, 66);
        Place(kUndo, new QPushButton(tr("Undo"), this), 8, 150, 71, 14);
        Place(kApplyTranslation, new QPushButton(tr("Apply Translation"), this), 82, 150, 71, 14);
        // The group boxes are siblings of the controls they frame, so they go to the bottom of the
        // stacking order and cannot cover them.
        Control(9017)->lower();
        Control(9020)->lower();
        AnchorFractions(9017, 0, 0, 1, 0);
        // The fractions are the shares of the dialog's growth that the left, top, right and bottom
        // edges take. If it widens by 20, this caption moves by 10 and keeps its width, while the
        // group box above, with 0 and 1, becomes 20 wider.
        AnchorFractions(9100, 0.5, 0, 0.5, 0);
        AnchorFractions(kOffset, 0.5, 0, 0.5, 0);
        AnchorFractions(kSetGroundPlane, 0.5, 0, 0.5, 0);
        AnchorFractions(9020, 0, 0, 1, 0);
        AnchorFractions(kGrid, 0, 0, 1, 0);
        AnchorFractions(kUndo, 0, 0, 0, 0);
        AnchorFractions(kApplyTranslation, 1, 0, 1, 0);
    } else {
        Place(16017, new QGroupBox(tr("Ground Plane"), this), 3, 3, 160, 31);
        Place(kSetGroundPlane2, new QPushButton(tr("Set Ground Plane"), this), 82, 14, 76, 15)->setDefault(true);
        Place(16020, new QGroupBox(tr("Capture Volume Translation"), this), 3, 38, 160, 105);
        mGrid = Place(kGrid2, new CZelPropertyGrid(this), 8, 50, 149, 74);
        Place(kUndo2, new QPushButton(tr("Undo"), this), 8, 125, 71, 14);
        Place(kApplyTranslation2, new QPushButton(tr("Apply Translation"), this), 86, 125, 71, 14);
        Control(16017)->lower();
        Control(16020)->lower();
        AnchorFractions(16017, 0, 0, 1, 0);
        AnchorFractions(kSetGroundPlane2, 1, 0, 1, 0);
        AnchorFractions(16020, 0, 0, 1, 0);
        AnchorFractions(kGrid2, 0, 0, 1, 0);
        AnchorFractions(kUndo2, 0, 0, 0, 0);
        AnchorFractions(kApplyTranslation2, 1, 0, 1, 0);
    }

    connect(Button(kSetGroundPlane), &QPushButton::clicked, this, &cVexoGroundPlaneDialog::OnSetGroundPlane);
    connect(Button(kApplyTranslation), &QPushButton::clicked, this, &cVexoGroundPlaneDialog::OnApplyTranslation);
    connect(Button(kUndo), &QPushButton::clicked, this, &cVexoGroundPlaneDialog::OnUndoTranslation);
    // mRows is read when the signal arrives, so the handler stays right after the grid is rebuilt;
    // a row that is none of the three is ignored.
    connect(mGrid, &CZelPropertyGrid::ValueChanged, this, [this](CZelPropertyGridItem* row) {
        for (int axis = 0; axis < 3; ++axis)
            if (row == mRows[axis]) mTranslation_mm[axis] = row->Number();
    });

    mGrid->setFrameShape(QFrame::Box);
    FinishInitialisation();
    BuildTranslationGrid();
}

cVexoGroundPlaneDialog::~cVexoGroundPlaneDialog() = default;

// Takes an id of the first variant and, in the second, swaps it for its counterpart: kUndo, 9021,
// becomes kUndo2, 16021. Other ids pass unchanged, so the second variant's own ids work too.
QPushButton* cVexoGroundPlaneDialog::Button(int id) const {
    if (mVariant == Variant::Second) {
        switch (id) {
        case kSetGroundPlane: id = kSetGroundPlane2; break;
        case kUndo: id = kUndo2; break;
        case kApplyTranslation: id = kApplyTranslation2; break;
        default: break;
        }
    }
    return ControlAs<QPushButton>(id);
}

void cVexoGroundPlaneDialog::SetTranslation_mm(double x, double y, double z) {
    mTranslation_mm[0] = x;
    mTranslation_mm[1] = y;
    mTranslation_mm[2] = z;
    BuildTranslationGrid();
}

void cVexoGroundPlaneDialog::BuildTranslationGrid() {
    mGrid->RemoveAll();
    CZelPropertyGridItem* category = mGrid->AddCategory(tr("Capture Volume Translation (mm)"));
    category->SetExpanded(true);
    const char* const names[3] = {"X", "Y", "Z"};
    for (int axis = 0; axis < 3; ++axis) {
        mRows[axis] = mGrid->AddItem(CZelPropertyGridItem::Kind::Number, QString::fromLatin1(names[axis]), category);
        mRows[axis]->SetNumber(mTranslation_mm[axis]);
    }
    mGrid->Refresh();
    // Only the first variant creates the edit box. There, text typed but not yet taken by
    // OnSetGroundPlane is replaced by the stored offset.
    if (!mOffsetEdit) return;
    int stored = 0;
    if (cModuleInterface::Instance()->GetIntSetting(kOffsetKey, stored)) mOffset_mm = stored;
    mOffsetEdit->setText(QString::asprintf("%d", mOffset_mm));
}

bool cVexoGroundPlaneDialog::SolverRunning() {
    // The engines are replaced only on this thread.
    if (mModule && mModule->Holder().engine) return mModule->Holder().engine->IsSolverRunning();
    if (mModule2 && mModule2->Holder().engine) return mModule2->Holder().engine->IsSolverRunning();
    // Without an engine no solver can be running, so Translate goes ahead.
    return false;
}

void cVexoGroundPlaneDialog::OnSetGroundPlane() {
    if (mModule) SetGroundPlaneOn(*mModule);
    if (mModule2) SetGroundPlaneOn(*mModule2);
}

// Works on a copy of the settings, so the holder lock is not held during the plane change or the
// wait for the solver.
template <class Module>
void cVexoGroundPlaneDialog::SetGroundPlaneOn(Module& module) {
    const bool first = mVariant == Variant::First;
    cModuleInterface& app = *cModuleInterface::Instance();
    auto& holder = module.Holder();
    holder.lock.Lock();
    const auto settings = holder.settings;
    holder.lock.Unlock();
    if (first) {
        // A decimal integer as the C library reads it: leading digits, else 0.
        mOffset_mm = std::atoi(mOffsetEdit->text().toLatin1().constData());
        app.SetIntSetting(kOffsetKey, mOffset_mm);
    }

    const auto groundPlaneStep = [&] {
        app.SetGroundPlane(settings.cameraGroup);
        // The lift comes after the new plane because it is measured from it. Dividing by 1000.0
        // keeps the fraction: 55 becomes 0.055 metres, where integer division would give 0.
        if (first) app.TranslateCaptureVolume(0.0, mOffset_mm / 1000.0, 0.0, 0);
        app.RenumberCamerasByAngle();
    };
    auto* engine = holder.engine.get();
    // Set once the solver has been stopped and cleared after its restart, so the handler below
    // starts only a solver that was paused here; engine is then known to be non-null.
    bool stopped = false;
    try {
        if (settings.applyResult == 1 && engine && engine->IsSolverRunning()) {
            StopSolverAndWait(*engine);
            stopped = true;
            groundPlaneStep();
            // The engine reloads the calibration only after the step has changed it, and both this
            // and keepOrigin must be in place before the solver starts.
            engine->LoadCurrentCalibration();
            engine->keepOrigin = 1;
            engine->StartSolver();
            stopped = false;
        } else if (settings.applyResult == 1) {
            groundPlaneStep();
            if (!module.PendingResult().empty()) {
                // The call takes a writable buffer, hence the local copy. The pending result is
                // cleared afterwards so that the next click does not announce it again.
                std::string label = module.PendingResult();
                app.NotifyCalibrationResult(label.data());
                module.SetPendingResult(std::string());
            }
            app.NotifyGroundPlaneApplied();
        } else {
            groundPlaneStep();
            // The second variant tells the main window nothing here.
            if (first) app.NotifyGroundPlaneApplied();
        }
    } catch (const std::exception&) {
        ShowCalibrationTaskDialog(mAsker, this, QStringLiteral("SetVexoGroundPlaneError"));
        if (stopped) engine->StartSolver();
    }
}

void cVexoGroundPlaneDialog::Translate(double sign) {
    if (SolverRunning()) {
        ShowCalibrationTaskDialog(mAsker, this, QStringLiteral("SetVexoTranslateError"));
        return;
    }
    cModuleInterface::Instance()->TranslateCaptureVolume(sign * mTranslation_mm[0] / 1000.0,
                                                         sign * mTranslation_mm[1] / 1000.0,
                                                         sign * mTranslation_mm[2] / 1000.0, 0);
}

void cVexoGroundPlaneDialog::OnApplyTranslation() { Translate(1.0); }
void cVexoGroundPlaneDialog::OnUndoTranslation() { Translate(-1.0); }
