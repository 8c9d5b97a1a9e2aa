/*
 * Tests SubscriptionClient: body downloads sent with the device's headers, retry on the second
 * subscription host, the AWG location list from the site, and the cdnFallback rewrite of URLs.
 * Each fixture test signs the demo account in during SetUp and reads the subscription URL from the
 * account API. The URL's path without its leading slash is the token that request logs are
 * filtered by. A reset issues a new token, so cases that reset call resetAndReadUrl to sign in
 * again and refresh url_ and token_. The last test uses a standalone HttpsTestServer to check the
 * raw header order.
 */
#include "complete.h"
#include "emulator.h"
#include "https_test_server.h"
#include "vpn/subscription_client.h"

#include "api/cabinet_api.h"

#include <gtest/gtest.h>

namespace velto::testing {
namespace {

// These values reappear in the expected headers: the first as X-Hwid, the second as X-Device-Os
// and in the User-Agent, the third as X-Ver-Os, the fourth as X-Device-Model, and the last in the
// User-Agent.
const DeviceInfo kDevice{QStringLiteral("0123456789abcdef"), QStringLiteral("linux"), QStringLiteral("Debian 12"),
                         QStringLiteral("unknown"), QStringLiteral("0.4.1")};

class SubscriptionClientTest : public EmulatorTest {
protected:
    void SetUp() override {
        // The base SetUp resets the emulator before the token is read.
        EmulatorTest::SetUp();
        readUrl();
    }

    // A reset of the emulator gives the demo account a new subscription token.
    void resetAndReadUrl() {
        control({{"action", "reset"}});
        readUrl();
    }

    void readUrl() {
        // After any reset the tokens and subscription URL must be fetched again; signIn also
        // clears the log.
        signIn();
        CabinetApi api(tokens_, settings());
        url_ = *complete(api.subscription()).subscriptionUrl;
        token_ = QUrl(url_).path().mid(1).toStdString();
        // Clears the account API calls made here so tests see only the client's requests.
        control({{"action", "clear_requests"}});
    }

