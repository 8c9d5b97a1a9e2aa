// The devices, other-device, referral and FAQ pages rendered under Xvfb over fixture answers.
#include "screen_fixture.h"

#include "api/api_exception.h"
#include "complete.h"
#include "gate.h"
#include "temp_folder.h"

#include <QAccessible>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace velto::testing {
namespace {

// Renders the devices, other-device, referral and FAQ pages over canned account answers and checks
// what each page shows, in Russian and English, at a narrow and a wide width. The fixture
// constructor fills every answer before any test boots the app, so each page loads from these
// values when it is opened. The helpers `open` and `back` always pair up, so each page is pushed
// over home and popped again before the next one opens. The tests cover the texts shown, the
// device-removal dialog, the drawn QR code read back as the link, and the fallbacks shown when an
// answer is empty, unreadable or failed.
const QString kLink = QStringLiteral("https://sub.velto.test/u/3f9a1c0d5b7e2a41");

class DevicesReferralFaqRenderTest : public ScreenTest {
protected:
    DevicesReferralFaqRenderTest() {
        // Matching this id against the first device below is what marks that row as the current
        // one, which has no remove button.
        app.context.setDeviceId(QStringLiteral("this-pc"));
        // Copying goes through this hook instead of the system clipboard, so a test can compare
        // `copied` with what it expects.
        app.context.setCopyText([this](const QString &text) { copied << text; });
        // Three devices against a limit of 5, so the devices page heading reads "3 … 5". The third
        // device has no last-seen time.
        app.account.devicesReply.value = DevicesInfo{
            {Device{QStringLiteral("this-pc"), QStringLiteral("windows"), QStringLiteral("DESKTOP-VELTO"),
                    QDateTime(QDate(2026, 3, 5), QTime(9, 7))},
             Device{QStringLiteral("p7"), QStringLiteral("android"), QStringLiteral("Pixel 7"),
                    QDateTime(QDate(2026, 1, 2), QTime(18, 30))},
             Device{QStringLiteral("tv"), QStringLiteral("tizen"), QStringLiteral("Samsung Smart TV"), std::nullopt}},
            5};
        // Both a plain link and an app link are set, so the QR code, the copy button and the
        // open-in-app button all show. The last test blanks them.
        app.account.connectionLinkReply.value =
            ConnectionLink{kLink, std::nullopt, QStringLiteral("happ://add/") + kLink};
        ReferralInfo referral;
        referral.link = QStringLiteral("https://velto.test/r/VELTODEMO");
        referral.totalReferrals = 5;
        referral.activeReferrals = 2;
        // 149.5 is expected on screen as "150 ₽", so the page shows earnings as whole roubles.
        referral.totalEarningsRubles = 149.5;
        referral.totalEarningsDays = 14;
        // This percent replaces "{p}" in the "ref_how" text.
        referral.commissionPercent = 10;
        app.account.referralReply.value = referral;
        // The second question holds markup, so a test can check that titles are shown as typed.
        app.account.faqReply.value = {
            {QStringLiteral("Как подключить второе устройство?"),
             QStringLiteral("Откройте «Подключить другое устройство» и отсканируйте QR-код в приложении Happ.")},
            {QStringLiteral("<b>Почему</b> VPN медленный?"), QStringLiteral("Выберите локацию ближе к себе.")},
        };
    }

    // Opens a page over home and waits until its answer is shown.
    void open(const QString &page, const QString &shown) {
        // The wait is bounded at 10 s. On timeout the message lists every visible text, which
        // shows what the page did render.
        navigator()->open(page);
        ASSERT_TRUE(waitUntil([&] { return texts().contains(shown); }, 10000)) << texts().join(" | ").toStdString();
    }
    void back() {
        // The depth is read before going back, so the wait can tell that the page was popped and
        // not merely started to leave. "busy" must also be false so the transition has ended
        // before the next page opens.
        const int depth = pages()->property("depth").toInt();
        navigator()->back();
        ASSERT_TRUE(waitUntil(
            [&] { return pages()->property("depth").toInt() < depth && !pages()->property("busy").toBool(); }));
    }
    QQuickItem *pages() { return item(QStringLiteral("pages")); }
    // The first item of the name that shows (a list's rows share names, some hidden).
    QList<QQuickItem *> shownItems(const QString &name) {
        QList<QQuickItem *> found;
        std::function<void(QQuickItem *)> walk = [&](QQuickItem *i) {
            // An invisible item ends the walk for its whole subtree, so rows hidden by a list or a
            // parent never count, whatever their own flag says.
            if (!i->isVisible()) return;
            if (i->objectName() == name) found << i;
            for (QQuickItem *child : i->childItems()) walk(child);
        };
        walk(view->contentItem());
        return found;
    }
    QQuickItem *shownItem(const QString &name) {
        const QList<QQuickItem *> found = shownItems(name);
        return found.isEmpty() ? nullptr : found.first();
    }
    void pageLook(const QString &name) {
        look(name);
        // Expects at least three accessible controls on each page, counted by
        // `accessibleControls`.
        EXPECT_GE(accessibleControls(pages()).seen, 3) << name.toStdString();
    }

