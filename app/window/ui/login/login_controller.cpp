/*
 * Runs the sign-in page's forms: e-mail sign-in, registration, password reset and Telegram
 * sign-in. The e-mail forms are checked locally first, then each form runs under the shared "form"
 * busy key, which turns service failures into the page message through a description given per
 * form. The buttons start these as detached tasks, and those that touch the page after awaiting
 * hold a QPointer and check it first.
 */
#include "ui/login/login_controller.h"

#include "format/failure_text.h"

#include <QUrl>

namespace velto {

void LoginController::setMode(Mode mode) {
    mode_ = mode;
    // Switching modes clears any message left by the other form.
    setMessage({});
    emit modeChanged();
}

Task<> LoginController::runLoginEmail() {
    // The fields are copied before awaiting. A trimmed e-mail that is empty, or an empty password,
    // returns without a message.
    const QString email = email_, password = password_;
    if (email.trimmed().isEmpty() || password.isEmpty()) co_return;
    AppState *s = state();
    auto signIn = [s, email, password]() -> Task<> { co_await s->signInWithEmail(email, password); };
    auto describe = [this](const ApiException &failure) {
        // Status 400 and 401 read as a wrong e-mail or password; other failures get the common
        // text.
        return failure.status == 400 || failure.status == 401 ? t(u"login_email_bad") : textOf(failure);
    };
    co_await run(QStringLiteral("form"), signIn, describe);
}

Task<> LoginController::runRegister() {
    // Registration needs an @ in the e-mail and a password of at least eight characters, then
    // consent. An invite made only of spaces is sent as none.
    if (!email_.contains(u'@') || password_.size() < 8) {
        setMessage(t(u"reg_check"));
        co_return;
    }
    if (!consent_) {
        setMessage(t(u"reg_consent_need"));
        co_return;
    }
    const QString email = email_, password = password_, inviteText = invite_.trimmed();
    const std::optional<QString> invite = inviteText.isEmpty() ? std::nullopt : std::optional<QString>(inviteText);
    QPointer<LoginController> self(this);
    AppState *s = state();
    AccountClient &account = context()->account();
    auto registration = [self, s, &account, email, password, invite]() -> Task<> {
        // The current consent documents are fetched and passed to registration. When the service
        // asks for mail confirmation, the page says so and no sign-in follows.
        const QStringList documents = co_await account.legalConsentDocuments();
        const bool mustConfirm = co_await account.registerEmail(documents, email, password, invite);
        if (mustConfirm) {
            if (self) self->setMessage(self->t(u"reg_check_mail"));
            co_return;
        }
        co_await s->signInWithEmail(email, password);
    };
    auto describe = [this](const ApiException &failure) {
        return failure.message.contains(QStringLiteral("already registered")) ? t(u"reg_exists") : textOf(failure);
    };
    co_await run(QStringLiteral("form"), registration, describe);
}

Task<> LoginController::runForgot() {
    if (!email_.contains(u'@')) {
        setMessage(t(u"forgot_need_email"));
        co_return;
    }
    QPointer<LoginController> self(this);
    const QString email = email_;
    AccountClient &account = context()->account();
    auto reset = [&account, email]() -> Task<> { co_await account.forgotPassword(email); };
    auto describe = [this](const ApiException &failure) {
        return failure.status == 429 ? t(u"forgot_wait") : textOf(failure);
    };
    // The message is set only when the controller still exists and the request succeeded.
    const bool sent = co_await run(QStringLiteral("form"), reset, describe);
    if (self && sent) setMessage(t(u"forgot_sent").replace(QStringLiteral("{bot}"), context()->settings().supportBot));
}

Task<> LoginController::runTelegram() {
    QPointer<LoginController> self(this);
    AppState *s = state();
    const QString host = context()->settings().tgHost;
    const AppContext::UrlOpener open = context()->openUrl();
    auto signIn = [self, s, host, open]() -> Task<> {
        try {
            co_await s->signInWithTelegram(host, open);
        } catch (const ApiException &) {
            throw;
        } catch (const std::exception &failure) {
            // An unreadable answer ends this sign-in only; the user may try again.
            if (self) self->setMessage(failureText(failure, S::of(s->language())));
        }
    };
    co_await run(QStringLiteral("form"), signIn);
}

void LoginController::submit() {
    // Any mode other than Register signs in by e-mail.
    if (mode_ == Mode::Register)
        registerAccount();
    else
        loginEmail();
}

void LoginController::telegram() { startDetached(runTelegram(), "Telegram sign-in"); }
void LoginController::loginEmail() { startDetached(runLoginEmail(), "e-mail sign-in"); }
void LoginController::registerAccount() { startDetached(runRegister(), "registration"); }
void LoginController::forgot() { startDetached(runForgot(), "password reset"); }

void LoginController::openOffer() const {
    if (context()) context()->openUrl()(QUrl(context()->settings().site + QStringLiteral("/offer/")));
}

void LoginController::openPrivacy() const {
    if (context()) context()->openUrl()(QUrl(context()->settings().site + QStringLiteral("/privacy/")));
}

} // namespace velto
