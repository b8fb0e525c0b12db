// The news requests' texts and the one GET to the server, against a loopback
// HTTP fixture.

#include "ui/mainframe/NewsQuery.h"

#include "tests/ui/mainframe/LoopbackHttpServer.h"

#include <QNetworkAccessManager>

#include <gtest/gtest.h>

#include <optional>

namespace {

// One row of the table: name becomes the test's suffix, facts is the input and item is the whole
// query item expected. An empty facts means that no version could be given.
struct OsCase {
    const char* name;
    std::optional<OsVersionFacts> facts;
    const char* item;
};

class OperatingSystemItemTest : public ::testing::TestWithParam<OsCase> {};

TEST_P(OperatingSystemItemTest, ReadsTheTable) {
    EXPECT_EQ(OperatingSystemItem(GetParam().facts), QString::fromLatin1(GetParam().item));
}

// A known version ends in _64 even when its number has no name: 6.3 and 10.0 give unknown_64,
// while no facts at all give plain unknown. Version 4.0 splits on the third member, true giving
// NT4_64 and false 9x_64, but 4.10 is 9x_64 even with it true. The last argument names the tests
// after the rows, so row names must be unique and hold only letters, digits and underscores, as
// GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(
    Versions, OperatingSystemItemTest,
    ::testing::Values(OsCase{"NoVersion", std::nullopt, "operating_system=unknown"},
                      OsCase{"NT3", OsVersionFacts{3, 51, true, true}, "operating_system=NT3_64"},
                      OsCase{"NT4", OsVersionFacts{4, 0, true, true}, "operating_system=NT4_64"},
                      OsCase{"NinetyFiveIsNotNT", OsVersionFacts{4, 0, false, true}, "operating_system=9x_64"},
                      OsCase{"NinetyEight", OsVersionFacts{4, 10, true, true}, "operating_system=9x_64"},
                      OsCase{"XP", OsVersionFacts{5, 1, true, true}, "operating_system=XP_64"},
                      OsCase{"S2003", OsVersionFacts{5, 2, true, false}, "operating_system=S2003_64"},
                      OsCase{"Vista", OsVersionFacts{6, 0, true, true}, "operating_system=Vista_64"},
                      OsCase{"S2008R2", OsVersionFacts{6, 1, true, false}, "operating_system=S2008R2_64"},
                      OsCase{"Win8", OsVersionFacts{6, 2, true, true}, "operating_system=Win8_64"},
                      OsCase{"SixThree", OsVersionFacts{6, 3, true, true}, "operating_system=unknown_64"},
                      OsCase{"Ten", OsVersionFacts{10, 0, true, true}, "operating_system=unknown_64"}),
    [](const ::testing::TestParamInfo<OsCase>& info) { return std::string(info.param.name); });

