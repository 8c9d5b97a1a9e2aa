// The account page's controller over a signed-in state with a fake account service.
#include "ui/account/account_controller.h"

#include "api/api_exception.h"
#include "complete.h"
#include "gate.h"
#include "home_fixture.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace velto::testing {
namespace {

// Looks up a string by key in Russian, the language every expectation in this file is written in.
QString ru(const char *key) { return S::of(QStringLiteral("ru")).t(QString::fromLatin1(key)); }

// Tests that use the shared page call open() after setting fake replies. Tests that vary replies
// before boot make a fresh HomeFixture and controller for each case, because boot reads the
// replies as they stand.
class AccountTest : public ::testing::Test {
protected:
    // Boot loads the state from the fake services; the page is bound afterwards so its first
    // values reflect what was loaded.
    void open() {
        app.boot();
        page.setContext(&app.context);
    }
    // Refreshes the state with what the fake service now answers.
    void reload() { complete(app.state.refresh()); }
    // Waits for the action's busy flag to go down.
    bool settles(const char *action) {
        // Returns false if the flag is still up when waitUntil gives up.
        return waitUntil([&] { return !page.isBusy(QString::fromLatin1(action)); });
    }

    HomeFixture app;
    AccountController page;
};

// Whole amounts show no decimals, and fractional ones show two: 150.5 becomes "150.50 ₽". A failed
// profile read leaves no profile, which shows as "0 ₽" and rules out linking an email.
TEST_F(AccountTest, BalanceInRoublesWithKopeksOnlyWhenThereAreAny) {
    struct Case {
        std::optional<double> balance; // absent: no profile
        QString shown;
    };
    const Case cases[] = {{0, QStringLiteral("0 ₽")},
                          {150, QStringLiteral("150 ₽")},
                          {150.5, QStringLiteral("150.50 ₽")},
                          {1234.5, QStringLiteral("1234.50 ₽")},
                          {std::nullopt, QStringLiteral("0 ₽")}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shown.toStdString());
        HomeFixture fresh;
        if (c.balance)
            fresh.account.meReply.value.balance = *c.balance;
        else
            fresh.account.meReply.failure = failure(ApiException(500, QStringLiteral("boom")));
        fresh.boot();
        AccountController controller;
        controller.setContext(&fresh.context);
        EXPECT_EQ(controller.balanceText(), c.shown);
        EXPECT_EQ(controller.canLinkEmail(), c.balance.has_value());
    }
}

