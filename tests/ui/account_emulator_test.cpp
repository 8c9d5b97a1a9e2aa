// The account page and the top-up sheet over the wire: the real account client against the
// emulator, with fakes behind the state for everything else.
#include "ui/account/account_controller.h"
#include "ui/account/link_email_controller.h"
#include "ui/server_status/server_status_controller.h"
#include "ui/support/support_controller.h"
#include "ui/topup/topup_controller.h"

#include "complete.h"
#include "emulator_app_test.h"
#include "gate.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace velto::testing {
namespace {

// Each test starts signed in against the emulator with the state bootstrapped and the account page
// bound; the state, context, `opened` list and request log come from EmulatorAppTest.
class AccountFlowTest : public EmulatorAppTest {
protected:
    // Sign-in comes before bootstrap so the bootstrap loads a signed-in account. The ASSERT stops
    // SetUp, and gtest then skips the test body, so no test runs without a session.
    void SetUp() override {
        EmulatorAppTest::SetUp();
        signIn();
        complete(state.bootstrap(false));
        ASSERT_TRUE(state.loggedIn());
        // The page is bound after the account has loaded, which is why the first test can read
        // "350 ₽" from it straight away.
        page.setContext(&context);
    }
    // Returns the text of the newest notice. If none arrives before waitUntil gives up, it returns
    // an empty string, so the caller's comparison fails instead of indexing an empty spy.
    QString lastNotice(QSignalSpy &notices) {
        return waitUntil([&] { return !notices.isEmpty(); }) ? notices.last()[0].toString() : QString();
    }

    AccountController page;
};

// The emulator's account starts at 350 ₽. A padded lower-case code is accepted and adds 100,
// giving 450. The same code in upper case is then refused as already used, so matching ignores
// case and surrounding spaces.
TEST_F(AccountFlowTest, APromoCodeAddsToTheBalanceShownAndCannotBeUsedTwice) {
    const QString before = page.balanceText();
    page.activatePromo(QStringLiteral(" velto100 "));
    // Waiting for both a message and promoBusy to clear means the balance is read after the
    // account refresh that follows the code.
    ASSERT_TRUE(waitUntil([&] { return !page.message().isEmpty() && !page.promoBusy(); }));
    EXPECT_EQ(page.message(), QStringLiteral("✅ 100 ₽ на баланс"));
    EXPECT_EQ(before, QStringLiteral("350 ₽"));
    EXPECT_EQ(page.balanceText(), QStringLiteral("450 ₽"));

    page.activatePromo(QStringLiteral("VELTO100"));
    ASSERT_TRUE(waitUntil(
        [&] { return page.message() != QStringLiteral("✅ 100 ₽ на баланс") && !page.promoBusy(); }));
    EXPECT_EQ(page.message(), S::of(QStringLiteral("ru")).t(u"promo_err_already_used_by_user"));
}

TEST_F(AccountFlowTest, FreezeThenUnfreeze) {
    ASSERT_TRUE(page.freezeVisible());
    ASSERT_FALSE(page.frozen());
    QSignalSpy notices(&page, &PageController::notice);
    // The subscription is not frozen, so the toggle freezes it; the notice arrives asynchronously.
    page.toggleFreeze();
    EXPECT_EQ(lastNotice(notices), S::of(QStringLiteral("ru")).t(u"freeze_done"));
    EXPECT_TRUE(page.frozen());
    EXPECT_EQ(page.freezeButton(), S::of(QStringLiteral("ru")).t(u"unfreeze"));

    // Clearing the spy makes lastNotice return the unfreeze notice rather than the freeze one
    // still held in it.
    notices.clear();
    page.toggleFreeze();
    EXPECT_EQ(lastNotice(notices), S::of(QStringLiteral("ru")).t(u"unfreeze_done"));
    EXPECT_FALSE(page.frozen());
}

TEST_F(AccountFlowTest, TopUpOpensTheServicesPaymentPage) {
    TopUpController sheet;
    sheet.setContext(&context);
    QSignalSpy ready(&sheet, &TopUpController::ready), paid(&sheet, &TopUpController::paid);
    // The request body below carries amount_kopeks 12400 for start(12345), the next multiple of
    // 100 above it, so the amount sent is not the raw argument.
    sheet.start(12345);
    ASSERT_TRUE(waitUntil([&] { return ready.size() == 1; }));
    ASSERT_FALSE(sheet.methods().isEmpty());
    // Paying only after `ready` with a non-empty method list; on a timeout the sheet's message is
    // printed.
    sheet.pay();
    ASSERT_TRUE(waitUntil([&] { return paid.size() == 1; })) << sheet.message().toStdString();
    // Exactly one URL must have been opened, and it must be an https page under the configured
    // site's /pay/ path.
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].scheme(), QStringLiteral("https"));
    EXPECT_TRUE(opened[0].toString().startsWith(settings().site + QStringLiteral("/pay/")))
        << opened[0].toString().toStdString();
    const Json sent = lastBody("/balance/topup");
    EXPECT_EQ(sent.value("amount_kopeks", 0), 12400);
}