    QStringList copied;
};

TEST_F(DevicesReferralFaqRenderTest, EachPageInBothLanguagesNarrowAndWide) {
    app.boot();
    for (const QString &language : {QStringLiteral("ru"), QStringLiteral("en")}) {
        // The language is set and its result awaited before `show`, so the view is built in that
        // language.
        complete(app.state.setLanguage(language));
        for (const int width : {430, 900}) {
            SCOPED_TRACE((language + QStringLiteral(" ") + QString::number(width)).toStdString());
            show(width, language);
            ASSERT_TRUE(sees(t("nav_locations", language)));
            // The suffix names the screenshots. 900 gives "-wide" and 430 gives "-narrow", for
            // example "-ru-narrow".
            const QString suffix =
                QStringLiteral("-") + language + (width > 500 ? QStringLiteral("-wide") : QStringLiteral("-narrow"));

            open(QStringLiteral("devices"), QStringLiteral("3 ") + t("devices_of", language) + QStringLiteral(" 5"));
            EXPECT_TRUE(sees(QStringLiteral("DESKTOP-VELTO (") + t("device_this", language) + QStringLiteral(")")));
            // The second device's subtitle is its platform and its last-seen time, written as
            // day.month.year hour:minute.
            EXPECT_TRUE(sees(QStringLiteral("android · 02.01.2026 18:30")));
            EXPECT_TRUE(sees(QStringLiteral("Samsung Smart TV")));
            // Three devices but two remove buttons: the row whose id matches "this-pc" gets a
            // "(this)" label instead.
            EXPECT_EQ(shownItems(QStringLiteral("deviceRemove")).size(), 2) << "this device has no remove button";
            pageLook(QStringLiteral("devices") + suffix);
            back();

            open(QStringLiteral("other_device"), kLink);
            EXPECT_TRUE(sees(t("other_device_hint", language)));
            EXPECT_TRUE(sees(t("open_happ", language)));
            EXPECT_TRUE(sees(t("ref_copy", language)));
            pageLook(QStringLiteral("other-device") + suffix);
            back();

            open(QStringLiteral("referral"), QStringLiteral("150 ₽"));
            EXPECT_TRUE(sees(t("ref_invited", language)));
            EXPECT_TRUE(sees(QStringLiteral("https://velto.test/r/VELTODEMO")));
            // The template's "{p}" is filled with the commission percent from the fixture (10).
            EXPECT_TRUE(sees(t("ref_how", language).replace(QStringLiteral("{p}"), QStringLiteral("10"))));
            pageLook(QStringLiteral("referral") + suffix);
            back();

            open(QStringLiteral("faq"), QStringLiteral("Как подключить второе устройство?"));
            // The FAQ heading and answers are expected in Russian even in the English pass, since
            // they come as the service wrote them.
            EXPECT_TRUE(sees(QStringLiteral("Частые вопросы")));
            // Shown as typed: markup is not interpreted.
            EXPECT_TRUE(sees(QStringLiteral("<b>Почему</b> VPN медленный?")));
            EXPECT_FALSE(texts().contains(QStringLiteral("Выберите локацию ближе к себе."))) << "items start closed";
            // The answer expected next belongs to the first question, so `item` is relied on to
            // return the first "faqTitle" found.
            click(item(QStringLiteral("faqTitle")));
            EXPECT_TRUE(sees(
                QStringLiteral("Откройте «Подключить другое устройство» и отсканируйте QR-код в приложении Happ.")));
            EXPECT_FALSE(texts().contains(QStringLiteral("Выберите локацию ближе к себе.")))
                << "each item opens on its own";
            pageLook(QStringLiteral("faq") + suffix);
            back();
        }
    }
}

TEST_F(DevicesReferralFaqRenderTest, RemovalAsksFirstAndSendsNothingOnNoOrDismissal) {
    app.boot();
    show(430, QStringLiteral("ru"));
    open(QStringLiteral("devices"), QStringLiteral("Pixel 7"));
    // The dialog object is looked up once and kept. Its opacity shows when the open animation has
    // finished.
    QObject *dialog = view->rootObject()->findChild<QObject *>(QStringLiteral("removeConfirm"));
    ASSERT_NE(dialog, nullptr);
    const auto ask = [&] {
        click(shownItem(QStringLiteral("deviceRemove")));
        return waitUntil([&] {
            // The wait holds until the confirm button is shown and the dialog is fully opaque, so
            // clicks and screenshots hit a settled dialog.
            return shownItem(QStringLiteral("dialogConfirm")) != nullptr && dialog->property("opacity").toReal() == 1;
        });
    };
    const auto closed = [&] {
        return waitUntil([&] { return shownItem(QStringLiteral("dialogConfirm")) == nullptr; });
    };

    ASSERT_TRUE(ask());
    EXPECT_TRUE(sees(t("device_remove_q", QStringLiteral("ru"))));
    look(QStringLiteral("devices-remove-dialog-ru-narrow"));
    // Cancelling and then pressing Escape are both checked. Neither may send a delete or refetch
    // the list.
    click(shownItem(QStringLiteral("dialogCancel")));
    ASSERT_TRUE(closed());
    ASSERT_TRUE(ask());
    QTest::keyClick(view.get(), Qt::Key_Escape);
    ASSERT_TRUE(closed());
    EXPECT_EQ(app.account.count(QStringLiteral("deleteDevice")), 0);
    // One devices request so far: the one made when the page opened.
    EXPECT_EQ(app.account.count(QStringLiteral("devices")), 1);

    // A 409 failure on delete: its message must show, and the list is then asked for again.
    app.account.deleteDeviceReply.failure = failure(ApiException(409, QStringLiteral("Device is busy")));
    ASSERT_TRUE(ask());
    click(shownItem(QStringLiteral("dialogConfirm")));
    EXPECT_TRUE(sees(QStringLiteral("Device is busy")));
    // Exactly one delete was sent, carrying the second device's id.
    EXPECT_EQ(app.account.calls.filter(QStringLiteral("deleteDevice")), QStringList{QStringLiteral("deleteDevice p7")});
    // The refetch after the failed delete arrives asynchronously, so the test waits for a second
    // devices call instead of checking at once.
    EXPECT_TRUE(waitUntil([&] { return app.account.count(QStringLiteral("devices")) == 2; }));
}

TEST_F(DevicesReferralFaqRenderTest, TheDrawnCodeReadsBackAsTheLink) {
    // Without zbarimg the test is skipped locally but fails when CI is "true", so a CI image
    // missing the tool cannot pass silently.
    if (QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty()) {
        const char *ci = std::getenv("CI");
        if (ci && std::strcmp(ci, "true") == 0) FAIL() << "zbarimg is missing (zbar-tools)";
        GTEST_SKIP() << "zbarimg is missing (zbar-tools)";
    }
    app.boot();
    show(430, QStringLiteral("ru"));
    open(QStringLiteral("other_device"), kLink);
    QQuickItem *code = item(QStringLiteral("qrCode"));
    ASSERT_NE(code, nullptr);
    // The code is drawn at a fixed 264 px width.
    EXPECT_EQ(code->width(), 264);
    const QRectF box = code->mapRectToScene(QRectF(0, 0, code->width(), code->height()));
    // The code's scene position must have no fractional part, since a half-pixel offset would blur
    // the module edges that the decoder reads.
    EXPECT_EQ(box.x(), std::round(box.x())) << "on whole pixels";
    EXPECT_EQ(box.y(), std::round(box.y())) << "on whole pixels";

    TempFolder folder;
    const QString file = folder.file(QStringLiteral("page.png"));
    // The whole window is grabbed, so the decoder also checks that nothing else on the page is
    // read as a code.
    ASSERT_TRUE(view->grabWindow().save(file));
    QProcess zbar;
    // "--raw" prints only the decoded data and "--quiet" suppresses the summary, so stdout is just
    // the link plus a newline, which is then trimmed.
    zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--quiet"), QStringLiteral("--raw"), file});
    // If zbarimg hangs for 20 s it is killed. Its output is then empty and the comparison fails
    // instead of the test blocking.
    if (!zbar.waitForFinished(20000)) zbar.kill();
    EXPECT_EQ(QString::fromUtf8(zbar.readAllStandardOutput()).trimmed(), kLink);

    click(item(QStringLiteral("copyLink")));
    EXPECT_TRUE(sees(t("ref_copied", QStringLiteral("ru"))));
    // The copy went through the hook set in the constructor, once, with the plain link.
    EXPECT_EQ(copied, QStringList{kLink});
}

TEST_F(DevicesReferralFaqRenderTest, WhatThePagesShowWithoutTheirAnswers) {
    app.boot();
    show(430, QStringLiteral("ru"));
    // The answer is replaced after boot but before the page opens, because the page asks for it
    // when it opens. With no link and no app link, the page shows "link_hidden" and hides its
    // three link controls.
    app.account.connectionLinkReply.value = ConnectionLink{QString(), std::nullopt, std::nullopt};
    open(QStringLiteral("other_device"), t("link_hidden", QStringLiteral("ru")));
    EXPECT_FALSE(shown(item(QStringLiteral("qrCode"))));
    EXPECT_FALSE(shown(item(QStringLiteral("copyLink"))));
    EXPECT_FALSE(shown(item(QStringLiteral("openHapp"))));
    look(QStringLiteral("other-device-hidden-ru-narrow"));
    back();

    // Only the referral link is cleared, so the stats still load ("150 ₽") while share and copy
    // are disabled.
    app.account.referralReply.value.link.clear();
    open(QStringLiteral("referral"), QStringLiteral("150 ₽"));
    EXPECT_FALSE(item(QStringLiteral("shareReferral"))->isEnabled());
    EXPECT_FALSE(item(QStringLiteral("copyReferral"))->isEnabled());
    back();

    // A 500 on the FAQ leaves the retry line. Clearing the failure before the retry click lets the
    // second request load the questions.
    app.account.faqReply.failure = failure(ApiException(500, QStringLiteral("Internal error")));
    open(QStringLiteral("faq"), QStringLiteral("Не загрузилось — повторить"));
    look(QStringLiteral("faq-retry-ru-narrow"));
    app.account.faqReply.failure = nullptr;
    click(item(QStringLiteral("faqRetry")));
    EXPECT_TRUE(sees(QStringLiteral("Как подключить второе устройство?")));
    back();

    // Status 0 with a prepared message: the message is shown as given, and refresh reloads the
    // list once the failure is cleared.
    app.account.devicesReply.failure = failure(ApiException(0, QStringLiteral("Сервер недоступен (refused)")));
    open(QStringLiteral("devices"), QStringLiteral("Сервер недоступен (refused)"));
    look(QStringLiteral("devices-failed-ru-narrow"));
    app.account.devicesReply.failure = nullptr;
    click(item(QStringLiteral("devicesRefresh")));
    EXPECT_TRUE(sees(QStringLiteral("Pixel 7")));
    back();

    // An answer that cannot be read: the failure, and the button under it asks again.
    app.account.referralReply.failure = failure(FormatError("type must be number, but is string"));
    open(QStringLiteral("referral"), t("load_failed", QStringLiteral("ru")));
    look(QStringLiteral("referral-unreadable-ru-narrow"));
    app.account.referralReply.failure = nullptr;
    click(item(QStringLiteral("loadRetry")));
    EXPECT_TRUE(sees(QStringLiteral("150 ₽")));
    back();

    // In English: the FAQ's retry, and a failure the client made itself.
    complete(app.state.setLanguage(QStringLiteral("en")));
    // The view is shown again after the language change, so the following pages are built in
    // English.
    show(430, QStringLiteral("en"));
    app.account.faqReply.failure = failure(ApiException(500, QStringLiteral("Internal error")));
    open(QStringLiteral("faq"), t("faq_retry", QStringLiteral("en")));
    look(QStringLiteral("faq-retry-en-narrow"));
    app.account.faqReply.failure = nullptr;
    back();
    // This failure carries a code and a "reason" parameter instead of text. In English it is
    // expected as "Server unreachable (Connection refused)", so the client builds the message
    // itself.
    app.account.devicesReply.failure =
        failure(ApiException(0, Failure(FailureCode::ServiceUnreachable,
                                        {{QStringLiteral("reason"), QStringLiteral("Connection refused")}})));
    open(QStringLiteral("devices"), QStringLiteral("Server unreachable (Connection refused)"));
    look(QStringLiteral("devices-failed-en-narrow"));
    app.account.devicesReply.failure = nullptr;
}

} // namespace
} // namespace velto::testing