TEST_F(AccountTest, FreezeTileByTrialFrozenAvailableAndReason) {
    struct Case {
        const char *name;
        bool trial, frozen, available;
        std::optional<QString> reason;
        bool visible;
        QString title, text, button;
    };
    // The date from frozenUntil below, as the page formats it: day.month hours:minutes.
    const QString until = QStringLiteral("01.03 09:05");
    // Trial hides the tile even when freezing is offered. Frozen offers unfreeze until the date.
    // Available offers a freeze with the count left. "limit" and "too_short" show their error with
    // no button. Any other reason hides the tile.
    const Case cases[] = {
        {"trial, though freezes are offered", true, false, true, std::nullopt, false, {}, {}, {}},
        {"frozen", false, true, false, std::nullopt, true, ru("unfreeze"),
         ru("frozen_until").replace(QStringLiteral("{date}"), until), ru("unfreeze")},
        {"available", false, false, true, std::nullopt, true, QStringLiteral("Заморозить на 7 дней"),
         ru("freeze_hint").replace(QStringLiteral("{left}"), QStringLiteral("2")), ru("freeze_go")},
        {"used up",
         false,
         false,
         false,
         QStringLiteral("limit"),
         true,
         QStringLiteral("Заморозить на 7 дней"),
         ru("freeze_err_limit"),
         {}},
        {"too late",
         false,
         false,
         false,
         QStringLiteral("too_short"),
         true,
         QStringLiteral("Заморозить на 7 дней"),
         ru("freeze_err_too_short"),
         {}},
        {"another reason", false, false, false, QStringLiteral("disabled"), false, {}, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HomeFixture fresh;
        Subscription sub = HomeFixture::subscription();
        sub.isTrial = c.trial;
        sub.freezeAvailable = c.available;
        sub.freezeReason = c.reason;
        // With 2 freezes left, "{left}" in freeze_hint becomes "2" in the available case.
        sub.freezesLeft = 2;
        // 1 March 09:05 of next year keeps frozenUntil in the future whatever day the test runs.
        if (c.frozen) sub.frozenUntil = QDateTime(QDate(QDate::currentDate().year() + 1, 3, 1), QTime(9, 5));
        fresh.account.subscriptionReply.value = sub;
        fresh.boot();
        AccountController controller;
        controller.setContext(&fresh.context);
        EXPECT_EQ(controller.freezeVisible(), c.visible);
        // For a hidden tile the texts are not checked.
        if (!c.visible) continue;
        EXPECT_EQ(controller.freezeTitle(), c.title);
        EXPECT_EQ(controller.freezeText(), c.text);
        EXPECT_EQ(controller.freezeButton(), c.button);
    }
}

TEST_F(AccountTest, NoSubscriptionHidesDevicesAndFreeze) {
    // A default-built Subscription counts as none, and having none hides the freeze tile even
    // though freezeAvailable is set.
    Subscription none;
    none.freezeAvailable = true;
    app.account.subscriptionReply.value = none;
    open();
    EXPECT_FALSE(page.hasSubscription());
    EXPECT_FALSE(page.freezeVisible());
}

TEST_F(AccountTest, PromoOutcomes) {
    struct Case {
        const char *name;
        std::optional<PromoResult> result; // absent: refused with `refusal`
        std::optional<ApiException> refusal;
        QString message;
        bool fieldEmptied;
    };
    // An accepted code with a bonus text shows that text after "✅ "; an empty text falls back to
    // promo_ok. An unaccepted result sends the user to the bot. A refusal with a known code is
    // translated. An unknown or absent code shows the server's text, and so does status 0, even
    // when it carries a known code.
    const Case cases[] = {
        {"bonus", PromoResult{true, QStringLiteral("+7 дней")}, std::nullopt, QStringLiteral("✅ +7 дней"), true},
        {"no bonus text", PromoResult{true, QStringLiteral("")}, std::nullopt, QStringLiteral("✅ ") + ru("promo_ok"),
         true},
        {"only in the bot", PromoResult{false, std::nullopt}, std::nullopt, ru("promo_in_bot"), false},
        {"known code", std::nullopt, ApiException(400, QStringLiteral("Expired"), QStringLiteral("expired")),
         ru("promo_err_expired"), false},
        {"unknown code", std::nullopt, ApiException(400, QStringLiteral("Что-то не так"), QStringLiteral("weird")),
         QStringLiteral("Что-то не так"), false},
        {"no code", std::nullopt, ApiException(400, QStringLiteral("Нельзя")), QStringLiteral("Нельзя"), false},
        {"unreachable", std::nullopt,
         ApiException(0, QStringLiteral("Сервер недоступен (timeout)"), QStringLiteral("expired")),
         QStringLiteral("Сервер недоступен (timeout)"), false},
    };
    // The page is opened once. Every case changes only the promo reply, so the counts are taken
    // per case.
    open();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.result) {
            // Assigning the whole reply also clears the failure left by an earlier refusal case.
            app.account.promoReply = {*c.result, nullptr, nullptr};
        } else {
            // The reply is reset first so no value from an earlier case survives alongside the
            // failure.
            app.account.promoReply = {};
            app.account.promoReply.failure = failure(*c.refusal);
        }
        QSignalSpy emptied(&page, &AccountController::promoAccepted);
        const int profileReads = app.account.count(QStringLiteral("me"));
        const int sent = app.account.count(QStringLiteral("activatePromo CODE7"));
        page.activatePromo(QStringLiteral("  CODE7 "));
        // On a timeout, the message actually shown is printed.
        ASSERT_TRUE(waitUntil([&] { return page.message() == c.message; })) << page.message().toStdString();
        ASSERT_TRUE(settles("promo"));
        EXPECT_EQ(app.account.count(QStringLiteral("activatePromo CODE7")), sent + 1); // trimmed
        // promoAccepted fires only when a code took, which is when the field is emptied.
        EXPECT_EQ(emptied.size(), c.fieldEmptied ? 1 : 0);
        // A code that took shows in the account at once.
        EXPECT_EQ(app.account.count(QStringLiteral("me")) > profileReads, c.fieldEmptied);
    }
    // A code that is blank after trimming sends nothing, so the activatePromo count stays the
    // same.
    const int sent = app.account.count(QStringLiteral("activatePromo"));
    page.activatePromo(QStringLiteral("   "));
    EXPECT_EQ(app.account.count(QStringLiteral("activatePromo")), sent);
}

