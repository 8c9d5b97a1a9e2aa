// The link e-mail sheet's controller: local checks, the service's refusals, and success.
#include "ui/account/link_email_controller.h"

#include "api/api_exception.h"
#include "gate.h"
#include "home_fixture.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace velto::testing {
namespace {

// Returns the Russian text for a string key through S::of("ru"), so the expected messages below
// are compared in that language rather than spelled out.
QString ru(const char *key) { return S::of(QStringLiteral("ru")).t(QString::fromLatin1(key)); }

TEST(LinkEmail, ChecksRefusalsAndSuccess) {
    // One row per run: the form's fields, how the fake account answers linkEmail, and the outcome
    // expected from the sheet.
    struct Case {
        const char *name;
        QString email, password;
        std::optional<bool> mergeRequired; // the service's answer; absent: refused with `refusal`
        QString refusal;
        QString warning; // empty: linked
        // Whether a linkEmail call should reach the fake account; false only when a local check
        // stops the form first.
        bool sent;
    };
    // Rows one and two fail the local checks (a seven-character password, no at-sign), so nothing
    // is sent. An answer of true means the address belongs to another account and gives the taken
    // warning. A refusal whose text names a disposable address maps to the disposable warning even
    // though it also says "already". Any other refusal text is shown as it came.
    const Case cases[] = {
        {"seven characters",
         QStringLiteral("me@velto.test"),
         QStringLiteral("1234567"),
         false,
         {},
         ru("reg_check"),
         false},
        {"no at-sign", QStringLiteral("me.velto.test"), QStringLiteral("12345678"), false, {}, ru("reg_check"), false},
        {"eight characters", QStringLiteral("me@velto.test"), QStringLiteral("12345678"), false, {}, {}, true},
        {"another account's",
         QStringLiteral("me@velto.test"),
         QStringLiteral("12345678"),
         true,
         {},
         ru("link_email_taken"),
         true},
        {"throw-away and already", QStringLiteral("me@velto.test"), QStringLiteral("12345678"), std::nullopt,
         QStringLiteral("Disposable address already used"), ru("link_email_disposable"), true},
        {"already", QStringLiteral("me@velto.test"), QStringLiteral("12345678"), std::nullopt,
         QStringLiteral("Email already registered"), ru("link_email_taken"), true},
        {"other", QStringLiteral("me@velto.test"), QStringLiteral("12345678"), std::nullopt,
         QStringLiteral("Сервер недоступен (x)"), QStringLiteral("Сервер недоступен (x)"), true},
    };
    // Each row gets its own HomeFixture, so call counts, the profile and the state never carry
    // over from one row to the next.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HomeFixture app;
        app.boot();
        // A present answer becomes the reply's value; an absent one makes the call fail with
        // status 400 and the row's refusal text.
        if (c.mergeRequired)
            app.account.linkEmailReply.value = *c.mergeRequired;
        else
            app.account.linkEmailReply.failure = failure(ApiException(400, c.refusal));
        // The refreshed profile carries the address.
        app.account.meReply.value.email = c.email;
        LinkEmailController sheet;
        sheet.setContext(&app.context);
        sheet.setProperty("email", c.email);
        sheet.setProperty("password", c.password);
        QSignalSpy linked(&sheet, &LinkEmailController::linked);
        // Profile reads before sending, so the check after success sees only the reads the link
        // itself caused.
        const int profileReads = app.account.count(QStringLiteral("me"));
        sheet.send();
        // Covers both endings: a local check sets the message straight away, and a reply ends with
        // either the linked signal or a message, each only after busy clears.
        ASSERT_TRUE(waitUntil([&] { return !sheet.busy() && (linked.size() == 1 || !sheet.message().isEmpty()); }));
        EXPECT_EQ(sheet.message(), c.warning);
        EXPECT_EQ(app.account.count(QStringLiteral("linkEmail")), c.sent ? 1 : 0);
        // The linked signal fires exactly when no warning is expected, never alongside one.
        EXPECT_EQ(linked.size(), c.warning.isEmpty() ? 1 : 0);
        if (c.warning.isEmpty()) {
            // Its first argument carries the success text.
            EXPECT_EQ(linked[0][0].toString(), ru("link_email_ok"));
            // Closed only over the refreshed account.
            EXPECT_GT(app.account.count(QStringLiteral("me")), profileReads);
            // The state's profile now holds the address from the refreshed "me" reply set above.
            EXPECT_EQ(app.state.me()->email, c.email);
        }
    }
}

} // namespace
} // namespace velto::testing
