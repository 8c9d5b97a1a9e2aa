#pragma once

#include "api/api_exception.h"

#include <cstdint>
#include <optional>

namespace velto {

class AppState;

// The balance in kopeks, from the profile's roubles; 0 without a profile.
std::int64_t balanceKopeks(const AppState *state);
// How much the balance lacks, when the service refused a payment for "insufficient_funds" and
// named the missing amount.
std::optional<std::int64_t> missingAmount(const ApiException &failure);

} // namespace velto
