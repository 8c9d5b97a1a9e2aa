#include "screens/login_controller.h"

#include "api/cabinet_api.h"
#include "complete.h"
#include "emulator.h"
#include "gate.h"
#include "home_fixture.h"

#include <gtest/gtest.h>

namespace velto::testing {
namespace {

// The login screen's controller with the real account client against the emulator; the
// application state behind it is the home screen's fixture.
class LoginControllerTest : public EmulatorTest {
protected:
    void SetUp() override {
        EmulatorTest::SetUp();
        login.setContext(&context);
    }

    void fill(LoginController::Mode mode, const QString &email, const QString &password, bool consent = true) {
        login.setMode(mode);
        login.setProperty("email", email);
        login.setProperty("password", password);
        login.setProperty("consent", consent);
    }
    std::size_t sent(const std::string &path) { return requests("api1", apiPath(path)).size(); }
    // A sign-in starts the state's refresh without waiting; it must end before the state does.
    void expectSignedIn() {
        EXPECT_TRUE(app.state.loggedIn());
        EXPECT_TRUE(waitUntil([&] { return !app.state.locations().empty(); }));
    }

    HomeFixture app;
    CabinetApi api{tokens_, settings()};
    std::vector<QUrl> opened;
    AppContext context{app.state, &api, settings(), [this](const QUrl &url) {
                           opened.push_back(url);
                           return true;
                       }};
    LoginController login;
};

TEST_F(LoginControllerTest, FormsAreCheckedBeforeAnythingIsSent) {
    struct Case {
        LoginController::Mode mode;
        QString email, password;
        bool consent;
        QString message;
    };
    const Case cases[] = {
        {LoginController::Mode::Register, "new@velto.test", "1234567", true, "Проверьте почту и пароль (от 8 символов)"},
        {LoginController::Mode::Register, "new.velto.test", "12345678", true, "Проверьте почту и пароль (от 8 символов)"},
        {LoginController::Mode::Register, "new.velto.test", "1234567", false, "Проверьте почту и пароль (от 8 символов)"},
        {LoginController::Mode::Register, "new@velto.test", "12345678", false, "Отметьте согласие с офертой и политикой"},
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
    EXPECT_EQ(sent("/auth/email/register/standalone"), 0u);
    EXPECT_EQ(sent("/info/legal-consent"), 0u);
    EXPECT_EQ(sent("/auth/email/login"), 0u);
}

TEST_F(LoginControllerTest, EmailSignInIsBusyUntilAnsweredAndWrongPasswordSaysSo) {
    fill(LoginController::Mode::Login, "demo@velto.test", "wrong-password");
    Task<> running = login.runLoginEmail();
    EXPECT_TRUE(login.busy());
    complete(running);
    EXPECT_FALSE(login.busy());
    EXPECT_EQ(login.message(), QStringLiteral("Неверная почта или пароль"));
    EXPECT_FALSE(app.state.loggedIn());

    login.setProperty("password", QStringLiteral("velto-demo"));
    complete(login.runLoginEmail());
    EXPECT_EQ(login.message(), QString());
    expectSignedIn();
    EXPECT_TRUE(complete(tokens_.read()).has_value());
}

TEST_F(LoginControllerTest, ModeSwitchClearsTheMessageAndKeepsTheFields) {
    fill(LoginController::Mode::Register, "new@velto.test", "short");
    login.submit();
    ASSERT_FALSE(login.message().isEmpty());
    login.setMode(LoginController::Mode::Start);
    login.setMode(LoginController::Mode::Login);
    EXPECT_EQ(login.message(), QString());
    EXPECT_EQ(login.property("email").toString(), QStringLiteral("new@velto.test"));
}

TEST_F(LoginControllerTest, RegistrationSignsInThenRefusesTheSameAddress) {
    fill(LoginController::Mode::Register, "fresh@velto.test", "long-enough");
    login.setProperty("invite", QStringLiteral("  "));
    complete(login.runRegister());
    EXPECT_EQ(login.message(), QString());
    expectSignedIn();
    EXPECT_FALSE(lastBody("/auth/email/register/standalone").contains("referral_code")) << "a blank invite is left out";

    complete(login.runRegister());
    EXPECT_EQ(login.message(), QStringLiteral("Эта почта уже зарегистрирована — войдите"));
    EXPECT_FALSE(login.busy());
}

TEST_F(LoginControllerTest, RegistrationThatNeedsConfirmationStaysOnTheForm) {
    answer("/auth/email/register/standalone", 200, R"({"requires_verification": true})");
    fill(LoginController::Mode::Register, "confirm@velto.test", "long-enough");
    complete(login.runRegister());
    EXPECT_EQ(login.message(), QStringLiteral("Мы отправили письмо — подтвердите почту и войдите"));
    EXPECT_FALSE(app.state.loggedIn());
    EXPECT_EQ(sent("/auth/email/login"), 0u);
}

TEST_F(LoginControllerTest, PasswordResetNeedsAnAddressAndIsLimited) {
    fill(LoginController::Mode::Login, "nobody", "");
    complete(login.runForgot());
    EXPECT_EQ(login.message(), QStringLiteral("Впиши почту выше — пришлём ссылку для нового пароля"));
    EXPECT_EQ(sent("/auth/password/forgot"), 0u);

    login.setProperty("email", QStringLiteral("demo@velto.test"));
    complete(login.runForgot());
    EXPECT_TRUE(login.message().endsWith(QStringLiteral("напиши в поддержку: @") + settings().supportBot))
        << login.message().toStdString();
    complete(login.runForgot());
    EXPECT_EQ(login.message(), QStringLiteral("Слишком часто — попробуй через минуту"));
    EXPECT_FALSE(login.busy());
}

TEST_F(LoginControllerTest, PasswordResetShowsTheServicesOwnFailure) {
    answer("/auth/password/forgot", 500, R"({"detail": "Почтовый сервис недоступен"})");
    fill(LoginController::Mode::Login, "demo@velto.test", "");
    complete(login.runForgot());
    EXPECT_EQ(login.message(), QStringLiteral("Почтовый сервис недоступен"));
    EXPECT_FALSE(login.busy());
}

TEST_F(LoginControllerTest, TelegramSignInWaitsForTheBotThenSignsIn) {
    // The emulator's bot confirms at the third poll; the screen polls every two seconds.
    Task<> running = login.runTelegram();
    EXPECT_TRUE(login.busy());
    complete(running);
    EXPECT_FALSE(login.busy());
    EXPECT_EQ(login.message(), QString());
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].path(), QStringLiteral("/velto_auth_bot"));
    EXPECT_EQ(sent("/auth/deeplink/poll"), 3u);
    expectSignedIn();
}

TEST_F(LoginControllerTest, ExpiredTelegramSignInSaysSoAndFreesTheButtons) {
    answer("/auth/deeplink/request", 200, R"({"token": "t", "bot_username": "velto_auth_bot", "expires_in": 0})");
    complete(login.runTelegram());
    EXPECT_EQ(login.message(), QStringLiteral("Время входа истекло — попробуйте ещё раз"));
    EXPECT_FALSE(login.busy());
    EXPECT_FALSE(app.state.loggedIn());
    EXPECT_EQ(opened.size(), 1u);
}

TEST_F(LoginControllerTest, LegalLinksOpenTheSitesPages) {
    login.openOffer();
    login.openPrivacy();
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0], QUrl(settings().site + QStringLiteral("/offer/")));
    EXPECT_EQ(opened[1], QUrl(settings().site + QStringLiteral("/privacy/")));
}

} // namespace
} // namespace velto::testing
