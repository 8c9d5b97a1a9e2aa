// The account page and its sheets as a user sees them.
#include "screen_fixture.h"

#include "complete.h"
#include "gate.h"
#include "ui/licenses/licenses_model.h"

#include <QTest>

namespace velto::testing {
namespace {

class AccountScreenTest : public ScreenTest {
protected:
    // When not yet logged in, this boots the app in the given language. Later calls instead switch
    // the language and refresh the state, waiting for each to complete, so replies set on
    // app.account just before are picked up. It then shows the window, waits for the locations
    // tab, and opens the account page. If the balance label never appears, the failure lists every
    // visible text.
    void openAccount(int width, const QString &language) {
        if (!app.state.loggedIn()) {
            app.boot(language);
        } else {
            complete(app.state.setLanguage(language));
            complete(app.state.refresh());
        }
        show(width, language);
        ASSERT_TRUE(sees(t("nav_locations", language)));
        navigator()->open(QStringLiteral("account"));
        ASSERT_TRUE(sees(t("balance", language))) << texts().join(" | ").toStdString();
    }
    // Waits until a sheet has slid up and settled.
    bool sheetShows(const QString &title) {
        // The page's own, not the one the root keeps for sheets.
        return waitUntil([&] {
            // Every object named by the title is searched. A sheet counts only when it is opened
            // and its offset has reached 0; an opened sheet with a nonzero offset is still
            // sliding.
            const QList<QObject *> sheets = view->rootObject()->findChildren<QObject *>(title);
            return std::any_of(sheets.begin(), sheets.end(), [](QObject *sheet) {
                return sheet->property("opened").toBool() && sheet->property("offset").toReal() == 0;
            });
        });
    }
};

TEST_F(AccountScreenTest, FreezableAndFrozenNarrowAndWide) {
    struct Case {
        const char *name;
        bool frozen;
    };
    // Two states by two languages by two widths gives eight runs. Each run gets its own screenshot
    // name, with widths above 760 named wide, so 430 is narrow and 900 is wide.
    for (const Case c : {Case{"freezable", false}, Case{"frozen", true}}) {
        for (const QString language : {QStringLiteral("ru"), QStringLiteral("en")}) {
            for (const int width : {430, 900}) {
                SCOPED_TRACE((QString::fromLatin1(c.name) + QStringLiteral(" ") + language + QStringLiteral(" ") +
                              QString::number(width))
                                 .toStdString());
                // The frozen case turns freezeAvailable off and sets frozenUntil five days ahead.
                // freezesLeft is 2 in both cases.
                Subscription sub = HomeFixture::subscription();
                sub.freezeAvailable = !c.frozen;
                sub.freezesLeft = 2;
                if (c.frozen) sub.frozenUntil = QDateTime::currentDateTime().addDays(5);
                app.account.subscriptionReply.value = sub;
                app.account.meReply.value.balance = 1234.5;
                app.account.meReply.value.tenureBadge = QStringLiteral("veteran");
                app.account.meReply.value.email = QStringLiteral("me@velto.test");
                openAccount(width, language);
                // A balance of 1234.5 is shown with two decimals and the rouble sign.
                EXPECT_TRUE(sees(QStringLiteral("1234.50 ₽")));
                EXPECT_TRUE(sees(t(c.frozen ? "unfreeze" : "freeze_go", language)));
                EXPECT_TRUE(sees(t("email_unconfirmed", language)));
                look(QStringLiteral("page-account-%1-%2-%3")
                         .arg(QString::fromLatin1(c.name), language,
                              width > 760 ? QStringLiteral("wide") : QStringLiteral("narrow")));
            }
        }
    }
}

TEST_F(AccountScreenTest, TopUpSheetOpensOverThePage) {
    PaymentMethod card;
    card.id = QStringLiteral("card");
    card.name = QStringLiteral("Банковская карта");
    card.description = QStringLiteral("Visa, Mastercard, МИР");
    // The minimum of 10000 kopeks is 100 ₽ and the maximum of 5000000 is 50000 ₽. These are the
    // bounds the warning below quotes.
    card.minAmountKopeks = 10000;
    card.maxAmountKopeks = 5000000;
    card.options = {{QStringLiteral("ru"), QStringLiteral("Российская")},
                    {QStringLiteral("intl"), QStringLiteral("Зарубежная")}};
    // The quick amounts are 300, 500 and 1000 ₽; the 1000 ₽ one is checked below.
    card.quickAmounts = {30000, 50000, 100000};
    PaymentMethod sbp;
    sbp.id = QStringLiteral("sbp");
    sbp.name = QStringLiteral("СБП");
    sbp.minAmountKopeks = 10000;
    app.account.paymentMethodsReply.value = {card, sbp};
    for (const QString language : {QStringLiteral("ru"), QStringLiteral("en")}) {
        for (const int width : {430, 900}) {
            const QString suffix =
                QStringLiteral("-") + language + (width > 760 ? QStringLiteral("-wide") : QStringLiteral("-narrow"));
            SCOPED_TRACE(suffix.toStdString());
            openAccount(width, language);
            click(item(QStringLiteral("topUpButton")));
            ASSERT_TRUE(sheetShows(QStringLiteral("topUpSheet")));
            // The card's second option label comes from the service, so it is Russian in both
            // languages.
            EXPECT_TRUE(sees(QStringLiteral("Зарубежная")));
            EXPECT_TRUE(sees(QStringLiteral("1000 ₽")));
            look(QStringLiteral("sheet-topup") + suffix);

            // Too little: the warning under the field, and the sheet stays.
            QQuickItem *amount = item(QStringLiteral("amount"));
            // Emptying the field first makes the typed key the whole amount: 5 ₽, below the 100 ₽
            // minimum.
            amount->setProperty("text", QString());
            amount->forceActiveFocus();
            QTest::keyClick(view.get(), Qt::Key_5);
            click(item(QStringLiteral("pay")));
            EXPECT_TRUE(sees(t("topup_range", language) + QStringLiteral(" 100–50000 ₽")));
            look(QStringLiteral("sheet-topup-warning") + suffix);
        }
    }
}

TEST_F(AccountScreenTest, LinkEmailSheetAndLicences) {
    for (const QString language : {QStringLiteral("ru"), QStringLiteral("en")}) {
        for (const int width : {430, 900}) {
            const QString suffix =
                QStringLiteral("-") + language + (width > 760 ? QStringLiteral("-wide") : QStringLiteral("-narrow"));
            SCOPED_TRACE(suffix.toStdString());
            openAccount(width, language);
            click(item(QStringLiteral("linkEmail")));
            ASSERT_TRUE(sheetShows(QStringLiteral("linkEmailSheet")));
            click(item(QStringLiteral("linkEmailSend")));
            EXPECT_TRUE(sees(t("reg_check", language)));
            look(QStringLiteral("sheet-link-email") + suffix);
            QTest::keyClick(view.get(), Qt::Key_Escape);
            // Escape must remove the sheet entirely before the next language or width opens it
            // again.
            ASSERT_TRUE(
                waitUntil([&] { return !view->rootObject()->findChild<QObject *>(QStringLiteral("linkEmailSheet")); }));
        }
    }

    // The loop ended in English at width 900, hence the screenshot name.
    navigator()->open(QStringLiteral("licenses"));
    ASSERT_TRUE(sees(QStringLiteral("Xray-core / libXray")));
    look(QStringLiteral("page-licenses-en-wide"));
    // The list holds every component the app and its helper ship, shown or scrolled to.
    auto *licences = view->rootObject()->findChild<LicensesModel *>();
    ASSERT_NE(licences, nullptr);
    QStringList listed;
    for (int row = 0; row < licences->rowCount(); ++row)
        listed << licences->data(licences->index(row), LicensesModel::Packages).toString();
    for (const char *component : {"Qt 6", "QCoro", "QtKeychain", "nlohmann/json", "libqrencode", "Twemoji",
                                  "Plus Jakarta Sans", "lwIP", "OpenSSL", "libsodium", "ldns", "Asio"})
        EXPECT_FALSE(listed.filter(QString::fromLatin1(component)).isEmpty()) << component;
}

TEST_F(AccountScreenTest, SigningOutLeavesForTheLoginScreen) {
    openAccount(430, QStringLiteral("ru"));
    QQuickItem *logout = item(QStringLiteral("logout"));
    ASSERT_NE(logout, nullptr);
    // Scrolled into view first: it sits at the end of the page.
    QMetaObject::invokeMethod(logout, "forceActiveFocus");
    // This emits clicked directly, with no mouse press, since the button sits at the end of the
    // page.
    QMetaObject::invokeMethod(logout, "clicked");
    ASSERT_TRUE(sees(t("login_telegram", QStringLiteral("ru"))));
    // A page stack of depth 0 and no balance label mean the account page is gone, not just
    // covered.
    EXPECT_EQ(view->rootObject()->findChild<QQuickItem *>(QStringLiteral("pages"))->property("depth").toInt(), 0);
    EXPECT_FALSE(texts().contains(t("balance", QStringLiteral("ru"))));
}

} // namespace
} // namespace velto::testing
