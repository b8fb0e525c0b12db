#pragma once

// The news window and the feedback window: a page of the program's web
// server in a browser pane. Loading a page asks the server's news (or
// feedback) script which page to show, then fetches that page, when it lies
// on the configured server, and shows it; anything else shows the server's
// help page, and without a configured server a local help text. Links open
// in the desktop's browser (http and https only). The page's own resources
// (images, style sheets) are not fetched. GUI thread only.

#include <QDialog>
#include <QTextBrowser>
#include <QUrl>

#include <functional>

class CServerRequest;
class QNetworkAccessManager;
class QPushButton;
class QSettings;

// Raises "Settings/LatestNewsVersion" to version (it never goes down).
void StoreLatestNewsVersion(QSettings& profile, int version);
int LatestNewsVersion(QSettings& profile);

// A browser that shows the markup it is given and loads nothing itself.
class CPageBrowser : public QTextBrowser {
    Q_OBJECT
public:
    using QTextBrowser::QTextBrowser;
    QVariant loadResource(int type, const QUrl& name) override;
};

class CNewsDlg : public QDialog {
    Q_OBJECT
public:
    enum : int { kBrowserID = 41923 };
    static constexpr const char* kHelpPagePath = "/redirects/tarvex/help/docs";
    static constexpr qint64 kMaxPageBytes = 1 << 20;

    // openUrl opens a clicked link (null: the desktop's browser).
    CNewsDlg(QNetworkAccessManager& network, QSettings& profile, int cameraCount,
             std::function<bool(const QUrl&)> openUrl = {}, QWidget* parent = nullptr);
    ~CNewsDlg() override;

    // Asks the server which page to show and shows it (asynchronously: the
    // dialog shows "Loading..." until then). The news window stores the
    // reply's version once it has a page to show.
    virtual void LoadPage();

    QTextBrowser* Browser() const { return mBrowser; }
    QPushButton* OkButton() const { return mOk; }
    // The page shown last (empty for the local help text).
    QUrl PageUrl() const { return mPageUrl; }
    // The news version of the last reply (-1 without one).
    int Version() const { return mVersion; }
    // True once the page of the last LoadPage is shown.
    bool IsPageShown() const { return mPageShown; }

signals:
    void PageShown();

protected:
    void resizeEvent(QResizeEvent* event) override;
    virtual void LayOut();
    // Queries the news script (the feedback window its own).
    virtual bool IsFeedback() const { return false; }

    QSettings& mProfile;

private:
    void Navigate(const QUrl& url);
    void ShowText(const QString& html);
    void OnLink(const QUrl& url);

    QNetworkAccessManager& mNetwork;
    int mCameraCount;
    std::function<bool(const QUrl&)> mOpenUrl;
    CPageBrowser* mBrowser = nullptr;
    QPushButton* mOk = nullptr;
    CServerRequest* mRequest = nullptr;
    QUrl mPageUrl;
    int mVersion = -1;
    bool mPageShown = false;
    int mLoad = 0;  // counts LoadPage calls: late replies of an earlier one are dropped
};

// The feedback window: the whole client area is the browser, no OK button,
// 520 x 580 pixels; it stores no news version.
class cSubmitFeedbackDialog : public CNewsDlg {
    Q_OBJECT
public:
    cSubmitFeedbackDialog(QNetworkAccessManager& network, QSettings& profile, int cameraCount,
                          std::function<bool(const QUrl&)> openUrl = {}, QWidget* parent = nullptr);

protected:
    void LayOut() override;
    bool IsFeedback() const override { return true; }
};
