/*
 * Tests the other-device page controller, which loads a connection link from the account once it
 * gets a context, then shows it, copies it or hands a link over to happ. Each test sets the fake
 * account's connection link reply and waits for loading to end. It then checks the shown and
 * handed-over links, the message, the texts caught through setCopyText and the URLs in opened.
 * Cases cover which link field wins, which URLs may be opened, an empty link, a refused opening,
 * and the link kept out of log lines written while it is being opened.
 */
#include "ui/other_device/other_device_controller.h"

#include "api/api_exception.h"
#include "complete.h"
#include "home_fixture.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace velto::testing {
namespace {

// Null becomes absent and anything else a present QString, so "" stays distinct from a missing
// field.
std::optional<QString> text(const char *value) {
    return value ? std::optional<QString>(QString::fromUtf8(value)) : std::nullopt;
}

// The subscription link is shown first, then the encrypted one, then nothing; an empty
// subscription string counts as missing (row two). The happ field is handed over as given, and an
// absent one hands over nothing.
TEST(OtherDeviceTest, TheSubscriptionLinkFirstThenTheEncryptedOneThenNothing) {
    struct Case {
        const char *subscription, *crypto, *happ;
        const char *shown, *handedOver;
    };
    const Case cases[] = {
        {"https://sub.test/u/tok", "happ://crypt3/x", "happ://add/https://sub.test/u/tok", "https://sub.test/u/tok",
         "happ://add/https://sub.test/u/tok"},
        {"", "happ://crypt3/x", nullptr, "happ://crypt3/x", ""},
        {nullptr, "happ://crypt3/x", "https://site.test/happ", "happ://crypt3/x", "https://site.test/happ"},
        {nullptr, nullptr, "happ://add/x", "", "happ://add/x"},
        {"", "", "", "", ""},
    };
    for (const Case &c : cases) {
        HomeFixture app;
        app.account.connectionLinkReply.value = ConnectionLink{text(c.subscription), text(c.crypto), text(c.happ)};
        OtherDeviceController page;
        page.setContext(&app.context);
        ASSERT_TRUE(waitUntil([&] { return !page.loading(); }));
        EXPECT_EQ(page.link(), QString::fromUtf8(c.shown));
        EXPECT_EQ(page.happLink(), QString::fromUtf8(c.handedOver));
    }
}

class OtherDeviceControllerTest : public ::testing::Test {
protected:
    OtherDeviceControllerTest() {
        // Records copied texts instead of touching the system clipboard.
        app.context.setCopyText([this](const QString &text) { copied << text; });
    }
    // Sets the reply before binding the context, since binding starts the load, then waits for it
    // to end.
    void open(ConnectionLink link) {
        app.account.connectionLinkReply.value = std::move(link);
        page.setContext(&app.context);
        ASSERT_TRUE(waitUntil([&] { return !page.loading(); }));
    }

    HomeFixture app;
    QStringList copied;
    OtherDeviceController page;
};

TEST_F(OtherDeviceControllerTest, CopyPutsTheLinkOnTheClipboardAndSaysSo) {
    open({text("https://sub.test/u/tok"), std::nullopt, text("happ://add/https://sub.test/u/tok")});
    // Spies on the notice signal declared on PageController, through which the copy confirmation
    // goes out.
    QSignalSpy notices(&page, &PageController::notice);
    page.copy();
    EXPECT_EQ(copied, QStringList{QStringLiteral("https://sub.test/u/tok")});
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0][0].toString(), QStringLiteral("Ссылка скопирована"));
    page.openHapp();
    ASSERT_EQ(app.opened.size(), 1u);
    EXPECT_EQ(app.opened[0], QUrl(QStringLiteral("happ://add/https://sub.test/u/tok")));
}