TEST(NewsQuery, FourPartVersions) {
    // Missing parts become 0 and the third part is padded to four digits, so 1.0.2 gives
    // 1.0.0002.0. Words around the number are ignored, and in the third row 1.2 is passed over for
    // the later 3.4.56.7. Text without a number gives all zeros.
    const std::pair<const char*, const char*> cases[] = {
        {"1.0.2", "1.0.0002.0"},
        {"Tarvex 2.3.4.5", "2.3.0004.5"},
        {"build 1.2 x 3.4.56.7", "3.4.0056.7"},
        {"7", "7.0.0000.0"},
        {"", "0.0.0000.0"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(FourPartVersion(QString::fromLatin1(text)), expected) << text;
}

TEST(NewsQuery, RequestPathsHoldTheItemsInTheServersOrder) {
    // The two requests write the version differently: the news path carries 1.0.2 as it is, the
    // feedback path the four-part 1.0.0002.0. The strings are compared whole, so a change in the
    // order of the items fails too.
    EXPECT_EQ(NewsQueryPath(0, 8, QStringLiteral("operating_system=unknown")),
              QStringLiteral("/update/news/query_url.cgi?camera_serial=0&software_version=1.0.2&software_type=Tarvex&"
                             "camera_count=8&operating_system=unknown&software_numbits=64"));
    EXPECT_EQ(FeedbackQueryPath(5, 2, QStringLiteral("operating_system=XP_64")),
              QStringLiteral("/update/feedback/query_url.cgi?camera_serial=5&software_version=1.0.0002.0&"
                             "software_type=Tarvex&camera_count=2&operating_system=XP_64&software_numbits=64"));
    EXPECT_EQ(NewsUserAgent(QStringLiteral("software_version=1.0.2")),
              QStringLiteral("Brevant Tarvex software_version=1.0.2"));
}

TEST(NewsQuery, ServerAddressAndReplyHosts) {
    const std::pair<const char*, const char*> addresses[] = {
        {"", ""},
        {"   ", ""},
        {"news.example.org", "http://news.example.org"},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
        {"https://news.example.org/", "https://news.example.org"},
        {"ftp://news.example.org", ""},
        {"file:///etc", ""},
        {"http://news.example.org/path", ""},
        {"http://user@news.example.org", ""},
        {"http://news.example.org?x=1", ""},
    };
    for (const auto& [text, expected] : addresses)
        EXPECT_EQ(ParseNewsServerAddress(QString::fromLatin1(text)).toString(), QString::fromLatin1(expected)) << text;

    const QUrl server(QStringLiteral("http://news.example.org"));
    // The host must match as a whole, in any letter case, and so must the port. The server names
    // no port and so counts as 80: https with an explicit :80 matches although the scheme differs,
    // while :8080 does not.
    const std::pair<const char*, bool> replies[] = {
        {"http://news.example.org/news/7.html", true},
        {"http://NEWS.example.org/a", true},
        {"https://news.example.org:80/a", true},
        {"http://news.example.org:8080/a", false},
        {"http://elsewhere.example.org/a", false},
        {"http://news.example.org.evil.example/a", false},
        {"http://user@news.example.org/a", false},
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
    };
    for (const auto& [text, expected] : replies)
        EXPECT_EQ(IsOnNewsServer(QUrl(QString::fromLatin1(text)), server), expected) << text;
    // With an empty server address no reply matches, not even a well-formed http one.
    EXPECT_FALSE(IsOnNewsServer(QUrl(QStringLiteral("http://news.example.org/a")), QUrl()));
}

// ---- against the loopback server ----

struct Outcome {
    bool done = false;
    // Stays -1 if the callback never comes, which matches none of the codes the tests expect.
    int code = -1;
    QByteArray body;
};

Outcome Get(QNetworkAccessManager& network, const QUrl& url, qint64 maxBytes, int timeout_ms = 20000) {
    // Shared with the callback, so a reply that arrives after the wait has given up still writes
    // to live memory.
    auto outcome = std::make_shared<Outcome>();
    new CServerRequest(
        network, url, QStringLiteral("agent"), maxBytes,
        [outcome](int code, const QByteArray& body) {
            outcome->done = true;
            outcome->code = code;
            outcome->body = body;
        },
        nullptr, timeout_ms);
    // Waits longer than the request's default 20 seconds, so the request's own timeout reports
    // first. EXPECT is used because ASSERT cannot stand in a function that returns a value.
    EXPECT_TRUE(TarvexTest::WaitUntil([&] { return outcome->done; }, 60000));
    return *outcome;
}

TEST(CServerRequest, StatusBoundAndSilence) {
    TarvexTest::LoopbackHttpServer server;
    ASSERT_TRUE(server.IsListening());
    server.Set("/ok", {200, "<ReplyURL>x</ReplyURL>"});
    server.Set("/big", {200, QByteArray(10000, 'a')});
    // The third member makes the server leave this request unanswered.
    server.Set("/quiet", {200, {}, true});
    QNetworkAccessManager network;
    const QString base = server.Address();

    Outcome ok = Get(network, QUrl(base + QStringLiteral("/ok")), 4096);
    EXPECT_EQ(ok.code, 0);
    EXPECT_EQ(ok.body, QByteArray("<ReplyURL>x</ReplyURL>"));

    // A path that was never set is answered with 404; the HTTP status becomes the code and the
    // body stays empty.
    Outcome missing = Get(network, QUrl(base + QStringLiteral("/gone")), 4096);
    EXPECT_EQ(missing.code, 404);
    EXPECT_TRUE(missing.body.isEmpty());

    // The bound cuts the body without making it an error: of 10000 bytes the first 4096 arrive,
    // with code 0.
    Outcome big = Get(network, QUrl(base + QStringLiteral("/big")), 4096);
    EXPECT_EQ(big.code, 0);
    EXPECT_EQ(big.body, QByteArray(4096, 'a'));

    // The 300 ms limit ends the wait for the silent server, reported as code 1222 with no body.
    Outcome quiet = Get(network, QUrl(base + QStringLiteral("/quiet")), 4096, 300);
    EXPECT_EQ(quiet.code, 1222);
    EXPECT_TRUE(quiet.body.isEmpty());
    // One request for each of the four calls, the missing and the silent page included, so nothing
    // is retried.
    EXPECT_EQ(server.requests.size(), 4u);
}

TEST(CServerRequest, QueryServerParsesTheReplyAndSendsNothingWithoutAServer) {
    TarvexTest::LoopbackHttpServer server;
    ASSERT_TRUE(server.IsListening());
    server.Set("/update/feedback/query_url.cgi", {200, " <URLVersion>3/> <ReplyURL> http://h/p />"});
    QNetworkAccessManager network;

    std::optional<ServerQueryResult> result;
    QueryServer(network, ParseNewsServerAddress(server.Address()), true, 0, 4,
                [&](const ServerQueryResult& r) { result = r; }, nullptr);
    ASSERT_TRUE(TarvexTest::WaitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(result->code, 0);
    EXPECT_EQ(result->version, 3);
    EXPECT_EQ(result->url, "http://h/p");
    // Must hold before requests[0] is read below.
    ASSERT_EQ(server.requests.size(), 1u);
    EXPECT_EQ(server.requests[0].method, QByteArray("GET"));
    EXPECT_EQ(server.requests[0].target,
              QByteArray("/update/feedback/query_url.cgi?camera_serial=0&software_version=1.0.0002.0&"
                         "software_type=Tarvex&camera_count=4&operating_system=unknown&software_numbits=64"));
    EXPECT_EQ(server.requests[0].userAgent, QByteArray("Brevant Tarvex software_version=1.0.0002.0"));

    // Emptied so that the value found below can come only from the second call.
    result.reset();
    // Without a server no request object is returned, and the callback has already run when the
    // call returns, so the result is checked without waiting.
    EXPECT_EQ(QueryServer(network, QUrl(), false, 0, 4, [&](const ServerQueryResult& r) { result = r; }, nullptr),
              nullptr);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->code, 1222);
    EXPECT_EQ(result->version, -1);
}

}  // namespace
