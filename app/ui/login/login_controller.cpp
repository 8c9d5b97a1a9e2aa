/*
 * Implements the login screen. The QML invokables detach coroutines, and most of them wrap their
 * request in run, which raises busy, clears the message and lowers busy at the end. Failures
 * reported by the service become user-facing text through setMessage, and a successful sign-in
 * tells the state through onLoggedIn. The controller can be destroyed while a request is pending,
 * so each coroutine guards member access after an await with a QPointer.
 */
#include "screens/login_controller.h"

#include "api/api_exception.h"
#include "api/cabinet_api.h"
#include "auth/login_flow.h"
#include "l10n/strings.h"

#include <QUrl>

namespace velto {

void LoginController::setContext(AppContext *context) {
    if (context_ == context) return;
    context_ = context;
    emit contextChanged();
}

QString LoginController::t(QStringView key) const {
    // With no context, an empty language name is passed to S::of.
    return S::of(context_ ? context_->state().language() : QString()).t(key);
}

void LoginController::setMessage(QString message) {
    message_ = std::move(message);
    emit changed();
}

void LoginController::setMode(Mode mode) {
    mode_ = mode;
    // Switching forms clears any message left by the previous form.
    message_.clear();
    emit changed();
}

Task<> LoginController::run(std::function<Task<>()> action) {
    // Checked after the await: if the controller is gone, busy_ and the signal are left alone.
    QPointer<LoginController> self(this);
    busy_ = true;
    message_.clear();
    emit changed();
    std::exception_ptr failure;
    try {
        co_await action();
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) {
        busy_ = false;
        emit changed();
    }
    // Rethrown only after busy drops, so an unexpected error still re-enables the buttons before
    // it reaches the detaching caller.
    if (failure) std::rethrow_exception(failure);
}

Task<> LoginController::runLoginEmail() {
    auto action = [this]() -> Task<> {
        QPointer<LoginController> self(this);
        // Copied before the await, so edits to the fields do not change the request in flight.
        const QString email = email_, password = password_;
        // A blank e-mail or an empty password does nothing and shows no message.
        if (email.trimmed().isEmpty() || password.isEmpty()) co_return;
        AppContext *context = context_;
        try {
            co_await context->api()->emailLogin(email, password);
        } catch (const ApiException &failure) {
            // Statuses 400 and 401 mean wrong credentials and get the localized text; any other
            // status shows the service's own message.
            if (self) setMessage(failure.status == 400 || failure.status == 401 ? t(u"login_email_bad") : failure.message);
            co_return;
        }
        if (self && context_) context_->state().onLoggedIn();
    };
    co_await run(action);
}

Task<> LoginController::runRegister() {
    auto action = [this]() -> Task<> {
        QPointer<LoginController> self(this);
        // Local checks come first. The e-mail needs an @ and the password at least 8 characters,
        // so a 7-character password shows reg_check without calling the service.
        if (!email_.contains(u'@') || password_.size() < 8) {
            setMessage(t(u"reg_check"));
            co_return;
        }
        if (!consent_) {
            setMessage(t(u"reg_consent_need"));
            co_return;
        }
        const QString email = email_, password = password_, inviteText = invite_.trimmed();
        // A blank invite is sent as no invite at all.
        const std::optional<QString> invite =
            inviteText.isEmpty() ? std::nullopt : std::optional<QString>(inviteText);
        AppContext *context = context_;
        CabinetApi &api = *context->api();
        try {
            const QStringList documents = co_await api.legalConsentDocuments();
            // The consent documents fetched just before are passed to registration. When the
            // answer says the address must be confirmed, no login is attempted.
            const bool mustConfirm = co_await api.registerEmail(documents, email, password, invite);
            if (mustConfirm) {
                if (self) setMessage(t(u"reg_check_mail"));
                co_return;
            }
            co_await api.emailLogin(email, password);
        } catch (const ApiException &failure) {
            // A service message containing "already registered" is replaced by the localized
            // reg_exists text.
            if (self)
                setMessage(failure.message.contains(QStringLiteral("already registered")) ? t(u"reg_exists")
                                                                                          : failure.message);
            co_return;
        }
        if (self && context_) context_->state().onLoggedIn();
    };
    co_await run(action);
}

// Unlike the other flows, this one does not use run: busy and the outcome message are set together
// at the end, and only errors that are not API errors are rethrown.
Task<> LoginController::runForgot() {
    QPointer<LoginController> self(this);
    if (!email_.contains(u'@')) {
        setMessage(t(u"forgot_need_email"));
        co_return;
    }
    busy_ = true;
    message_.clear();
    emit changed();
    const QString email = email_;
    const QString bot = context_->settings().supportBot;
    QString outcome;
    std::exception_ptr escaped;
    try {
        co_await context_->api()->forgotPassword(email);
        // The {bot} placeholder is replaced by the configured support bot.
        outcome = t(u"forgot_sent").replace(QStringLiteral("{bot}"), bot);
    } catch (const ApiException &failure) {
        // Status 429 gets the localized wait text; any other API error shows the service's
        // message.
        outcome = failure.status == 429 ? t(u"forgot_wait") : failure.message;
    } catch (...) {
        escaped = std::current_exception();
    }
    if (self) {
        busy_ = false;
        setMessage(outcome);
    }
    if (escaped) std::rethrow_exception(escaped);
}

Task<> LoginController::runTelegram() {
    auto action = [this]() -> Task<> {
        QPointer<LoginController> self(this);
        AppContext *context = context_;
        TelegramLogin login(*context->api(), context->settings().tgHost, context->openUrl());
        try {
            co_await login.run();
        } catch (const ApiException &failure) {
            if (self) setMessage(failure.message);
            co_return;
        } catch (const std::exception &failure) {
            if (self) setMessage(QString::fromUtf8(failure.what()));
            co_return;
        }
        if (self && context_) context_->state().onLoggedIn();
    };
    co_await run(action);
}

void LoginController::submit() {
    // Enter submits whichever form is showing: registration in Register mode, and e-mail sign-in
    // otherwise, Start included.
    if (mode_ == Mode::Register) registerAccount();
    else loginEmail();
}

void LoginController::telegram() { startDetached(runTelegram(), "Telegram sign-in"); }
void LoginController::loginEmail() { startDetached(runLoginEmail(), "e-mail sign-in"); }
void LoginController::registerAccount() { startDetached(runRegister(), "registration"); }
void LoginController::forgot() { startDetached(runForgot(), "password reset"); }

void LoginController::openOffer() const {
    // Pages are opened under the configured site address; the opener's result is ignored.
    if (context_) context_->openUrl()(QUrl(context_->settings().site + QStringLiteral("/offer/")));
}

void LoginController::openPrivacy() const {
    if (context_) context_->openUrl()(QUrl(context_->settings().site + QStringLiteral("/privacy/")));
}

} // namespace velto
