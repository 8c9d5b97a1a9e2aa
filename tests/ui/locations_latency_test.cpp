// The locations list with latency: figures and tones beside each location, sorting, the
// "fastest" entry, and no measuring while connected. The figures come from a measurer the test
// gives; the real measurements have their own tests (tests/vpn/latency_test.cpp).

#include "ui/home/locations_model.h"

#include "complete.h"
#include "home_fixture.h"

#include <gtest/gtest.h>

namespace velto::testing {
namespace {

// Builds one subscription entry: the name under "remarks" and a single trojan outbound with one
// server at the host on port 443; the host is the key the test measurer looks up.
Json server(const char *name, const char *host) {
    return Json{
        {"remarks", name},
        {"outbounds", Json::array({{{"protocol", "trojan"},
                                    {"settings", {{"servers", Json::array({{{"address", host}, {"port", 443}}})}}}}})}};
}

class LocationsLatencyTest : public ::testing::Test {
protected:
    LocationsLatencyTest() {
        // Four locations in this order (de, auto, nl, wl), serialised to the JSON text the
        // subscription body reply returns.
        app.subscriptions.bodyReply.value = Json::array({server("🇩🇪 Germany", "de"), server("⚡ Авто", "auto"),
                                                         server("🇳🇱 Netherlands", "nl"), server("Белые списки", "wl")})
                                                .dump();
        // Replaces measuring with figureOf; each target is read as a TcpTarget, and std::get
        // throws if the model asks for any other kind.
        app.context.setMeasureLatency(
            [this](LatencyTarget target) { return figureOf(std::get<TcpTarget>(target).host); });
    }

    // Counts every request and answers from figures, giving a default LatencyFigure for an unknown
    // host, which the model shows as a failure.
    Task<LatencyFigure> figureOf(QString host) {
        ++measured;
        const auto found = figures.find(host);
        co_return found == figures.end() ? LatencyFigure() : found->second;
    }

    // Reads the shown latency text, title and tone of a row through the model's own roles, as the
    // view would.
    QString text(int row) { return rows.data(rows.index(row), LocationsModel::LatencyRole).toString(); }
    QString title(int row) { return rows.data(rows.index(row), LocationsModel::TitleRole).toString(); }
    Tone tone(int row) { return rows.data(rows.index(row), LocationsModel::LatencyToneRole).value<Tone>(); }

