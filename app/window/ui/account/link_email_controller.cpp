/*
 * Checks the link e-mail form, then links the address through the account service. When the
 * address was not taken, it refreshes the application state and closes the sheet with linked(). A
 * failure or a taken address stays on the sheet as its message.
 */
#include "ui/account/link_email_controller.h"

namespace velto {

void LinkEmailController::send() {
    if (!state()) return;
    // A light check only, any '@' and at least eight characters: "a@b" with "1234567" stops here
    // with reg_check.
    if (!email_.contains(u'@') || password_.size() < 8) {
        setMessage(t(u"reg_check"));
        return;
    }
    startDetached(runSend(email_, password_), "link e-mail");
}

Task<> LinkEmailController::runSend(QString email, QString password) {
    QPointer<LinkEmailController> self(this);
    AppState *s = state();
    AccountClient &account = context()->account();
    bool taken = false;
    // taken is captured by reference and read after run() returns; a true answer from linkEmail
    // ends in the taken message, with no refresh.
    auto link = [&account, s, email, password, &taken]() -> Task<> {
        taken = co_await account.linkEmail(email, password);
        // The sheet closes over the refreshed account, which then shows the address.
        if (!taken) co_await s->refresh();
    };
    auto describe = [this](const ApiException &failure) {
        if (failure.message.contains(QStringLiteral("Disposable"))) return t(u"link_email_disposable");
        if (failure.message.contains(QStringLiteral("already"))) return t(u"link_email_taken");
        return textOf(failure);
    };
    // run() gives false on failure, with describe() choosing its text; self stops the rest when
    // the sheet was destroyed during the wait.
    if (!co_await run(QStringLiteral("link"), link, describe) || !self) co_return;
    if (taken) {
        setMessage(t(u"link_email_taken"));
        co_return;
    }
    emit linked(t(u"link_email_ok"));
}

} // namespace velto
