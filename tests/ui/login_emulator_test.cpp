/*
 * Runs the login controller's e-mail sign-in, registration, password reset and Telegram flows
 * against the emulator through the real account client, with fakes behind the state for everything
 * else. Each test fills the form, runs one of the controller's coroutines to completion with
 * complete, then checks the message, the busy flag and the state. sent counts the requests the
 * emulator saw on one API path, and expectSignedIn waits out the refresh a sign-in starts, so it
 * cannot outlive the state.
 */
#include "ui/login/login_controller.h"

#include "complete.h"
#include "emulator_app_test.h"
#include "gate.h"

#include <gtest/gtest.h>

namespace velto::testing {
namespace {

// The login screen's flows over the wire: the real account client against the emulator,
// with fakes behind the state for everything else.
class LoginControllerTest : public EmulatorAppTest {
protected:
    // The base set-up runs first so the context exists before the controller is bound to it.
    void SetUp() override {
        EmulatorAppTest::SetUp();
        login.setContext(&context);
    }

    // Sets the mode first, then the fields the form reads; consent defaults to given, so only the
    // consent test has to pass it.
    void fill(LoginController::Mode mode, const QString &email, const QString &password, bool consent = true) {
        login.setMode(mode);
        login.setProperty("email", email);
        login.setProperty("password", password);
        login.setProperty("consent", consent);
    }
    // Requests the emulator logged for host "api1" at the API form of the path.
    std::size_t sent(const std::string &path) { return requests("api1", apiPath(path)).size(); }
    // A sign-in starts the state's refresh without waiting; it must end before the state does.
    void expectSignedIn() {
        EXPECT_TRUE(state.loggedIn());
        EXPECT_TRUE(waitUntil([&] { return state.subscription().has_value(); }));
    }

    LoginController login;
};

TEST_F(LoginControllerTest, EmailSignInIsBusyUntilAnsweredAndWrongPasswordSaysSo) {
    fill(LoginController::Mode::Login, "demo@velto.test", "wrong-password");
    // The task is kept rather than completed so busy can be seen true while the request is still
    // open.
    Task<> running = login.runLoginEmail();
    EXPECT_TRUE(login.busy());
    complete(running);
    EXPECT_FALSE(login.busy());
    EXPECT_EQ(login.message(), QStringLiteral("Неверная почта или пароль"));
    EXPECT_FALSE(state.loggedIn());

    // A second attempt on the same controller with the right password clears the earlier message
    // and signs in.
    login.setProperty("password", QStringLiteral("velto-demo"));
    complete(login.runLoginEmail());
    EXPECT_EQ(login.message(), QString());
    expectSignedIn();
    // A successful sign-in leaves tokens in storage.
    EXPECT_TRUE(complete(tokens_.read()).has_value());
}

TEST_F(LoginControllerTest, RegistrationSignsInThenRefusesTheSameAddress) {
    fill(LoginController::Mode::Register, "fresh@velto.test", "long-enough");
    // Whitespace only, so the request body must leave the referral code out.
    login.setProperty("invite", QStringLiteral("  "));
    complete(login.runRegister());
    EXPECT_EQ(login.message(), QString());
    expectSignedIn();
    EXPECT_FALSE(lastBody("/auth/email/register/standalone").contains("referral_code")) << "a blank invite is left out";

    // Registering the same address again is refused by the emulator and shown with the sign-in
    // hint, with busy cleared.
    complete(login.runRegister());
    EXPECT_EQ(login.message(), QStringLiteral("Эта почта уже зарегистрирована — войдите"));
    EXPECT_FALSE(login.busy());
}

TEST_F(LoginControllerTest, PasswordResetNeedsAnAddressAndIsLimited) {
    // "nobody" has no at-sign, so the reset asks for an address and sends nothing.
    fill(LoginController::Mode::Login, "nobody", "");
    complete(login.runForgot());
    EXPECT_EQ(login.message(), QStringLiteral("Впиши почту выше — пришлём ссылку для нового пароля"));
    EXPECT_EQ(sent("/auth/password/forgot"), 0u);

    login.setProperty("email", QStringLiteral("demo@velto.test"));
    complete(login.runForgot());
    // The success text ends with the support bot's handle from the settings.
    EXPECT_TRUE(login.message().endsWith(QStringLiteral("напиши в поддержку: @") + settings().supportBot))
        << login.message().toStdString();
    // A third request in a row is rate-limited by the emulator.
    complete(login.runForgot());
    EXPECT_EQ(login.message(), QStringLiteral("Слишком часто — попробуй через минуту"));
    EXPECT_FALSE(login.busy());
}

TEST_F(LoginControllerTest, TelegramSignInWaitsForTheBotThenSignsIn) {
    // The emulator's bot confirms at the third poll; the screen polls every two seconds.
    Task<> running = login.runTelegram();
    EXPECT_TRUE(login.busy());
    complete(running);
    EXPECT_FALSE(login.busy());
    EXPECT_EQ(login.message(), QString());
    // The bot link is opened once, then the screen polls until the emulator confirms at the third
    // poll.
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].path(), QStringLiteral("/velto_auth_bot"));
    EXPECT_EQ(sent("/auth/deeplink/poll"), 3u);
    expectSignedIn();
}

} // namespace
} // namespace velto::testing
