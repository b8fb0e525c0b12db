// The main window's labelling command, the take and rigid-body open
// dialogs, and the Undo and Redo captions.

#include "ui/mainframe/CMainFrame.h"

#include "app/core/cAppCore.h"
#include "app/takes/LabelWarehouse.h"
#include "mocapcore/Label.h"
#include "mocapcore/OperationManager.h"
#include "mocapcore/TakeManager.h"
#include "mocapcore/UndoStack.h"
#include "ui/mainframe/CEngineViews.h"
#include "ui/mainframe/CMainFrameMenus.h"
#include "ui/mainframe/OperationProgressIndicator.h"
#include "ui/timeline/CMFCTimelineToolsDialog.h"
#include "ui/view/CDXViewPort.h"

#include <QAction>

#include <vector>

// Supplies the Undo and Redo captions and carries out the commands that open takes and rigid
// bodies and label markers. The registration binds the handlers and therefore needs the router,
// the context menus and the core to exist. A labelling command first checks the asset, then labels
// the selected markers through the core, and only then refreshes the property page, the main
// view's caption and the timeline. With nothing to undo or redo, a caption is just the verb and a
// space.
QString CMainFrame::UndoCaption(bool redo) {
    const MoCapCore::UndoStack& stack = *MoCapCore::UndoStack::Instance();
    const bool can = redo ? stack.CanRedo() : stack.CanUndo();
    QString caption = redo ? QStringLiteral("Redo ") : QStringLiteral("Undo ");
    if (can) caption += QString::fromStdString(redo ? stack.RedoName() : stack.UndoName());
    return caption;
}

void CMainFrame::RegisterLabellingCommands() {
    mRouter.SetHandler(41907, [this] { OnLoadTakes(); });
    mRouter.SetHandler(41964, [this] { OnLoadRigidBodies(); });
    mContextMenus->SetLabelHandler([this](int asset, int label) { OnLabelMarkerCommand(asset, label); });
    // The indicator is passed as a unique_ptr, so ownership goes to the operation manager.
    if (MoCapCore::OperationManager* operations = mCore->OperationManager())
        operations->SetProgressIndicator(std::make_unique<Tarvex::OperationProgressIndicator>());
}

void CMainFrame::OnLoadTakes() {
    const QStringList paths = mFileDialogs->OpenFiles(QStringLiteral("Open"), QString(), QString(),
                                                      QStringLiteral("Take Files (*.tak;*.tim)|*.tak;*.tim|"), true);
    // Every chosen file is loaded in turn, while OnLoadRigidBodies takes only the first; an empty
    // list loads nothing in either.
    for (const QString& path : paths) LoadTake(path);
}

void CMainFrame::OnLoadRigidBodies() {
    const QStringList paths = mFileDialogs->OpenFiles(QStringLiteral("Open"), QString(), QStringLiteral("RigidBodies.tra"),
                                                      QStringLiteral("Kalvior Rigid Bodies (*.tra)|*.tra|"), false);
    if (!paths.isEmpty()) LoadRigidBodies(paths.first());
}

// Returns false, with nothing changed, when there is no label warehouse or no listed asset has
// this group number.
bool CMainFrame::OnLabelMarkerCommand(int asset, int label) {
    Fennick::LabelWarehouse* warehouse = mCore->LabelWarehouse();
    if (!warehouse) return false;
    std::vector<MoCapCore::Label> assets;
    warehouse->ListAssets(assets);
    bool found = false;
    for (const MoCapCore::Label& each : assets) {
        if (each.GroupNumber() == asset) {
            found = true;
            break;
        }
    }
    if (!found) return false;
    mCore->LabelSelectedMarkers(asset, label);
    RunPane(IMainFramePanes::Action::kProjectRefreshPropertyPage);
    // The views may be absent or of another type; the cast then gives null and only the caption
    // refresh is left out.
    if (auto* views = dynamic_cast<CEngineViews*>(mSeams.views)) {
        if (CDXViewPort* main = views->Viewport(0)) main->UpdateCaption();
    }
    if (mTimeline) mTimeline->ProcessPendingUpdates(true);
    return true;
}
