// The server status page over a feed served on loopback, and without one.
#include "screen_fixture.h"

#include "complete.h"
#include "gate.h"
#include "https_test_server.h"

namespace velto::testing {
namespace {

class ServerStatusScreenTest : public ScreenTest, protected UrlRecorder {
protected:
    // Settings point the status URL at the loopback HTTPS server and trust its CA file. openStatus
    // passes this context to show in place of the fixture's own.
    ServerStatusScreenTest() {
        Settings settings = Settings::compiledDefaults();
        settings.statusUrl = feed.url("/status.json").toString();
        settings.caFile = feed.caFile();
        // context is declared after feed, so it is destroyed before the server its settings point
        // at.
        context = std::make_unique<AppContext>(app.state, app.account, settings, opener());
        app.boot();
    }
    void openStatus(int width, const QString &language) {
        complete(app.state.setLanguage(language));
        show(width, language, *context);
        ASSERT_TRUE(sees(t("nav_locations", language)));
        // The page is opened through the navigator only after home is up.
        navigator()->open(QStringLiteral("server_status"));
        ASSERT_TRUE(sees(t("status_page", language)));
    }

    HttpsTestServer feed;
    std::unique_ptr<AppContext> context;
};

TEST_F(ServerStatusScreenTest, TheNetworkAndItsGroupsInBothLanguagesAndWidths) {
    // The group with an empty items list must not be shown at all; the long name tests wrapping in
    // the pictures.
    feed.route("/status.json", {HttpsTestServer::Route::Kind::Respond, 200, R"({
        "updated": 1772690820, "stale": false, "total": 4, "down": 1,
        "groups": [
          {"title": "Автоматический выбор", "items": [{"name": "⚡ Авто", "state": "ok", "uptime": 99.95, "ms": 41}]},
          {"title": "Страны", "items": [
            {"name": "🇩🇪 Германия", "state": "ok", "uptime": 100, "ms": 58},
            {"name": "🇳🇱 Нидерланды — резервный узел с очень длинным названием, которое не помещается в одну строку", "state": "down", "uptime": 91.2},
            {"name": "🇫🇮 Финляндия", "state": "unknown"}]},
          {"title": "Пустая", "items": []}
        ]})"});
    for (const QString language : {QStringLiteral("ru"), QStringLiteral("en")}) {
        for (const int width : {430, 900}) {
            const QString suffix =
                QStringLiteral("-") + language + (width > 760 ? QStringLiteral("-wide") : QStringLiteral("-narrow"));
            SCOPED_TRACE(suffix.toStdString());
            openStatus(width, language);
            ASSERT_TRUE(sees(t("status_problems", language))) << texts().join(" | ").toStdString();
            EXPECT_TRUE(sees(t("status_countries", language)));
            EXPECT_TRUE(sees(QStringLiteral("41 ") + t("milliseconds", language)));
            // An uptime of 100 is expected with one decimal.
            EXPECT_TRUE(sees(QStringLiteral("100.0%")));
            EXPECT_FALSE(texts().contains(QStringLiteral("Пустая")));
            look(QStringLiteral("page-status") + suffix);
        }
    }
}

TEST_F(ServerStatusScreenTest, AFeedThatFailsShowsTheRetry) {
    feed.route("/status.json", {HttpsTestServer::Route::Kind::Respond, 503, "down"});
    openStatus(430, QStringLiteral("ru"));
    ASSERT_TRUE(sees(t("status_failed", QStringLiteral("ru"))));
    look(QStringLiteral("page-status-failed-ru-narrow"));
    // The request count before the retry; the retry must add exactly one request.
    const int asked = feed.requests("/status.json").size();
    feed.route("/status.json", {HttpsTestServer::Route::Kind::Respond, 200, R"({"stale": true, "groups": []})"});
    // The retry control is taken as the last child of the failure block.
    click(item(QStringLiteral("statusFailed"))->childItems().last());
    // The new reply has stale true, so after the retry the stale notice must replace the failure.
    ASSERT_TRUE(sees(t("status_stale", QStringLiteral("ru"))));
    EXPECT_EQ(feed.requests("/status.json").size(), asked + 1);
}

} // namespace
} // namespace velto::testing
