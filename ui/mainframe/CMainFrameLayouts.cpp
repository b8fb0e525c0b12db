// The main window's pane list, the workflow layouts and the pane commands.

#include "ui/mainframe/CMainFrame.h"

#include "app/core/cAppCore.h"
#include "app/core/cApplicationModule.h"
#include "app/core/cDefaultSettings.h"
#include "ui/widgets/CZelDockingPaneManager.h"

#include <QDockWidget>
#include <QVBoxLayout>

namespace {

// The fixed panes by list index.
constexpr int kFixedPaneIds[] = {4006, 4014, 4007, 4022, 4010, 4008, 4012, 4004, 4013, 4009,
                                 4015, 4016, 4027, 4017, 4018, 4021, 4023, 4024, 4025, 4026};
constexpr int kFixedPaneCount = 20;

}  // namespace

void CMainFrame::BuildPaneList() {
    mPaneList.clear();
    for (int index = 0; index < kFixedPaneCount; ++index) {
        PaneSlot slot;
        slot.pane = mPanes.value(kFixedPaneIds[index]);
        slot.tag = index;
        mPaneList.push_back(slot);
    }
    int n = 0;
    for (int i = 0; i < mCore->ModuleCount(); ++i) {
        cApplicationModule* module = mCore->ModuleAt(i);
        if (!module || !module->HasPane()) continue;
        const int id = 50000 + n++;
        const cModulePaneSize size = ModulePaneSize(*module);
        auto* content = new QWidget;
        content->setObjectName(QStringLiteral("pane%1").arg(id));
        content->resize(size.width, size.height);
        // The module's own window fills the pane.
        if (auto* window = static_cast<QWidget*>(module->CreatePaneWindow(content))) {
            auto* layout = new QVBoxLayout(content);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->addWidget(window);
        }
        QDockWidget* pane =
            mPaneManager->CreatePane(QString::fromUtf8(module->Name()), content, Qt::RightDockWidgetArea);
        pane->setObjectName(QStringLiteral("pane%1").arg(id));
        if (!module->ShowPaneAtStart()) pane->hide();
        mPanes.insert(id, pane);
        PaneSlot slot;
        slot.pane = pane;
        slot.tag = module->ModuleType() + 1000;
        slot.moduleType = module->ModuleType();
        mPaneList.push_back(slot);
    }
}

std::vector<int> CMainFrame::PaneTags() const {
    std::vector<int> tags;
    tags.reserve(mPaneList.size());
    for (const PaneSlot& slot : mPaneList) tags.push_back(slot.tag);
    return tags;
}

void CMainFrame::ApplyInitialLayout() {
    cDefaultSettings* defaults = cDefaultSettings::Instance();
    mRouter.Route(defaults && defaults->CameraLayout.IsSet() ? 37002 : 42072);
}

void CMainFrame::ResetPanes() {
    using A = IMainFramePanes::Action;
    RunPane(A::kRebuildDeviceTree, false);
    RunPane(A::kRebuildCameraList);
    RunPane(A::kRebuildProjectTree);
    RunPane(A::kClearCalibrationOptions);
    RunPane(A::kRebuildDisplayOptionGrids);
    RunPane(A::kRebuildSyncSettingsGrid);
    RunPane(A::kReloadSyncDialogSettings);
    mCore->NotifyModulesSettingsChanged();
}

void CMainFrame::RefreshAllPanes() {
    using A = IMainFramePanes::Action;
    SetFlag(kCameras);
    SetFlag(kCameraGroups);
    SetFlag(kSessions);
    RunPane(A::kRebuildDisplayOptionGrids);
    RunPane(A::kClearRigidBodyProperties);
    RunPane(A::kRefreshTrackableProperties);
    RunPane(A::kClearCalibrationOptions);
    RunPane(A::kRebuildSyncSettingsGrid);
    RunPane(A::kReloadSyncDialogSettings);
    mCore->NotifyModulesRefreshAll();
}

void CMainFrame::RegisterLayoutCommands() {}
