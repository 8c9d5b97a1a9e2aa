/*
 * Checks that the application state, built from the real cabinet API, subscription, update-check
 * and local-store clients plus a fake engine and checker, fills itself from the emulator on
 * bootstrap. The App fixture builds every dependency and then the state over them, and all Apps in
 * a test share one folder, so a later App reads what an earlier one saved. One test checks the
 * profile, subscription, location list and the update found in the background. The other saves a
 * subscription copy with the network up, then takes hosts down and expects the saved copy to be
 * used unchanged and the state to report offline.
 */
#include "api/cabinet_api.h"
#include "app_state.h"
#include "complete.h"
#include "emulator.h"
#include "fakes.h"
#include "gate.h"
#include "storage/local_store.h"
#include "temp_folder.h"
#include "update/update_check.h"
#include "vpn/subscription_client.h"

#include <gtest/gtest.h>

namespace velto::testing {
namespace {

// The application state with the real account and subscription clients, wired as the app
// wires them, against the emulator.
class AppStateRefreshTest : public EmulatorTest {
protected:
    // Members are built in declaration order and state comes last, so every reference AppState
    // takes already points at a built object. Moving state above any of them would hand it
    // unconstructed members. Destruction runs in reverse, so state goes first.
    struct App {
        App(SecureTokenStore &tokens, const Settings &settings, const QString &folder)
            : api(tokens, settings), subscriptions(device(), settings), updates(settings), store(folder),
              state(api, store, subscriptions, updates, engine, probe) {}

        // A fixed device description handed to the subscription client, the same for every App.
        static DeviceInfo device() {
            return DeviceInfo{QStringLiteral("00112233aabbccdd"), QStringLiteral("linux"), QStringLiteral("Debian"),
                              QStringLiteral("unknown"), QStringLiteral("0.4.1")};
        }

        CabinetApi api;
        SubscriptionClient subscriptions;
        UpdateChecker updates;
        FileLocalStore store;
        FakeEngine engine;
        FakeChecker probe;
        AppState state;
    };

    // Keeps the connection's order, so comparing two of these lists is order-sensitive.
    std::vector<QString> names(const AppState &state) {
        std::vector<QString> out;
        for (const Location &l : state.connection().locations()) out.push_back(l.name);
        return out;
    }

    // One folder for the whole test, reused by every App built in it.
    TempFolder folder_;
};

TEST_F(AppStateRefreshTest, RefreshesProfileSubscriptionAndLocations) {
    signIn();
    App app(tokens_, settings(), folder_.path());
    complete(app.state.bootstrap());

    const AppState &state = app.state;
    EXPECT_TRUE(state.loggedIn());
    EXPECT_EQ(state.errorText(), QString());
    ASSERT_TRUE(state.me().has_value());
    EXPECT_EQ(state.me()->email, QStringLiteral("demo@velto.test"));
    ASSERT_TRUE(state.subscription().has_value());
    EXPECT_TRUE(state.subscription()->isActive);
    EXPECT_FALSE(state.offline());

    // Eight locations in all: the first six must equal, in order, those parsed from the
    // subscription body the state saved, and the last two must be of kind Awg.
    ASSERT_EQ(state.connection().locations().size(), 8u);
    const std::vector<Location> fromBody = parseSubscription(folder_.read(QStringLiteral("subscription.json")));
    ASSERT_EQ(fromBody.size(), 6u);
    for (std::size_t i = 0; i < fromBody.size(); ++i) EXPECT_EQ(state.connection().locations()[i], fromBody[i]);
    EXPECT_EQ(state.connection().locations()[6].kind, LocationKind::Awg);
    EXPECT_EQ(state.connection().locations()[7].kind, LocationKind::Awg);
    ASSERT_TRUE(state.connection().location().has_value());
    // With nothing chosen yet, the selected location is the one of kind Auto.
    EXPECT_EQ(state.connection().location()->kind, LocationKind::Auto);

    // The update check runs beside the start without holding it up.
    EXPECT_TRUE(waitUntil([&] { return state.update().has_value(); }));
    EXPECT_EQ(state.update()->version, QStringLiteral("0.5.0"));
}

TEST_F(AppStateRefreshTest, WithoutNetworkTheSavedCopyIsUsed) {
    signIn();
    {
        App first(tokens_, settings(), folder_.path());
        complete(first.state.bootstrap());
        ASSERT_EQ(first.state.connection().locations().size(), 8u);
    }
    // The saved body and its names are captured once here. Each case then checks that an offline
    // start neither rewrites the file nor changes the list.
    const std::string saved = folder_.read(QStringLiteral("subscription.json"));
    const std::vector<QString> savedNames = [&] {
        std::vector<QString> out;
        for (const Location &l : parseSubscription(saved)) out.push_back(l.name);
        return out;
    }();

    // The first case keeps both API hosts up, so the state must report offline even when only the
    // subscription hosts fail.
    struct Case {
        const char *name;
        std::vector<std::string> down;
    } cases[] = {
        {"subscription hosts unreachable", {"sub", "sub2"}},
        {"no network at all", {"api1", "api2", "sub", "sub2", "site"}},
    };
    for (const Case &c : cases) {
        // Resetting comes before signIn and the outages, so each case starts from a fresh emulator
        // with valid tokens and only its own listeners down.
        control({{"action", "reset"}});
        signIn();
        for (const std::string &listener : c.down) control({{"action", "down"}, {"server", listener}});
        App app(tokens_, settings(), folder_.path());
        complete(app.state.bootstrap());
        EXPECT_TRUE(app.state.offline()) << c.name;
        EXPECT_EQ(names(app.state), savedNames) << c.name;
        EXPECT_EQ(folder_.read(QStringLiteral("subscription.json")), saved) << c.name;
    }
}

} // namespace
} // namespace velto::testing
