/*
 * Builds the query for the news or feedback script, sends it over HTTP and hands the parsed reply
 * to a callback. QueryServer joins the pieces: it puts the path and query onto the configured
 * address, starts a CServerRequest and parses the body when that reports code 0. CServerRequest
 * gathers at most a set number of bytes, passes through Finish once and then deletes itself. Its
 * owner must therefore drop the pointer in the callback, or delete the request earlier to cancel
 * it.
 */
#include "ui/mainframe/NewsQuery.h"

#include "ui/mainframe/ServerReply.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSettings>
#include <QStringList>
#include <QTimer>

namespace {

constexpr const char* kProduct = "Tarvex";
constexpr const char* kMaker = "Brevant";

// The six items of a request, in the server's order.
QString QueryItems(int cameraSerial, const QString& versionItem, int cameraCount, const QString& osItem) {
    // The values are joined without escaping, as in "camera_serial=0&software_version=...", so an
    // item must not contain '&' itself.
    return QStringList{QStringLiteral("camera_serial=%1").arg(cameraSerial), versionItem,
                       QStringLiteral("software_type=") + QLatin1String(kProduct),
                       QStringLiteral("camera_count=%1").arg(cameraCount), osItem,
                       QStringLiteral("software_numbits=64")}
        .join(QLatin1Char('&'));
}

QString NewsVersionItem() { return QStringLiteral("software_version=") + QLatin1String(kSoftwareVersion); }

// The feedback script gets the version in four-part form, where the news script gets the version
// text as it is.
QString FeedbackVersionItem() {
    return QStringLiteral("software_version=") + FourPartVersion(QString::fromLatin1(kSoftwareVersion));
}

}  // namespace

QString OperatingSystemCode(const OsVersionFacts& facts) {
    switch (facts.major) {
    case 3: return QStringLiteral("NT3");
    case 4: return facts.minor == 0 && facts.ntPlatform ? QStringLiteral("NT4") : QStringLiteral("9x");
    case 5:
        switch (facts.minor) {
        case 0: return QStringLiteral("2000");
        case 1: return QStringLiteral("XP");
        case 2: return QStringLiteral("S2003");
        default: return QStringLiteral("unknown");
        }
    // From 6.0 on the same number covers a desktop and a server system, so workstation decides:
    // 6.1 is "Win7" or "S2008R2". Minor numbers above 2 give "unknown".
    case 6:
        switch (facts.minor) {
        case 0: return facts.workstation ? QStringLiteral("Vista") : QStringLiteral("S2008");
        case 1: return facts.workstation ? QStringLiteral("Win7") : QStringLiteral("S2008R2");
        case 2: return facts.workstation ? QStringLiteral("Win8") : QStringLiteral("S2012");
        default: return QStringLiteral("unknown");
        }
    default: return QStringLiteral("unknown");
    }
}

std::optional<OsVersionFacts> QueryOsVersion() { return std::nullopt; }

QString OperatingSystemItem(const std::optional<OsVersionFacts>& facts) {
    // Without facts the item carries no "_64"; with facts even an unlisted version gets it, as
    // "unknown_64".
    if (!facts) return QStringLiteral("operating_system=unknown");
    return QStringLiteral("operating_system=") + OperatingSystemCode(*facts) + QStringLiteral("_64");
}

QString FourPartVersion(const QString& version) {
    // Scanning from the end: the last blank with three dots after it.
    int start = 0;
    int dots = 0;
    for (int i = version.size() - 1; i >= 0; --i) {
        if (version[i] == QLatin1Char('.')) ++dots;
        if (version[i] == QLatin1Char(' ') && dots >= 3) {
            start = i + 1;
            break;
        }
    }
    int numbers[4] = {0, 0, 0, 0};
    const QStringList parts = version.mid(start).split(QLatin1Char('.'));
    for (int i = 0; i < 4 && i < parts.size(); ++i) {
        // As "%d" reads a part: leading digits, 0 when there are none.
        QString digits;
        for (QChar c : parts[i].trimmed()) {
            if (!c.isDigit()) break;
            digits.append(c);
        }
        // Nine digits give at most 999999999, which fits an int; a longer run would make toInt
        // fail and return 0.
        numbers[i] = digits.left(9).toInt();
    }
    // The third number is padded with zeros to four digits, not cut: 12345 stays whole.
    return QStringLiteral("%1.%2.%3.%4")
        .arg(numbers[0])
        .arg(numbers[1])
        .arg(numbers[2], 4, 10, QLatin1Char('0'))
        .arg(numbers[3]);
}

QString NewsQueryPath(int cameraSerial, int cameraCount, const QString& operatingSystemItem) {
    return QStringLiteral("/update/news/query_url.cgi?") +
           QueryItems(cameraSerial, NewsVersionItem(), cameraCount, operatingSystemItem);
}

QString FeedbackQueryPath(int cameraSerial, int cameraCount, const QString& operatingSystemItem) {
    return QStringLiteral("/update/feedback/query_url.cgi?") +
           QueryItems(cameraSerial, FeedbackVersionItem(), cameraCount, operatingSystemItem);
}

QString NewsUserAgent(const QString& versionItem) {
    // An empty versionItem leaves the blank after the second word in place.
    return QStringLiteral("%1 %2 %3").arg(QLatin1String(kMaker), QLatin1String(kProduct), versionItem);
}

