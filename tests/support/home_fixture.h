#pragma once

#include "app_world.h"
#include "fake_services.h"

namespace velto::testing {

// A signed-in application state over fakes, as the home screen sees it: an active
// subscription with three locations (🇩🇪 Germany, ⚡ Auto, Белые списки).
struct HomeFixture : FakeServices, AppWorld {
    HomeFixture();

    static Subscription subscription(std::int64_t daysLeft = 30);
    // Starts the app signed in (tokens stored) and waits for its first refresh.
    void boot(const QString &language = QStringLiteral("ru"));
    void connect();
};

} // namespace velto::testing
