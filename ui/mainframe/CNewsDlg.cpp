/*
 * Runs a two-step exchange with the configured server and shows the result in a dialog. LoadPage
 * drops the request in flight, raises mLoad and queries for an address; its callback picks that
 * address or the help page and hands it to Navigate, whose own callback ends in ShowText and the
 * PageShown signal. mRequest points at the step in progress and is null once that step has
 * answered. Both callbacks compare their captured count with mLoad before they change the dialog.
 */
#include "ui/mainframe/CNewsDlg.h"

#include "ui/mainframe/NewsQuery.h"

#include <QDesktopServices>
#include <QPushButton>
#include <QResizeEvent>
#include <QSettings>

#include <algorithm>

namespace {

QString LocalHelpText() {
    return QStringLiteral(
        "<h3>News and feedback</h3>"
        "<p>No news server is set for this installation, so no news or feedback page can be shown.</p>"
        "<p>To use one, set <b>NewsServer</b> in the <b>[Settings]</b> section of the settings file "
        "to the server's web address.</p>");
}

}  // namespace

void StoreLatestNewsVersion(QSettings& profile, int version) {
    // A missing entry reads as 0: a first version 5 is stored, a later 3 is ignored.
    if (version > LatestNewsVersion(profile)) profile.setValue(QStringLiteral("Settings/LatestNewsVersion"), version);
}

int LatestNewsVersion(QSettings& profile) {
    bool ok = false;
    const int value = profile.value(QStringLiteral("Settings/LatestNewsVersion")).toInt(&ok);
    return ok ? value : 0;
}

// The empty answer, whatever the type, keeps QTextBrowser from looking up pictures and style
// sheets itself; the text from setHtml still shows.
QVariant CPageBrowser::loadResource(int, const QUrl&) { return {}; }

CNewsDlg::CNewsDlg(QNetworkAccessManager& network, QSettings& profile, int cameraCount,
                   std::function<bool(const QUrl&)> openUrl, QWidget* parent)
    : QDialog(parent), mProfile(profile), mNetwork(network), mCameraCount(cameraCount), mOpenUrl(std::move(openUrl)) {
    setWindowTitle(QStringLiteral("News"));
    mBrowser = new CPageBrowser(this);
    mBrowser->setObjectName(QStringLiteral("browser%1").arg(kBrowserID));
    // A click then leaves the shown page in place and just emits anchorClicked, so OnLink decides
    // what happens.
    mBrowser->setOpenLinks(false);
    connect(mBrowser, &QTextBrowser::anchorClicked, this, &CNewsDlg::OnLink);
    mOk = new QPushButton(QStringLiteral("OK"), this);
    mOk->setObjectName(QStringLiteral("ok"));
    mOk->resize(75, 23);
    mOk->setDefault(true);
    connect(mOk, &QPushButton::clicked, this, &QDialog::accept);
    // 320 x 230 dialog units.
    resize(480, 375);
}

// Deleting a pending request also silences its callback, which captures this dialog.
CNewsDlg::~CNewsDlg() { delete mRequest; }

void CNewsDlg::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    LayOut();
}

void CNewsDlg::LayOut() {
    const int w = width();
    const int h = height();
    // At 480 x 375 the browser gets 480 x 335 and the button goes to (205, 345), in the strip
    // below. The max stops a negative height in a window lower than 40 pixels.
    mBrowser->setGeometry(0, 0, w, std::max(0, h - 40));
    mOk->move(w / 2 - 35, h - 30);
}

void CNewsDlg::LoadPage() {
    delete mRequest;
    mRequest = nullptr;
    mPageShown = false;
    mVersion = -1;
    const int load = ++mLoad;
    const QUrl server = NewsServerAddress(mProfile);
    if (server.isEmpty()) {
        ShowText(LocalHelpText());
        return;
    }
    mBrowser->setHtml(QStringLiteral("<p>Loading...</p>"));
    mRequest = QueryServer(
        mNetwork, server, IsFeedback(), 0, mCameraCount,
        [this, load, server](const ServerQueryResult& result) {
            if (load != mLoad) return;
            // The finished request deletes itself, so the pointer must be dropped here; the next
            // LoadPage would otherwise delete it again.
            mRequest = nullptr;
            mVersion = result.version;
            const QUrl reply(QString::fromStdString(result.url), QUrl::StrictMode);
            QUrl page;
            // An empty, malformed or foreign address leads to the help page, and then no version
            // is stored.
            if (!result.url.empty() && IsOnNewsServer(reply, server)) {
                page = reply;
                if (!IsFeedback()) StoreLatestNewsVersion(mProfile, result.version);
            } else {
                page = server;
                page.setPath(QString::fromLatin1(kHelpPagePath));
            }
            Navigate(page);
        },
        nullptr);
}

void CNewsDlg::Navigate(const QUrl& url) {
    // Set before the fetch, since OnLink resolves the page's relative links against it.
    mPageUrl = url;
    const int load = mLoad;
    mRequest = new CServerRequest(
        mNetwork, url, NewsUserAgent(QString()), kMaxPageBytes,
        [this, load](int code, const QByteArray& body) {
            if (load != mLoad) return;
            mRequest = nullptr;
            if (code == 0) {
                ShowText(QString::fromUtf8(body));
            } else {
                ShowText(QStringLiteral("<p>The page could not be loaded.</p>"));
            }
        },
        nullptr);
}

void CNewsDlg::ShowText(const QString& html) {
    mBrowser->setHtml(html);
    mPageShown = true;
    emit PageShown();
}

void CNewsDlg::OnLink(const QUrl& link) {
    const QUrl url = mPageUrl.isEmpty() ? link : mPageUrl.resolved(link);
    if (url.scheme() != QStringLiteral("http") && url.scheme() != QStringLiteral("https")) return;
    if (mOpenUrl) {
        mOpenUrl(url);
    } else {
        QDesktopServices::openUrl(url);
    }
}

cSubmitFeedbackDialog::cSubmitFeedbackDialog(QNetworkAccessManager& network, QSettings& profile, int cameraCount,
                                             std::function<bool(const QUrl&)> openUrl, QWidget* parent)
    : CNewsDlg(network, profile, cameraCount, std::move(openUrl), parent) {
    setWindowTitle(QStringLiteral("Submit Feedback"));
    OkButton()->hide();
    resize(520, 580);
}

void cSubmitFeedbackDialog::LayOut() { Browser()->setGeometry(0, 0, width(), height()); }