TEST_F(OtherDeviceControllerTest, OnlyHappsOwnLinkOrASecureWebPageIsOffered) {
    struct Case {
        const char *link;
        bool opened;
    };
    const Case cases[] = {
        {"happ://add/https://sub.test/u/tok", true},
        {"HAPP://crypt3/x", true},
        {"https://site.test/happ?to=x", true},
        {"http://site.test/happ", false},
        {"file:///etc/passwd", false},
        {"smb://host.test/share/run.exe", false},
        {"search-ms:query=invoice&crumb=location:\\\\host.test\\share", false},
        {"ms-settings:network", false},
        {"javascript:alert(1)", false},
        {"happ:x", false},
        {"https:///no-host", false},
    };
    for (const Case &c : cases) {
        HomeFixture fixture;
        fixture.account.connectionLinkReply.value = {text("https://sub.test/u/tok"), std::nullopt, text(c.link)};
        OtherDeviceController other;
        other.setContext(&fixture.context);
        ASSERT_TRUE(waitUntil([&] { return !other.loading(); }));
        other.openHapp();
        EXPECT_EQ(fixture.opened.size(), c.opened ? 1u : 0u) << c.link;
        EXPECT_EQ(other.happLink().isEmpty(), !c.opened) << c.link << " offered by its button";
    }
}

TEST_F(OtherDeviceControllerTest, NothingToShareNothingCopiedNorOpened) {
    open({std::nullopt, std::nullopt, std::nullopt});
    page.copy();
    page.openHapp();
    EXPECT_TRUE(copied.isEmpty());
    EXPECT_TRUE(app.opened.empty());
}

TEST_F(OtherDeviceControllerTest, AFailedOpeningOfHappIsIgnored) {
    // A context whose opener refuses every URL; the page must leave its message empty.
    AppContext refusing{app.state, app.account, Settings::compiledDefaults(), [](const QUrl &) { return false; }};
    app.account.connectionLinkReply.value = {text("https://sub.test/u/tok"), std::nullopt, text("happ://add/x")};
    OtherDeviceController other;
    other.setContext(&refusing);
    ASSERT_TRUE(waitUntil([&] { return !other.loading(); }));
    other.openHapp();
    EXPECT_EQ(other.message(), QString());
}

// Global because a Qt message handler is a plain function and cannot capture the test's state.
QStringList logged;
void keepLog(QtMsgType, const QMessageLogContext &, const QString &message) { logged << message; }

TEST_F(OtherDeviceControllerTest, TheLinkNeverReachesTheLog) {
    // The opener writes the full URL to the log and fails, so the page's hiding is what keeps the
    // link out.
    AppContext printing{app.state, app.account, Settings::compiledDefaults(), [](const QUrl &url) {
                            // As the system's opener does when no application takes the link.
                            qWarning("ShellExecute '%ls' failed (error 31).", qUtf16Printable(url.toString()));
                            return false;
                        }};
    app.account.connectionLinkReply.value = {text("https://sub.test/u/secret-token"), std::nullopt,
                                             text("happ://add/https://sub.test/u/secret-token")};
    OtherDeviceController other;
    other.setContext(&printing);
    ASSERT_TRUE(waitUntil([&] { return !other.loading(); }));
    logged.clear();
    // The handler is put back before the checks, so only the two lines written in between are
    // caught.
    const QtMessageHandler before = qInstallMessageHandler(keepLog);
    other.openHapp();
    qWarning("afterwards: %s", "https://sub.test/u/secret-token");
    qInstallMessageHandler(before);
    ASSERT_EQ(logged.size(), 2);
    // Inside openHapp the link is replaced by "<hidden>".
    EXPECT_EQ(logged[0], QStringLiteral("ShellExecute '<hidden>' failed (error 31)."));
    // Hidden only while the link is being opened.
    EXPECT_EQ(logged[1], QStringLiteral("afterwards: https://sub.test/u/secret-token"));
}

TEST_F(OtherDeviceControllerTest, AFailedLoadShowsTheFailure) {
    // A 404 refusal ends loading with its text as the message and no link.
    app.account.connectionLinkReply.failure = failure(ApiException(404, QStringLiteral("No subscription")));
    page.setContext(&app.context);
    ASSERT_TRUE(waitUntil([&] { return !page.loading(); }));
    EXPECT_EQ(page.message(), QStringLiteral("No subscription"));
    EXPECT_EQ(page.link(), QString());
}

} // namespace
} // namespace velto::testing
