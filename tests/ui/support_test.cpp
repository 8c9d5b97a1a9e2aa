// The support page, the new-ticket sheet and a ticket's conversation over a fake account.
#include "ui/support/support_controller.h"

#include "api/api_exception.h"
#include "gate.h"
#include "home_fixture.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace velto::testing {
namespace {

// Resolves a Russian string by key, so expectations track the translations.
QString ru(const char *key) { return S::of(QStringLiteral("ru")).t(QString::fromLatin1(key)); }

// The title is derived from the id. A last message is attached only when text is given, and it
// always has id 1.
Ticket ticket(std::int64_t id, const char *status, std::optional<QString> last = std::nullopt) {
    Ticket t;
    t.id = id;
    t.title = QStringLiteral("Тикет %1").arg(id);
    t.status = QString::fromLatin1(status);
    if (last) t.lastMessage = TicketMessage{1, *last, true, false};
    return t;
}

class SupportTest : public ::testing::Test {
protected:
    SupportTest() { app.boot(); }
    HomeFixture app;
};

// The main button continues the first ticket whose status is not "closed", so "answered" counts as
// open. With tickets 3 and 4 both open, start() emits openTicket(3). With none open, or no
// tickets, it reads "new" and emits newTicket.
TEST_F(SupportTest, TheMainButtonContinuesTheFirstOpenTicketOrStartsANewOne) {
    struct Case {
        const char *name;
        std::vector<Ticket> list;
        QString label;
        std::optional<std::int64_t> opens; // absent: the new-ticket sheet
    };
    const Case cases[] = {
        {"all closed", {ticket(1, "closed"), ticket(2, "closed")}, ru("support_new"), std::nullopt},
        {"none", {}, ru("support_new"), std::nullopt},
        {"one open among closed", {ticket(1, "closed"), ticket(2, "answered")}, ru("support_continue"), 2},
        {"two not closed", {ticket(3, "pending"), ticket(4, "open")}, ru("support_continue"), 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The reply has no failure and no gate, so the list arrives without being held.
        app.account.ticketsReply = {c.list, nullptr, nullptr};
        SupportController page;
        page.setContext(&app.context);
        // canStart() becomes true once the list has loaded, which makes it the signal that the
        // page is ready.
        ASSERT_TRUE(waitUntil([&] { return page.canStart(); }));
        EXPECT_EQ(page.mainLabel(), c.label);
        EXPECT_EQ(page.empty(), c.list.empty());
        // Both signals are watched, so the test can prove that exactly one of them fires.
        QSignalSpy opened(&page, &SupportController::openTicket), fresh(&page, &SupportController::newTicket);
        page.start();
        ASSERT_EQ(opened.size(), c.opens ? 1 : 0);
        if (c.opens) EXPECT_EQ(opened[0][0].toLongLong(), *c.opens);
        EXPECT_EQ(fresh.size(), c.opens ? 0 : 1);
    }
}

// A row's subtitle is the translated status, followed by " · " and the last message's text when
// there is one. A status with no translation shows the key "ticket_" + status.
TEST_F(SupportTest, ListRowsAndAFailedLoad) {
    app.account.ticketsReply.value = {ticket(1, "answered", QStringLiteral("Попробуйте «Белые списки»")),
                                      ticket(2, "pending"), ticket(3, "escalated")};
    SupportController page;
    page.setContext(&app.context);
    ASSERT_TRUE(waitUntil([&] { return page.canStart(); }));
    TicketsModel *rows = page.tickets();
    const auto role = [&](int row, int r) { return rows->data(rows->index(row), r); };
    EXPECT_EQ(role(0, TicketsModel::SubtitleRole).toString(),
              ru("ticket_answered") + QStringLiteral(" · Попробуйте «Белые списки»"));
    EXPECT_TRUE(role(0, TicketsModel::AnsweredRole).toBool());
    EXPECT_FALSE(role(1, TicketsModel::AnsweredRole).toBool());
    // A status the app does not know reads as its composed key.
    EXPECT_EQ(role(2, TicketsModel::SubtitleRole).toString(), QStringLiteral("ticket_escalated"));

    // The reply is reset first, so the failure is the only thing reload() receives.
    app.account.ticketsReply = {};
    app.account.ticketsReply.failure = failure(ApiException(0, QStringLiteral("Сервер недоступен (timeout)")));
    page.reload();
    // The wait also needs a message, because loading() may already read false before reload() has
    // taken effect.
    ASSERT_TRUE(waitUntil([&] { return !page.loading() && !page.message().isEmpty(); }));
    EXPECT_EQ(page.message(), QStringLiteral("Сервер недоступен (timeout)"));
    // After a failed load, start() is refused and emits neither signal.
    EXPECT_FALSE(page.canStart());
    QSignalSpy opened(&page, &SupportController::openTicket), fresh(&page, &SupportController::newTicket);
    page.start();
    EXPECT_EQ(opened.size() + fresh.size(), 0);
}

// Both fields are trimmed before checking. The subject needs at least three characters, so "  ab
// " fails and " VPN " passes, and the message needs one non-space character. A failed check sets
// support_fill and sends nothing. A 409 from the server maps to support_open_exists, while other
// refusals show the server's own text.
TEST_F(SupportTest, ANewTicketNeedsASubjectAndAMessage) {
    struct Case {
        const char *name;
        QString subject, text;
        std::optional<ApiException> refusal;
        QString warning; // empty: created
        bool sent;
    };
    const Case cases[] = {
        {"two characters", QStringLiteral("ab"), QStringLiteral("hello"), std::nullopt, ru("support_fill"), false},
        {"two letters in spaces", QStringLiteral("  ab  "), QStringLiteral("hello"), std::nullopt, ru("support_fill"),
         false},
        {"message of spaces", QStringLiteral("VPN"), QStringLiteral("   "), std::nullopt, ru("support_fill"), false},
        {"just enough", QStringLiteral(" VPN "), QStringLiteral("?"), std::nullopt, {}, true},
        {"one open already", QStringLiteral("VPN"), QStringLiteral("help"),
         ApiException(409, QStringLiteral("Conflict")), ru("support_open_exists"), true},
        {"refused", QStringLiteral("VPN"), QStringLiteral("help"), ApiException(400, QStringLiteral("Слишком длинно")),
         QStringLiteral("Слишком длинно"), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The reply is reset each case so a failure from the previous case cannot leak in. A
        // success always answers id 77.
        app.account.createTicketReply = {};
        app.account.createTicketReply.value.id = 77;
        if (c.refusal) app.account.createTicketReply.failure = failure(*c.refusal);
        NewTicketController sheet;
        sheet.setContext(&app.context);
        sheet.setProperty("subject", c.subject);
        sheet.setProperty("text", c.text);
        QSignalSpy created(&sheet, &NewTicketController::created);
        // The count is taken before sending, so only this case's request is measured.
        const int sent = app.account.count(QStringLiteral("createTicket"));
        sheet.send();
        // A failed check never sends, so the wait ends on either the created signal or a message.
        ASSERT_TRUE(waitUntil([&] { return !sheet.busy() && (created.size() == 1 || !sheet.message().isEmpty()); }));
        EXPECT_EQ(sheet.message(), c.warning);
        EXPECT_EQ(app.account.count(QStringLiteral("createTicket")) - sent, c.sent ? 1 : 0);
        EXPECT_EQ(created.size(), c.warning.isEmpty() ? 1 : 0);
        if (c.warning.isEmpty()) {
            EXPECT_EQ(created[0][0].toLongLong(), 77);
            // The request carries the trimmed subject and text.
            EXPECT_EQ(app.account.calls.last(), QStringLiteral("createTicket VPN ?")); // trimmed
        }
    }
}

class TicketTest : public SupportTest {
protected:
    // The reply and the ticketId are set before the context, because handing over the context
    // starts the load of that ticket.
    void open(TicketDetail detail) {
        app.account.ticketReply = {detail, nullptr, nullptr};
        page.setProperty("ticketId", qint64(detail.id));
        page.setContext(&app.context);
        ASSERT_TRUE(waitUntil([&] { return page.loaded(); }));
    }
    // Every detail has id 5, which later shows up in the reply request.
    static TicketDetail detail(const char *status, bool blocked, std::vector<TicketMessage> messages) {
        TicketDetail d;
        d.id = 5;
        d.title = QStringLiteral("Не подключается");
        d.status = QString::fromLatin1(status);
        d.replyBlocked = blocked;
        d.messages = std::move(messages);
        return d;
    }
    TicketController page;
};

// A reply is allowed for "open" and "answered". It is refused for "closed", and also for an open
// ticket whose replyBlocked flag is set.
TEST_F(TicketTest, RepliesOnlyWhileTheTicketTakesThem) {
    struct Case {
        const char *status;
        bool blocked, canReply;
    };
    for (const Case c : {Case{"open", false, true}, Case{"answered", false, true}, Case{"closed", false, false},
                         Case{"open", true, false}}) {
        SCOPED_TRACE(std::string(c.status) + (c.blocked ? " blocked" : ""));
        // A fresh controller is used per case, so canReply reflects only this case's ticket.
        TicketController thread;
        app.account.ticketReply = {detail(c.status, c.blocked, {}), nullptr, nullptr};
        thread.setContext(&app.context);
        ASSERT_TRUE(waitUntil([&] { return thread.loaded(); }));
        EXPECT_EQ(thread.canReply(), c.canReply);
    }
}

// Text is shown literally, without reading it as markup. A message flagged as media that has no
// text is shown as support_media, and an empty message without that flag stays empty.
TEST_F(TicketTest, MessagesAreShownAsWrittenAndMediaNamed) {
    open(detail("open", false,
                {{1, QStringLiteral("<b>не разметка</b>"), false, false},
                 {2, QString(), true, true},
                 {3, QString(), true, false}}));
    MessagesModel *messages = page.messages();
    ASSERT_EQ(messages->rowCount(), 3);
    EXPECT_EQ(messages->data(messages->index(0), MessagesModel::TextRole).toString(),
              QStringLiteral("<b>не разметка</b>"));
    EXPECT_FALSE(messages->data(messages->index(0), MessagesModel::FromTeamRole).toBool());
    EXPECT_EQ(messages->data(messages->index(1), MessagesModel::TextRole).toString(), ru("support_media"));
    EXPECT_EQ(messages->data(messages->index(2), MessagesModel::TextRole).toString(), QString());
    EXPECT_EQ(page.title(), QStringLiteral("Не подключается"));
}

TEST_F(TicketTest, AReplyIsSentOnceAndTheConversationGrowsInPlace) {
    const TicketMessage first{1, QStringLiteral("Не работает"), false, false};
    open(detail("open", false, {first}));
    QSignalSpy inserted(page.messages(), &QAbstractItemModel::rowsInserted),
        reset(page.messages(), &QAbstractItemModel::modelReset), replied(&page, &TicketController::replied);

    // A reply that is only spaces is dropped before any request, and the page never becomes busy.
    page.reply(QStringLiteral("   "));
    EXPECT_EQ(app.account.count(QStringLiteral("replyTicket")), 0);
    EXPECT_FALSE(page.sending());

    // The gate holds the reply request open, so the second reply() arrives while the first is
    // still in flight and must be ignored.
    Gate held;
    app.account.replyTicketReply = {true, nullptr, &held};
    // After replying, the page reloads the ticket. The next load returns the old message plus two
    // new ones.
    app.account.ticketReply = {
        detail("open", false,
               {first, {2, QStringLiteral("Спасибо"), false, false}, {3, QStringLiteral("Ответ"), true, false}}),
        nullptr, nullptr};
    page.reply(QStringLiteral(" Спасибо "));
    page.reply(QStringLiteral(" Спасибо ")); // a double click
    held.open();
    // The wait ends when the reload brings the count to 3.
    ASSERT_TRUE(waitUntil([&] { return page.messages()->rowCount() == 3; }));
    EXPECT_EQ(app.account.count(QStringLiteral("replyTicket")), 1);
    // The reply is sent trimmed, with the ticket's id.
    EXPECT_EQ(app.account.calls.filter(QStringLiteral("replyTicket")).last(), QStringLiteral("replyTicket 5 Спасибо"));
    EXPECT_EQ(replied.size(), 1);
    // New messages are added rows: a view keeps its place.
    EXPECT_EQ(inserted.size(), 1);
    EXPECT_EQ(reset.size(), 0);
}

TEST_F(TicketTest, AFailedReplyIsNoticedAndKeepsTheText) {
    open(detail("open", false, {}));
    // The failure's message becomes the notice. replied() is not emitted and sending() returns to
    // false.
    app.account.replyTicketReply.failure = failure(ApiException(500, QStringLiteral("Не отправилось")));
    QSignalSpy notices(&page, &PageController::notice), replied(&page, &TicketController::replied);
    page.reply(QStringLiteral("Вопрос"));
    ASSERT_TRUE(waitUntil([&] { return notices.size() == 1; }));
    EXPECT_EQ(notices[0][0].toString(), QStringLiteral("Не отправилось"));
    EXPECT_EQ(replied.size(), 0); // the box is emptied only on replied()
    EXPECT_FALSE(page.sending());
}

} // namespace
} // namespace velto::testing
