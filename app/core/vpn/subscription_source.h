#pragma once

#include "async/task.h"
#include "vpn/subscription.h"

#include <QString>

#include <string>
#include <vector>

namespace velto {

// Downloads of the user's subscription, as the application state uses them.
class SubscriptionSource {
public:
    virtual ~SubscriptionSource() = default;
    // The subscription body; throws on a failed download.
    virtual Task<std::string> fetchBody(QString url) = 0;
    // The AmneziaWG fallback locations for the subscription, possibly none.
    virtual Task<std::vector<Location>> fetchAwg(QString url) = 0;
};

} // namespace velto
