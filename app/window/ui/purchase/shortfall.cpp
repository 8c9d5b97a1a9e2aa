/*
 * Converts the profile's balance to kopeks and reads the missing amount out of an
 * insufficient-funds refusal, so the purchase pages can choose between paying and topping up.
 */
#include "ui/purchase/shortfall.h"

#include "app_state.h"

#include <cmath>

namespace velto {

std::int64_t balanceKopeks(const AppState *state) {
    const auto &me = state ? state->me() : std::nullopt;
    // Rounding rather than truncating, so a rouble value stored just below a whole kopek still
    // gives that kopek.
    return me ? std::llround(me->balance * 100) : 0;
}

std::optional<std::int64_t> missingAmount(const ApiException &failure) {
    if (failure.code != QStringLiteral("insufficient_funds") || !failure.detail || !failure.detail->is_object())
        return std::nullopt;
    const auto amount = failure.detail->find("missing_amount");
    if (amount == failure.detail->end() || !amount->is_number()) return std::nullopt;
    return amount->get<std::int64_t>();
}

} // namespace velto
