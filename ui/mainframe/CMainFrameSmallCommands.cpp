// The image pane and the small commands: the tooltips switch, the
// run-time script, Undo and Redo, and the deletion of a take's data.

#include "ui/mainframe/CMainFrameMenus.h"

#include "app/core/CoreScopes.h"
#include "app/core/cAppCore.h"
#include "mocapcore/FrameRange.h"
#include "mocapcore/Take.h"
#include "mocapcore/TakeManager.h"
#include "mocapcore/TimeManager.h"
#include "mocapcore/UndoStack.h"
#include "ui/mainframe/CMainFrame.h"
#include "ui/mainframe/cGraphic.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDockWidget>
#include <QProcess>
#include <QSettings>
#include <QVBoxLayout>

#include <climits>

namespace {

constexpr int kImagePane = 4000;
constexpr const char* kToolTipsKey = "Settings/ToolTips";

bool ToolTipsOn(QSettings& profile) {
    bool ok = false;
    const int value = profile.value(QString::fromLatin1(kToolTipsKey)).toInt(&ok);
    return ok ? value != 0 : true;
}

}  // namespace

bool CMainFrameMenus::RunRunTimeScript(const QString& script) {
    // Started hidden and not waited for; never through a shell.
    return !script.isEmpty() && QDir::isAbsolutePath(script) && QProcess::startDetached(script, {});
}

void CMainFrameMenus::RegisterSmallCommands() {
    CCommandRouter& router = mFrame.Router();
    router.SetHandler(41938, [this] {
        QSettings& profile = mFrame.Profile();
        const bool on = !ToolTipsOn(profile);
        profile.setValue(QString::fromLatin1(kToolTipsKey), on ? 1 : 0);
        profile.sync();
        if (QAction* action = mFrame.CommandAction(41938)) {
            action->setCheckable(true);
            action->setChecked(on);
        }
    });
    router.SetUpdateHandler(41938, [this](QAction& action) {
        action.setCheckable(true);
        action.setChecked(ToolTipsOn(mFrame.Profile()));
    });
    router.SetHandler(42010, [this] {
        const QString script = mFrame.Profile().value(QString::fromLatin1(kRunTimeScriptSetting)).toString();
        if (!RunRunTimeScript(script))
            mFrame.TaskMessageBox(QStringLiteral("Unable to spawn runtime"), QStringLiteral("Run-Time Error"),
                                  MessageBoxType::kOk);
    });
    // The image pane's content is made when the pane is first shown.
    if (QDockWidget* dock = mFrame.Pane(kImagePane)) {
        QObject::connect(dock, &QDockWidget::visibilityChanged, dock, [this, dock](bool visible) {
            if (!visible || mGraphic) return;
            QWidget* content = dock->findChild<QWidget*>(QStringLiteral("pane%1").arg(kImagePane));
            if (!content || content->layout()) return;
            auto* layout = new QVBoxLayout(content);
            layout->setContentsMargins(0, 0, 0, 0);
            mGraphic = new cGraphic(content);
            layout->addWidget(mGraphic);
        });
    }
}

// ---- small commands ----

void CMainFrame::Undo(bool redo) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    {
        // Undoing an edit of a take (a labelling, a deletion) changes its
        // nodes, which the frame worker reads under the frame-processing lock.
        cFrameProcessingScope frames(*mCore);
        if (redo) {
            MoCapCore::UndoStack::Instance()->Redo();
        } else {
            MoCapCore::UndoStack::Instance()->Undo();
        }
    }
    RunPane(IMainFramePanes::Action::kTimelineProcessAllUpdates);
    RunPane(IMainFramePanes::Action::kProjectRefreshPropertyPage);
    UpdateUndoCommands();
    QApplication::restoreOverrideCursor();
}

void CMainFrame::DeleteTakeRange(int which) {
    MoCapCore::TimeManager& time = *mCore->TimeManager();
    const int mode = time.GetMode();
    if (mode == MoCapCore::TimeManager::kModePlayingForward || mode == MoCapCore::TimeManager::kModePlayingReverse)
        time.Pause(false);
    const int current = time.CurrentFrame();
    MoCapCore::FrameRange range = MoCapCore::FrameRange::Unbounded();
    if (which == 1) range = MoCapCore::FrameRange(INT_MIN, current);
    if (which == 2) range = MoCapCore::FrameRange(current, INT_MAX);
    // No lock is held across the batch: the take deletes its data under the
    // frame-processing lock itself and notifies once it has left it, and the
    // take manager's held notifications (which set the time manager's bounds)
    // go out at the end with no lock held, since the time manager's lock
    // comes first.
    MoCapCore::TakeManager& takes = *mCore->TakeManager();
    takes.BeginUpdate();
    if (MoCapCore::Take* take = takes.CurrentTake()) take->DeleteData(range, 15);
    takes.EndUpdate();
}
