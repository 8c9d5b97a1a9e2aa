#pragma once

#include "async/task.h"
#include "storage/local_store.h"
#include "vpn/subscription.h"
#include "vpn/subscription_source.h"

#include <QString>

#include <exception>
#include <functional>
#include <optional>
#include <vector>

namespace velto {

struct LoadedLocations {
    // None when neither a download nor a kept copy gave a subscription: the list stays as it is.
    std::optional<std::vector<Location>> locations;
    // From the kept copy, because the download failed or there was no link to download.
    bool offline = false;
    // Why the download failed, when no kept copy stands in for it.
    std::exception_ptr failure;
};

// The account's locations: the subscription downloaded from url (an active subscription's link)
// and kept for a start without network, else the kept copy; AmneziaWG locations join a download.
// Once ended() says the user signed out meanwhile, nothing more is kept and the answer is none.
Task<std::optional<LoadedLocations>> loadLocations(SubscriptionSource &source, FileLocalStore &store,
                                                   std::optional<QString> url, std::function<bool()> ended);

} // namespace velto
