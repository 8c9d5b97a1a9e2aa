/*
 * Checks the login controller against HomeFixture's fake account, where each test sets a reply's
 * value, failure or gate, then drives the form through fill and the controller's submit or run
 * coroutines. Results are read from the shown message, the busy flag, whether the state signed in,
 * and the calls the fake recorded. Tests that sign in wait for the state's refresh to reach the
 * support-ticket call, so it ends before the fixture is destroyed.
 */
#include "ui/login/login_controller.h"

#include "api/api_exception.h"
#include "complete.h"
#include "gate.h"
#include "home_fixture.h"

#include <gtest/gtest.h>

namespace velto::testing {
namespace {

// The login screen's controller against the fake account.
class LoginTest : public ::testing::Test {
protected:
    // app is declared before login, so the context exists when the controller binds to it, and the
    // controller is destroyed first.
    LoginTest() { login.setContext(&app.context); }

    void fill(LoginController::Mode mode, const QString &email, const QString &password, bool consent = true) {
        login.setMode(mode);
        login.setProperty("email", email);
        login.setProperty("password", password);
        login.setProperty("consent", consent);
    }

    HomeFixture app;
    LoginController login;
};

// Register rows: a short password or a missing at-sign gives the check message even without
// consent, so the form check comes before the consent check. Consent alone missing gives the offer
// message. Login rows with a blank address or an empty password show nothing and send nothing.
TEST_F(LoginTest, FormsAreCheckedBeforeAnythingIsSent) {
    struct Case {
        LoginController::Mode mode;
        QString email, password;
        bool consent;
        QString message;
    };
    const Case cases[] = {
        {LoginController::Mode::Register, "new@velto.test", "1234567", true,
         "Проверьте почту и пароль (от 8 символов)"},
        {LoginController::Mode::Register, "new.velto.test", "12345678", true,
         "Проверьте почту и пароль (от 8 символов)"},
        {LoginController::Mode::Register, "new.velto.test", "1234567", false,
         "Проверьте почту и пароль (от 8 символов)"},
        {LoginController::Mode::Register, "new@velto.test", "12345678", false,
         "Отметьте согласие с офертой и политикой"},
        {LoginController::Mode::Login, "   ", "velto-demo", true, ""},
        {LoginController::Mode::Login, "demo@velto.test", "", true, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((c.email + " " + c.password).toStdString());
        fill(c.mode, c.email, c.password, c.consent);
        login.submit();
        EXPECT_EQ(login.message(), c.message);
        EXPECT_FALSE(login.busy());
    }
    // No row may reach the fake account, so its call list stays empty.
    EXPECT_EQ(app.account.calls, QStringList());
}

// Statuses 400 and 401 both show the wrong-password text whatever the refusal says; status 0 and
// 503 show the exception's own text.
TEST_F(LoginTest, SignInRefusalsByStatus) {
    struct Case {
        int status;
        QString message;
    };
    const Case cases[] = {
        {400, "Неверная почта или пароль"},
        {401, "Неверная почта или пароль"},
        {0, "Сервер недоступен (refused)"},
        {503, "Сервис на обслуживании"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status);
        app.account.emailLoginReply.failure =
            failure(ApiException(c.status, c.status == 0 ? QStringLiteral("Сервер недоступен (refused)")
                                                         : QStringLiteral("Сервис на обслуживании")));
        fill(LoginController::Mode::Login, "demo@velto.test", "secret");
        complete(login.runLoginEmail());
        EXPECT_EQ(login.message(), c.message);
        EXPECT_FALSE(login.busy());
        EXPECT_FALSE(app.state.loggedIn());
    }
}

TEST_F(LoginTest, OneSignInAtATimeAndTheStateFollows) {
    Gate answer;
    // The gate holds the sign-in reply open, so the controller stays busy until answer.open().
    app.account.emailLoginReply.gate = &answer;
    fill(LoginController::Mode::Login, "demo@velto.test", "secret");
    Task<> first = login.runLoginEmail();
    EXPECT_TRUE(login.busy());
    // Completes at once with no second emailLogin call, as the count checks next.
    complete(login.runLoginEmail()); // a second press while busy sends nothing
    EXPECT_EQ(app.account.count(QStringLiteral("emailLogin")), 1);
    // Releasing the gate lets the first sign-in finish, log the state in and store tokens.
    answer.open();
    complete(first);
    EXPECT_FALSE(login.busy());
    EXPECT_TRUE(app.state.loggedIn());
    EXPECT_TRUE(waitUntil([&] { return app.state.subscription().has_value(); }));
    EXPECT_TRUE(complete(app.tokens.read()).has_value());
    // The refresh ends with the support check, before the fixture does.
    EXPECT_TRUE(waitUntil([&] { return app.account.count(QStringLiteral("tickets")) == 1; }));
}

TEST_F(LoginTest, ModeSwitchClearsTheMessageAndKeepsTheFields) {
    fill(LoginController::Mode::Register, "new@velto.test", "short");
    login.submit();
    ASSERT_FALSE(login.message().isEmpty());
    login.setMode(LoginController::Mode::Start);
    login.setMode(LoginController::Mode::Login);
    EXPECT_EQ(login.message(), QString());
    EXPECT_EQ(login.property("email").toString(), QStringLiteral("new@velto.test"));
}

// Each row gets a fresh fixture and form, so call counts and sign-in state start clean. A true
// reply means the address must be confirmed first, so there is no sign-in. "Email already
// registered" maps to the sign-in hint, and any other refusal is shown as it came.
TEST_F(LoginTest, RegistrationPaths) {
    struct Case {
        const char *name;
        bool mustConfirm;
        std::exception_ptr refusal;
        QString message;
        bool signedIn;
    };
    const Case cases[] = {
        {"signs in", false, nullptr, "", true},
        {"confirm first", true, nullptr, "Мы отправили письмо — подтвердите почту и войдите", false},
        {"taken", false, failure(ApiException(400, QStringLiteral("Email already registered"))),
         "Эта почта уже зарегистрирована — войдите", false},
        {"other refusal", false, failure(ApiException(422, QStringLiteral("Пароль слишком простой"))),
         "Пароль слишком простой", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HomeFixture fresh;
        LoginController form;
        form.setContext(&fresh.context);
        // The documents the fake offers are the ones the registration must send as accepted, seen
        // as "[offer]" in the call record.
        fresh.account.documentsReply.value = {QStringLiteral("offer")};
        fresh.account.registerReply.value = c.mustConfirm;
        fresh.account.registerReply.failure = c.refusal;
        form.setMode(LoginController::Mode::Register);
        form.setProperty("email", QStringLiteral("fresh@velto.test"));
        form.setProperty("password", QStringLiteral("long-enough"));
        form.setProperty("invite", QStringLiteral("  "));
        form.setProperty("consent", true);
        complete(form.runRegister());
        EXPECT_EQ(form.message(), c.message);
        EXPECT_EQ(fresh.state.loggedIn(), c.signedIn);
        // Registering without confirmation signs in through a separate emailLogin call.
        EXPECT_EQ(fresh.account.count(QStringLiteral("emailLogin")), c.signedIn ? 1 : 0);
        // The sign-in's refresh ends (its last call is the support check) before the fixture does:
        // left running, it would resume in a later test over a state that is gone.
        if (c.signedIn) EXPECT_TRUE(waitUntil([&] { return fresh.account.count(QStringLiteral("tickets")) == 1; }));
        // The documents asked for are the ones accepted; a blank invite is left out.
        EXPECT_TRUE(fresh.account.calls.contains(QStringLiteral("registerEmail fresh@velto.test [offer] -")))
            << fresh.account.calls.join(" | ").toStdString();
    }
}

TEST_F(LoginTest, PasswordResetNeedsAnAddressAndShowsTheOutcome) {
    // An address without an at-sign stops the reset before any forgotPassword call.
    fill(LoginController::Mode::Login, "nobody", "");
    complete(login.runForgot());
    EXPECT_EQ(login.message(), QStringLiteral("Впиши почту выше — пришлём ссылку для нового пароля"));
    EXPECT_EQ(app.account.count(QStringLiteral("forgotPassword")), 0);

    login.setProperty("email", QStringLiteral("demo@velto.test"));
    complete(login.runForgot());
    EXPECT_TRUE(login.message().endsWith(QStringLiteral("напиши в поддержку: @") + app.context.settings().supportBot))
        << login.message().toStdString();
    // Status 429 maps to the rate-limit text whatever the refusal says.
    app.account.forgotReply.failure = failure(ApiException(429, QStringLiteral("Too many")));
    complete(login.runForgot());
    EXPECT_EQ(login.message(), QStringLiteral("Слишком часто — попробуй через минуту"));
    // Any other refusal, here 500, shows its text as it came, and busy is clear at the end.
    app.account.forgotReply.failure = failure(ApiException(500, QStringLiteral("Почтовый сервис недоступен")));
    complete(login.runForgot());
    EXPECT_EQ(login.message(), QStringLiteral("Почтовый сервис недоступен"));
    EXPECT_FALSE(login.busy());
}

TEST_F(LoginTest, ExpiredTelegramSignInSaysSoAndFreesTheButtons) {
    // With the token's last field at 0, the controller opens the bot link once, then reports
    // expiry without polling.
    app.account.deepLinkReply.value = DeepLinkToken{QStringLiteral("t"), QStringLiteral("velto_auth_bot"), 0};
    complete(login.runTelegram());
    EXPECT_EQ(login.message(), QStringLiteral("Время входа истекло — попробуйте ещё раз"));
    EXPECT_FALSE(login.busy());
    EXPECT_FALSE(app.state.loggedIn());
    ASSERT_EQ(app.opened.size(), 1u);
    EXPECT_EQ(app.account.count(QStringLiteral("pollDeepLink")), 0);
}

// The client's own failures (no server answered, the Telegram sign-in ran out) in each language.
TEST_F(LoginTest, TheClientsOwnFailuresInTheUsersLanguage) {
    struct Case {
        const char *language;
        QString unreachable, expired;
    };
    const Case cases[] = {
        {"ru", QStringLiteral("Сервер недоступен (время ожидания истекло)"),
         QStringLiteral("Время входа истекло — попробуйте ещё раз")},
        {"en", QStringLiteral("Server unreachable (timed out)"), QStringLiteral("Sign-in timed out — try again")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.language);
        // Switches the state's language first; both messages below are made by the client, not
        // taken from a reply.
        complete(app.state.setLanguage(QString::fromLatin1(c.language)));
        app.account.emailLoginReply.failure =
            failure(ApiException(0, Failure(FailureCode::ServiceUnreachable, Failure(FailureCode::NetworkTimeout))));
        fill(LoginController::Mode::Login, "demo@velto.test", "secret");
        complete(login.runLoginEmail());
        EXPECT_EQ(login.message(), c.unreachable);
        app.account.deepLinkReply.value = DeepLinkToken{QStringLiteral("t"), QStringLiteral("velto_auth_bot"), 0};
        complete(login.runTelegram());
        EXPECT_EQ(login.message(), c.expired);
    }
}

// Both links are built from the site in settings plus "/offer/" or "/privacy/", opened in that
// order.
TEST_F(LoginTest, LegalLinksOpenTheSitesPages) {
    login.openOffer();
    login.openPrivacy();
    ASSERT_EQ(app.opened.size(), 2u);
    EXPECT_EQ(app.opened[0], QUrl(app.context.settings().site + QStringLiteral("/offer/")));
    EXPECT_EQ(app.opened[1], QUrl(app.context.settings().site + QStringLiteral("/privacy/")));
}

} // namespace
} // namespace velto::testing