    SubscriptionClient client_{kDevice, settings()};
    QString url_;
    std::string token_;
};

TEST_F(SubscriptionClientTest, DownloadsTheBodyAsThisDevice) {
    const std::string body = complete(client_.fetchBody(url_));
    // The demo subscription parses into 6 entries.
    EXPECT_EQ(parseSubscription(body).size(), 6u);

    const Json log = requests("sub", "/" + token_);
    ASSERT_EQ(log.size(), 1u);
    // The logged headers must equal this object exactly.
    EXPECT_EQ(log[0]["headers"], Json::parse(R"({"User-Agent": "VeltoVPN/0.4.1/linux", "X-Hwid": "0123456789abcdef",
        "X-Device-Os": "linux", "X-Ver-Os": "Debian 12", "X-Device-Model": "unknown", "Accept": "application/json"})"));
}

// Each failure on the primary host (a 503, an object body where a list is expected, or the host
// down) must lead to exactly one request on sub2 at "/sub/" plus the token, with the query
// unchanged.
TEST_F(SubscriptionClientTest, FailedDownloadsRetryOnTheFallbackHostWithTheSameQuery) {
    struct Case {
        const char *name;
        Json subSwitch;
    } cases[] = {
        {"503", {{"action", "answer"}, {"server", "sub"}, {"path", "/*"}, {"status", 503}, {"body", ""}}},
        {"object body", {{"action", "answer"}, {"server", "sub"}, {"path", "/*"}, {"status", 200}, {"body", "{}"}}},
        {"host down", {{"action", "down"}, {"server", "sub"}}},
    };
    for (const Case &c : cases) {
        resetAndReadUrl();
        control(c.subSwitch);
        // The query is added to check that it survives the move to the fallback host.
        const std::string body = complete(client_.fetchBody(url_ + QStringLiteral("?client=desktop")));
        EXPECT_EQ(parseSubscription(body).size(), 6u) << c.name;
        const Json log = requests("sub2", "/sub/" + token_);
        ASSERT_EQ(log.size(), 1u) << c.name;
        EXPECT_EQ(log[0]["query"], "client=desktop") << c.name;
        EXPECT_EQ(log[0]["headers"]["X-Hwid"], "0123456789abcdef") << c.name;
    }
}

// Both hosts fail, and the fallback's 404 is the error raised, not the primary's 503.
TEST_F(SubscriptionClientTest, TheFallbacksFailureIsTheOneRaised) {
    control({{"action", "answer"}, {"server", "sub"}, {"path", "/*"}, {"status", 503}, {"body", ""}});
    control({{"action", "answer"}, {"server", "sub2"}, {"path", "/*"}, {"status", 404}, {"body", ""}});
    try {
        complete(client_.fetchBody(url_));
        FAIL() << "no failure";
    } catch (const HttpStatusError &e) {
        EXPECT_STREQ(e.what(), "подписка: HTTP 404");
    }
}

// A URL on the site host gets a 404 there, and that failure is raised without any request to sub2.
TEST_F(SubscriptionClientTest, AUrlOnAnotherHostIsNotRetried) {
    const QString elsewhere = QString::fromStdString(server().setting("VELTO_SITE")) + QStringLiteral("/nowhere");
    try {
        complete(client_.fetchBody(elsewhere));
        FAIL() << "no failure";
    } catch (const HttpStatusError &e) {
        EXPECT_STREQ(e.what(), "подписка: HTTP 404");
    }
    EXPECT_TRUE(requests("sub2", "").empty());
}

TEST_F(SubscriptionClientTest, AmneziaWgLocationsFromTheSite) {
    // A trailing slash on the URL does not reach the token: the query is still "sub=" plus the
    // token.
    const std::vector<Location> locations = complete(client_.fetchAwg(url_ + QStringLiteral("/")));
    ASSERT_EQ(locations.size(), 2u);
    for (const Location &l : locations) EXPECT_EQ(l.kind, LocationKind::Awg);
    const Json log = requests("site", "/api/awg/config");
    ASSERT_EQ(log.size(), 1u);
    // The AWG request goes to the site with the token as its sub parameter and only two headers.
    EXPECT_EQ(log[0]["query"], "sub=" + token_);
    EXPECT_EQ(log[0]["headers"],
              Json::parse(R"({"User-Agent": "VeltoVPN/0.4.1/linux", "X-Hwid": "0123456789abcdef"})"));
}

// Only object entries with a string name and a string conf are kept. The entry without conf, the
// bare string and the numeric name are dropped, and the extra top-level key is ignored. A bare
// "[Interface]" conf is kept.
TEST_F(SubscriptionClientTest, AmneziaWgListKeepsOnlyWellFormedServers) {
    const Json servers = Json::parse(R"({"servers": [
        {"name": "🇩🇪 AWG Германия", "conf": "[Interface]\nPrivateKey = x\n[Peer]\nEndpoint = 203.0.113.7:51820\n"},
        {"name": "без конфигурации"},
        "not an object",
        {"name": 5, "conf": "x"},
        {"name": "🇫🇮 AWG Финляндия", "conf": "[Interface]\n"}], "extra": true})");
    control({{"action", "answer"},
             {"server", "site"},
             {"path", "/api/awg/config"},
             {"status", 200},
             {"body", servers.dump()}});
    const std::vector<Location> locations = complete(client_.fetchAwg(url_));
    ASSERT_EQ(locations.size(), 2u);
    EXPECT_EQ(locations[0].name, QStringLiteral("🇩🇪 AWG Германия"));
    EXPECT_EQ(locations[1].name, QStringLiteral("🇫🇮 AWG Финляндия"));
}