    HomeFixture app;
    std::map<QString, LatencyFigure> figures{{"de", 48}, {"auto", 150}, {"nl", 400}}; // "wl" fails
    // Number of measurements requested so far; tests wait on it reaching 4, one per location.
    int measured = 0;
    LocationsModel rows;
};

// Turns figures into text and tones; boots in English, yet the static helpers are also checked
// with Russian strings.
TEST_F(LocationsLatencyTest, FiguresAndTonesBesideEachLocation) {
    app.boot(QStringLiteral("en"));
    rows.setActive(true);
    rows.setContext(&app.context);
    // Results arrive asynchronously; the last row's text becomes non-empty only once its failed
    // measurement has ended.
    ASSERT_TRUE(waitUntil([&] { return measured == 4 && text(3) != ""; }));
    EXPECT_EQ(text(0), QStringLiteral("48 ms"));
    // The failed "wl" row shows a dash.
    EXPECT_EQ(text(3), QStringLiteral("— "));
    // Thresholds: up to 150 good, from 400 slow.
    EXPECT_EQ(tone(0), Tone::Success);
    // "auto" at 150 is still good and "nl" at 400 already a warning, so both bounds are inclusive;
    // the failed row is Danger.
    EXPECT_EQ(tone(1), Tone::Success);
    EXPECT_EQ(tone(2), Tone::Warning);
    EXPECT_EQ(tone(3), Tone::Danger);
    // Figures strictly between the two bounds, such as 151 and 399, keep the normal tone.
    EXPECT_EQ(LocationsModel::latencyTone(LatencyFigure(151)), Tone::Normal);
    EXPECT_EQ(LocationsModel::latencyTone(LatencyFigure(399)), Tone::Normal);
    // A location not measured yet shows no text at all, unlike a failure.
    EXPECT_EQ(LocationsModel::latencyText(std::nullopt, S::of("ru")), QString()) << "not measured yet";
    EXPECT_EQ(LocationsModel::latencyText(LatencyFigure(7), S::of("ru")), QStringLiteral("7 мс"));
}

// With auto 20, nl 90, de 300 and wl failed, sorting gives Авто, Netherlands, Germany, then the
// failure last.
TEST_F(LocationsLatencyTest, SortedByLatencyFastestFirstAndFailuresLast) {
    figures = {{"de", 300}, {"auto", 20}, {"nl", 90}};
    app.boot();
    rows.setActive(true);
    rows.setContext(&app.context);
    ASSERT_TRUE(waitUntil([&] { return measured == 4 && text(3) != ""; }));
    rows.setSortByLatency(true);
    // Titles drop the flag before a country name, while the ⚡ sign stays in "⚡ Авто".
    EXPECT_EQ(title(0), QStringLiteral("⚡ Авто"));
    EXPECT_EQ(title(1), QStringLiteral("Netherlands"));
    EXPECT_EQ(title(2), QStringLiteral("Germany"));
    EXPECT_EQ(title(3), QStringLiteral("Белые списки"));
    // A tap on a sorted row picks that row's location, not the one at its place in the list.
    rows.select(1);
    // Sorted row 1 is the Netherlands, though it sits third in the subscription.
    EXPECT_EQ(app.state.connection().location()->name, QStringLiteral("🇳🇱 Netherlands"));
    // Switching sorting off restores the subscription order.
    rows.setSortByLatency(false);
    EXPECT_EQ(title(0), QStringLiteral("Germany"));
}

TEST_F(LocationsLatencyTest, TheFastestEntryPicksTheLowestFigure) {
    // nl at 44 beats auto at 45 by one millisecond, so the fastest entry must compare figures, not
    // take the first good one.
    figures = {{"de", 300}, {"auto", 45}, {"nl", 44}};
    app.boot();
    rows.setActive(true);
    rows.setContext(&app.context);
    ASSERT_TRUE(waitUntil([&] { return measured == 4 && text(3) != ""; }));
    ASSERT_TRUE(rows.hasFastest());
    EXPECT_EQ(rows.fastestTitle(), QStringLiteral("Netherlands"));
    EXPECT_EQ(rows.fastestFlag(), QStringLiteral("nl"));
    EXPECT_EQ(rows.fastestLatency(), QStringLiteral("44 мс"));
    // Selecting the fastest entry connects the state to the full location name, flag included.
    rows.selectFastest();
    EXPECT_EQ(app.state.connection().location()->name, QStringLiteral("🇳🇱 Netherlands"));
}

// A context alone starts nothing; measuring begins only when the list is marked active.
TEST_F(LocationsLatencyTest, MeasuredOnlyOnceTheListIsInView) {
    app.boot();
    rows.setContext(&app.context);
    EXPECT_EQ(measured, 0);
    rows.setActive(true);
    EXPECT_TRUE(waitUntil([&] { return measured == 4; }));
}

// With no figures every host fails, so four measurements end and no fastest entry is offered.
TEST_F(LocationsLatencyTest, EveryFailureMeansNoFastestEntry) {
    figures.clear();
    app.boot();
    rows.setActive(true);
    rows.setContext(&app.context);
    ASSERT_TRUE(waitUntil([&] { return measured == 4 && text(3) != ""; }));
    EXPECT_FALSE(rows.hasFastest());
}

// While connected nothing is measured and rows show no text, yet selectFastest still picks "⚡
// Авто". Once the toggle brings the state to Disconnected, all four are measured and shown.
TEST_F(LocationsLatencyTest, NotMeasuredWhileConnectedAndMeasuredAgainAfter) {
    app.boot();
    app.connect();
    rows.setActive(true);
    rows.setContext(&app.context);
    EXPECT_EQ(measured, 0);
    EXPECT_EQ(text(0), QString());
    rows.selectFastest();
    EXPECT_EQ(app.state.connection().location()->name, QStringLiteral("⚡ Авто"));
    complete(app.state.toggle());
    ASSERT_TRUE(waitUntil([&] { return app.state.connection().vpnState() == VpnState::Disconnected; }));
    ASSERT_TRUE(waitUntil([&] { return measured == 4 && text(0) != ""; }));
    EXPECT_EQ(text(0), QStringLiteral("48 мс"));
}

} // namespace
} // namespace velto::testing
