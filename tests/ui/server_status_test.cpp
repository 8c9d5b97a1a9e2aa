// The server status page's controller over snapshots made by hand.
#include "ui/server_status/server_status_controller.h"

#include "format/format.h"
#include "gate.h"
#include "home_fixture.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace velto::testing {
namespace {

// Looks the key up in the Russian strings, so the expectations follow the translations rather than
// fixed text.
QString ru(const char *key) { return S::of(QStringLiteral("ru")).t(QString::fromLatin1(key)); }

// Every row has the same country name. Uptime and latency are absent unless given, which is the
// "no data" form of a row.
ServerStatusItem item(ServerHealth health, std::optional<double> uptime = std::nullopt,
                      std::optional<std::int64_t> ms = std::nullopt) {
    return {QStringLiteral("Нидерланды"), health, uptime, ms};
}

class ServerStatusTest : public ::testing::Test {
protected:
    // The app is booted before any page gets its context.
    ServerStatusTest() { app.boot(); }
    // The page over a feed that answers `snapshot`, or fails without one.
    void open(std::optional<ServerStatusSnapshot> snapshot) {
        // The feed reads `answer` each time it is called. So a test can change `answer` and call
        // refresh() to serve a new snapshot, or leave it empty to make the fetch throw a
        // FormatError.
        answer = std::move(snapshot);
        page.setFeed([this]() -> Task<ServerStatusSnapshot> {
            ++fetches;
            if (!answer) throw FormatError("not an object");
            co_return *answer;
        });
        page.setContext(&app.context);
        // Waiting only for Loading to end lets open() serve both a successful feed (Ready) and a
        // failing one (Failed).
        ASSERT_TRUE(waitUntil([&] { return page.phase() != ServerStatusController::Phase::Loading; }));
    }
    HomeFixture app;
    ServerStatusController page;
    std::optional<ServerStatusSnapshot> answer;
    int fetches = 0;
};

// stale overrides everything, giving the stale headline with Warning. With nothing down and every
// item Ok, the result is "ok" with Success. An Unknown item, or no items at all, gives "partial"
// with Warning. A down count gives "problems", with Danger only when no item lacks data. Adding
// one Unknown item to two down items drops the tone to Warning.
TEST_F(ServerStatusTest, HeadlineAndColourOfTheWholeNetwork) {
    struct Case {
        const char *name;
        bool stale;
        std::int64_t down;
        std::vector<ServerStatusItem> items;
        QString headline;
        Tone tone;
    };
    const Case cases[] = {
        {"stale", true, 0, {item(ServerHealth::Ok)}, ru("status_stale"), Tone::Warning},
        {"all working", false, 0, {item(ServerHealth::Ok), item(ServerHealth::Ok)}, ru("status_ok"), Tone::Success},
        {"one without data",
         false,
         0,
         {item(ServerHealth::Ok), item(ServerHealth::Unknown)},
         ru("status_partial"),
         Tone::Warning},
        {"no items", false, 0, {}, ru("status_partial"), Tone::Warning},
        {"two down",
         false,
         2,
         {item(ServerHealth::Down), item(ServerHealth::Down)},
         ru("status_problems"),
         Tone::Danger},
        {"two down, one without data",
         false,
         2,
         {item(ServerHealth::Down), item(ServerHealth::Unknown)},
         ru("status_problems"),
         Tone::Warning},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ServerStatusSnapshot s;
        s.stale = c.stale;
        s.down = c.down;
        // total comes from the item count while down is set by hand, and s.up() is derived from
        // the snapshot for the detail line.
        s.total = std::int64_t(c.items.size());
        s.groups = {{QStringLiteral("Страны"), c.items}};
        // Each case uses a fresh controller, so no phase or rows carry over from the previous
        // case.
        ServerStatusController controller;
        // The lambda captures s by value, so the coroutine returns this case's copy.
        controller.setFeed([s]() -> Task<ServerStatusSnapshot> { co_return s; });
        controller.setContext(&app.context);
        ASSERT_TRUE(waitUntil([&] { return controller.phase() == ServerStatusController::Phase::Ready; }));
        EXPECT_EQ(controller.headline(), c.headline);
        EXPECT_EQ(controller.stateTone(), c.tone);
        // A stale snapshot's detail line says there is no fresh data. Otherwise it is the count
        // text with {ok} and {total} filled in.
        EXPECT_EQ(controller.detailLine(), c.stale ? ru("status_no_fresh_data")
                                                   : ru("status_count")
                                                         .replace(QStringLiteral("{ok}"), QString::number(s.up()))
                                                         .replace(QStringLiteral("{total}"), QString::number(s.total)));
    }
}

// The rows flatten the groups. Each non-empty group gives a title row followed by its item rows,
// and "last" marks only the final item of each group. An empty group gives nothing, so here the
// row count is 2 + 0 + 2 + 3 = 7.
TEST_F(ServerStatusTest, GroupsRowsAndTheLastCheck) {
    ServerStatusSnapshot s;
    s.stale = false;
    // The check time is built in local time and must read back as "05.03.2026 09:07".
    s.updated = QDateTime(QDate(2026, 3, 5), QTime(9, 7)).toSecsSinceEpoch();
    s.groups = {{QStringLiteral("Автоматический выбор"), {item(ServerHealth::Ok, 99.5, 87)}},
                {QStringLiteral("Пустая"), {}},
                {QStringLiteral("Белые списки (мобильные)"), {item(ServerHealth::Down, 100.0)}},
                {QStringLiteral("Все Страны мира"), {item(ServerHealth::Unknown), item(ServerHealth::Ok)}}};
    open(s);
    const QVariantList rows = page.rows();
    ASSERT_EQ(rows.size(), 7); // the empty group has neither title nor rows
    const auto field = [&](int r, const char *name) { return rows[r].toMap()[QLatin1String(name)]; };
    const std::vector<QString> kinds = {QStringLiteral("title"), QStringLiteral("item"),  QStringLiteral("title"),
                                        QStringLiteral("item"),  QStringLiteral("title"), QStringLiteral("item"),
                                        QStringLiteral("item")};
    const std::vector<bool> lastOfGroup = {false, true, false, true, false, false, true};
    for (int r = 0; r < 7; ++r) {
        EXPECT_EQ(field(r, "kind").toString(), kinds[r]) << r;
        EXPECT_EQ(field(r, "last").toBool(), lastOfGroup[r]) << r;
    }
    // The automatic-choice and whitelist groups get translated titles, while any other group keeps
    // its own name.
    EXPECT_EQ(field(0, "title").toString(), ru("status_auto_group"));
    EXPECT_EQ(field(2, "title").toString(), ru("status_whitelist"));
    EXPECT_EQ(field(4, "title").toString(), QStringLiteral("Все Страны мира"));
    // Latency is shown as "87 мс". Uptime always has one decimal, so 100 reads "100.0%". A Down
    // item reads "interrupted", and an Unknown item with no figures shows empty latency and
    // uptime.
    EXPECT_EQ(field(1, "latency").toString(), QStringLiteral("87 мс"));
    EXPECT_EQ(field(1, "uptime").toString(), QStringLiteral("99.5%"));
    EXPECT_EQ(field(1, "health").toString(), ru("status_working"));
    EXPECT_EQ(field(3, "uptime").toString(), QStringLiteral("100.0%"));
    EXPECT_EQ(field(3, "health").toString(), ru("status_interrupted"));
    EXPECT_EQ(field(5, "latency").toString(), QString());
    EXPECT_EQ(field(5, "uptime").toString(), QString());
    EXPECT_EQ(field(5, "health").toString(), ru("status_no_data_short"));
    EXPECT_EQ(page.updatedLine(),
              ru("status_updated").replace(QStringLiteral("{time}"), QStringLiteral("05.03.2026 09:07")));

    // With the check time removed, the wait also demands an empty updatedLine, so it cannot pass
    // on the Ready phase left over from the first load.
    s.updated.reset();
    answer = s;
    page.refresh();
    ASSERT_TRUE(waitUntil(
        [&] { return page.phase() == ServerStatusController::Phase::Ready && page.updatedLine().isEmpty(); }));
}

// The check time is shown only while it converts to a date the formatter accepts. The last second
// of 9999 gives a line, and every later value in the table gives none.
TEST_F(ServerStatusTest, ACheckTimePastTheYear9999ShowsNoLine) {
    // The first fetch fails, and each case then serves its snapshot through refresh().
    open(std::nullopt);
    struct Case {
        std::int64_t updated;
        QString line; // empty: no line
    };
    const Case cases[] = {
        {QDateTime(QDate(9999, 12, 31), QTime(12, 0), Qt::UTC).toSecsSinceEpoch(),
         ru("status_updated")
             .replace(QStringLiteral("{time}"),
                      format::dateTime(QDateTime(QDate(9999, 12, 31), QTime(12, 0), Qt::UTC)))},
        {253402300800, QString()},
        // Its milliseconds do not fit in 64 bits.
        {std::numeric_limits<std::int64_t>::max() / 1000 + 1, QString()},
        {std::numeric_limits<std::int64_t>::max(), QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.updated);
        ServerStatusSnapshot s;
        s.stale = false;
        s.updated = c.updated;
        answer = s;
        page.refresh();
        ASSERT_TRUE(waitUntil([&] { return page.phase() == ServerStatusController::Phase::Ready; }));
        EXPECT_EQ(page.updatedLine(), c.line);
    }
}

// fetches counts calls into the feed. It is 1 after the failed open and 2 after refresh(), which
// shows refresh() calls the feed again rather than reusing a result.
TEST_F(ServerStatusTest, AFailedFeedShowsTheFailureAndRefreshAsksAgain) {
    open(std::nullopt);
    EXPECT_EQ(page.phase(), ServerStatusController::Phase::Failed);
    EXPECT_EQ(fetches, 1);
    ServerStatusSnapshot s;
    s.stale = false;
    answer = s;
    page.refresh();
    ASSERT_TRUE(waitUntil([&] { return page.phase() == ServerStatusController::Phase::Ready; }));
    EXPECT_EQ(fetches, 2);
    // openDetails() opens an https address with path "/".
    page.openDetails();
    ASSERT_EQ(app.opened.size(), 1u);
    EXPECT_EQ(app.opened[0].path(), QStringLiteral("/"));
    EXPECT_EQ(app.opened[0].scheme(), QStringLiteral("https"));
}

} // namespace
} // namespace velto::testing