TEST_F(AccountTest, EmailConfirmationOutcomes) {
    struct Case {
        const char *name;
        std::optional<ApiException> refusal;
        QString notice;
        bool refreshes;
    };
    // A successful send names the address from the profile. "already verified" counts as done and
    // re-reads the profile. "disabled" and a 503 both read as confirmation being off. Any other
    // refusal shows the server's text.
    const Case cases[] = {
        {"sent", std::nullopt, ru("email_sent").replace(QStringLiteral("{email}"), QStringLiteral("me@velto.test")),
         false},
        {"verified already", ApiException(400, QStringLiteral("Email already verified")), ru("email_ok"), true},
        {"switched off", ApiException(400, QStringLiteral("Verification disabled")), ru("email_confirm_off"), false},
        {"unavailable", ApiException(503, QStringLiteral("Down")), ru("email_confirm_off"), false},
        {"other", ApiException(429, QStringLiteral("Слишком часто")), QStringLiteral("Слишком часто"), false},
    };
    // The address used in the email_sent text comes from the profile, so it is set before the page
    // opens.
    app.account.meReply.value.email = QStringLiteral("me@velto.test");
    open();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        app.account.resendReply = {};
        if (c.refusal) app.account.resendReply.failure = failure(*c.refusal);
        QSignalSpy notices(&page, &PageController::notice);
        const int profileReads = app.account.count(QStringLiteral("me"));
        page.confirmEmail();
        ASSERT_TRUE(waitUntil([&] { return notices.size() == 1; }));
        EXPECT_EQ(notices[0][0].toString(), c.notice);
        EXPECT_EQ(app.account.count(QStringLiteral("me")) > profileReads, c.refreshes);
        // Each case waits for the confirm flag to clear before the next case clicks.
        ASSERT_TRUE(settles("confirm"));
    }
}

