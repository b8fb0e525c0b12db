// The main window's news check, news and feedback windows, update check and
// web links. All requests go to the server named in the profile
// ("Settings/NewsServer"); without one nothing is sent.

#include "ui/mainframe/CMainFrame.h"

#include "app/core/cAppCore.h"
#include "ui/mainframe/CNewsDlg.h"
#include "ui/mainframe/NewsQuery.h"

#include <QAction>
#include <QDesktopServices>
#include <QNetworkAccessManager>
#include <QSettings>
#include <QUrl>

// Binds the window's command numbers to the methods below. The web link commands share one handler
// shape and differ only in the path given to OpenWebLink.
void CMainFrame::RegisterNewsCommands() {
    mRouter.SetHandler(41920, [this] { ShowNews(); });
    mRouter.SetHandler(41977, [this] { ShowFeedback(); });
    mRouter.SetHandler(41924, [this] { OnToggleStartupNewsCheck(); });
    mRouter.SetHandler(41921, [this] { OnCheckForUpdates(); });
    const struct {
        int id;
        const char* path;
    } links[] = {
        {41968, "/redirects/tarvex/help/askquestion"},
        {41969, "/redirects/tarvex/help/docs"},
        {41970, "/kalvior/products/"},
        {41972, "/redirects/tarvex/help/forum"},
        {41983, "/kalvior/support/"},
    };
    for (const auto& link : links) {
        const QString path = QString::fromLatin1(link.path);
        // The path is captured by value, because the table and the loop variable are gone by the
        // time a command runs.
        mRouter.SetHandler(link.id, [this, path] { OpenWebLink(path); });
    }
}

// Creates the network manager on first use and gives it the window as parent, so Qt deletes it
// with the window.
QNetworkAccessManager& CMainFrame::Network() {
    if (!mNetwork) mNetwork = new QNetworkAccessManager(this);
    return *mNetwork;
}

// Lets only http and https addresses through and returns false for other schemes. A set mUrlOpener
// takes the place of the desktop's browser.
bool CMainFrame::OpenUrl(const QUrl& url) {
    if (url.scheme() != QStringLiteral("http") && url.scheme() != QStringLiteral("https")) return false;
    return mUrlOpener ? mUrlOpener(url) : QDesktopServices::openUrl(url);
}

void CMainFrame::StartNewsThread() {
    // A non-null mNewsCheck means a request is still running, so a second call starts nothing.
    if (mNewsCheck) return;
    const QUrl server = NewsServerAddress(*mProfile);
    if (server.isEmpty()) return;
    mNewsCheck = QueryServer(
        Network(), server, false, 0, mCore->CameraCount(),
        [this](const ServerQueryResult& result) {
            // Cleared before the result is judged, so a failed or stale answer also leaves the way
            // open for a later check.
            mNewsCheck = nullptr;
            // Only a version above the stored one counts as news: with 12 stored, an answer of 12
            // stays silent and 13 asks the user.
            if (result.code != 0 || LatestNewsVersion(*mProfile) >= result.version) return;
            const int version = result.version;
            // Queued so that the question box opens from the event loop, after this callback has
            // returned.
            QMetaObject::invokeMethod(this, [this, version] { OnNewsAvailable(version); }, Qt::QueuedConnection);
        },
        this);
}

void CMainFrame::OnNewsAvailable(int version) {
    if (mClosing) return;
    if (ShowMessage(QStringLiteral("Updated news is available.  View news now?"),
                    MessageBoxType::kYesNo | MessageBoxType::kIconQuestion) == MessageBoxResult::kYes) {
        mRouter.Route(41920);
    } else {
        // Answering no stores the version, so the same news does not ask again. Answering yes
        // stores nothing here.
        StoreLatestNewsVersion(*mProfile, version);
    }
}

void CMainFrame::ShowNews() {
    CNewsDlg dialog(Network(), *mProfile, mCore->CameraCount(), [this](const QUrl& url) { return OpenUrl(url); },
                    this);
    dialog.LoadPage();
    if (mNewsDialogRunner) {
        mNewsDialogRunner(dialog);
    } else {
        dialog.exec();
    }
}

void CMainFrame::ShowFeedback() {
    // The feedback window is created once and reused. It is modeless, and its page is loaded again
    // each time it is shown.
    if (!mFeedback) {
        mFeedback = new cSubmitFeedbackDialog(Network(), *mProfile, mCore->CameraCount(),
                                              [this](const QUrl& url) { return OpenUrl(url); }, this);
        mFeedback->setModal(false);
    }
    mFeedback->show();
    mFeedback->raise();
    mFeedback->LoadPage();
}

void CMainFrame::OnToggleStartupNewsCheck() {
    // Only switching the check off needs a confirmation, with No as the default button. Any answer
    // but Yes leaves the setting as it was.
    if (mCheckNews) {
        CZelTaskDialogConfig config = TaskMessageBoxConfig(
            QStringLiteral("If you disable news checks you will not receive notifications of important software "
                           "updates or other specials.\n\nAre you sure you want to disable news checking?"),
            QString::fromLatin1(kProductName), MessageBoxType::kYesNo | MessageBoxType::kIconQuestion);
        config.defaultButton = MessageBoxResult::kNo;
        if (mAsker->AskTaskDialog(config, this, nullptr) != MessageBoxResult::kYes) return;
    }
    mCheckNews = !mCheckNews;
    mProfile->setValue(QStringLiteral("Settings/CheckNews"), mCheckNews ? 1 : 0);
    if (QAction* news = CommandAction(41924)) news->setChecked(mCheckNews);
}

void CMainFrame::OnCheckForUpdates() {
    QUrl url = NewsServerAddress(*mProfile);
    if (url.isEmpty()) return;
    // Replaces just the path of the server address, so scheme and host stay those of the profile.
    url.setPath(QStringLiteral("/update/index.html"));
    url.setQuery(QStringLiteral("user_version=%1&user_product=%2")
                     .arg(FourPartVersion(QString::fromLatin1(kSoftwareVersion)), QLatin1String(kProductName)));
    OpenUrl(url);
}

void CMainFrame::OpenWebLink(const QString& path) {
    QUrl url = NewsServerAddress(*mProfile);
    if (url.isEmpty()) return;
    url.setPath(path);
    OpenUrl(url);
}
