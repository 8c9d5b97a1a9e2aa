/*
 * Tests ConnectionCheck against a local HTTPS test server whose routes answer 204, serve a portal
 * page or stall. checkThroughVpn makes three attempts and returns how many got a 204 together with
 * an average time. direct makes one attempt and throws a NetworkError on failure. The server's CA
 * file is passed in so its certificate is trusted, and leaving it out makes the certificate
 * untrusted.
 */
#include "vpn/connection_check.h"

#include "complete.h"
#include "https_test_server.h"
#include "api/http.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <gtest/gtest.h>

namespace velto {
namespace {

using testing::complete;
using testing::HttpsTestServer;
using Kind = HttpsTestServer::Route::Kind;

class ConnectionCheckTest : public ::testing::Test {
protected:
    HttpsTestServer server;
    void SetUp() override {
        // Routes: a bare 204, a 200 captive-portal page, one that never sends its head, and one
        // that sends a head and then only part of its body.
        server.route("/generate_204", {Kind::Respond, 204, {}});
        server.route("/portal", {Kind::Respond, 200, "<html>Войдите в сеть Wi-Fi</html>"});
        server.route("/stall-head", {Kind::StallHead, 0, {}});
        server.route("/stall-body", {Kind::StallBody, 200, "partial"});
    }
    // Each check trusts the test server's own CA file.
    ConnectionCheck check(const QByteArray &path) { return ConnectionCheck(server.url(path), server.caFile()); }
};

TEST_F(ConnectionCheckTest, ThreeAnswersOf204AreThreeSuccesses) {
    ConnectionCheck probe = check("/generate_204");
    CheckResult result = complete(probe.checkThroughVpn());
    EXPECT_EQ(result.okCount, 3);
    // An average is present once at least one attempt succeeded.
    EXPECT_TRUE(result.avgMs);
    EXPECT_EQ(server.requests("/generate_204").size(), 3);
    // Each attempt is a plain GET over HTTP/1.1.
    EXPECT_TRUE(server.requests("/generate_204")[0].startsWith("GET /generate_204 HTTP/1.1"));
}

TEST_F(ConnectionCheckTest, AnythingButA204IsAFailedAttempt) {
    struct Case {
        const char *what;
        QUrl url;
    } cases[] = {
        {"a portal page", server.url("/portal")},
        {"not found", server.url("/elsewhere")},
        {"refused", QUrl(QStringLiteral("https://127.0.0.1:%1/generate_204").arg([] {
             // The server is destroyed when the lambda returns, so the port it got is free and
             // connections to it are refused.
             QTcpServer unused;
             unused.listen(QHostAddress::LocalHost, 0);
             return unused.serverPort();
         }()))},
        {"untrusted certificate", QUrl()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ConnectionCheck probe =
            c.url.isEmpty() ? ConnectionCheck(server.url("/generate_204")) : ConnectionCheck(c.url, server.caFile());
        CheckResult result = complete(probe.checkThroughVpn());
        EXPECT_EQ(result, (CheckResult{0, std::nullopt}));
    }
    // A failed attempt does not stop the rest: the portal still saw all three requests.
    EXPECT_EQ(server.requests("/portal").size(), 3);
}

TEST_F(ConnectionCheckTest, StalledServersEndTheAttemptWithATimeOut) {
    // The last two limits are shortened to 300 ms so that both stalls end quickly.
    const ConnectionCheck::Limits shortLimits{std::chrono::seconds(5), std::chrono::milliseconds(300),
                                              std::chrono::milliseconds(300)};
    for (const QByteArray &path : {QByteArray("/stall-head"), QByteArray("/stall-body")}) {
        SCOPED_TRACE(path.toStdString());
        ConnectionCheck probe(server.url(path), server.caFile(), shortLimits);
        try {
            // direct must throw; ending normally is itself a test failure.
            complete(probe.direct());
            ADD_FAILURE() << "the stalled attempt ended well";
        } catch (const NetworkError &failure) {
            EXPECT_EQ(failure.kind, NetworkError::Kind::Timeout) << failure.what();
        }
    }
}

} // namespace
} // namespace velto