QUrl ParseNewsServerAddress(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return {};
    const QString withScheme = trimmed.contains(QStringLiteral("://")) ? trimmed : QStringLiteral("http://") + trimmed;
    QUrl url(withScheme, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return {};
    if (url.scheme() != QStringLiteral("http") && url.scheme() != QStringLiteral("https")) return {};
    if (!url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment()) return {};
    if (!url.path().isEmpty() && url.path() != QStringLiteral("/")) return {};
    // Drops a lone "/", so both spellings of an address give the same URL.
    url.setPath(QString());
    return url;
}

QUrl NewsServerAddress(QSettings& profile) {
    return ParseNewsServerAddress(profile.value(QStringLiteral("Settings/NewsServer")).toString());
}

bool IsOnNewsServer(const QUrl& url, const QUrl& server) {
    if (!url.isValid() || server.isEmpty()) return false;
    if (url.scheme() != QStringLiteral("http") && url.scheme() != QStringLiteral("https")) return false;
    const int defaultPort = url.scheme() == QStringLiteral("https") ? 443 : 80;
    const int serverDefault = server.scheme() == QStringLiteral("https") ? 443 : 80;
    return url.host().compare(server.host(), Qt::CaseInsensitive) == 0 &&
           url.port(defaultPort) == server.port(serverDefault) && url.userInfo().isEmpty();
}

// ---- CServerRequest ----

CServerRequest::CServerRequest(QNetworkAccessManager& network, const QUrl& url, const QString& userAgent,
                               qint64 maxBytes, std::function<void(int, const QByteArray&)> done, QObject* parent,
                               int timeout_ms)
    : QObject(parent), mMaxBytes(maxBytes), mDone(std::move(done)) {
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, userAgent);
    // Only the server named in the settings: no redirect leads elsewhere.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setTransferTimeout(timeout_ms);
    mReply = network.get(request);
    connect(mReply, &QNetworkReply::readyRead, this, [this] {
        // Reading just the room left keeps mBody within mMaxBytes: with a bound of 100 and 90
        // bytes held, at most 10 more are taken.
        mBody.append(mReply->read(mMaxBytes - mBody.size()));
        // Past the bound: what was read is the reply.
        if (mBody.size() >= mMaxBytes) Finish(0);
    });
    connect(mReply, &QNetworkReply::finished, this, [this] {
        // Picks up bytes that arrived without a further readyRead; the isOpen test avoids reading
        // from a reply that is already closed.
        if (mReply->isOpen() && mBody.size() < mMaxBytes) mBody.append(mReply->read(mMaxBytes - mBody.size()));
        Finish(0);
    });
}

CServerRequest::~CServerRequest() {
    if (mReply) {
        // Disconnecting comes first because abort emits finished, which would run Finish on an
        // object being destroyed. A request deleted while pending thus never calls done.
        mReply->disconnect(this);
        mReply->abort();
        mReply->deleteLater();
    }
}

// The argument is unused: the code comes from the HTTP status. 200 gives 0, another status is
// passed on, and no status at all gives 1222. As redirects are not followed, a 302 arrives here as
// code 302 with an empty body.
void CServerRequest::Finish(int) {
    // mReply is cleared on the first pass, so a second signal finds null and done runs at most
    // once.
    if (!mReply) return;
    QNetworkReply* reply = mReply;
    mReply = nullptr;
    reply->disconnect(this);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    int code = 0;
    if (status != 200) {
        // No HTTP answer at all (refused, reset, silent past the time-out):
        // as the fallbacks for no network.
        code = status != 0 ? status : 1222;
        mBody.clear();
    }
    // Stops the transfer when the bound was reached before the server had sent everything.
    reply->abort();
    reply->deleteLater();
    // The callback and the body move to locals so that the call at the end needs no member, even
    // if the callback destroys this request.
    auto done = std::move(mDone);
    mDone = nullptr;
    const QByteArray body = mBody;
    // A finished request goes by itself; its owner forgets it in the callback.
    deleteLater();
    if (done) done(code, body);
}

CServerRequest* QueryServer(QNetworkAccessManager& network, const QUrl& server, bool feedback, int cameraSerial,
                            int cameraCount, std::function<void(const ServerQueryResult&)> done, QObject* parent) {
    if (server.isEmpty()) {
        // Here done runs before the function returns and there is no request to own; otherwise it
        // runs later, from the network reply's signals.
        done(ServerQueryResult{});
        return nullptr;
    }
    const QString osItem = OperatingSystemItem(QueryOsVersion());
    const QString path = feedback ? FeedbackQueryPath(cameraSerial, cameraCount, osItem)
                                  : NewsQueryPath(cameraSerial, cameraCount, osItem);
    QUrl url = server;
    // The path text is split at its '?' because setPath would encode that character as part of the
    // path. "/x.cgi?a=1" becomes path "/x.cgi" and query "a=1", while scheme, host and port stay
    // the server's.
    const int query = path.indexOf(QLatin1Char('?'));
    url.setPath(path.left(query));
    url.setQuery(path.mid(query + 1));
    const QString agent = NewsUserAgent(feedback ? FeedbackVersionItem() : NewsVersionItem());
    return new CServerRequest(
        network, url, agent, static_cast<qint64>(kMaxServerReply),
        [done = std::move(done)](int code, const QByteArray& body) {
            ServerQueryResult result;
            result.code = code;
            // For another code the version and url keep the defaults of ServerQueryResult, and the
            // caller still gets its callback.
            if (code == 0)
                ParseServerReply(body.constData(), static_cast<std::size_t>(body.size()), &result.version, &result.url);
            done(result);
        },
        parent);
}
