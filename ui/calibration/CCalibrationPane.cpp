/*
 * Builds the tabbed panes of the two calibration modules and registers the factories through which
 * the modules create them. A pane makes its two dialogs, gives them the module, places them in a
 * tab view and then fills their grids. Later requests from the module are passed on to the
 * calibration dialog. The widgets are held in QPointers, which turn null when Qt deletes a widget
 * first. Both variants follow the same steps with their own dialog and module types.
 */
#include "ui/calibration/CCalibrationPane.h"

#include "calibration/cCalibrationModule.h"
#include "calibration/cCalibrationModule2.h"
#include "ui/calibration/cVexoCalibrationDialog.h"
#include "ui/calibration/cVexoGroundPlaneDialog.h"
#include "ui/mainframe/CMainFrame.h"
#include "ui/widgets/TaskMessageBox.h"
#include "ui/widgets/CZelTabBaseTheme.h"
#include "ui/widgets/CZelTabView.h"

namespace {

// The asker of the dialogs' questions, chosen when the pane is made.
IAsker& PaneAsker(IAsker* asker) {
    if (asker) return *asker;
    if (CMainFrame::HasMainFrame()) return CMainFrame::GetMainFrame()->Asker();
    // Made on first use and kept until the program ends, so the returned reference stays valid for
    // any pane.
    static CModalAsker modal;
    return modal;
}

}  // namespace

void CCalibrationPane::Register(IAsker* asker) {
    // The pointer is captured as given, so a non-null asker must outlive the panes built by this
    // factory. PaneAsker runs inside the lambda, so a main window created after registration is
    // still found.
    cModuleVexoCalibration::PaneFactory::Set([asker](cModuleVexoCalibration& module, void* parent) {
        return std::unique_ptr<cCalibrationPaneView>(
            std::make_unique<CCalibrationPane>(module, PaneAsker(asker), parent));
    });
}

namespace {

// The tab view with the two tabs, the first selected; "&Apply" brings the
// second forward.
template <class Dialog>
CZelTabView* MakeTabs(void* parent, Dialog* calibration, QWidget* groundPlane) {
    // The void pointer must have been made from a QWidget pointer, as the cast cannot check or
    // adjust it.
    auto* tabs = new CZelTabView(static_cast<QWidget*>(parent));
    tabs->setObjectName(QStringLiteral("CalibrationTabView"));
    tabs->resize(200, 200);
    tabs->SetTheme(std::make_unique<CZelTabBaseTheme>());
    tabs->AddView(QObject::tr("Calibration"), calibration);
    tabs->AddView(QObject::tr("Ground Plane"), groundPlane);
    tabs->SetCurrentView(0);
    // The dialog keeps the callback, which could run after the tab view is gone; the QPointer then
    // turns it into a no-op. Index 1 relies on "Ground Plane" being added second.
    QPointer<CZelTabView> guarded = tabs;
    calibration->SetShowGroundPlane([guarded] {
        if (guarded) guarded->SetCurrentView(1);
    });
    return tabs;
}

}  // namespace

CCalibrationPane::CCalibrationPane(cModuleVexoCalibration& module, IAsker& asker, void* parent) {
    mCalibration = new cVexoCalibrationDialog(asker);
    mCalibration->SetModule(&module);
    mGroundPlane = new cVexoGroundPlaneDialog(asker);
    mGroundPlane->SetModule(&module);
    // data() is needed because the template cannot deduce Dialog from a QPointer.
    mTabView = MakeTabs(parent, mCalibration.data(), mGroundPlane.data());
    mCalibration->BuildSettingsGrid();
    mCalibration->UpdateStatusPanel();
    mGroundPlane->BuildTranslationGrid();
}

// If a parent widget has already deleted the tab view, the pointer is null and the delete does
// nothing, so it is not freed twice.
CCalibrationPane::~CCalibrationPane() { delete mTabView.data(); }

// Null once the tab view has been destroyed.
void* CCalibrationPane::NativeWindow() { return mTabView.data(); }

void CCalibrationPane::BuildSettingsGrid() {
    if (mCalibration) mCalibration->BuildSettingsGrid();
}

void CCalibrationPane::UpdateStatusPanel() {
    if (mCalibration) mCalibration->UpdateStatusPanel();
}

// ---------------------------------------------------------------------------
// The second module's pane

void CCalibrationPane2::Register(IAsker* asker) {
    cModuleVexoCalibration2::PaneFactory::Set([asker](cModuleVexoCalibration2& module, void* parent) {
        return std::unique_ptr<cCalibrationPaneView>(
            std::make_unique<CCalibrationPane2>(module, PaneAsker(asker), parent));
    });
}

// Keeps the first pane's order: the modules are set before the grids are built and the status is
// updated.
CCalibrationPane2::CCalibrationPane2(cModuleVexoCalibration2& module, IAsker& asker, void* parent) {
    mCalibration = new cVexoCalibrationDialog2(asker);
    mCalibration->SetModule(&module);
    mGroundPlane = new cVexoGroundPlaneDialog2(asker);
    mGroundPlane->SetModule(&module);
    mTabView = MakeTabs(parent, mCalibration.data(), mGroundPlane.data());
    mCalibration->BuildSettingsGrid();
    mCalibration->UpdateStatusPanel();
    mGroundPlane->BuildTranslationGrid();
}

// Relies on the QPointer in the same way as the first pane's destructor.
CCalibrationPane2::~CCalibrationPane2() { delete mTabView.data(); }

void* CCalibrationPane2::NativeWindow() { return mTabView.data(); }

void CCalibrationPane2::BuildSettingsGrid() {
    if (mCalibration) mCalibration->BuildSettingsGrid();
}

void CCalibrationPane2::UpdateStatusPanel() {
    if (mCalibration) mCalibration->UpdateStatusPanel();
}
