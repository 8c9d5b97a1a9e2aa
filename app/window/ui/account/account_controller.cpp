/*
 * Gives the account screen its texts and flags from the app state's me and subscription records,
 * and runs the screen's actions. The readers return empty text or false when there is no state,
 * account or subscription. Each action starts a detached task. The run* coroutines take the client
 * and state before they suspend and hold the controller through a QPointer, so a controller
 * destroyed mid-request sets no text and emits nothing. Results reach the screen through notice,
 * setMessage, promoAccepted and signedOut.
 */
#include "ui/account/account_controller.h"

#include "format/format.h"

#include <QUrl>

namespace velto {
namespace {

// Shown when the tile explains instead of offering: freezing is used up or comes too late.
bool explainsRefusal(const Subscription &sub) {
    // With these two reasons the freeze tile stays visible to explain, even though freezing is not
    // available.
    return sub.freezeReason == QStringLiteral("limit") || sub.freezeReason == QStringLiteral("too_short");
}

} // namespace

QString AccountController::balanceText() const {
    const auto &me = state() ? state()->me() : std::nullopt;
    // No account reads as a zero balance rather than empty text.
    return format::roubles(me ? me->balance : 0) + QStringLiteral(" ₽");
}

QString AccountController::tenureText() const {
    if (!state() || !state()->me() || !state()->me()->tenureBadge) return {};
    // The badge's value picks the key: a badge "x" reads tenure_badge_x.
    return t(QStringLiteral("tenure_badge_") + *state()->me()->tenureBadge);
}

QString AccountController::email() const {
    const auto &me = state() ? state()->me() : std::nullopt;
    return me && me->email ? *me->email : QString();
}

bool AccountController::emailVerified() const { return state() && state()->me() && state()->me()->emailVerified; }

bool AccountController::canLinkEmail() const { return state() && state()->me() && !state()->me()->email; }

bool AccountController::hasSubscription() const {
    return state() && state()->subscription() && state()->subscription()->hasSubscription;
}

bool AccountController::freezeVisible() const {
    if (!hasSubscription()) return false;
    const Subscription &sub = *state()->subscription();
    // Trials never show the freeze tile.
    if (sub.isTrial) return false;
    // The tile is shown to unfreeze, to offer a freeze, or to explain a refusal; any other
    // unavailable reason hides it.
    return sub.isFrozen() || sub.freezeAvailable || explainsRefusal(sub);
}

bool AccountController::frozen() const { return hasSubscription() && state()->subscription()->isFrozen(); }

QString AccountController::freezeTitle() const {
    if (!hasSubscription()) return {};
    if (frozen()) return t(u"unfreeze");
    return t(u"freeze").replace(QStringLiteral("{n}"), QString::number(state()->subscription()->freezeDays));
}

QString AccountController::freezeText() const {
    if (!hasSubscription()) return {};
    const Subscription &sub = *state()->subscription();
    if (sub.isFrozen())
        return t(u"frozen_until").replace(QStringLiteral("{date}"), format::dayMonthTime(*sub.frozenUntil));
    if (sub.freezeAvailable)
        return t(u"freeze_hint").replace(QStringLiteral("{left}"), QString::number(sub.freezesLeft));
    // Neither frozen nor available: the reason picks the key, and with no reason the key is
    // freeze_err_ alone.
    return t(QStringLiteral("freeze_err_") + sub.freezeReason.value_or(QString()));
}

QString AccountController::freezeButton() const {
    if (!hasSubscription()) return {};
    if (frozen()) return t(u"unfreeze");
    // No button while freezing is refused; the text then explains why.
    return state()->subscription()->freezeAvailable ? t(u"freeze_go") : QString();
}

QString AccountController::freezeQuestion() const {
    // Without a subscription, {n} is replaced by empty text.
    const QString days = hasSubscription() ? QString::number(state()->subscription()->freezeDays) : QString();
    return t(u"freeze_q").replace(QStringLiteral("{n}"), days);
}

QString AccountController::freezeExplanation() const {
    const QString days = hasSubscription() ? QString::number(state()->subscription()->freezeDays) : QString();
    return t(u"freeze_text").replace(QStringLiteral("{n}"), days);
}

QString AccountController::updateText() const {
    if (!state() || !state()->update()) return {};
    return t(u"update_available") + QStringLiteral(" ") + state()->update()->version + QStringLiteral(" · ") +
           t(u"update_go");
}

QString AccountController::language() const { return state() ? state()->language() : QString(); }

void AccountController::refresh() {
    if (state()) startDetached(state()->refresh(), "account refresh");
}

void AccountController::activatePromo(const QString &code) {
    // Surrounding spaces are dropped, and a blank code sends nothing.
    const QString trimmed = code.trimmed();
    if (trimmed.isEmpty() || !state()) return;
    startDetached(runPromo(trimmed), "promo code");
}

Task<> AccountController::runPromo(QString code) {
    QPointer<AccountController> self(this);
    AppState *s = state();
    AccountClient &account = context()->account();
    QString result;
    // result is captured by reference. That holds because runPromo's frame lives on while run is
    // awaited below.
    auto activate = [&account, s, code, &result, self]() -> Task<> {
        const PromoResult promo = co_await account.activatePromo(code);
        if (!promo.success) {
            // An unsuccessful result, unlike a thrown error, gets the fixed promo_in_bot text.
            if (self) result = self->t(u"promo_in_bot");
            co_return;
        }
        const QString bonus = promo.bonusDescription.value_or(QString());
        if (self) result = QStringLiteral("✅ ") + (bonus.isEmpty() ? self->t(u"promo_ok") : bonus);
        // promoAccepted is emitted before the refresh, so the screen does not wait for the refresh
        // to react.
        if (self) emit self->promoAccepted();
        co_await s->refresh();
    };
    // A refusal without a known code reads the service's message, and an unreachable service
    // the client's own.
    if (co_await run(QStringLiteral("promo"), activate, codeTexts("promo_err_")) && self) setMessage(result);
}

void AccountController::confirmEmail() {
    // Nothing to confirm without an address on record.
    if (email().isEmpty()) return;
    startDetached(runConfirmEmail(email()), "e-mail confirmation");
}

Task<> AccountController::runConfirmEmail(QString address) {
    QPointer<AccountController> self(this);
    AppState *s = state();
    AccountClient &account = context()->account();
    auto resend = [&account, s, self, address]() -> Task<> {
        QString text;
        bool verifiedAlready = false;
        try {
            co_await account.resendVerification();
            if (self) text = self->t(u"email_sent").replace(QStringLiteral("{email}"), address);
        } catch (const ApiException &failure) {
            // Already verified counts as success: the state is refreshed so it shows this, and
            // email_ok is reported.
            if (failure.message.contains(QStringLiteral("already verified")))
                verifiedAlready = true;
            else if (failure.message.contains(QStringLiteral("disabled")) || failure.status == 503) {
                // Confirmation turned off, whether by the message or by a 503, becomes a notice
                // rather than an error.
                if (self) text = self->t(u"email_confirm_off");
            } else {
                // Any other failure goes on to runNoticed, which turns it into text with textOf.
                throw;
            }
        }
        if (verifiedAlready) {
            // Refreshed after the try block because co_await may not appear inside a handler.
            co_await s->refresh();
            if (self) text = self->t(u"email_ok");
        }
        if (self) emit self->notice(text);
    };
    // Any failure not handled inside resend is shown as textOf words it.
    co_await runNoticed(QStringLiteral("confirm"), resend,
                        [this](const ApiException &failure) { return textOf(failure); });
}

void AccountController::toggleFreeze() {
    if (!hasSubscription()) return;
    startDetached(runFreeze(), "freeze");
}

Task<> AccountController::runFreeze() {
    QPointer<AccountController> self(this);
    AppState *s = state();
    AccountClient &account = context()->account();
    auto toggle = [&account, s, self]() -> Task<> {
        // Whichever the subscription needs at this moment, not when the tile was drawn.
        const bool wasFrozen = s->subscription() && s->subscription()->isFrozen();
        if (wasFrozen)
            co_await account.unfreezeSubscription();
        else
            co_await account.freezeSubscription();
        // Refreshed before the notice, so the state already shows the change when the notice
        // arrives.
        co_await s->refresh();
        if (self) emit self->notice(self->t(wasFrozen ? u"unfreeze_done" : u"freeze_done"));
    };
    // Failures are turned into text by codeTexts with the freeze_err_ prefix.
    co_await runNoticed(QStringLiteral("freeze"), toggle, codeTexts("freeze_err_"));
}

void AccountController::requestDeletion() {
    if (state()) startDetached(runDeletion(), "account deletion");
}

Task<> AccountController::runDeletion() {
    QPointer<AccountController> self(this);
    AccountClient &account = context()->account();
    auto request = [&account, self]() -> Task<> {
        co_await account.requestAccountDeletion();
        if (self) emit self->notice(self->t(u"delete_account_sent"));
    };
    co_await runNoticed(QStringLiteral("delete"), request,
                        [this](const ApiException &failure) { return textOf(failure); });
}

void AccountController::setLanguage(const QString &code) {
    if (state()) startDetached(state()->setLanguage(code), "language");
}

void AccountController::logout() {
    if (state()) startDetached(runLogout(), "sign-out");
}

Task<> AccountController::runLogout() {
    QPointer<AccountController> self(this);
    // signedOut is emitted only after the logout completes, and only if the controller still
    // exists.
    co_await state()->logout();
    if (self) emit signedOut();
}

void AccountController::openPrivacy() const {
    // Each page is the site's address plus a path, opened through the context's URL opener.
    if (context()) context()->openUrl()(QUrl(context()->settings().site + QStringLiteral("/privacy/")));
}

void AccountController::openTerms() const {
    if (context()) context()->openUrl()(QUrl(context()->settings().site + QStringLiteral("/offer/")));
}

void AccountController::openUpdate() const {
    // Does nothing unless an update is known.
    if (context() && state()->update()) context()->openUrl()(state()->update()->url);
}

} // namespace velto
