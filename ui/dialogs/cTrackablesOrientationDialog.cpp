/*
 * Builds a tool page with two property grids, one for a translation in metres and one for a
 * rotation in degrees, and applies their values to the selected rigid body's template. A grid edit
 * only stores the number in mTranslation or mRotation; the rigid body changes when a button is
 * clicked. The button handlers pass a small action to WithSelected, which finds the selected rigid
 * body, runs the action under the frame-processing lock and then sends the change notification.
 * Apply passes the stored values negated and Undo passes them as they are, so the two cancel only
 * while the stored values stay the same.
 */
#include "ui/dialogs/cTrackablesOrientationDialog.h"

#include "app/core/cAppCore.h"
#include "core/cLockScope.h"
#include "reconstruction/cTrackable.h"
#include "ui/dialogs/NamedTaskDialog.h"
#include "ui/widgets/CZelPropertyGrid.h"
#include "ui/widgets/CZelPropertyGridDescription.h"

#include <QGroupBox>
#include <QPushButton>

cTrackablesOrientationDialog::cTrackablesOrientationDialog(cAppCore& core, IAsker& asker,
                                                           QWidget* parent)
    : CToolPage(168, 276, parent), mCore(core), mAsker(asker) {
    // The controls get this page as their parent, so Qt deletes them with it and the raw pointers
    // kept here need no delete.
    Place(kTranslationGroup,
          new QGroupBox(QStringLiteral("Rigid Body Pivot-Point Translation"), this), 7, 4, 154, 118);
    mTranslationGrid = Place(kTranslationGrid, new CZelPropertyGrid(this), 12, 14, 144, 62);
    // The help pane takes a reference to its grid, so the grid has to be created first.
    mTranslationHelp = Place(kTranslationHelp, new CZelPropertyGridDescription(*mTranslationGrid, this),
                             12, 78, 144, 22);
    auto* undoTranslation =
        Place(kUndoTranslation, new QPushButton(QStringLiteral("Undo"), this), 12, 102, 50, 14);
    auto* applyTranslation =
        Place(kApplyTranslation, new QPushButton(QStringLiteral("Apply Translation"), this), 86, 102,
              70, 14);
    Place(kRotationGroup, new QGroupBox(QStringLiteral("Rigid Body Orientation"), this), 7, 126,
          154, 118);
    mRotationGrid = Place(kRotationGrid, new CZelPropertyGrid(this), 12, 136, 144, 62);
    mRotationHelp = Place(kRotationHelp, new CZelPropertyGridDescription(*mRotationGrid, this), 12,
                          200, 144, 22);
    auto* undoRotation =
        Place(kUndoRotation, new QPushButton(QStringLiteral("Undo"), this), 12, 224, 50, 14);
    auto* applyRotation = Place(
        kApplyRotation, new QPushButton(QStringLiteral("Apply Rotation"), this), 86, 224, 70, 14);
    auto* reset = Place(kResetOrientation,
                        new QPushButton(QStringLiteral("Reset To Current Orientation"), this), 7,
                        250, 154, 16);
    for (int id : {kTranslationGroup, kRotationGroup, kTranslationGrid, kRotationGrid, kTranslationHelp,
                   kRotationHelp, kResetOrientation})
        AnchorFractions(id, 0, 0, 1, 0);
    for (int id : {kUndoTranslation, kUndoRotation}) AnchorFractions(id, 0, 0, 0, 0);
    // The Apply buttons end at 86 + 70 = 156, level with the right edge of the grids (12 + 144),
    // so they get other fractions than the Undo buttons on the left.
    for (int id : {kApplyTranslation, kApplyRotation}) AnchorFractions(id, 1, 0, 1, 0);

    // The six values start at zero whenever the page is built.
    CZelPropertyGridItem* pivot =
        mTranslationGrid->AddCategory(QStringLiteral("Pivot-Point Translation"));
    CZelPropertyGridItem* turn =
        mRotationGrid->AddCategory(QStringLiteral("Rigid Body Marker Rotation"));
    // The order is fixed: indexes 0 to 2 belong to the translation grid and 3 to 5 to the rotation
    // grid, and both the loop below and the change handler split at 3.
    const char* const captions[] = {"X (meters)",    "Y (meters)",      "Z (meters)",
                                    "Yaw (degrees)", "Pitch (degrees)", "Roll (degrees)"};
    for (int i = 0; i < 6; ++i) {
        CZelPropertyGrid* grid = i < 3 ? mTranslationGrid : mRotationGrid;
        mItems[i] = grid->AddItem(CZelPropertyGridItem::Kind::Number,
                                  QString::fromLatin1(captions[i]), i < 3 ? pivot : turn);
        // Four decimals show a translation down to 0.0001 m, a tenth of a millimetre.
        mItems[i]->SetNumberFormat(QStringLiteral("%.4f"));
        mItems[i]->SetNumber(0.0);
        if (i >= 3)
            mItems[i]->SetHelpText(QStringLiteral(
                "Adjusting the rotation will only affect the reported orientation of the rigid body."));
    }
    pivot->SetExpanded(true);
    turn->SetExpanded(true);
    mTranslationGrid->Refresh();
    mRotationGrid->Refresh();
    // Connected after the items are filled with zero, so the handler sees only later changes.
    for (CZelPropertyGrid* grid : {mTranslationGrid, mRotationGrid}) {
        connect(grid, &CZelPropertyGrid::ValueChanged, this, [this](CZelPropertyGridItem* item) {
            // The item's position in mItems picks the target: Pitch is item 4 and so lands in
            // mRotation[1]. An item that is not in mItems, such as a category, changes nothing.
            for (int i = 0; i < 6; ++i)
                if (mItems[i] == item)
                    (i < 3 ? mTranslation[i] : mRotation[i - 3]) = item->Number();
        });
    }

    connect(applyTranslation, &QPushButton::clicked, this, [this] { OnApplyTranslation(); });
    connect(undoTranslation, &QPushButton::clicked, this, [this] { OnUndoTranslation(); });
    connect(applyRotation, &QPushButton::clicked, this, [this] { OnApplyRotation(); });
    connect(undoRotation, &QPushButton::clicked, this, [this] { OnUndoRotation(); });
    connect(reset, &QPushButton::clicked, this, [this] { OnResetOrientation(); });
    FinishInitialisation();
}

