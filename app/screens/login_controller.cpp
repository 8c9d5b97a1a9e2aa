/*
 * Holds the sign-in screen's form and runs its actions. run wraps each one: it raises busy and
 * clears the message before, lowers busy after, even on a throw, and then rethrows. E-mail sign-in
 * calls the account client and on success tells the application state. Registration and the
 * password reset check the form and set a message.
 */
#include "screens/login_controller.h"

#include "api/api_exception.h"
#include "api/cabinet_api.h"
#include "l10n/strings.h"

#include <QDesktopServices>
#include <QUrl>

namespace velto {

void LoginController::setContext(AppContext *context) {
    if (context_ == context) return;
    context_ = context;
    emit contextChanged();
}

QString LoginController::t(QStringView key) const {
    return S::of(context_ ? context_->state().language() : QString()).t(key);
}

void LoginController::setMessage(QString message) {
    message_ = std::move(message);
    emit changed();
}

void LoginController::setMode(Mode mode) {
    mode_ = mode;
    // Switching mode clears any message left from the other form.
    message_.clear();
    emit changed();
}

// The failure is held and rethrown after busy is lowered, so a throwing action cannot leave the
// form stuck busy. self guards a controller destroyed during the await.
Task<> LoginController::run(std::function<Task<>()> action) {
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
    if (failure) std::rethrow_exception(failure);
}

Task<> LoginController::runLoginEmail() {
    auto action = [this]() -> Task<> {
        QPointer<LoginController> self(this);
        // The fields are copied first, so edits made during the request do not change it. An empty
        // email or password returns silently.
        const QString email = email_, password = password_;
        if (email.trimmed().isEmpty() || password.isEmpty()) co_return;
        AppContext *context = context_;
        try {
            co_await context->api()->emailLogin(email, password);
        } catch (const ApiException &failure) {
            // 400 and 401 show the localized bad-credentials text; other refusals show the
            // service's message. Other exceptions pass through run.
            if (self) setMessage(failure.status == 400 || failure.status == 401 ? t(u"login_email_bad") : failure.message);
            co_return;
        }
        // Both are checked, since the controller or its context may be gone after the await.
        if (self && context_) context_->state().onLoggedIn();
    };
    co_await run(action);
}

Task<> LoginController::runRegister() {
    auto action = [this]() -> Task<> {
        // Example: "a@b" with a 7-character password fails here, before the consent check.
        if (!email_.contains(u'@') || password_.size() < 8) {
            setMessage(t(u"reg_check"));
            co_return;
        }
        if (!consent_) {
            setMessage(t(u"reg_consent_need"));
            co_return;
        }
        // Registration arrives with the account service's sign-up operations.
        setMessage(t(u"reg_check"));
    };
    co_await run(action);
}

Task<> LoginController::runForgot() {
    if (!email_.contains(u'@')) {
        setMessage(t(u"forgot_need_email"));
        co_return;
    }
    co_return;
}

void LoginController::submit() {
    // Every mode other than Register signs in.
    if (mode_ == Mode::Register) registerAccount();
    else loginEmail();
}

void LoginController::telegram() {}
void LoginController::loginEmail() { startDetached(runLoginEmail(), "e-mail sign-in"); }
void LoginController::registerAccount() { startDetached(runRegister(), "registration"); }
void LoginController::forgot() { startDetached(runForgot(), "password reset"); }

void LoginController::openOffer() const {
    if (context_) QDesktopServices::openUrl(QUrl(context_->settings().site + QStringLiteral("/offer/")));
}

void LoginController::openPrivacy() const {
    if (context_) QDesktopServices::openUrl(QUrl(context_->settings().site + QStringLiteral("/privacy/")));
}

} // namespace velto