TEST_F(AccountTest, FreezeOrUnfreezeWhicheverTheSubscriptionNeeds) {
    struct Case {
        const char *name;
        bool frozen;
        std::optional<ApiException> refusal;
        QString call, notice;
    };
    // The toggle picks the call from the subscription's state: freeze when not frozen, unfreeze
    // when frozenUntil is ahead. A known refusal code is translated, and any other code shows the
    // server's text.
    const Case cases[] = {
        {"freeze", false, std::nullopt, QStringLiteral("freezeSubscription"), ru("freeze_done")},
        {"unfreeze", true, std::nullopt, QStringLiteral("unfreezeSubscription"), ru("unfreeze_done")},
        {"refused with a known code", false, ApiException(400, QStringLiteral("Limit"), QStringLiteral("limit")),
         QStringLiteral("freezeSubscription"), ru("freeze_err_limit")},
        {"refused with another code", false, ApiException(400, QStringLiteral("Не сейчас"), QStringLiteral("odd")),
         QStringLiteral("freezeSubscription"), QStringLiteral("Не сейчас")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HomeFixture fresh;
        Subscription sub = HomeFixture::subscription();
        sub.freezeAvailable = true;
        if (c.frozen) sub.frozenUntil = QDateTime::currentDateTime().addDays(3);
        fresh.account.subscriptionReply.value = sub;
        if (c.refusal)
            (c.frozen ? fresh.account.unfreezeReply : fresh.account.freezeReply).failure = failure(*c.refusal);
        fresh.boot();
        AccountController controller;
        controller.setContext(&fresh.context);
        QSignalSpy notices(&controller, &PageController::notice);
        // The subscription is read again only after a successful change; a refusal leaves the
        // count as it was.
        const int subscriptionReads = fresh.account.count(QStringLiteral("subscription"));
        controller.toggleFreeze();
        ASSERT_TRUE(waitUntil([&] { return notices.size() == 1; }));
        EXPECT_EQ(notices[0][0].toString(), c.notice);
        EXPECT_EQ(fresh.account.count(c.call), 1);
        // After a change the page shows the subscription as it now is.
        EXPECT_EQ(fresh.account.count(QStringLiteral("subscription")) > subscriptionReads, !c.refusal.has_value());
    }
}

TEST_F(AccountTest, DeletionRequestIsNoticedEitherWay) {
    open();
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused);
        // The reply is reset each round so the failure from the refused round cannot linger.
        app.account.deletionReply = {};
        if (refused) app.account.deletionReply.failure = failure(ApiException(500, QStringLiteral("Попробуйте позже")));
        QSignalSpy notices(&page, &PageController::notice);
        page.requestDeletion();
        ASSERT_TRUE(waitUntil([&] { return notices.size() == 1; }));
        // Success shows the translated confirmation, while a refusal shows the server's own text.
        EXPECT_EQ(notices[0][0].toString(), refused ? QStringLiteral("Попробуйте позже") : ru("delete_account_sent"));
    }
}

TEST_F(AccountTest, SignOutEndsSignedOutEvenWhenTheServiceIsUnreachable) {
    // A logout call that fails with status 0 must still end the session on the client.
    app.account.logoutReply.failure = failure(ApiException(0, QStringLiteral("Сервер недоступен (timeout)")));
    open();
    QSignalSpy out(&page, &AccountController::signedOut);
    page.logout();
    ASSERT_TRUE(waitUntil([&] { return out.size() == 1; }));
    // Signing out also clears the cached profile, not just the logged-in flag.
    EXPECT_FALSE(app.state.loggedIn());
    EXPECT_FALSE(app.state.me().has_value());
}

TEST_F(AccountTest, LanguageChoiceIsStoredAndTheUpdateNoticeOpensItsAddress) {
    app.updates.reply.value =
        AppUpdate{QStringLiteral("9.9.9"), QUrl(QStringLiteral("https://velto.example/download"))};
    open();
    // The text is built from update_available, the version, " · " and update_go.
    EXPECT_EQ(page.updateText(), ru("update_available") + QStringLiteral(" 9.9.9 · ") + ru("update_go"));
    // Opening the update goes through the fixture's `opened` list, which records the URL from the
    // update reply.
    page.openUpdate();
    ASSERT_EQ(app.opened.size(), 1u);
    EXPECT_EQ(app.opened[0], QUrl(QStringLiteral("https://velto.example/download")));

    page.setLanguage(QStringLiteral("en"));
    // The language change is applied asynchronously; after it, the update text is rebuilt in
    // English.
    ASSERT_TRUE(waitUntil([&] { return page.language() == QStringLiteral("en"); }));
    EXPECT_EQ(page.updateText(), QStringLiteral("New version available 9.9.9 · Download"));
    // The choice is stored as "en" in prefs.json in the fixture's folder, and the test waits until
    // the file holds it.
    EXPECT_TRUE(
        waitUntil([&] { return app.folder.read(QStringLiteral("prefs.json")).find("\"en\"") != std::string::npos; }));
}

} // namespace
} // namespace velto::testing
