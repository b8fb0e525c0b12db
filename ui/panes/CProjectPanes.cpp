/*
 * Puts the project panel into the main window's project dock and passes calls both ways between
 * them. The window calls Run, which turns an action into one panel method; the panel calls back
 * through the host methods, which forward to the window. The context menu and the request to the
 * desktop's file manager are handled here.
 */
#include "ui/panes/CProjectPanes.h"

#include <QAction>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDesktopServices>
#include <QDockWidget>
#include <QFileInfo>
#include <QMenu>
#include <QUrl>
#include <QVBoxLayout>

CProjectPanes::CProjectPanes(CMainFrame& frame) : mFrame(frame) {
    mPanel = new CProjectPanel(frame.Core(), frame.Asker(), *this);
    QDockWidget* dock = frame.Pane(kProjectDock);
    QWidget* content = dock ? dock->findChild<QWidget*>(QStringLiteral("pane%1").arg(kProjectDock)) : nullptr;
    // addWidget hands the panel to content, which then deletes it. Without a dock, or when content
    // already has a layout, the frame becomes the parent and the panel stays hidden, so mPanel is
    // valid for Run either way.
    if (content && !content->layout()) {
        auto* layout = new QVBoxLayout(content);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(mPanel);
    } else {
        mPanel->setParent(&frame);
        mPanel->hide();
    }
}

CProjectPanes::~CProjectPanes() = default;

void CProjectPanes::Register() {
    CMainFrame::RegisterPaneFactory([](CMainFrame& frame) { return std::make_unique<CProjectPanes>(frame); });
}

void CProjectPanes::Run(Action action, bool) {
    switch (action) {
    case Action::kProjectPendingChanges: mPanel->ApplyPendingChanges(); break;
    case Action::kRebuildProjectTree: mPanel->RebuildProjectTree(); break;
    case Action::kUpdateAssetCheckStates: mPanel->UpdateAssetCheckStates(); break;
    case Action::kProjectRefreshPropertyPage: mPanel->RefreshPropertyPage(); break;
    case Action::kProjectRefreshAll: mPanel->RefreshAll(); break;
    // Cut to whole pixels: a panel 501 high gives 225.
    case Action::kProjectPanelLowerPart: mPanel->SetLowerPaneHeight(static_cast<int>(0.45 * mPanel->height())); break;
    default: break;
    }
}

void CProjectPanes::ExportTrackingData(const MoCapCore::UID& takeID) { mFrame.ExportTrackingData(takeID); }

void CProjectPanes::ExportVideo(const MoCapCore::UID& takeID) { mFrame.ExportVideo(takeID); }

// Blocks until the menu closes; 0 stands for no choice, so a command shown here can't use 0 as its
// id.
int CProjectPanes::RunMenu(QMenu& menu, const QPoint& globalPosition) {
    QAction* chosen = menu.exec(globalPosition);
    return chosen ? chosen->data().toInt() : 0;
}

void CProjectPanes::ShowFileLocation(const QString& path) { ShowFileInFileManager(path); }

bool ShowFileInFileManager(const QString& path) {
    if (path.isEmpty()) return false;
    const QUrl file = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        QDBusInterface manager(QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
                               QStringLiteral("org.freedesktop.FileManager1"), bus);
        if (manager.isValid()) {
            const QDBusMessage reply =
                manager.call(QStringLiteral("ShowItems"), QStringList{file.toString()}, QString());
            // An error reply falls through to opening the folder.
            if (reply.type() != QDBusMessage::ErrorMessage) return true;
        }
    }
    // absolutePath drops the file name: /a/b.txt opens /a.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}
