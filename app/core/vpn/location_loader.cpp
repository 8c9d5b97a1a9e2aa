/*
 * Downloads the subscription, keeps it on disk, and falls back to the kept copy when there is no
 * link or the download fails. It then parses the text and adds AmneziaWG locations only to a
 * fresh, non-empty download. ended() is checked after every await, so a sign-out midway yields
 * none.
 */
#include "vpn/location_loader.h"

#include "json/json.h"

namespace velto {
Task<std::optional<LoadedLocations>> loadLocations(SubscriptionSource &source, FileLocalStore &store,
                                                   std::optional<QString> url, std::function<bool()> ended) {
    LoadedLocations loaded;
    std::optional<std::string> body;
    if (url) {
        try {
            body = co_await source.fetchBody(*url);
            if (ended()) co_return std::nullopt;
            co_await store.writeSubscription(*body);
        } catch (const std::exception &) {
            // body stays empty after a failed fetch, so the kept copy is read below.
            loaded.failure = std::current_exception();
        }
        if (ended()) co_return std::nullopt;
    }
    if (!body) {
        body = co_await store.readSubscription();
        if (ended()) co_return std::nullopt;
        if (!body) co_return loaded;
        loaded.offline = true;
        // The kept copy stands in for the download, so its failure is no longer reported.
        loaded.failure = nullptr;
    }

    std::vector<Location> locations;
    try {
        locations = parseSubscription(*body);
    } catch (const FormatError &) {
        // An unreadable subscription offers no location.
    }
    if (url && !loaded.offline && !locations.empty()) {
        std::vector<Location> awg = co_await source.fetchAwg(*url);
        if (ended()) co_return std::nullopt;
        std::move(awg.begin(), awg.end(), std::back_inserter(locations));
    }
    // Even an unreadable body sets an empty list, which replaces the current one.
    loaded.locations = std::move(locations);
    co_return loaded;
}

} // namespace velto
