/*
 * Tests the CabinetApi transport against the emulator. It falls back from the api1 base URL to
 * api2 and stays on the one that answered, and it turns error bodies into ApiException fields. On
 * a 401 it refreshes the tokens and repeats the call. Concurrent calls share one refresh, and only
 * a refused refresh token removes the stored tokens. A sign-out or new sign-in made while a
 * refresh is out voids it. Calls are started as Tasks and driven with complete(), so several can
 * be in flight while the emulator delays, holds or drops a path. count() reads the emulator's
 * per-listener request log, so it sees every attempt, including repeats.
 */
#include "api/api_exception.h"
#include "api/cabinet_api.h"
#include "complete.h"
#include "emulator.h"
#include "gate.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace velto::testing {
namespace {

class CabinetApiTest : public EmulatorTest {
protected:
    // Counts every logged request to that path on that listener, so a repeated call counts twice.
    std::size_t count(const std::string &listener, const std::string &path) {
        return requests(listener, apiPath(path)).size();
    }

    // The status the call failed with; 200 when it did not.
    template <typename T>
    static int statusOf(Task<T> call) {
        // Only ApiException is turned into a status; a FormatError or any other exception
        // propagates and fails the test.
        try {
            complete(std::move(call));
        } catch (const ApiException &e) {
            return e.status;
        }
        return 200;
    }