TEST_F(AccountFlowTest, ALinkedAddressShowsUnconfirmedOnThePage) {
    // The emulator is told to unlink the demo address, and the refresh brings that into the state,
    // so the page allows linking again.
    control({{"action", "unlink_email"}, {"email", "demo@velto.test"}});
    complete(state.refresh());
    ASSERT_TRUE(page.canLinkEmail());

    LinkEmailController sheet;
    sheet.setContext(&context);
    sheet.setProperty("email", QStringLiteral("new@velto.test"));
    sheet.setProperty("password", QStringLiteral("long-enough"));
    QSignalSpy linked(&sheet, &LinkEmailController::linked);
    sheet.send();
    ASSERT_TRUE(waitUntil([&] { return linked.size() == 1; })) << sheet.message().toStdString();
    EXPECT_EQ(linked[0][0].toString(), S::of(QStringLiteral("ru")).t(u"link_email_ok"));
    // The sheet closed over the refreshed account: the page has the address at once.
    EXPECT_FALSE(page.canLinkEmail());
    EXPECT_EQ(page.email(), QStringLiteral("new@velto.test"));
    EXPECT_FALSE(page.emailVerified());
}

TEST_F(AccountFlowTest, TheStatusPageReadsTheEmulatorsFeed) {
    ServerStatusController status;
    status.setContext(&context);
    // Any phase other than Loading ends the wait; the next assertion then requires that phase to
    // be Ready and not an error.
    ASSERT_TRUE(waitUntil([&] { return status.phase() != ServerStatusController::Phase::Loading; }));
    ASSERT_EQ(status.phase(), ServerStatusController::Phase::Ready);
    EXPECT_FALSE(status.headline().isEmpty());
    EXPECT_FALSE(status.rows().isEmpty());
}

TEST_F(AccountFlowTest, ATicketIsCreatedRepliedToAndAnsweredWithTheBadge) {
    NewTicketController sheet;
    sheet.setContext(&context);
    sheet.setProperty("subject", QStringLiteral("Медленно в отеле"));
    sheet.setProperty("text", QStringLiteral("Скорость 1 Мбит/с"));
    QSignalSpy created(&sheet, &NewTicketController::created);
    sheet.send();
    ASSERT_TRUE(waitUntil([&] { return created.size() == 1; })) << sheet.message().toStdString();
    // The new ticket's id is the first argument of `created`; it is used to open its thread and to
    // find its row in the list later.
    const qint64 id = created[0][0].toLongLong();

    TicketController thread;
    // The id is set before the context is bound, so the load that follows fetches this ticket.
    thread.setProperty("ticketId", id);
    thread.setContext(&context);
    ASSERT_TRUE(waitUntil([&] { return thread.loaded(); }));
    ASSERT_TRUE(thread.canReply());
    QSignalSpy replied(&thread, &TicketController::replied);
    thread.reply(QStringLiteral("Ещё: только по Wi-Fi"));
    ASSERT_TRUE(waitUntil([&] { return replied.size() == 1; }));
    // After a reply the thread reloads. Waiting for at least two messages with loading finished
    // means the reply is in the list.
    ASSERT_TRUE(waitUntil([&] { return thread.messages()->rowCount() >= 2 && !thread.loading(); }));

    // The team answers by the next look at the list: the badge lights, and the page clears it.
    complete(state.checkSupport());
    // The emulator answers the open ticket on the next support check, which raises the unread
    // badge.
    EXPECT_TRUE(state.supportUnread());
    SupportController page;
    page.setContext(&context);
    // canStart turning true marks the ticket list as loaded.
    ASSERT_TRUE(waitUntil([&] { return page.canStart(); }));
    EXPECT_EQ(page.mainLabel(), S::of(QStringLiteral("ru")).t(u"support_continue"));
    bool answered = false;
    // The rows are scanned by IdRole; if the new ticket's id is missing, `answered` stays false
    // and the check fails.
    for (int row = 0; row < page.tickets()->rowCount(); ++row)
        if (page.tickets()->data(page.tickets()->index(row), TicketsModel::IdRole).toLongLong() == id)
            answered = page.tickets()->data(page.tickets()->index(row), TicketsModel::AnsweredRole).toBool();
    EXPECT_TRUE(answered);
    // Opening the support page clears the badge, asynchronously.
    EXPECT_TRUE(waitUntil([&] { return !state.supportUnread(); }));

    // A second new ticket while this one is open: the service says so.
    NewTicketController again;
    // A ticket is still open, so the service refuses this one: `created` never fires and the sheet
    // shows the refusal as its message.
    again.setContext(&context);
    again.setProperty("subject", QStringLiteral("Ещё вопрос"));
    again.setProperty("text", QStringLiteral("Текст"));
    again.send();
    ASSERT_TRUE(waitUntil([&] { return !again.message().isEmpty(); }));
    EXPECT_EQ(again.message(), S::of(QStringLiteral("ru")).t(u"support_open_exists"));
}

} // namespace
} // namespace velto::testing
