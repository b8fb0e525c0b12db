#pragma once

// The requests to the program's web server for news, feedback and updates:
// the query texts, the server's address from the settings, and one
// asynchronous GET whose reply is read up to kMaxServerReply bytes.
//
// The server's address is the profile value "Settings/NewsServer": a web
// address of the http or https scheme with a host and nothing after it (an
// address without a scheme is taken as http). Empty (the default) or
// unusable: no request is ever sent. GUI thread only.

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>
#include <string>

class QNetworkAccessManager;
class QNetworkReply;
class QSettings;

inline constexpr const char* kSoftwareVersion = "1.0.2";

// The facts the version query answers, as the table of operating-system
// codes reads them.
struct OsVersionFacts {
    int major = 0;
    int minor = 0;
    bool ntPlatform = true;
    bool workstation = true;
};

// The operating-system code for the facts ("NT3", "XP", "Win7", "S2008R2",
// ... "unknown").
QString OperatingSystemCode(const OsVersionFacts& facts);
// The version query of this system: none on Linux (the query fails).
std::optional<OsVersionFacts> QueryOsVersion();
// "operating_system=<code>_64", or "operating_system=unknown" when the query
// failed.
QString OperatingSystemItem(const std::optional<OsVersionFacts>& facts);

// The four numbers of a version text: from the last blank that precedes three
// dots (the start of a four-part version), else from the start; up to four
// dot-separated numbers, the missing ones 0. Written "%d.%d.%04d.%d".
QString FourPartVersion(const QString& version);

// The request paths with their query items, in the server's order.
QString NewsQueryPath(int cameraSerial, int cameraCount, const QString& operatingSystemItem);
QString FeedbackQueryPath(int cameraSerial, int cameraCount, const QString& operatingSystemItem);
// The user agent of a request whose software_version item is versionItem.
QString NewsUserAgent(const QString& versionItem);

// The server's web address from the profile, or an empty URL when none is
// set or the value is not a usable http(s) address.
QUrl NewsServerAddress(QSettings& profile);
// The same for a text.
QUrl ParseNewsServerAddress(const QString& text);
// True when url is an http(s) address on the server's host and port.
bool IsOnNewsServer(const QUrl& url, const QUrl& server);

// What a finished query gives: 0 with the parsed values, or a non-zero code
// (1222: no server or no network; otherwise the HTTP status or the network
// error) with version -1 and an empty url.
struct ServerQueryResult {
    int code = 1222;
    int version = -1;
    std::string url;
};

// One GET to the server: the reply's body is read up to a bound (bytes past
// it are dropped and the request is ended), only status 200 counts, and a
// request that has not finished after the time-out ends as failed. The
// callback runs once, on the GUI thread, unless the request is destroyed
// first; after it the request deletes itself (later), so the owner drops its
// pointer in the callback.
class CServerRequest : public QObject {
    Q_OBJECT
public:
    static constexpr int kTimeout_ms = 10000;

    // Gets url with the user agent; done gets the status (0 for success, the
    // non-zero code otherwise) and the body read.
    CServerRequest(QNetworkAccessManager& network, const QUrl& url, const QString& userAgent,
                   qint64 maxBytes, std::function<void(int code, const QByteArray& body)> done,
                   QObject* parent = nullptr, int timeout_ms = kTimeout_ms);
    ~CServerRequest() override;

private:
    void Finish(int code);

    QNetworkReply* mReply = nullptr;
    QByteArray mBody;
    qint64 mMaxBytes;
    std::function<void(int, const QByteArray&)> mDone;
};

// Queries the news (or, with feedback, the feedback) script of the server
// and parses its reply. done runs on the GUI thread; at once (with 1222) when
// there is no server.
CServerRequest* QueryServer(QNetworkAccessManager& network, const QUrl& server, bool feedback,
                            int cameraSerial, int cameraCount,
                            std::function<void(const ServerQueryResult&)> done, QObject* parent);
