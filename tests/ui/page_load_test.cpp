// Every page that loads one answer: any failure of the load, an unreadable answer too, shows
// the page's failure view, and asking again shows the answer.
#include "api/api_exception.h"
#include "gate.h"
#include "home_fixture.h"
#include "ui/devices/devices_controller.h"
#include "ui/faq/faq_controller.h"
#include "ui/other_device/other_device_controller.h"
#include "ui/purchase/purchase_controller.h"
#include "ui/referral/referral_controller.h"
#include "ui/support/support_controller.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace velto::testing {
namespace {

// The Russian text for a key; the unreadable-answer case expects the page to show this fixed text
// instead of the exception's own message.
QString ru(const char *key) { return S::of(QStringLiteral("ru")).t(QString::fromLatin1(key)); }

// One page: where its answer comes from, how it is made and asked again, and what it shows.
struct PageRow {
    // Used only in the trace label, so a failing check names its page and failure.
    const char *name;
    // Returns a reference to the fake account's failure slot for this page's reply. The test
    // writes a failure into it before making the page and writes nullptr into it before reloading.
    std::function<std::exception_ptr &(FakeAccount &)> failureOf;
    // Builds a fresh page each time. The test gives it the context afterwards and waits for the
    // load.
    std::function<std::unique_ptr<PageController>()> make;
    std::function<void(PageController &)> reload;
    // The test waits until this turns false before checking either view, both after the first load
    // and after the reload.
    std::function<bool(PageController &)> loading;
    // The failure view with this text, and nothing that passes for an answer beside it.
    std::function<bool(PageController &, const QString &)> showsFailure;
    // Checks against the single answer the fixture's constructor puts in each reply, so most
    // checks expect exactly one row.
    std::function<bool(PageController &)> showsAnswer;
};

template <typename C>
C &as(PageController &page) {
    // A plain downcast with no check. It is correct only because each row's lambdas get pages
    // built by that same row's make.
    return static_cast<C &>(page);
}

// Adapts checks typed for C into a row. reload and loading are bound to C's own members, so this
// fits only pages that have both; the purchase row is written out by hand because it reports a
// phase instead.
template <typename C>
PageRow loadPage(const char *name, std::function<std::exception_ptr &(FakeAccount &)> failureOf,
                 std::function<bool(C &, const QString &)> showsFailure, std::function<bool(C &)> showsAnswer,
                 std::function<void(C &)> prepare = {}) {
    // prepare is captured by value, so the make lambda keeps its own copy after this call returns.
    return {name,
            std::move(failureOf),
            [prepare] {
                auto page = std::make_unique<C>();
                // Runs before the context is set, so a setting made here is in place for the first
                // load. The conversation page sets ticket 7 here, the id of the fixture's ticket.
                if (prepare) prepare(*page);
                return page;
            },
            [](PageController &p) { as<C>(p).reload(); },
            [](PageController &p) { return as<C>(p).loading(); },
            [showsFailure](PageController &p, const QString &text) { return showsFailure(as<C>(p), text); },
            [showsAnswer](PageController &p) { return showsAnswer(as<C>(p)); }};
}

// Seven rows, one per page. Each call builds new rows and new lambdas.
std::vector<PageRow> pages() {
    return {
        loadPage<DevicesController>(
            "devices", [](FakeAccount &a) -> std::exception_ptr & { return a.devicesReply.failure; },
            [](DevicesController &p, const QString &text) { return p.message() == text && p.countLine().isEmpty(); },
            [](DevicesController &p) { return p.message().isEmpty() && p.devices()->rowCount() == 1; }),
        loadPage<SupportController>(
            "support", [](FakeAccount &a) -> std::exception_ptr & { return a.ticketsReply.failure; },
            // Neither "no requests yet" nor a way to start one.
            [](SupportController &p, const QString &text) {
                // The support page's own empty state and its start button both count as an answer,
                // so a failure must show neither.
                return p.message() == text && !p.empty() && !p.canStart();
            },
            [](SupportController &p) { return p.canStart() && p.tickets()->rowCount() == 1; }),
        loadPage<TicketController>(
            "conversation", [](FakeAccount &a) -> std::exception_ptr & { return a.ticketReply.failure; },
            [](TicketController &p, const QString &text) { return p.message() == text && !p.loaded(); },
            [](TicketController &p) { return p.message().isEmpty() && p.loaded() && p.messages()->rowCount() == 1; },
            [](TicketController &p) { p.setTicketId(7); }),
        loadPage<ReferralController>(
            "referral", [](FakeAccount &a) -> std::exception_ptr & { return a.referralReply.failure; },
            [](ReferralController &p, const QString &text) { return p.message() == text; },
            [](ReferralController &p) { return p.message().isEmpty() && p.invited() == QStringLiteral("4"); }),
        loadPage<OtherDeviceController>(
            "other device", [](FakeAccount &a) -> std::exception_ptr & { return a.connectionLinkReply.failure; },
            [](OtherDeviceController &p, const QString &text) { return p.message() == text && p.link().isEmpty(); },
            [](OtherDeviceController &p) { return p.message().isEmpty() && !p.link().isEmpty(); }),
        loadPage<FaqController>(
            "faq", [](FakeAccount &a) -> std::exception_ptr & { return a.faqReply.failure; },
            [](FaqController &p, const QString &text) { return p.message() == text && p.retryShown(); },
            [](FaqController &p) { return !p.retryShown() && p.items()->rowCount() == 1; }),
        {"purchase", [](FakeAccount &a) -> std::exception_ptr & { return a.tariffsReply.failure; },
         [] { return std::make_unique<PurchaseController>(); },
         [](PageController &p) { as<PurchaseController>(p).reload(); },
         [](PageController &p) { return as<PurchaseController>(p).phase() == PurchaseController::Phase::Loading; },
         [](PageController &p, const QString &text) {
             auto &page = as<PurchaseController>(p);
             // A failed load here means the Failed phase with the text in loadFailure, not in
             // message().
             return page.phase() == PurchaseController::Phase::Failed && page.loadFailure() == text;
         },
         [](PageController &p) {
             auto &page = as<PurchaseController>(p);
             // Ready with the single tariff the fixture gives.
             return page.phase() == PurchaseController::Phase::Ready && page.tariffs().size() == 1;
         }},
    };
}

class PageLoadTest : public ::testing::Test {
protected:
    PageLoadTest() {
        // The replies are filled in after boot. This works because the pages read them only when
        // they load.
        app.boot();
        // One device, so the devices page shows exactly one row.
        app.account.devicesReply.value =
            DevicesInfo{{Device{QStringLiteral("tv"), QStringLiteral("tizen"), QStringLiteral("TV"), std::nullopt}}, 3};
        Ticket open;
        // The same id the conversation row sets on its page.
        open.id = 7;
        open.title = QStringLiteral("Не подключается");
        app.account.ticketsReply.value = {open};
        // One message, so the conversation shows one row once it has loaded.
        app.account.ticketReply.value = TicketDetail{7,
                                                     open.title,
                                                     QStringLiteral("open"),
                                                     false,
                                                     {TicketMessage{1, QStringLiteral("Здравствуйте"), false, false}}};
        // Shown by the referral page as the text "4".
        app.account.referralReply.value.totalReferrals = 4;
        // Any non-empty link counts as the other-device page's answer.
        app.account.connectionLinkReply.value.subscriptionUrl = QStringLiteral("https://sub.velto.test/abc");
        app.account.faqReply.value = {FaqItem{QStringLiteral("Как подключиться?"), QStringLiteral("Нажмите кнопку.")}};
        Tariff basic;
        basic.id = 1;
        basic.name = QStringLiteral("Базовый");
        basic.periods = {{30, 29900, std::nullopt}};
        app.account.tariffsReply.value = {basic};
    }
    HomeFixture app;
};

TEST_F(PageLoadTest, AnyFailedLoadShowsTheFailureViewAndAskingAgainShowsTheAnswer) {
    struct Failure {
        const char *name;
        std::exception_ptr failure;
        QString text;
    };
    // A format error shows the localized load_failed text. An ApiException shows its own message,
    // both with a server status (500) and with status 0.
    const Failure failures[] = {
        {"unreadable", failure(FormatError("[json.exception.type_error.302] type must be array, but is object")),
         ru("load_failed")},
        {"refused", failure(ApiException(500, QStringLiteral("Internal error"))), QStringLiteral("Internal error")},
        {"unreachable", failure(ApiException(0, QStringLiteral("Сервер недоступен (refused)"))),
         QStringLiteral("Сервер недоступен (refused)")},
    };
    for (const PageRow &row : pages()) {
        for (const Failure &f : failures) {
            SCOPED_TRACE(std::string(row.name) + ", " + f.name);
            // The failure is set before the page is made, so the page's very first load fails.
            row.failureOf(app.account) = f.failure;
            std::unique_ptr<PageController> page = row.make();
            page->setContext(&app.context);
            // If the load never ends, ASSERT stops the whole test, since later checks would read a
            // page still loading.
            ASSERT_TRUE(waitUntil([&] { return !row.loading(*page); }));
            // The page's message is printed to show what it displayed instead.
            EXPECT_TRUE(row.showsFailure(*page, f.text)) << page->message().toStdString();

            // Clearing the slot lets the reload get the fixture's value. It also leaves the next
            // failure case starting from a slot with only its own failure.
            row.failureOf(app.account) = nullptr;
            // The same page is reloaded, so this checks that the failure view gives way to the
            // answer rather than starting over.
            row.reload(*page);
            ASSERT_TRUE(waitUntil([&] { return !row.loading(*page); }));
            EXPECT_TRUE(row.showsAnswer(*page));
        }
    }
}

} // namespace
} // namespace velto::testing
