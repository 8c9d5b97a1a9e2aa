/*
 * Drives the account API's sign-in, registration, password-reset and legal-consent calls, and the
 * deep-link login flow, against the emulator. SignInTest builds a CabinetApi over the fixture's
 * token store, so whatever a call stores can be read back through tokens_. Its helpers count the
 * poll requests the primary listener logged and record each link the flow asked to open. The
 * deadline test swaps in SteppedClock, which jumps time forward instead of sleeping and records
 * the poll count before each wait, so timing is checked exactly with no real delay. Looping tests
 * send reset or clear at the start of each case, so canned answers and logs from one case do not
 * leak into the next.
 */
#include "api/cabinet_api.h"
#include "auth/login_flow.h"
#include "emulator.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace velto::testing {
namespace {

using namespace std::chrono_literals;

class SignInTest : public EmulatorTest {
protected:
    // Counts every poll request logged since the last reset or clear, including any made by an
    // earlier flow in the same test.
    std::size_t polls() { return requests("api1", apiPath("/auth/deeplink/poll")).size(); }

    // A Telegram sign-in whose opener only records the links it was given.
    TelegramLogin telegram(std::chrono::milliseconds interval) {
        // The interval is the wait between polls: in the deadline cases, 400 ms gives polls at
        // 0.4, 0.8 and 1.2 s.
        return TelegramLogin(
            api_, QStringLiteral("t.example"),
            [this](const QUrl &url) {
                opened_.push_back(url);
                return false; // not opened: the flow goes on regardless
            },
            interval);
    }

