/*
 * Tests the account API's support calls: the ticket list and detail, creating and replying to
 * tickets, the account-deletion request and the FAQ. Each test signs in during SetUp, so calls go
 * with stored tokens. Canned answers check tolerant parsing: non-object entries are dropped and
 * missing fields take defaults. refuseNewTickets makes only POST /tickets answer 409, so the
 * deletion request has to fall back to a listed ticket.
 */
#include "api/cabinet_api.h"
#include "emulator.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace velto::testing {
namespace {

class SupportTest : public EmulatorTest {
protected:
    void SetUp() override {
        EmulatorTest::SetUp();
        signIn();
    }

    // The service allows one open ticket at a time.
    static void refuseNewTickets() {
        // The "method" key limits the canned refusal to POST, so GET /tickets still reaches the
        // emulator.
        control({{"action", "answer"},
                 {"path", apiPath("/tickets")},
                 {"method", "POST"},
                 {"status", 409},
                 {"body", R"({"detail": "You already have an open ticket."})"}});
    }

    // Built after the base members, so the API can take the fixture's token store.
    CabinetApi api_{tokens_, settings()};
};

// The exact text the deletion request sends, compared in full below.
const QString kDeletionMessage = QStringLiteral("Прошу удалить мой аккаунт Velto VPN и связанные с ним данные. Запрос "
                                                "отправлен из приложения (кнопка «Удалить аккаунт»).");

TEST_F(SupportTest, TicketListReadsTolerantly) {
    // The demo account has 2 tickets; the first is closed and its last message has media.
    const std::vector<Ticket> demo = complete(api_.tickets());
    ASSERT_EQ(demo.size(), 2u);
    EXPECT_EQ(demo[0].status, QStringLiteral("closed"));
    ASSERT_TRUE(demo[0].lastMessage.has_value());
    EXPECT_TRUE(demo[0].lastMessage->hasMedia);

    // The bare 7 is dropped, a missing status defaults to "open", and a last_message given as a
    // string yields no message.
    answer("/tickets", 200, R"({"items": [{"id": 1, "last_message": "text"}, 7, {"id": 2, "status": "answered"}]})");
    const std::vector<Ticket> canned = complete(api_.tickets());
    ASSERT_EQ(canned.size(), 2u);
    EXPECT_EQ(canned[0].status, QStringLiteral("open"));
    EXPECT_FALSE(canned[0].lastMessage.has_value());
    EXPECT_EQ(canned[1].status, QStringLiteral("answered"));

    control({{"action", "clear"}});
    // A body without "items" gives an empty list rather than an error.
    answer("/tickets", 200, R"({"total": 0})");
    EXPECT_TRUE(complete(api_.tickets()).empty());
}

TEST_F(SupportTest, ATicketIsCreatedAnsweredAndRead) {
    const TicketDetail created =
        complete(api_.createTicket(QStringLiteral("  Нет связи "), QStringLiteral(" Не подключается\n")));
    // The title and message are trimmed both in the sent body and in the returned ticket.
    EXPECT_EQ(lastBody("/tickets").dump(), R"({"title":"Нет связи","message":"Не подключается"})");
    EXPECT_EQ(created.title, QStringLiteral("Нет связи"));
    EXPECT_EQ(created.status, QStringLiteral("open"));

    complete(api_.replyTicket(created.id, QStringLiteral(" Ещё деталь ")));
    const std::string path = "/tickets/" + std::to_string(created.id);
    EXPECT_EQ(lastBody(path + "/messages").dump(), R"({"message":"Ещё деталь"})");

    const TicketDetail read = complete(api_.ticket(created.id));
    // Reading a ticket makes exactly one GET on its own path.
    EXPECT_EQ(requests("api1", apiPath(path)).size(), 1u);
    ASSERT_GE(read.messages.size(), 2u);
    EXPECT_EQ(read.messages[0].text, QStringLiteral("Не подключается"));
    EXPECT_EQ(read.messages[1].text, QStringLiteral("Ещё деталь"));
    EXPECT_FALSE(read.messages[1].fromAdmin);

    // A second create is refused with 409 because the first ticket is still open.
    const ApiException second = failureOf(api_.createTicket(QStringLiteral("Ещё"), QStringLiteral("Вопрос")));
    EXPECT_EQ(second.status, 409);
}

TEST_F(SupportTest, TicketDetailReadsTolerantly) {
    // A missing status defaults to "open", and the string "x" among the messages is dropped.
    answer("/tickets/42", 200,
           R"({"id": 42, "is_reply_blocked": true, "messages": [{"id": 1}, "x", {"id": 2, "is_from_admin": true}]})");
    const TicketDetail detail = complete(api_.ticket(42));
    EXPECT_EQ(detail.status, QStringLiteral("open"));
    EXPECT_TRUE(detail.replyBlocked);
    ASSERT_EQ(detail.messages.size(), 2u);
    EXPECT_TRUE(detail.messages[1].fromAdmin);
}

TEST_F(SupportTest, AccountDeletionOpensATicket) {
    complete(api_.requestAccountDeletion());
    // With no open ticket, deletion creates a ticket with a fixed title and message; the new
    // ticket is first in the list.
    EXPECT_EQ(lastBody("/tickets")["title"], "Удаление аккаунта");
    EXPECT_EQ(lastBody("/tickets")["message"], kDeletionMessage.toStdString());
    EXPECT_EQ(complete(api_.tickets())[0].title, QStringLiteral("Удаление аккаунта"));
}

// New tickets are refused and GET is canned with closed, answered and open tickets. The deletion
// message must go to ticket 2, the first ticket in list order that is not closed, and not to the
// open ticket 3.
TEST_F(SupportTest, AccountDeletionAnswersInTheFirstTicketNotClosed) {
    refuseNewTickets();
    control({{"action", "answer"},
             {"path", apiPath("/tickets")},
             {"method", "GET"},
             {"status", 200},
             {"body", R"({"items": [{"id": 1, "status": "closed"}, {"id": 2, "status": "answered"},
                                    {"id": 3, "status": "open"}]})"}});
    // The canned reply answer lets the message post succeed.
    answer("/tickets/2/messages", 200, R"({"id": 9})");
    complete(api_.requestAccountDeletion());
    EXPECT_EQ(requests("api1", apiPath("/tickets/2/messages")).size(), 1u);
    EXPECT_TRUE(requests("api1", apiPath("/tickets/3/messages")).empty());
}

TEST_F(SupportTest, AccountDeletionIsWrittenIntoTheOpenTicket) {
    const TicketDetail open = complete(api_.createTicket(QStringLiteral("Вопрос"), QStringLiteral("Как продлить?")));
    complete(api_.requestAccountDeletion());
    const TicketDetail after = complete(api_.ticket(open.id));
    // The deletion text must appear as a user message in the existing open ticket.
    EXPECT_TRUE(std::any_of(after.messages.begin(), after.messages.end(),
                            [](const TicketMessage &m) { return m.text == kDeletionMessage && !m.fromAdmin; }));
    // Three tickets means the 2 demo tickets plus the one created here, with none added by the
    // deletion.
    EXPECT_EQ(complete(api_.tickets()).size(), 3u) << "no second ticket";
}

// When every listed ticket is closed, the create's 409 and its detail text are what the caller
// receives.
TEST_F(SupportTest, AccountDeletionWithOnlyClosedTicketsPassesTheRefusalOn) {
    refuseNewTickets();
    control({{"action", "answer"},
             {"path", apiPath("/tickets")},
             {"method", "GET"},
             {"status", 200},
             {"body", R"({"items": [{"id": 1, "status": "closed"}]})"}});
    const ApiException refused = failureOf(api_.requestAccountDeletion());
    EXPECT_EQ(refused.status, 409);
    EXPECT_EQ(refused.message, QStringLiteral("You already have an open ticket."));
}

TEST_F(SupportTest, Faq) {
    // The demo FAQ has 4 entries.
    const std::vector<FaqItem> demo = complete(api_.faq());
    ASSERT_EQ(demo.size(), 4u);
    EXPECT_EQ(demo[0].title, QStringLiteral("Как подключиться?"));

    answer("/info/faq", 200, R"({"items": []})");
    EXPECT_TRUE(complete(api_.faq()).empty());

    // The clear drops the previous FAQ answer before the next one is set.
    control({{"action", "clear"}});
    // A bare list is accepted as well, and the string "B" is dropped, so the entry with only
    // content is second.
    answer("/info/faq", 200, R"([{"title": "A"}, "B", {"content": "C"}])");
    const std::vector<FaqItem> canned = complete(api_.faq());
    ASSERT_EQ(canned.size(), 2u);
    EXPECT_EQ(canned[1].content, QStringLiteral("C"));

    control({{"action", "clear"}});
    answer("/info/faq", 401, R"({"detail": {"code": "expired", "message": "Token expired"}})");
    const ApiException unauthorised = failureOf(api_.faq());
    EXPECT_EQ(unauthorised.status, 401);
    EXPECT_EQ(unauthorised.message, QStringLiteral("Token expired"));
    // The test expects the detail's code not to be kept; only its message is.
    EXPECT_FALSE(unauthorised.code.has_value());
    EXPECT_TRUE(requests("api1", apiPath("/auth/refresh")).empty()) << "the FAQ never refreshes tokens";
}

} // namespace
} // namespace velto::testing
