#pragma once

#include "app_state.h"
#include "fake_services.h"

#include <QUrl>

#include <vector>
#include "ui/app_context.h"

namespace velto::testing {

// A signed-in application state over fakes, as the home screen sees it: an active
// subscription with three locations (🇩🇪 Germany, ⚡ Auto, Белые списки).
struct HomeFixture : FakeServices {
    HomeFixture();

    static Subscription subscription(std::int64_t daysLeft = 30);
    // Starts the app signed in (tokens stored) and waits for its first refresh.
    void boot(const QString &language = QStringLiteral("ru"));
    void connect();

    AppState state{account, store, subscriptions, updates, engine, prober};
    std::vector<QUrl> opened;
    AppContext context{state, account, Settings::compiledDefaults(), [this](const QUrl &url) {
                           opened.push_back(url);
                           return true;
                       }};
};

} // namespace velto::testing