cTrackablesOrientationDialog::~cTrackablesOrientationDialog() = default;

// Runs the action at once and at most once, on the selected rigid body, so the callers' lambdas
// can read the members through this. With nothing selected the action is skipped and an error
// dialog is shown instead.
template <typename Action>
void cTrackablesOrientationDialog::WithSelected(Action action) {
    if (cTrackable* body = mCore.SelectedTrackable()) {
        // The live solve reads the template under the frame-processing lock.
        Core::cLockScope frame(mCore.FrameProcessingLock());
        action(*body);
    } else {
        ShowNamedTaskDialog(mAsker, this, QStringLiteral("TrackableOrientationError"));
    }
    // Reached on both paths, even when nothing was selected. The lock's scope has closed by now,
    // so the notification does not run under the lock taken above.
    mCore.NotifySelectedTrackableChanged();
}

// The template is moved against the entered values, which shifts the pivot the entered way
// relative to the markers: 0.05 in X calls TranslateTemplate with -0.05 for X.
void cTrackablesOrientationDialog::OnApplyTranslation() {
    WithSelected([this](cTrackable& body) {
        body.TranslateTemplate(static_cast<float>(-mTranslation[0]),
                               static_cast<float>(-mTranslation[1]),
                               static_cast<float>(-mTranslation[2]));
    });
}

// No record of earlier clicks is kept: this adds the values stored now, so a second click moves
// the template by the same amount again.
void cTrackablesOrientationDialog::OnUndoTranslation() {
    WithSelected([this](cTrackable& body) {
        body.TranslateTemplate(static_cast<float>(mTranslation[0]),
                               static_cast<float>(mTranslation[1]),
                               static_cast<float>(mTranslation[2]));
    });
}

// The angles are handed over in grid order, yaw, pitch, roll, in degrees and negated like the
// translation.
void cTrackablesOrientationDialog::OnApplyRotation() {
    WithSelected([this](cTrackable& body) {
        body.RotateTemplate(static_cast<float>(-mRotation[0]), static_cast<float>(-mRotation[1]),
                            static_cast<float>(-mRotation[2]));
    });
}

void cTrackablesOrientationDialog::OnUndoRotation() {
    WithSelected([this](cTrackable& body) {
        body.RotateTemplate(static_cast<float>(mRotation[0]), static_cast<float>(mRotation[1]),
                            static_cast<float>(mRotation[2]));
    });
}

// Uses the rotation held by the rigid body itself, so the grid values play no part and stay as
// they were.
void cTrackablesOrientationDialog::OnResetOrientation() {
    WithSelected([](cTrackable& body) { body.ApplyStoredRotation(); });
}