    // Base members such as tokens_ are built first, so the API can take the store by reference
    // here; settings() rebuilds the app's settings from the server's values.
    CabinetApi api_{tokens_, settings()};
    std::vector<QUrl> opened_;
};

// The first half checks that only the address is trimmed and that the returned tokens are the ones
// stored. The second half, after the store is cleared, sends a padded password unchanged, expects
// a 401 and checks that nothing was stored.
TEST_F(SignInTest, EmailLoginTrimsTheAddressButSendsThePasswordAsTyped) {
    const AuthTokens tokens =
        complete(api_.emailLogin(QStringLiteral("  demo@velto.test \n"), QStringLiteral("velto-demo")));
    EXPECT_EQ(lastBody("/auth/email/login").dump(), R"({"email":"demo@velto.test","password":"velto-demo"})");
    EXPECT_EQ(complete(tokens_.read()), tokens);
    // The emulator logs whether a request was authorized; the login request must not be.
    EXPECT_FALSE(requests("api1", apiPath("/auth/email/login"))[0]["authorized"].get<bool>());

    // Emptying the store first lets the later read() show that a refused login writes no tokens.
    complete(tokens_.clear());
    const ApiException refused =
        failureOf(api_.emailLogin(QStringLiteral("demo@velto.test"), QStringLiteral(" velto-demo ")));
    EXPECT_EQ(lastBody("/auth/email/login")["password"], " velto-demo ");
    EXPECT_EQ(refused.status, 401);
    EXPECT_EQ(refused.message, QStringLiteral("Invalid email or password"));
    EXPECT_FALSE(complete(tokens_.read()).has_value());
}

// The sent body is compared as a dump() string, so key order is part of the check. referral_code
// appears only with an invite, and accepted_legal_documents only with a non-empty list, both after
// language.
TEST_F(SignInTest, RegistrationSendsOnlyTheGivenKeysInOrder) {
    struct Case {
        QStringList documents;
        std::optional<QString> invite;
        std::string sentBody;
    } cases[] = {
        {{}, std::nullopt, R"({"email":"new@velto.test","password":" pass word ","language":"ru"})"},
        {{QStringLiteral("offer"), QStringLiteral("privacy")},
         QStringLiteral("FRIEND"),
         R"({"email":"new@velto.test","password":" pass word ","language":"ru","referral_code":"FRIEND",)"
         R"("accepted_legal_documents":["offer","privacy"]})"},
    };
    for (const Case &c : cases) {
        // Each case starts from a reset emulator, so lastBody sees only this case's request.
        control({{"action", "reset"}});
        try {
            complete(api_.registerEmail(c.documents, QStringLiteral(" new@velto.test "), QStringLiteral(" pass word "),
                                        c.invite));
        } catch (const ApiException &) {
            // Without the documents the emulator refuses; only what was sent matters here.
        }
        // A refused registration still leaves its request in the log, which is all this line
        // reads.
        EXPECT_EQ(lastBody("/auth/email/register/standalone").dump(), c.sentBody);
    }
    EXPECT_FALSE(complete(tokens_.read()).has_value()) << "registration stores no tokens";
}

// Only a JSON boolean true under requires_verification yields true. A missing key or the string
// "yes" yields false.
TEST_F(SignInTest, RegistrationNeedsConfirmationOnlyWhenTheServiceSaysTrue) {
    const std::pair<std::string, bool> cases[] = {
        {R"({"requires_verification": true})", true},
        {R"({"success": true})", false},
        {R"({"requires_verification": "yes"})", false},
    };
    for (const auto &[body, verify] : cases) {
        // The clear runs before each canned answer, so only this case's body is answered.
        control({{"action", "clear"}});
        answer("/auth/email/register/standalone", 200, body);
        EXPECT_EQ(
            complete(api_.registerEmail({}, QStringLiteral("a@velto.test"), QStringLiteral("password"), std::nullopt)),
            verify)
            << body;
    }
}

TEST_F(SignInTest, RegisteredAccountSignsInAndASecondRegistrationIsRefused) {
    const QStringList documents = complete(api_.legalConsentDocuments());
    EXPECT_EQ(documents, (QStringList{QStringLiteral("offer"), QStringLiteral("privacy")}));
    const QString address = QStringLiteral("fresh@velto.test");
    // The result is the needs-confirmation flag, so false means the new account can sign in at
    // once, as the next line does.
    EXPECT_FALSE(complete(api_.registerEmail(documents, address, QStringLiteral("long-enough"), std::nullopt)));
    complete(api_.emailLogin(address, QStringLiteral("long-enough")));
    EXPECT_TRUE(complete(tokens_.read()).has_value());

    const ApiException again =
        failureOf(api_.registerEmail(documents, address, QStringLiteral("long-enough"), std::nullopt));
    EXPECT_EQ(again.status, 400);
    // Only part of the refusal text is matched, and the full message is printed on failure.
    EXPECT_TRUE(again.message.contains(QStringLiteral("already registered"))) << again.message.toStdString();
}

// The documents are returned only when "required" is the boolean true and "documents" is present.
// A string "true", a missing flag or a missing list all give an empty list, while non-string
// entries are kept as text, so 7 becomes "7" and null becomes "null".
TEST_F(SignInTest, LegalDocumentsAreListedOnlyWhenRequired) {
    struct Case {
        std::string answer;
        QStringList documents;
    } cases[] = {
        {R"({"required": false, "documents": ["offer"]})", {}},
        {R"({"required": "true", "documents": ["offer"]})", {}},
        {R"({"documents": ["offer"]})", {}},
        {R"({"required": true})", {}},
        {R"({"required": true, "documents": ["offer", 7, null]})",
         {QStringLiteral("offer"), QStringLiteral("7"), QStringLiteral("null")}},
    };
    for (const Case &c : cases) {
        control({{"action", "clear"}});
        answer("/info/legal-consent", 200, c.answer);
        EXPECT_EQ(complete(api_.legalConsentDocuments()), c.documents) << c.answer;
    }
}

TEST_F(SignInTest, PasswordResetIsLimitedToOneRequestAMinute) {
    complete(api_.forgotPassword(QStringLiteral(" someone@velto.test ")));
    // The address is trimmed before it is sent.
    EXPECT_EQ(lastBody("/auth/password/forgot").dump(), R"({"email":"someone@velto.test"})");
    // A second request for the same address right away is refused with 429 and the service's
    // message.
    const ApiException tooSoon = failureOf(api_.forgotPassword(QStringLiteral("someone@velto.test")));
    EXPECT_EQ(tooSoon.status, 429);
    EXPECT_EQ(tooSoon.message, QStringLiteral("Too many requests. Try again in a minute."));
}

TEST_F(SignInTest, TelegramSignInPollsUntilTheBotConfirms) {
    // The emulator answers "pending" twice and confirms on the third poll.
    TelegramLogin login = telegram(50ms);
    // With a 50 ms interval the flow finishes after the emulator's third poll and returns the
    // tokens it also stored.
    const AuthTokens tokens = complete(login.run());
    EXPECT_EQ(polls(), 3u);
    EXPECT_EQ(complete(tokens_.read()), tokens);

    ASSERT_EQ(opened_.size(), 1u);
    // The link request goes without credentials, like the email login.
    const Json request = requests("api1", apiPath("/auth/deeplink/request"))[0];
    EXPECT_FALSE(request["authorized"].get<bool>());
    // The poll body carries the token from the link request, so it is read back to build the
    // expected link.
    const std::string token = lastBody("/auth/deeplink/poll")["token"];
    // The expected link joins the host given to the flow, the bot path and "webauth_" followed by
    // that token.
    EXPECT_EQ(opened_[0].toString(QUrl::FullyEncoded).toStdString(),
              "https://t.example/velto_auth_bot?start=webauth_" + token);
}

// Moves on by exactly what the flow waits, at once, and notes how many polls came before each wait.
class SteppedClock final : public Clock {
public:
    explicit SteppedClock(std::function<std::size_t()> polls) : polls_(std::move(polls)) {}
    std::chrono::steady_clock::time_point now() const override { return now_; }
    // The poll count is taken before time moves, so pollsBeforeWaits[i] is the number of polls
    // made before the i-th wait. The task completes at once without sleeping.
    Task<> sleepFor(std::chrono::milliseconds duration) override {
        pollsBeforeWaits.push_back(polls_());
        now_ += duration;
        co_return;
    }
    // Moves time without a recorded wait; the opener uses it to mimic a slow browser start.
    void pass(std::chrono::milliseconds duration) { now_ += duration; }

