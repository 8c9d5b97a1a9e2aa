/*
 * Checks the status-feed client and the update checker against the emulator's site listener. The
 * status client turns the demo feed into grouped items with counts, reports HTTP refusals and
 * non-object bodies as FormatError with fixed messages, and lets NetworkError through. The update
 * checker offers the demo's newer version and returns nothing on each ordinary failure tried.
 */
#include "api/server_status.h"
#include "complete.h"
#include "emulator.h"
#include "update/update_check.h"

#include <gtest/gtest.h>

namespace velto::testing {
namespace {

class StatusFeedTest : public EmulatorTest {
protected:
    // settings() is called twice, and each call rebuilds Settings from the server's values.
    ServerStatusApi api_{QUrl(settings().statusUrl), settings().caFile};
};

TEST_F(StatusFeedTest, ReadsTheFeed) {
    const ServerStatusSnapshot snapshot = complete(api_.fetch());
    ASSERT_EQ(snapshot.groups.size(), 3u);
    EXPECT_EQ(snapshot.groups[0].title, QStringLiteral("Европа"));
    // The three groups hold 6 items in all, matching total; with 1 down, up() gives 5.
    EXPECT_EQ(snapshot.items().size(), 6u);
    EXPECT_EQ(snapshot.total, 6);
    EXPECT_EQ(snapshot.down, 1);
    EXPECT_EQ(snapshot.up(), 5);
    EXPECT_FALSE(snapshot.stale);
    EXPECT_TRUE(snapshot.updated.has_value());
    EXPECT_EQ(snapshot.groups[0].items[2].health, ServerHealth::Down);
    // The item that is down carries no latency value.
    EXPECT_FALSE(snapshot.groups[0].items[2].ms.has_value());
}

TEST_F(StatusFeedTest, RefusalsAreFormatErrors) {
    struct Case {
        int status;
        const char *body;
        const char *message;
    } cases[] = {
        {503, "", "Status service returned HTTP 503"},
        {200, "[1, 2]", "Status response must be a JSON object"},
        {200, "null", "Status response must be a JSON object"},
    };
    for (const Case &c : cases) {
        control({{"action", "clear"}});
        // Unlike answer(), this command names the site listener and gives the path without the
        // account API prefix.
        control({{"action", "answer"},
                 {"server", "site"},
                 {"path", "/status.json"},
                 {"status", c.status},
                 {"body", c.body}});
        try {
            complete(api_.fetch());
            // This line is reached only when fetch throws no FormatError, and the expected message
            // is printed as the failure.
            ADD_FAILURE() << c.message;
        } catch (const FormatError &e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST_F(StatusFeedTest, NetworkFailuresArePassedOn) {
    control({{"action", "down"}, {"server", "site"}});
    EXPECT_THROW(complete(api_.fetch()), NetworkError);
}

class UpdateCheckTest : public EmulatorTest {
protected:
    UpdateChecker checker_{settings()};
};

TEST_F(UpdateCheckTest, OffersTheNewerVersion) {
    const std::optional<AppUpdate> update = complete(checker_.check());
    ASSERT_TRUE(update.has_value());
    EXPECT_EQ(update->version, QStringLiteral("0.5.0"));
    // The download address is the site setting plus "/download".
    EXPECT_EQ(update->url, QUrl(settings().site + QStringLiteral("/download")));
}

TEST_F(UpdateCheckTest, OrdinaryFailuresOfferNothing) {
    // The four switches are a 404, a body that is not JSON, a version file whose latest is 0.4.1,
    // and the site listener down; each must give no offer.
    const Json switches[] = {
        {{"action", "answer"}, {"server", "site"}, {"path", "/dl/version.json"}, {"status", 404}, {"body", ""}},
        {{"action", "answer"}, {"server", "site"}, {"path", "/dl/version.json"}, {"status", 200}, {"body", "{oops"}},
        {{"action", "answer"},
         {"server", "site"},
         {"path", "/dl/version.json"},
         {"status", 200},
         {"body", R"({"latest": "0.4.1"})"}},
        {{"action", "down"}, {"server", "site"}},
    };
    for (const Json &s : switches) {
        // The reset undoes the previous switch, such as "down", before the next one is applied.
        control({{"action", "reset"}});
        control(s);
        EXPECT_FALSE(complete(checker_.check()).has_value()) << s.dump();
    }
}

} // namespace
} // namespace velto::testing
