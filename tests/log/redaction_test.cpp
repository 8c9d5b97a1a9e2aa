#include "log/redaction.h"

#include <gtest/gtest.h>

namespace velto {
namespace {

struct Secret {
    const char *line;
    const char *secret;
};

TEST(Redaction, HidesEverySecretByItsShape) {
    hideLinkPathsTo(QStringLiteral("s.velto.test"));
    const Secret cases[] = {
        {"GET /me Authorization: Bearer abc.DEF-123_x", "abc.DEF-123_x"},
        {"refresh failed for eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2lnbmF0dXJl", "eyJzdWIiOiIxIn0"},
        {R"(answer {"access_token": "acc-7f3a9", "expires_in": 3600})", "acc-7f3a9"},
        {R"(answer {"refresh_token":"ref-88b1c"})", "ref-88b1c"},
        {"POST /auth/login email=a@b.c&password=hunter2x&remember=1", "hunter2x"},
        {R"(body {"email": "a@b.c", "password": "pa\"ss word"})", "ss word"},
        {"[Interface]\nPrivateKey = yAnz5TF+lXXJte14tji3zlMNq+hd2rYUIgJBgB3fBmk=\nAddress = 10.0.0.2/32",
         "yAnz5TF+lXXJte14tji3zlMNq+hd2rYUIgJBgB3fBmk="},
        {"PresharedKey=FpCyhws9cxwWoV4xELtfJvjJN+zQVRPISllRWgeopVE=", "FpCyhws9cxwWoV4xELtfJvjJN+zQVRPISllRWgeopVE="},
        {R"(outbound {"protocol":"wireguard","settings":{"secretKey":"c2VjcmV0LWtleQ=="}})", "c2VjcmV0LWtleQ=="},
        {R"(vnext {"users":[{"id":"9b2f1c3e-5d6a-4b7c-8d9e-0f1a2b3c4d5e","flow":""}]})",
         "9b2f1c3e-5d6a-4b7c-8d9e-0f1a2b3c4d5e"},
        {"subscription: https://sub.velto.test/sub/Q2x1ZXNzVG9rZW4 gave 404", "Q2x1ZXNzVG9rZW4"},
        {"awg config: https://velto.test/api/awg/config?sub=Q2x1ZXNzVG9rZW4&os=linux", "Q2x1ZXNzVG9rZW4"},
        {"share link vless://userpart-1234@de.velto.test:443?type=tcp", "userpart-1234"},
        {"X-Hwid: 0123456789abcdef", "0123456789abcdef"},
        {"subscription: https://s.velto.test/Q2x1ZXNzVG9rZW4 gave 404", "Q2x1ZXNzVG9rZW4"},
        {"subscription: https://S.velto.test:8443/Q2x1ZXNzVG9rZW4?x=1", "Q2x1ZXNzVG9rZW4"},
        {"open happ://add/https://other.velto.test/u/Q2x1ZXNzVG9rZW4", "Q2x1ZXNzVG9rZW4"},
        {"open happ://crypt3/aGVsbG8gd29ybGQgb2YgaGFwcA", "aGVsbG8gd29ybGQgb2YgaGFwcA"},
        {R"(answer "{\"access_token\":\"acc-7f3a9\",\"expires_in\":3600}")", "acc-7f3a9"},
        {R"(body "{\"password\": \"pa ss\\word\"}")", "ss\\word"},
        {"share link vmess://eyJhZGQiOiJkZS52ZWx0by50ZXN0IiwiaWQiOiJhYmMifQ==",
         "eyJhZGQiOiJkZS52ZWx0by50ZXN0IiwiaWQiOiJhYmMifQ"},
        {"share link ss://YWVzLTI1Ni1nY206cGFzc3dvcmRAMTI3LjAuMC4xOjgzODg#de",
         "YWVzLTI1Ni1nY206cGFzc3dvcmRAMTI3LjAuMC4xOjgzODg"},
        {"callback id_token=abc.def-ghi&state=1", "abc.def-ghi"},
        {"proxy https://user:hunter2x@proxy.velto.test:8080/", "hunter2x"},
        {"opening https://t.velto.test/velto_bot?start=webauth_R4nd0mT0k3n", "R4nd0mT0k3n"},
        {"Unable to detect a web browser to launch 'https://t.velto.test/bot?x=SeCrEtVaLuE9'", "SeCrEtVaLuE9"},
    };
    for (const Secret &c : cases) {
        const QString shown = redactSecrets(QString::fromUtf8(c.line));
        EXPECT_FALSE(shown.contains(QString::fromUtf8(c.secret))) << shown.toStdString();
        EXPECT_TRUE(shown.contains(QStringLiteral("<hidden>"))) << shown.toStdString();
    }
}

TEST(Redaction, LeavesOrdinaryLinesAlone) {
    hideLinkPathsTo(QStringLiteral("s.velto.test"));
    for (const char *line : {"connected to Germany (xray) in 120 ms", "ticket 42 opened, status open",
                             "GET https://velto.test/api/cabinet/me -> 200", "probe: 3/3, 48 ms", "token refreshed",
                             "Public key: xTIBA5rboUvnH4htodjb6e697QjLERt1NAB4mZqp8Dg=",
                             "GET https://api.s.velto.test/api/cabinet/me -> 200",
                             "GET https://s.velto.test.example/me", "connect https://velto.test:443/status.json"}) {
        EXPECT_EQ(redactSecrets(QString::fromUtf8(line)), QString::fromUtf8(line));
    }
}

TEST(Redaction, KnownValuesAreHiddenWhileAnyHideHoldsThem) {
    const QString id = QStringLiteral("d3v1c3-1d-4f7e");
    const QString line = QStringLiteral("device ") + id + QStringLiteral(" registered");
    EXPECT_EQ(redactSecrets(line), line);

    hideInLogs(id);
    hideInLogs(id);
    EXPECT_EQ(redactSecrets(line), QStringLiteral("device <hidden> registered"));
    unhideInLogs(id);
    EXPECT_EQ(redactSecrets(line), QStringLiteral("device <hidden> registered")) << "one hide still holds it";
    unhideInLogs(id);
    EXPECT_EQ(redactSecrets(line), line);

    // A value too short to be a secret would hide ordinary words.
    hideInLogs(QStringLiteral("on"));
    EXPECT_EQ(redactSecrets(QStringLiteral("auto-connect on")), QStringLiteral("auto-connect on"));
}

TEST(Redaction, ASecretContainingAnotherIsHiddenWhole) {
    hideInLogs(QStringLiteral("abcdef"));
    hideInLogs(QStringLiteral("abcdef-and-more"));
    EXPECT_EQ(redactSecrets(QStringLiteral("x abcdef-and-more y")), QStringLiteral("x <hidden> y"));
    unhideInLogs(QStringLiteral("abcdef"));
    unhideInLogs(QStringLiteral("abcdef-and-more"));
}

} // namespace
} // namespace velto
