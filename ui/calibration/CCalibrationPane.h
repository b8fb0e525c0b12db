#pragma once

// The calibration module's pane: a tab view with the tabs "Calibration"
// (cVexoCalibrationDialog) and "Ground Plane" (cVexoGroundPlaneDialog), the
// first selected; and the second calibration module's pane. Register installs
// the factory through which the module builds it.
//
// Threads: user-interface thread only.

#include "calibration/cCalibrationPane.h"
#include "ui/calibration/cVexoCalibrationDialog.h"
#include "ui/calibration/cVexoCalibrationDialog2.h"
#include "ui/calibration/cVexoGroundPlaneDialog.h"
#include "ui/widgets/CZelTabView.h"

#include <QPointer>

class IAsker;
class cModuleVexoCalibration;
class cModuleVexoCalibration2;
class cVexoCalibrationDialog2;

class CCalibrationPane : public cCalibrationPaneView {
public:
    // asker shows the dialogs' questions (null: the main window's asker, or
    // the real dialogs without a main window).
    static void Register(IAsker* asker = nullptr);

    CCalibrationPane(cModuleVexoCalibration& module, IAsker& asker, void* parent);
    ~CCalibrationPane() override;

    void* NativeWindow() override;
    void BuildSettingsGrid() override;
    void UpdateStatusPanel() override;

    CZelTabView* TabView() const { return mTabView; }
    cVexoCalibrationDialog* CalibrationDialog() const { return mCalibration; }
    cVexoGroundPlaneDialog* GroundPlaneDialog() const { return mGroundPlane; }

private:
    QPointer<CZelTabView> mTabView;
    QPointer<cVexoCalibrationDialog> mCalibration;
    QPointer<cVexoGroundPlaneDialog> mGroundPlane;
};

// The second calibration module's pane: the same two tabs with
// cVexoCalibrationDialog2 and the second variant's ground-plane tab.
class CCalibrationPane2 : public cCalibrationPaneView {
public:
    static void Register(IAsker* asker = nullptr);

    CCalibrationPane2(cModuleVexoCalibration2& module, IAsker& asker, void* parent);
    ~CCalibrationPane2() override;

    void* NativeWindow() override;
    void BuildSettingsGrid() override;
    void UpdateStatusPanel() override;

    CZelTabView* TabView() const { return mTabView; }
    cVexoCalibrationDialog2* CalibrationDialog() const { return mCalibration; }
    cVexoGroundPlaneDialog2* GroundPlaneDialog() const { return mGroundPlane; }

private:
    QPointer<CZelTabView> mTabView;
    QPointer<cVexoCalibrationDialog2> mCalibration;
    QPointer<cVexoGroundPlaneDialog2> mGroundPlane;
};
