/*
 * Fills the fake replies for a signed-in home screen: a subscription, a profile with a referral
 * code, and a subscription body of three JSON locations, each with remarks and one tagged
 * outbound. boot then stores tokens and the language preference before bootstrapping; connect
 * toggles the tunnel and waits for Connected.
 */
#include "home_fixture.h"

#include "complete.h"
#include "gate.h"

#include <gtest/gtest.h>

namespace velto::testing {

HomeFixture::HomeFixture() : AppWorld(account, *this, Settings::compiledDefaults()) {
    account.subscriptionReply.value = subscription();
    Me me;
    me.referralCode = QStringLiteral("FRIEND");
    account.meReply.value = me;
    auto location = [](const char *name, const char *tag) {
        return Json{{"remarks", name}, {"outbounds", Json::array({{{"tag", tag}}})}};
    };
    subscriptions.bodyReply.value =
        Json::array({location("🇩🇪 Germany", "de"), location("⚡ Авто", "auto"), location("Белые списки", "wl")}).dump();
}

Subscription HomeFixture::subscription(std::int64_t daysLeft) {
    Subscription s;
    s.hasSubscription = true;
    s.isActive = true;
    s.daysLeft = daysLeft;
    s.tariffName = QStringLiteral("Стандарт");
    s.subscriptionUrl = QStringLiteral("https://sub.example/u/tok");
    s.traffic = TrafficUsage{50.0, 12.5, false};
    return s;
}

void HomeFixture::boot(const QString &language) {
    // Puts a sign-in into the in-memory secure storage before bootstrap reads it, so the app
    // starts signed in.
    secure.entries.insert(QStringLiteral("velto_tokens"),
                          QStringLiteral(R"({"access_token":"a","refresh_token":"r","expires_in":3600})"));
    // The language is written into the real local store's folder, where the app reads its
    // preferences.
    folder.put("prefs.json", Json{{"language", language.toStdString()}}.dump());
    complete(state.bootstrap(false));
}

void HomeFixture::connect() {
    complete(state.toggle());
    // Connected may arrive after toggle completes, so the loop waits up to the default 5 s; a
    // timeout records a non-fatal test failure.
    if (!waitUntil([this] { return state.connection().vpnState() == VpnState::Connected; }))
        ADD_FAILURE() << "the state never reported the tunnel connected";
}

} // namespace velto::testing
