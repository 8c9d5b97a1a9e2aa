#pragma once

#include "app_state.h"
#include "fake_services.h"
#include "platform/settings.h"

#include <QUrl>

#include <vector>
#include "ui/app_context.h"

namespace velto::testing {

// Stands in for the browser: records the links a page opens, and opens none.
struct UrlRecorder {
    AppContext::UrlOpener opener() {
        return [this](const QUrl &url) {
            opened.push_back(url);
            return true;
        };
    }

    std::vector<QUrl> opened;
};

// The application state over an account client and fakes of every other service, and the
// context the pages get, with the links they open recorded.
struct AppWorld : UrlRecorder {
    AppWorld(AccountClient &account, FakeServices &fakes, Settings settings)
        : state{account, fakes.store, fakes.subscriptions, fakes.updates, fakes.engine, fakes.checker},
          context{state, account, std::move(settings), opener()} {}

    AppState state;
    AppContext context;
};

} // namespace velto::testing
