/*
 * Drives the support pages: the ticket list, the new-ticket form and one ticket's conversation,
 * each fetching through the account client and guarding its coroutine with a QPointer.
 * SupportController tells the state the page opened, and on leave() rechecks support before
 * marking it again. TicketController reloads the conversation after each reply it sends.
 */
#include "ui/support/support_controller.h"

#include <QUrl>

namespace velto {

void SupportController::contextSet() {
    // canStart and empty depend on loading and on the message, so their changes are announced as
    // list changes.
    connect(this, &PageController::busyChanged, this, &SupportController::listChanged);
    connect(this, &PageController::messageChanged, this, &SupportController::listChanged);
    startDetached(state()->supportOpened(), "support opened");
    LoadPageController::contextSet();
}

Task<> SupportController::fetch() {
    QPointer<SupportController> self(this);
    std::vector<Ticket> answer = co_await context()->account().tickets();
    if (!self) co_return;
    tickets_.reset(std::move(answer), state()->language());
    emit listChanged();
}

QString SupportController::mainLabel() const {
    const auto &list = tickets_.tickets();
    // Any status other than "closed" counts as open.
    const bool open =
        std::any_of(list.begin(), list.end(), [](const Ticket &t) { return t.status != QStringLiteral("closed"); });
    return t(open ? u"support_continue" : u"support_new");
}

void SupportController::start() {
    // Nothing starts while the list loads or after it failed.
    if (!canStart()) return;
    const auto &list = tickets_.tickets();
    const auto open =
        std::find_if(list.begin(), list.end(), [](const Ticket &t) { return t.status != QStringLiteral("closed"); });
    if (open != list.end())
        emit openTicket(open->id);
    else
        emit newTicket();
}

void SupportController::openBot() const {
    if (!context()) return;
    const Settings &s = context()->settings();
    QUrl bot;
    bot.setScheme(QStringLiteral("https"));
    bot.setHost(s.tgShortHost);
    bot.setPath(QStringLiteral("/") + s.supportBot);
    context()->openUrl()(bot);
}

void SupportController::leave() {
    if (!state()) return;
    // The recheck comes first and the mark second, so replies that arrived while the page showed
    // count as seen.
    auto closed = [](AppState *s) -> Task<> {
        co_await s->checkSupport();
        co_await s->supportOpened();
    };
    startDetached(closed(state()), "support closed");
}

void NewTicketController::send() {
    const QString subject = subject_.trimmed(), text = text_.trimmed();
    // The subject needs at least 3 characters after trimming: "Hi" is refused, "Hey" accepted.
    if (subject.size() <= 2 || text.isEmpty()) {
        setMessage(t(u"support_fill"));
        return;
    }
    // A second send does not start while one is running.
    if (context() && !busy()) startDetached(runSend(subject, text), "new ticket");
}

Task<> NewTicketController::runSend(QString subject, QString text) {
    QPointer<NewTicketController> self(this);
    AccountClient &account = context()->account();
    qint64 id = 0;
    auto create = [&account, subject, text, &id]() -> Task<> {
        id = (co_await account.createTicket(subject, text)).id;
    };
    auto describe = [this](const ApiException &failure) {
        // A 409 refusal means an open ticket already exists and gets its own text.
        return failure.status == 409 ? t(u"support_open_exists") : textOf(failure);
    };
    // created() follows only a successful send to a controller still alive.
    if (co_await run(QStringLiteral("send"), create, describe) && self) emit created(id);
}

QString TicketController::title() const { return loaded_ ? ticket_.title : t(u"support"); }

bool TicketController::canReply() const {
    // Replying needs the ticket loaded, not closed and not blocked for replies.
    return loaded_ && ticket_.status != QStringLiteral("closed") && !ticket_.replyBlocked;
}

Task<> TicketController::fetch() {
    QPointer<TicketController> self(this);
    // The ticket shown stays until the new answer replaces it.
    TicketDetail answer = co_await context()->account().ticket(ticketId_);
    if (!self) co_return;
    ticket_ = std::move(answer);
    loaded_ = true;
    messages_.update(ticket_.messages, state()->language());
    emit ticketChanged();
}

void TicketController::reply(const QString &text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || !context() || sending()) return;
    startDetached(runReply(trimmed), "ticket reply");
}

Task<> TicketController::runReply(QString text) {
    QPointer<TicketController> self(this);
    AccountClient &account = context()->account();
    // The id is taken now, so a later setTicketId() does not redirect the reply.
    const qint64 id = ticketId_;
    auto send = [&account, id, text]() -> Task<> { co_await account.replyTicket(id, text); };
    if (!co_await runNoticed(QStringLiteral("reply"), send,
                             [this](const ApiException &failure) { return textOf(failure); }) ||
        !self)
        co_return;
    emit replied();
    // replied() empties the box first; the reload then brings the sent message into the
    // conversation.
    co_await runLoad();
}

} // namespace velto
