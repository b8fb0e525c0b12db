// The image pane and the small commands: the tooltips switch and the
// run-time script.

#include "ui/mainframe/CMainFrameMenus.h"

#include "ui/mainframe/CMainFrame.h"
#include "ui/mainframe/cGraphic.h"

#include <QAction>
#include <QDir>
#include <QDockWidget>
#include <QProcess>
#include <QSettings>
#include <QVBoxLayout>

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
