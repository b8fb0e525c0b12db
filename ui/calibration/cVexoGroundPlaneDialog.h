#pragma once

// The "Ground Plane" tab of the calibration module's pane: "Set Ground Plane"
// re-bases the chosen camera group on the three markers on the floor and lifts
// it by the vertical offset (the marker centres' height, whole millimetres,
// stored as "GroundPlaneVertOffset"); the translation grid moves the capture
// volume of camera group 0 by X, Y, Z millimetres and "Undo" moves it back.
// While the solver applies continuously, setting the plane pauses it, re-bases
// it on the new coordinate system and resumes it; translating is refused.
// The second calibration module's tab (cVexoGroundPlaneDialog2) has no
// vertical offset and tells the main window of the new plane only while the
// result is applied continuously.
//
// Threads: user-interface thread only.

#include "ui/dialogs/CToolPage.h"

class CZelPropertyGrid;
class CZelPropertyGridItem;
class IAsker;
class QLineEdit;
class QPushButton;
class cModuleVexoCalibration;
class cModuleVexoCalibration2;

class cVexoGroundPlaneDialog : public CToolPage {
    Q_OBJECT
public:
    enum Id { kSetGroundPlane = 9016, kOffset = 9026, kGrid = 9023, kUndo = 9021, kApplyTranslation = 9022 };
    // The second module's tab.
    enum Id2 { kSetGroundPlane2 = 16016, kGrid2 = 16023, kUndo2 = 16021, kApplyTranslation2 = 16022 };
    enum class Variant { First, Second };
    static constexpr const char* kOffsetKey = "GroundPlaneVertOffset";
    static constexpr int kDefaultOffset_mm = 55;

    explicit cVexoGroundPlaneDialog(IAsker& asker, QWidget* parent = nullptr)
        : cVexoGroundPlaneDialog(asker, parent, Variant::First) {}
    ~cVexoGroundPlaneDialog() override;

    void SetModule(cModuleVexoCalibration* module) { mModule = module; }
    // Rebuilds the grid and shows the (stored) offset in the edit box.
    void BuildTranslationGrid();

    int Offset_mm() const { return mOffset_mm; }
    double Translation_mm(int axis) const { return mTranslation_mm[axis]; }
    void SetTranslation_mm(double x, double y, double z);
    QLineEdit* OffsetEdit() const { return mOffsetEdit; }
    CZelPropertyGrid* Grid() const { return mGrid; }
    // Either variant's id of the same button.
    QPushButton* Button(int id) const;

public slots:
    void OnSetGroundPlane();
    void OnApplyTranslation();
    void OnUndoTranslation();

protected:
    cVexoGroundPlaneDialog(IAsker& asker, QWidget* parent, Variant variant);
    void SetModule2(cModuleVexoCalibration2* module) { mModule2 = module; }

private:
    void Translate(double sign);
    bool SolverRunning();
    template <class Module>
    void SetGroundPlaneOn(Module& module);

    IAsker& mAsker;
    Variant mVariant;
    cModuleVexoCalibration* mModule = nullptr;
    cModuleVexoCalibration2* mModule2 = nullptr;
    CZelPropertyGrid* mGrid = nullptr;
    QLineEdit* mOffsetEdit = nullptr;
    CZelPropertyGridItem* mRows[3] = {};
    int mOffset_mm = kDefaultOffset_mm;
    double mTranslation_mm[3] = {0.0, 0.0, 0.0};
};

// The second calibration module's "Ground Plane" tab: the plane and the
// translation without a vertical offset (see above).
class cVexoGroundPlaneDialog2 : public cVexoGroundPlaneDialog {
    Q_OBJECT
public:
    explicit cVexoGroundPlaneDialog2(IAsker& asker, QWidget* parent = nullptr)
        : cVexoGroundPlaneDialog(asker, parent, Variant::Second) {}

    void SetModule(cModuleVexoCalibration2* module) { SetModule2(module); }
};
