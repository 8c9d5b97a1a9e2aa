#pragma once
// For the tests that connect through the real core engine (the stand-in core library and a stand-in
// helper, from FAKE_HELPER_DIR): a signed-in account with an active subscription of proxy-core
// locations and one AmneziaWG location, over fakes. Header-only: it needs the test's definitions.

#include "fakes.h"
#include "fresh_port.h"
#include "memory_secure_storage.h"
#include "temp_folder.h"
#include "vpn/awg_launcher.h"

#include <string>
#include <vector>

namespace velto::testing {

// A proxy-core location with a SOCKS inbound and one outbound.
inline Json coreLocationJson(const std::string &remarks) {
    return Json{{"remarks", remarks},
                {"inbounds", Json::array({{{"tag", "socks"}, {"protocol", "socks"}, {"port", 10808}}})},
                {"outbounds", Json::array({{{"tag", "proxy"}, {"protocol", "vless"}}})}};
}

struct EngineTestAccount {
    TempFolder folder;
    MemorySecureStorage secure;
    SecureTokenStore tokens{secure};
    FakeAccount account{tokens};
    FileLocalStore store{folder.file("data")};
    FakeSubscriptions subscriptions;
    FakeUpdates updates;
    FakeChecker checker;
    AwgLauncher launcher{QStringLiteral(FAKE_HELPER_DIR "/fake_helper_listen_late"), folder.file("run/awg.conf")};

    // The subscription with these core locations and the AmneziaWG one of this configuration text,
    // off the fixed port so that tests can run side by side (the core's way out follows it); the
    // saved tokens sign in. Returns the AmneziaWG location's listen address.
    QString offer(const std::vector<std::string> &coreRemarks, const std::string &awgConf) {
        Subscription subscription;
        subscription.hasSubscription = subscription.isActive = true;
        subscription.subscriptionUrl = QStringLiteral("https://sub.example/u/t");
        account.subscriptionReply.value = subscription;
        Json core = Json::array();
        for (const std::string &remarks : coreRemarks) core.push_back(coreLocationJson(remarks));
        subscriptions.bodyReply.value = core.dump();
        Location awg = awgLocation(awgConf, "AmneziaWG");
        const quint16 port = freshPort();
        const QString listen = QStringLiteral("127.0.0.1:%1").arg(port);
        awg.awg->listen = listen.toStdString();
        awg.config["outbounds"][0]["settings"]["servers"][0]["port"] = port;
        subscriptions.awg = {awg};
        secure.entries.insert("velto_tokens", R"({"access_token":"a","refresh_token":"r","expires_in":60})");
        return listen;
    }
};

} // namespace velto::testing