    CabinetApi api_{tokens_, settings()};
};

TEST_F(CabinetApiTest, FallsBackFromADeadBaseUrlAndStaysThere) {
    signIn();
    control({{"action", "down"}, {"server", "api1"}});
    // With api1 down, the call still succeeds through api2, and the balance reads 350.
    EXPECT_DOUBLE_EQ(complete(api_.me()).balance, 350);
    EXPECT_EQ(count("api2", "/auth/me"), 1u);

    // The primary is back, but the fallback answered last: it stays first.
    control({{"action", "up"}, {"server", "api1"}});
    complete(api_.subscription());
    EXPECT_EQ(count("api1", "/subscription"), 0u);
    EXPECT_EQ(count("api2", "/subscription"), 1u);
}

// When no base URL answers, the status is 0. The message has the fixed unreachable prefix and a
// closing parenthesis but not the request path, and it carries no code or detail.
TEST_F(CabinetApiTest, BothBaseUrlsDeadIsStatusZero) {
    signIn();
    control({{"action", "down"}, {"server", "api1"}});
    control({{"action", "down"}, {"server", "api2"}});
    try {
        complete(api_.me());
        FAIL() << "no failure";
    } catch (const ApiException &e) {
        EXPECT_EQ(e.status, 0);
        EXPECT_TRUE(e.message.startsWith(QStringLiteral("Сервер недоступен ("))) << e.message.toStdString();
        EXPECT_TRUE(e.message.endsWith(u')')) << e.message.toStdString();
        EXPECT_FALSE(e.message.contains(QStringLiteral("/auth/me"))) << e.message.toStdString();
        EXPECT_FALSE(e.code.has_value());
        EXPECT_FALSE(e.detail.has_value());
    }
}

TEST_F(CabinetApiTest, AServerErrorIsAnAnswerNotAReasonToFallBack) {
    signIn();
    // A 500 with an empty body becomes "HTTP 500" and is not retried on api2.
    control({{"action", "answer"}, {"path", apiPath("/auth/me")}, {"status", 500}, {"body", ""}});
    try {
        complete(api_.me());
        FAIL() << "no failure";
    } catch (const ApiException &e) {
        EXPECT_EQ(e.status, 500);
        EXPECT_EQ(e.message, QStringLiteral("HTTP 500"));
    }
    EXPECT_EQ(count("api2", "/auth/me"), 0u);
}

TEST_F(CabinetApiTest, ExpiredAccessTokenIsRefreshedAndTheCallRepeated) {
    signIn();
    const AuthTokens before = *complete(tokens_.read());
    control({{"action", "expire_tokens"}});
    EXPECT_EQ(complete(api_.subscription()).tariffName, QStringLiteral("Стандарт"));

    // Traced order on api1: the call meets 401, the refresh is sent without authorization and with
    // a charset-qualified JSON content type, and the call is repeated.
    const Json log = requests("api1", "");
    std::vector<std::string> paths;
    for (const Json &entry : log) paths.push_back(entry["path"]);
    EXPECT_EQ(paths,
              (std::vector<std::string>{apiPath("/subscription"), apiPath("/auth/refresh"), apiPath("/subscription")}));
    EXPECT_EQ(log[0]["status"], 401);
    EXPECT_EQ(log[1]["headers"]["Content-Type"], "application/json; charset=utf-8");
    EXPECT_FALSE(log[1]["authorized"].get<bool>());
    const AuthTokens after = *complete(tokens_.read());
    EXPECT_NE(after.accessToken, before.accessToken);
}

// The service rotates refresh tokens: a second refresh with the same token would be refused and
// sign the user out. Calls that meet 401 together share one refresh.
TEST_F(CabinetApiTest, ConcurrentCallsWithAnExpiredTokenShareOneRefresh) {
    signIn();
    control({{"action", "expire_tokens"}});
    // The refresh is still out while every other call meets its 401.
    control({{"action", "delay"}, {"path", apiPath("/auth/refresh")}, {"ms", 400}});
    // All four tasks start before any is completed, so their requests overlap.
    Task<Me> me = api_.me();
    Task<Subscription> subscription = api_.subscription();
    Task<DevicesInfo> devices = api_.devices();
    Task<std::vector<RenewalOption>> renewals = api_.renewalOptions();
    EXPECT_EQ(complete(std::move(me)).email, QStringLiteral("demo@velto.test"));
    EXPECT_EQ(complete(std::move(subscription)).tariffName, QStringLiteral("Стандарт"));
    EXPECT_FALSE(complete(std::move(devices)).devices.empty());
    complete(std::move(renewals));

    // One refresh served all four calls.
    EXPECT_EQ(count("api1", "/auth/refresh"), 1u);
    EXPECT_TRUE(complete(tokens_.read()).has_value());
    // A call that met 401 after the refresh ended repeats with the new token, no second refresh.
    control({{"action", "clear"}});
    EXPECT_EQ(complete(api_.me()).email, QStringLiteral("demo@velto.test"));
    EXPECT_EQ(count("api1", "/auth/refresh"), 1u);
}

TEST_F(CabinetApiTest, ARefusedSharedRefreshFailsEveryWaitingCall) {
    signIn();
    control({{"action", "expire_tokens"}});
    // The refresh is refused with 401 after 300 ms, so both calls are already waiting on it.
    control({{"action", "answer"},
             {"path", apiPath("/auth/refresh")},
             {"status", 401},
             {"body", Json{{"detail", "Invalid or expired refresh token"}}},
             {"delay_ms", 300}});
    Task<Me> me = api_.me();
    Task<Subscription> subscription = api_.subscription();
    // The single refusal fails every waiting call with 401 and removes the tokens.
    EXPECT_EQ(statusOf(std::move(me)), 401);
    EXPECT_EQ(statusOf(std::move(subscription)), 401);
    EXPECT_EQ(count("api1", "/auth/refresh"), 1u);
    EXPECT_FALSE(complete(tokens_.read()).has_value());
}

TEST_F(CabinetApiTest, RefusedRefreshRemovesTheTokens) {
    signIn();
    // With revoked tokens the refresh is refused: the call fails with 401, the tokens are removed
    // and the call is not repeated.
    control({{"action", "revoke_tokens"}});
    try {
        complete(api_.me());
        FAIL() << "no failure";
    } catch (const ApiException &e) {
        EXPECT_EQ(e.status, 401);
    }
    EXPECT_FALSE(complete(tokens_.read()).has_value());
    EXPECT_EQ(count("api1", "/auth/me"), 1u);
}

// Only a refusal of the refresh token ends the sign-in; a rate limit or a server fault fails the
// waiting call with that status and keeps the tokens for the next try.
TEST_F(CabinetApiTest, OnlyARefusedRefreshTokenEndsTheSignIn) {
    // Traced: a refresh answered 400 or 401 fails the call with 401 and removes the tokens. 429,
    // 500, 502 or 503 fail it with that same status and keep the tokens exactly as they were.
    struct Case {
        int refreshStatus;
        int callStatus;
        bool tokensKept;
    } cases[] = {
        {400, 401, false}, {401, 401, false}, {429, 429, true}, {500, 500, true}, {502, 502, true}, {503, 503, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.refreshStatus);
        // Signing in on every pass restores the tokens that the 400 and 401 cases remove.
        signIn();
        const AuthTokens before = *complete(tokens_.read());
        control({{"action", "expire_tokens"}});
        // times 1 limits the canned refresh answer to a single use.
        control({{"action", "answer"},
                 {"path", apiPath("/auth/refresh")},
                 {"status", c.refreshStatus},
                 {"body", Json{{"detail", "refresh answer"}}},
                 {"times", 1}});
        EXPECT_EQ(statusOf(api_.me()), c.callStatus);
        const std::optional<AuthTokens> after = complete(tokens_.read());
        EXPECT_EQ(after.has_value(), c.tokensKept);
        if (after) {
            EXPECT_EQ(*after, before);
        }
        // In no case is the original call repeated.
        EXPECT_EQ(count("api1", "/auth/me"), 1u);
    }
}

// The first base URL may have rotated the refresh token before its connection broke: a second
// refresh elsewhere would be refused and sign the user out.
TEST_F(CabinetApiTest, ARefreshThatMayHaveArrivedIsNotSentAgainElsewhere) {
    signIn();
    const AuthTokens before = *complete(tokens_.read());
    control({{"action", "expire_tokens"}});
    // Dropping the refresh connection on api1 gives status 0. No refresh reaches api2 and the
    // stored tokens are unchanged.
    control({{"action", "drop"}, {"server", "api1"}, {"path", apiPath("/auth/refresh")}});
    const ApiException failure = failureOf(api_.me());
    EXPECT_EQ(failure.status, 0);
    EXPECT_TRUE(failure.message.startsWith(QStringLiteral("Сервер недоступен ("))) << failure.message.toStdString();
    EXPECT_EQ(count("api2", "/auth/refresh"), 0u);
    EXPECT_EQ(complete(tokens_.read()), before);
}

// A sign-out or a new sign-in while a refresh is out: the service has already rotated the tokens,
// its answer arrives afterwards. The waiting call is not repeated, the answer's tokens are never
// stored, and the session they belong to is ended at the service.
TEST_F(CabinetApiTest, ASignOutOrSignInVoidsTheRefreshInFlight) {
    struct Case {
        const char *name;
        bool signInAgain;
    } cases[] = {{"sign-out", false}, {"sign-in", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        signIn();
        control({{"action", "expire_tokens"}});
        // The refresh is held at the emulator until released, so the sign-in or sign-out happens
        // while it is in flight.
        control({{"action", "hold"}, {"path", apiPath("/auth/refresh")}, {"times", 1}});
        Task<Me> me = api_.me();
        // Waits up to 10000 for the emulator to report the held refresh before acting.
        ASSERT_TRUE(waitUntil([] { return controlState()["held"] == 1; }, 10000)) << "the refresh never came";
        std::optional<AuthTokens> signedIn;
        // The new sign-in completes before the release, while the sign-out is only started, then
        // the release is sent and the logout awaited.
        if (c.signInAgain) {
            signedIn = complete(api_.emailLogin(QStringLiteral("demo@velto.test"), QStringLiteral("velto-demo")));
            control({{"action", "release"}});
        } else {
            Task<> logout = api_.logout();
            control({{"action", "release"}});
            complete(logout);
        }

        // The waiting call fails with 401 and is not repeated, and the stored tokens are exactly
        // those of the new sign-in, or none after sign-out.
        EXPECT_EQ(failureOf(std::move(me)).status, 401);
        EXPECT_EQ(count("api1", "/auth/me"), 1u);
        EXPECT_EQ(complete(tokens_.read()), signedIn);
        // The service keeps one session after a new sign-in and none after sign-out.
        EXPECT_EQ(controlState()["sessions"], c.signInAgain ? 1 : 0);
        control({{"action", "reset"}});
    }
}

// /auth/me always answers 401: one refresh and one repeat are made, and the second 401 is surfaced
// with its detail as the message while the tokens are kept.
TEST_F(CabinetApiTest, ASecond401IsNotRefreshedAgain) {
    signIn();
    control({{"action", "answer"},
             {"path", apiPath("/auth/me")},
             {"status", 401},
             {"body", Json{{"detail", "Not authenticated"}}}});
    try {
        complete(api_.me());
        FAIL() << "no failure";
    } catch (const ApiException &e) {
        EXPECT_EQ(e.status, 401);
        EXPECT_EQ(e.message, QStringLiteral("Not authenticated"));
    }
    EXPECT_EQ(count("api1", "/auth/me"), 2u);
    EXPECT_EQ(count("api1", "/auth/refresh"), 1u);
    EXPECT_TRUE(complete(tokens_.read()).has_value());
}

TEST_F(CabinetApiTest, EveryFormOfErrorBody) {
    // Traced: a string detail becomes the message. An object detail gives its code and the whole
    // detail, and its message field becomes the message; without one, the message is the compact
    // dump. An array detail is dumped with no code or detail, and a null or non-JSON body gives
    // "HTTP <status>".
    struct Case {
        int status;
        std::string body;
        QString message;
        std::optional<QString> code;
        std::optional<Json> detail;
    } cases[] = {
        {400, R"({"detail": "Подписка не найдена"})", QStringLiteral("Подписка не найдена"), std::nullopt,
         std::nullopt},
        {402,
         R"({"detail": {"code": "insufficient_funds", "message": "Недостаточно средств", "missing_amount": 5000}})",
         QStringLiteral("Недостаточно средств"), QStringLiteral("insufficient_funds"),
         Json::parse(R"({"code": "insufficient_funds", "message": "Недостаточно средств", "missing_amount": 5000})")},
        {409, R"({"detail": {"code": "limit"}})", QStringLiteral(R"({"code":"limit"})"), QStringLiteral("limit"),
         Json::parse(R"({"code": "limit"})")},
        {422, R"({"detail": [{"loc": ["body"], "msg": "field required"}]})",
         QStringLiteral(R"([{"loc":["body"],"msg":"field required"}])"), std::nullopt, std::nullopt},
        {400, R"({"detail": null})", QStringLiteral("HTTP 400"), std::nullopt, std::nullopt},
        {502, "<html>Bad Gateway</html>", QStringLiteral("HTTP 502"), std::nullopt, std::nullopt},
        {503, "", QStringLiteral("HTTP 503"), std::nullopt, std::nullopt},
    };
    signIn();
    for (const Case &c : cases) {
        control({{"action", "clear"}});
        // The JSON content type is set even for the HTML body, so parsing does not depend on the
        // header.
        control({{"action", "answer"},
                 {"path", apiPath("/subscription")},
                 {"status", c.status},
                 {"body", c.body},
                 {"content_type", "application/json"}});
        try {
            complete(api_.subscription());
            ADD_FAILURE() << c.body << " was accepted";
        } catch (const ApiException &e) {
            EXPECT_EQ(e.status, c.status) << c.body;
            EXPECT_EQ(e.message, c.message) << c.body;
            EXPECT_EQ(e.code, c.code) << c.body;
            EXPECT_EQ(e.detail, c.detail) << c.body;
        }
    }
}

TEST_F(CabinetApiTest, ASuccessThatIsNotAnObjectIsAFormatError) {
    signIn();
    // Any success body that is not a JSON object, including empty and null, is a FormatError.
    for (const char *body : {"[]", "", "не JSON", "null"}) {
        control({{"action", "clear"}});
        control({{"action", "answer"}, {"path", apiPath("/auth/me")}, {"status", 200}, {"body", body}});
        EXPECT_THROW(complete(api_.me()), FormatError) << body;
    }
}

TEST_F(CabinetApiTest, WithoutTokensNoAuthorizationIsSent) {
    // Without tokens the call gets a plain 401: no Authorization header and no refresh attempt.
    try {
        complete(api_.me());
        FAIL() << "no failure";
    } catch (const ApiException &e) {
        EXPECT_EQ(e.status, 401);
    }
    const Json log = requests("api1", apiPath("/auth/me"));
    ASSERT_EQ(log.size(), 1u);
    EXPECT_FALSE(log[0]["authorized"].get<bool>());
    EXPECT_EQ(log[0]["headers"]["Accept"], "application/json");
    // Unlike the refresh request, ordinary requests send the content type without a charset.
    EXPECT_EQ(log[0]["headers"]["Content-Type"], "application/json");
    EXPECT_EQ(count("api1", "/auth/refresh"), 0u);
}

TEST_F(CabinetApiTest, ReadsTheDemoAccount) {
    signIn();
    const Me me = complete(api_.me());
    EXPECT_EQ(me.email, QStringLiteral("demo@velto.test"));
    const Subscription s = complete(api_.subscription());
    EXPECT_TRUE(s.hasSubscription && s.isActive);
    ASSERT_TRUE(s.traffic.has_value());
    EXPECT_EQ(s.traffic->limitGb, 100.0);
    ASSERT_TRUE(s.subscriptionUrl.has_value());
    EXPECT_TRUE(s.subscriptionUrl->contains(QString::fromStdString(server().setting("VELTO_SUB_HOST"))));

    const std::vector<Ticket> tickets = complete(api_.tickets());
    ASSERT_EQ(tickets.size(), 2u);
    for (const Ticket &t : tickets) {
        EXPECT_EQ(t.status, QStringLiteral("closed"));
        ASSERT_TRUE(t.lastMessage.has_value());
    }
    // The ticket list is requested with per_page=50.
    EXPECT_EQ(requests("api1", apiPath("/tickets"))[0]["query"], "per_page=50");
}

TEST_F(CabinetApiTest, DevicesCanBeRemoved) {
    signIn();
    // A subscription fetch with a device identifier registers that device.
    auto [origin, _] = devserver_test::splitUrl("https://" + server().setting("VELTO_SUB_HOST"));
    const QUrl url(*complete(api_.subscription()).subscriptionUrl);
    // Fetching the subscription URL with an X-Hwid header registers that device; the slash and
    // space check that the identifier survives the delete path.
    auto res = server().client(origin)->Get(url.path().toStdString(), httplib::Headers{{"X-Hwid", "a/b c"}});
    ASSERT_TRUE(res && res->status == 200);

    const auto hwids = [this] {
        std::vector<QString> out;
        for (const Device &d : complete(api_.devices()).devices) out.push_back(d.hwid);
        return out;
    };
    std::vector<QString> before = hwids();
    ASSERT_EQ(std::count(before.begin(), before.end(), QStringLiteral("a/b c")), 1);
    complete(api_.deleteDevice(QStringLiteral("a/b c")));
    // Only the removed device is gone, and the others keep their order.
    std::erase(before, QStringLiteral("a/b c"));
    EXPECT_EQ(hwids(), before);
}

TEST_F(CabinetApiTest, LogoutRemovesTheTokensEvenWhenTheServiceIsUnreachable) {
    signIn();
    // Logout is sent authorized and removes the tokens.
    complete(api_.logout());
    EXPECT_FALSE(complete(tokens_.read()).has_value());
    EXPECT_TRUE(requests("api1", apiPath("/auth/logout"))[0]["authorized"].get<bool>());

    signIn();
    control({{"action", "down"}, {"server", "api1"}});
    control({{"action", "down"}, {"server", "api2"}});
    // With both base URLs down, logout fails with status 0 but still removes the tokens.
    try {
        complete(api_.logout());
        FAIL() << "no failure";
    } catch (const ApiException &e) {
        EXPECT_EQ(e.status, 0);
    }
    EXPECT_FALSE(complete(tokens_.read()).has_value());
}

// The service may still hold a session whose end it did not confirm; the tokens go all the same.
TEST_F(CabinetApiTest, LogoutFailsUnlessTheServiceConfirms) {
    signIn();
    // An unconfirmed logout fails with the service's status, and the tokens are removed anyway.
    control({{"action", "answer"}, {"path", apiPath("/auth/logout")}, {"status", 500}, {"body", ""}});
    EXPECT_EQ(statusOf(api_.logout()), 500);
    EXPECT_FALSE(complete(tokens_.read()).has_value());
}

} // namespace
} // namespace velto::testing
