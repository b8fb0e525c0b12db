#include "ui/calibration/CCalibrationPane.h"

#include "calibration/cCalibrationModule.h"
#include "ui/calibration/cVexoCalibrationDialog.h"
#include "ui/calibration/cVexoGroundPlaneDialog.h"
#include "ui/mainframe/CMainFrame.h"
#include "ui/mainframe/TaskMessageBox.h"
#include "ui/widgets/CZelTabBaseTheme.h"
#include "ui/widgets/CZelTabView.h"

namespace {

// The asker of the dialogs' questions, chosen when the pane is made.
IAsker& PaneAsker(IAsker* asker) {
    if (asker) return *asker;
    if (CMainFrame::HasMainFrame()) return CMainFrame::GetMainFrame()->Asker();
    static CModalAsker modal;
    return modal;
}

}  // namespace

void CCalibrationPane::Register(IAsker* asker) {
    cModuleVexoCalibration::PaneFactory::Set([asker](cModuleVexoCalibration& module, void* parent) {
        return std::unique_ptr<cCalibrationPaneView>(
            std::make_unique<CCalibrationPane>(module, PaneAsker(asker), parent));
    });
}

CCalibrationPane::CCalibrationPane(cModuleVexoCalibration& module, IAsker& asker, void* parent) {
    mTabView = new CZelTabView(static_cast<QWidget*>(parent));
    mTabView->setObjectName(QStringLiteral("CalibrationTabView"));
    mTabView->resize(200, 200);
    mTabView->SetTheme(std::make_unique<CZelTabBaseTheme>());
    mCalibration = new cVexoCalibrationDialog(asker);
    mCalibration->SetModule(&module);
    mGroundPlane = new cVexoGroundPlaneDialog(asker);
    mGroundPlane->SetModule(&module);
    mTabView->AddView(QObject::tr("Calibration"), mCalibration);
    mTabView->AddView(QObject::tr("Ground Plane"), mGroundPlane);
    mTabView->SetCurrentView(0);
    QPointer<CZelTabView> tabs = mTabView;
    mCalibration->SetShowGroundPlane([tabs] {
        if (tabs) tabs->SetCurrentView(1);
    });
    mCalibration->BuildSettingsGrid();
    mCalibration->UpdateStatusPanel();
    mGroundPlane->BuildTranslationGrid();
}

CCalibrationPane::~CCalibrationPane() { delete mTabView.data(); }

void* CCalibrationPane::NativeWindow() { return mTabView.data(); }

void CCalibrationPane::BuildSettingsGrid() {
    if (mCalibration) mCalibration->BuildSettingsGrid();
}

void CCalibrationPane::UpdateStatusPanel() {
    if (mCalibration) mCalibration->UpdateStatusPanel();
}
