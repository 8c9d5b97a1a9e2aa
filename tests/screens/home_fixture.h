#pragma once

#include "app_state.h"
#include "fakes.h"
#include "memory_secure_storage.h"
#include "screens/app_context.h"
#include "storage/local_store.h"
#include "temp_folder.h"

namespace velto::testing {

// A signed-in application state over fakes, as the home screen sees it: an active
// subscription with three locations (🇩🇪 Germany, ⚡ Auto, Белые списки).
struct HomeFixture {
    HomeFixture();

    static Subscription subscription(std::int64_t daysLeft = 30);
    // Starts the app signed in (tokens stored) and waits for its first refresh.
    void boot(const QString &language = QStringLiteral("ru"));
    void connect();

    TempFolder folder;
    MemorySecureStorage secure;
    SecureTokenStore tokens{secure};
    FakeAccount account{tokens};
    FileLocalStore store{folder.path()};
    FakeSubscriptions subscriptions;
    FakeUpdates updates;
    FakeEngine engine;
    FakeProbe prober;
    AppState state{account, store, subscriptions, updates, engine, prober};
    AppContext context{state, nullptr, Settings::compiledDefaults()};
};

} // namespace velto::testing
