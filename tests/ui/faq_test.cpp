/*
 * Checks FaqController over a fresh HomeFixture for each case. The fake account's faqReply
 * supplies the items or a failure, the page is given the context, and once loading ends the retry
 * flag and the rows are compared.
 */
#include "ui/faq/faq_controller.h"

#include "api/api_exception.h"
#include "complete.h"
#include "gate.h"
#include "home_fixture.h"

#include <gtest/gtest.h>

namespace velto::testing {
namespace {

// Retry shows both for a failure and for an empty successful list. Rows are shown only for items
// that arrived.
TEST(FaqControllerTest, RetryForAFailedOrEmptyLoadAndItemsOtherwise) {
    struct Case {
        const char *name;
        std::vector<FaqItem> items;
        std::exception_ptr refusal;
        bool retry;
    };
    const Case cases[] = {
        {"two items", {{"Как подключить?", "Нажмите кнопку."}, {"Сколько устройств?", "До трёх."}}, nullptr, false},
        {"empty", {}, nullptr, true},
        {"refused", {}, failure(ApiException(401, QStringLiteral("Not authenticated"))), true},
        {"unreachable", {}, failure(ApiException(0, QStringLiteral("Сервер недоступен (refused)"))), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fixture per case keeps replies and call counts from carrying over between cases.
        HomeFixture app;
        app.account.faqReply.value = c.items;
        app.account.faqReply.failure = c.refusal;
        FaqController page;
        page.setContext(&app.context);
        ASSERT_TRUE(waitUntil([&] { return !page.loading(); }));
        EXPECT_EQ(page.retryShown(), c.retry);
        // On a failure the model has no rows, matching the empty items of those cases.
        ASSERT_EQ(page.items()->rowCount(), int(c.items.size()));
        for (int i = 0; i < int(c.items.size()); ++i) {
            EXPECT_EQ(page.items()->data(page.items()->index(i), FaqModel::TitleRole).toString(),
                      c.items[size_t(i)].title);
            EXPECT_EQ(page.items()->data(page.items()->index(i), FaqModel::ContentRole).toString(),
                      c.items[size_t(i)].content);
        }
    }
}

TEST(FaqControllerTest, RetryAsksAgainAndShowsWhatCame) {
    HomeFixture app;
    app.account.faqReply.failure = failure(ApiException(503, QStringLiteral("Service Unavailable")));
    FaqController page;
    page.setContext(&app.context);
    // The wait is on retryShown(), which only turns true after the failed load has settled.
    ASSERT_TRUE(waitUntil([&] { return page.retryShown(); }));

    Gate answer;
    // The fields are the items, no failure, and a gate that holds the reply until opened.
    app.account.faqReply = {{{"Вопрос", "Ответ"}}, nullptr, &answer};
    // reload() clears retry and sets loading at once, before the held reply arrives.
    page.reload();
    EXPECT_TRUE(page.loading());
    EXPECT_FALSE(page.retryShown());
    answer.open();
    ASSERT_TRUE(waitUntil([&] { return !page.loading(); }));
    EXPECT_FALSE(page.retryShown());
    EXPECT_EQ(page.items()->rowCount(), 1);
    // Two FAQ requests in all: the failed first load and the reload.
    EXPECT_EQ(app.account.count(QStringLiteral("faq")), 2);
}

} // namespace
} // namespace velto::testing