    std::vector<std::size_t> pollsBeforeWaits;

private:
    std::function<std::size_t()> polls_;
    // The clock starts at the epoch, and only differences from it matter to the flow.
    std::chrono::steady_clock::time_point now_{};
};

// Trace for {1, 400ms}: the first wait comes with 0 polls, then a poll at 0.4 s, a wait with 1
// poll, a poll at 0.8 s, a wait with 2 polls and a poll at 1.2 s. By then 1.2 s is past the 1 s
// deadline, so the flow ends with 410. In the last case the opener uses 10 s, yet the pattern
// matches the third case, so the deadline counts from after the link is opened.
TEST_F(SignInTest, TelegramSignInEndsAtTheDeadline) {
    struct Case {
        int expiresIn;
        std::chrono::milliseconds interval;
        std::chrono::milliseconds openerTakes;
        std::vector<std::size_t> pollsBeforeWaits;
    } cases[] = {
        {0, 50ms, 0ms, {}},           // expired on arrival: the link is opened, nothing is polled
        {1, 400ms, 0ms, {0, 1, 2}},   // polls at 0.4, 0.8 and 1.2 s, each after a wait
        {4, 2000ms, 0ms, {0, 1}},     // at 2 and 4 s
        {4, 2000ms, 10000ms, {0, 1}}, // a slow browser start does not eat the user's time
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expiresIn);
        control({{"action", "reset"}});
        // The canned link answer sets the token, the bot name and expires_in, which is the case's
        // deadline in seconds.
        answer("/auth/deeplink/request", 200,
               Json{{"token", "tok"}, {"bot_username", "bot"}, {"expires_in", c.expiresIn}}.dump());
        // Every poll answers 202 "pending", so the flow can only end at the deadline.
        answer("/auth/deeplink/poll", 202, R"({"status": "pending"})");
        // The clock reads the poll count live from the emulator's log at each wait.
        SteppedClock clock([this] { return polls(); });
        int opened = 0;
        TelegramLogin login(
            api_, QStringLiteral("t.example"),
            [&](const QUrl &) {
                ++opened;
                clock.pass(c.openerTakes);
                return true;
            },
            c.interval, clock);
        const ApiException expired = failureOf(login.run());
        EXPECT_EQ(expired.status, 410);
        // This is the Russian SignInExpired wording carried by the 410 failure.
        EXPECT_EQ(expired.message, QStringLiteral("Время входа истекло — попробуйте ещё раз"));
        EXPECT_EQ(opened, 1);
        EXPECT_EQ(clock.pollsBeforeWaits, c.pollsBeforeWaits);
        // Equal sizes mean each wait was followed by exactly one poll, with none after the last
        // check.
        EXPECT_EQ(polls(), c.pollsBeforeWaits.size()) << "one poll after every wait";
    }
}

TEST_F(SignInTest, TelegramSignInStopsAtTheFirstRefusal) {
    // A refusal on the first poll ends the flow with no further polls. The message comes from
    // detail.message, and the test expects no code to be kept.
    answer("/auth/deeplink/poll", 404, R"({"detail": {"code": "gone", "message": "Sign-in request not found"}})");
    TelegramLogin login = telegram(20ms);
    const ApiException refused = failureOf(login.run());
    EXPECT_EQ(refused.status, 404);
    EXPECT_EQ(refused.message, QStringLiteral("Sign-in request not found"));
    EXPECT_FALSE(refused.code.has_value());
    EXPECT_EQ(polls(), 1u);

    // A refused link request opens nothing.
    control({{"action", "clear"}});
    opened_.clear();
    answer("/auth/deeplink/request", 503, R"({"detail": "maintenance"})");
    TelegramLogin again = telegram(20ms);
    EXPECT_EQ(failureOf(again.run()).status, 503);
    // When the link request fails, the opener is never called.
    EXPECT_TRUE(opened_.empty());
}

} // namespace
} // namespace velto::testing
