#pragma once

// The "Orientation" tab of the rigid-body pane: moves the selected rigid
// body's pivot point relative to its markers and turns its marker template,
// each with an undo of the amount last applied, and resets the template to
// the rigid body's present orientation. GUI thread only.

#include "ui/dialogs/CToolPage.h"

class cAppCore;
class CZelPropertyGrid;
class CZelPropertyGridDescription;
class CZelPropertyGridItem;
class IAsker;

class cTrackablesOrientationDialog : public CToolPage {
    Q_OBJECT
public:
    enum : int {
        kTranslationGroup = 1047,
        kUndoTranslation = 1048,
        kRotationGroup = 1058,
        kTranslationGrid = 1061,
        kResetOrientation = 1062,
        kApplyTranslation = 1075,
        kApplyRotation = 1076,
        kUndoRotation = 1077,
        kRotationGrid = 1078,
        // Not controls of the template: the grids' description areas.
        kTranslationHelp = 1,
        kRotationHelp = 2,
    };

    cTrackablesOrientationDialog(cAppCore& core, IAsker& asker, QWidget* parent = nullptr);
    ~cTrackablesOrientationDialog() override;

    void OnApplyTranslation();
    void OnUndoTranslation();
    void OnApplyRotation();
    void OnUndoRotation();
    void OnResetOrientation();

    // Metres and degrees, as the grids hold them.
    double Translation(int axis) const { return mTranslation[axis]; }
    double Rotation(int axis) const { return mRotation[axis]; }
    CZelPropertyGrid& TranslationGrid() const { return *mTranslationGrid; }
    CZelPropertyGrid& RotationGrid() const { return *mRotationGrid; }
    const CZelPropertyGridDescription& RotationDescription() const { return *mRotationHelp; }
    // The value items: X, Y, Z then yaw, pitch, roll.
    CZelPropertyGridItem* ValueItem(int index) const { return mItems[index]; }

private:
    // The selected rigid body's action; the "no selected rigid body" dialog
    // without one; the selection-changed notification in every case.
    template <typename Action>
    void WithSelected(Action action);

    cAppCore& mCore;
    IAsker& mAsker;
    double mTranslation[3] = {};
    double mRotation[3] = {};
    CZelPropertyGrid* mTranslationGrid = nullptr;
    CZelPropertyGrid* mRotationGrid = nullptr;
    CZelPropertyGridDescription* mTranslationHelp = nullptr;
    CZelPropertyGridDescription* mRotationHelp = nullptr;
    CZelPropertyGridItem* mItems[6] = {};
};
