#pragma once

#include "api/models.h"
#include "async/task.h"
#include "auth/token_store.h"

#include <vector>

namespace velto {

// What the application state needs of the account service. Every operation fails with
// ApiException; status 401 means the sign-in is no longer valid.
class AccountClient {
public:
    virtual ~AccountClient() = default;

    virtual Task<Me> me() = 0;
    virtual Task<Subscription> subscription() = 0;
    virtual Task<TrialInfo> trialInfo() = 0;
    virtual Task<std::vector<Ticket>> tickets() = 0;
    virtual Task<> activateTrial() = 0;
    virtual Task<TrafficUsage> refreshTraffic() = 0;
    // Signs out on the service and deletes the stored tokens, even when the request fails.
    virtual Task<> logout() = 0;
    virtual SecureTokenStore &tokenStore() = 0;
};

} // namespace velto
