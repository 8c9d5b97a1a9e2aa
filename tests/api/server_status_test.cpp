/*
 * Checks how ServerStatusSnapshot::fromJson reads a status document. A wrong type or an
 * out-of-range value falls back to a default instead of failing. Groups without a usable title are
 * dropped along with their items, and malformed items are skipped. Totals and health counts come
 * from what survives. Only a document that is not a JSON object is rejected, with a FormatError.
 */
#include "api/server_status.h"

#include <gtest/gtest.h>

namespace velto {
namespace {

// Parses and converts in one step, so a syntax error from Json::parse would surface here rather
// than inside fromJson.
ServerStatusSnapshot read(const char *text) { return ServerStatusSnapshot::fromJson(Json::parse(text)); }

// With no fields at all, each value takes its default: stale, with no groups, zero counts and no
// update time.
TEST(ServerStatusSnapshot, EmptyObjectIsStaleAndEmpty) {
    const ServerStatusSnapshot s = read("{}");
    // Staleness is assumed unless the document says otherwise.
    EXPECT_TRUE(s.stale);
    EXPECT_TRUE(s.groups.empty());
    EXPECT_EQ(s.total, 0);
    EXPECT_EQ(s.down, 0);
    EXPECT_FALSE(s.updated.has_value());
}

// Each case sets one rule. Stale is false only for a real boolean false. A non-positive "updated"
// gives no time, and a fractional one is truncated. Numeric counts are truncated, and counts given
// as strings are ignored.
TEST(ServerStatusSnapshot, TopLevelRules) {
    struct Case {
        const char *json;
        bool stale;
        std::optional<std::int64_t> updated;
        std::int64_t total, down;
    } cases[] = {
        {R"({"stale": false, "updated": 0})", false, std::nullopt, 0, 0},
        {R"({"stale": "no", "updated": 1700000000.9, "total": 5.5, "down": 2})", true, 1700000000, 5, 2},
        {R"({"updated": -3, "down": "2"})", true, std::nullopt, 0, 0},
        {R"({"total": "9", "groups": [{"title": "A", "items": [{"name": "a"}, {"name": "b"}, {"name": "c"}]},
                                       {"title": "B", "items": [{"name": "d"}, {"name": "e"}, {"name": "f"},
                                                                {"name": "g"}]}]})",
         true, std::nullopt, 7, 0},
    };
    // In the fourth case the string total "9" is ignored, so the total comes from the surviving
    // items: 3 in group A plus 4 in group B gives 7.
    for (const Case &c : cases) {
        const ServerStatusSnapshot s = read(c.json);
        EXPECT_EQ(s.stale, c.stale) << c.json;
        EXPECT_EQ(s.updated, c.updated) << c.json;
        EXPECT_EQ(s.total, c.total) << c.json;
        EXPECT_EQ(s.down, c.down) << c.json;
    }
}

// Starting from the five raw groups, the empty title, the numeric title and the bare string are
// dropped. "Европа" and "Пусто" remain, and "Пусто" keeps no items because its items value is not
// an array.
TEST(ServerStatusSnapshot, GroupsWithoutATitleGoWithTheirItems) {
    const ServerStatusSnapshot s = read(R"({"groups": [
        {"title": "", "items": [{"name": "x"}]}, {"title": 5, "items": [{"name": "y"}]}, "group",
        {"title": "Европа", "items": [{"name": "", "state": "ok"}, 7, {"name": "🇩🇪 Германия", "state": "ok"},
                                      {"name": "🇫🇮 Финляндия", "state": "down"}, {"name": "🇳🇱", "state": "OK"}]},
        {"title": "Пусто", "items": "none"}]})");
    // Only the two titled groups remain.
    ASSERT_EQ(s.groups.size(), 2u);
    EXPECT_EQ(s.groups[0].title, QStringLiteral("Европа"));
    EXPECT_TRUE(s.groups[1].items.empty());
    // items() flattens the kept groups. Inside "Европа", the nameless item and the bare 7 are
    // skipped, leaving three items.
    ASSERT_EQ(s.items().size(), 3u);
    EXPECT_EQ(s.items()[0].name, QStringLiteral("🇩🇪 Германия"));
    // The total is counted from the three kept items because the document gives none.
    EXPECT_EQ(s.total, 3);
    // Only the exact lowercase "ok" counts as up, so "OK" falls into unknown.
    EXPECT_EQ(s.up(), 1);
    EXPECT_EQ(s.unknown(), 1);
    // Order is preserved across flattening, so the second kept item is the "down" one.
    EXPECT_EQ(s.items()[1].health, ServerHealth::Down);
}

// Item fields are clamped or dropped. Health matches state strings case-sensitively. Uptime is
// clamped to 0..100 and is absent when it is not a number. Latency must be positive and is
// rounded, so 12.5 becomes 13, while 0, -1 and "12" give none.
TEST(ServerStatusSnapshot, ItemRules) {
    struct Case {
        const char *item;
        ServerHealth health;
        std::optional<double> uptime;
        std::optional<std::int64_t> ms;
    } cases[] = {
        {R"({"name": "a", "state": "OK", "uptime": 150, "ms": 0})", ServerHealth::Unknown, 100.0, std::nullopt},
        {R"({"name": "a", "state": "ok", "uptime": -3, "ms": -1})", ServerHealth::Ok, 0.0, std::nullopt},
        {R"({"name": "a", "state": "down", "uptime": 99.5, "ms": 12.5})", ServerHealth::Down, 99.5, 13},
        {R"({"name": "a", "uptime": "99", "ms": "12"})", ServerHealth::Unknown, std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        // Wraps each item in a single group titled "G", so it survives the title rule and is the
        // first entry of items().
        const Json document = {
            {"groups", Json::array({{{"title", "G"}, {"items", Json::array({Json::parse(c.item)})}}})}};
        const ServerStatusItem item = ServerStatusSnapshot::fromJson(document).items().at(0);
        EXPECT_EQ(item.health, c.health) << c.item;
        EXPECT_EQ(item.uptime, c.uptime) << c.item;
        EXPECT_EQ(item.ms, c.ms) << c.item;
    }
}

TEST(ServerStatusSnapshot, ADocumentThatIsNotAnObjectFails) {
    // An array, null and a bare number all fail the same way, with a fixed message.
    for (const char *text : {"[]", "null", "3"}) {
        try {
            read(text);
            // Reached only if fromJson returned normally, which counts as a failure.
            ADD_FAILURE() << text << " was accepted";
        } catch (const FormatError &e) {
            EXPECT_STREQ(e.what(), "Status response must be a JSON object");
        }
    }
}

} // namespace
} // namespace velto