TEST_F(SubscriptionClientTest, EveryAmneziaWgFailureIsAnEmptyList) {
    const Json switches[] = {
        {{"action", "answer"}, {"server", "site"}, {"path", "/api/awg/config"}, {"status", 500}, {"body", ""}},
        {{"action", "answer"}, {"server", "site"}, {"path", "/api/awg/config"}, {"status", 200}, {"body", "не JSON"}},
        {{"action", "answer"}, {"server", "site"}, {"path", "/api/awg/config"}, {"status", 200}, {"body", "[]"}},
        {{"action", "answer"},
         {"server", "site"},
         {"path", "/api/awg/config"},
         {"status", 200},
         {"body", R"({"servers": {}})"}},
        {{"action", "down"}, {"server", "site"}},
    };
    // The demo first gives 2 locations, so each empty result below is caused by its switch.
    ASSERT_EQ(complete(client_.fetchAwg(url_)).size(), 2u);
    for (const Json &s : switches) {
        // A new token is read for each case, and the reset also undoes the previous switch.
        resetAndReadUrl();
        control(s);
        EXPECT_TRUE(complete(client_.fetchAwg(url_)).empty()) << s.dump();
    }
    // A URL on a host the emulator does not serve also gives an empty list rather than an
    // exception.
    EXPECT_TRUE(complete(client_.fetchAwg(QStringLiteral("https://sub.test/"))).empty());
}

// A URL moves only when its host, with its port, matches subHost; the match ignores case
// ("SUB.test" matches). The result prefixes the path with "/sub" and keeps the port, encoded path,
// query and fragment. When subHost carries a port it must match too, so 1001 against 1000 gives
// nullopt. Other hosts, unparseable text and an empty string also give nullopt.
TEST(CdnFallback, MovesOnlySubscriptionHostUrls) {
    const QString sub = QStringLiteral("sub.test"), fallback = QStringLiteral("cdn.test");
    struct Case {
        QString url, subHost, fallbackHost;
        std::optional<QString> result;
    } cases[] = {
        {"https://sub.test/abc", sub, fallback, QStringLiteral("https://cdn.test/sub/abc")},
        {"https://SUB.test:8443/a%2Fb?x=1&y=2#f", sub, fallback,
         QStringLiteral("https://cdn.test:8443/sub/a%2Fb?x=1&y=2#f")},
        {"https://127.0.0.1:1000/t", "127.0.0.1:1000", "127.0.0.1:2000",
         QStringLiteral("https://127.0.0.1:2000/sub/t")},
        {"https://127.0.0.1:1001/t", "127.0.0.1:1000", "127.0.0.1:2000", std::nullopt},
        {"https://other.test/abc", sub, fallback, std::nullopt},
        {"not a url", sub, fallback, std::nullopt},
        {"", sub, fallback, std::nullopt},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(SubscriptionClient::cdnFallback(c.url, c.subHost, c.fallbackHost), c.result) << c.url.toStdString();
    }
}

TEST(SubscriptionRequest, HeadersGoInTheirOrder) {
    HttpsTestServer server;
    // The route answers a one-element list, so fetchBody accepts the body.
    server.route("/tok", {HttpsTestServer::Route::Kind::Respond, 200, R"([{"remarks": "A", "outbounds": []}])"});
    Settings settings;
    // Apart from default Settings, only the CA file is set, so the client accepts the test
    // server's certificate.
    settings.caFile = server.caFile();
    SubscriptionClient client(kDevice, settings);
    complete(client.fetchBody(server.url("/tok").toString()));
    const QList<QByteArray> heads = server.requests("/tok");
    ASSERT_EQ(heads.size(), 1);
    QList<QByteArray> names;
    // The first line of the logged head is the request line and is skipped. Each header name is
    // the text before the first colon.
    for (const QByteArray &line : heads[0].split('\n').mid(1)) names << line.left(line.indexOf(':')).trimmed();
    const QList<QByteArray> ours{"User-Agent", "X-Hwid", "X-Device-Os", "X-Ver-Os", "X-Device-Model", "Accept"};
    QList<QByteArray> seen;
    // Headers outside the client's own six are ignored, so only the relative order of these six is
    // checked.
    for (const QByteArray &name : names) {
        if (ours.contains(name)) seen << name;
    }
    EXPECT_EQ(seen, ours);
}

} // namespace
} // namespace velto::testing
