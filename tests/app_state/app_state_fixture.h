/*
 * Provides the shared AppState test fixture over fake services. The default replies are an active
 * subscription and a four-location subscription body. Helpers cover signing in through the fake
 * keychain, writing prefs.json, booting and connecting. Because engine states arrive through the
 * event loop, tests wait with settle() instead of reading the state at once. SignalWatch records
 * which named signals fired after watching began.
 */
#pragma once
// The application state over fakes of every service, and the subscription most cases start from.

#include "app_state.h"
#include "complete.h"
#include "fake_services.h"
#include "manual_clock.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace velto::testing {

using namespace std::chrono_literals;

// The token record signedIn() stores under "velto_tokens". It has both tokens and an expiry, so it
// reads as a valid sign-in.
inline const char *kTokens = R"({"access_token":"a","refresh_token":"r","expires_in":3600})";
inline const QString kUrl = QStringLiteral("https://sub.example/u/tok123");

// One subscription location: a display name in "remarks" and a single outbound carrying the given
// tag.
inline Json locationJson(const std::string &remarks, const std::string &tag) {
    return Json{{"remarks", remarks}, {"outbounds", Json::array({{{"tag", tag}}})}};
}

// 🇩🇪 DE (country), Авто (auto), Белые списки (whitelist), 🇫🇮 FI (country)
inline std::string standardBody() {
    return Json::array({locationJson("🇩🇪 DE", "de"), locationJson("⚡ Авто", "auto"), locationJson("Белые списки", "wl"),
                        locationJson("🇫🇮 FI", "fi")})
        .dump();
}

// Fills in only the fields these tests rely on: has a subscription, active or not, and the
// subscription URL.
inline Subscription activeSubscription(bool active = true) {
    Subscription s;
    s.hasSubscription = true;
    s.isActive = active;
    s.subscriptionUrl = kUrl;
    return s;
}

inline QStringList namesOf(const std::vector<Location> &locations) {
    QStringList names;
    for (const Location &l : locations) names << l.name;
    return names;
}

// clock is declared before state, so it exists when AppState receives it by reference.
class AppStateTest : public ::testing::Test, protected FakeServices {
protected:
    ManualClock clock;
    AppState state{account, store, subscriptions, updates, engine, checker, clock};

    // Every test starts with an active subscription whose download returns the standard body. A
    // test can override either reply before booting.
    void SetUp() override {
        account.subscriptionReply.value = activeSubscription();
        subscriptions.bodyReply.value = standardBody();
    }

    void signedIn() { secure.entries.insert("velto_tokens", kTokens); }
    void prefsFile(const std::string &json) { folder.put("prefs.json", json); }
    void boot() { complete(state.bootstrap()); }
    // Engine states arrive through the event loop.
    void settle(VpnState expected) {
        ASSERT_TRUE(waitUntil([&] { return state.connection().vpnState() == expected; }))
            << toString(expected).toStdString();
    }
    void connectNow() {
        complete(state.toggle());
        settle(VpnState::Connected);
    }
    // Returns a reference into the current location list and throws when the name is absent.
    const Location &named(const QString &name) {
        for (const Location &l : state.connection().locations())
            if (l.name == name) return l;
        throw std::runtime_error("no location " + name.toStdString());
    }
};

// Which of the watched signals fired since the watch began.
class SignalWatch {
public:
    // The spy is created when watch is called, so only emissions after that point count.
    template <typename Sender, typename Signal>
    void watch(std::string name, const Sender *sender, Signal signal) {
        spies_.emplace_back(std::move(name), std::make_unique<QSignalSpy>(sender, signal));
    }
    // Collects the names whose spies caught at least one emission. The result is a set, so
    // comparisons ignore order.
    std::set<std::string> fired() const {
        std::set<std::string> names;
        for (const auto &[name, spy] : spies_)
            if (!spy->isEmpty()) names.insert(name);
        return names;
    }

private:
    std::vector<std::pair<std::string, std::unique_ptr<QSignalSpy>>> spies_;
};

} // namespace velto::testing
