/*
 * Tests HttpClient against a local HTTPS test server and against a closed port. The tests cover
 * the headers a request carries and their order, and the response-size cap. They also check how
 * network failures are classified, that failure messages leave out the URL path, and that a
 * certificate the client does not trust is rejected.
 */
#include "api/http.h"
#include "complete.h"
#include "https_test_server.h"

#include <QTcpServer>

#include <gtest/gtest.h>

namespace velto::testing {
namespace {

// Returns the header names of a raw request head in lowercase, skipping the request line. For
// example, "GET /get HTTP/1.1\r\nHost: a\r\nAccept: b" gives host and accept.
QList<QByteArray> headerNames(const QByteArray &head) {
    QList<QByteArray> names;
    for (const QByteArray &line : head.split('\n').mid(1)) names << line.left(line.indexOf(':')).trimmed().toLower();
    return names;
}

TEST(HttpClient, SendsOurHeadersInOrderAndOnlyWhatQtCannotBeToldToOmit) {
    HttpsTestServer server;
    server.route("/get", {HttpsTestServer::Route::Kind::Respond, 200, "{}"});
    HttpClient client(server.caFile());
    HttpRequest request;
    request.url = server.url("/get");
    request.headers = {
        {"User-Agent", "VeltoVPN/0.4.1/linux"}, {"X-Hwid", "0123456789abcdef"}, {"Accept", "application/json"}};
    const HttpResponse answer = complete(client.send(request));
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "{}");

    // value(0) takes the first request seen on that path, or an empty head when none arrived.
    const QList<QByteArray> names = headerNames(server.requests("/get").value(0));
    QList<QByteArray> ours;
    // Our own headers must keep the order they were set in, and any other header must be one that
    // Qt adds by itself.
    for (const QByteArray &name : names) {
        if (name == "user-agent" || name == "x-hwid" || name == "accept")
            ours << name;
        else
            EXPECT_TRUE(QList<QByteArray>({"host", "connection", "accept-encoding", "accept-language"}).contains(name))
                << name.toStdString();
    }
    EXPECT_EQ(ours, (QList<QByteArray>{"user-agent", "x-hwid", "accept"}));
    // A GET announces no body.
    EXPECT_FALSE(names.contains("content-length"));
}

TEST(HttpClient, ABodyBeyondTheCapFails) {
    HttpsTestServer server;
    // The 4096-byte body exceeds the 1000-byte cap set below.
    server.route("/big", {HttpsTestServer::Route::Kind::Respond, 200, QByteArray(4096, 'x')});
    HttpClient client(server.caFile());
    HttpRequest request;
    request.url = server.url("/big");
    request.maxBodyBytes = 1000;
    EXPECT_THROW(complete(client.send(request)), ResponseTooLarge);
}

TEST(HttpClient, FailuresAreClassifiedAndNeverQuoteThePath) {
    // Listening on port 0 gets a free port; closing the probe at the end of the scope leaves that
    // port refusing connections.
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    // Each case pairs a URL with the expected kind and with whether the failure is at the
    // connection level. Both URLs carry the marker text in their path.
    struct Case {
        QString url;
        NetworkError::Kind kind;
        bool connectionLevel;
    } cases[] = {
        {QStringLiteral("https://127.0.0.1:%1/secret-token?sub=secret-token").arg(closedPort),
         NetworkError::Kind::Refused, true},
        {QStringLiteral("gopher://127.0.0.1/secret-token"), NetworkError::Kind::Other, false},
    };
    HttpClient client;
    for (const Case &c : cases) {
        HttpRequest request;
        request.url = QUrl(c.url);
        try {
            complete(client.send(request));
            ADD_FAILURE() << c.url.toStdString() << " answered";
        } catch (const NetworkError &e) {
            EXPECT_EQ(e.kind, c.kind) << c.url.toStdString() << ": " << e.what();
            EXPECT_EQ(e.connectionLevel(), c.connectionLevel) << c.url.toStdString();
            EXPECT_FALSE(e.message.contains(QStringLiteral("secret-token"))) << e.what();
        }
    }
}

TEST(HttpClient, AnUntrustedCertificateIsATlsFailure) {
    HttpsTestServer server;
    server.route("/x", {HttpsTestServer::Route::Kind::Respond, 200, "{}"});
    HttpClient client; // the test server's own CA is not trusted
    HttpRequest request;
    request.url = server.url("/x");
    try {
        complete(client.send(request));
        ADD_FAILURE() << "an untrusted server answered";
    } catch (const NetworkError &e) {
        EXPECT_EQ(e.kind, NetworkError::Kind::Tls) << e.what();
    }
}

} // namespace
} // namespace velto::testing
