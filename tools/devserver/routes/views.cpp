/*
 * Turns the emulator's state records into the JSON bodies the client receives, and works out
 * subscription facts from the current clock: whether it is frozen or active, how many days are
 * left, and why a freeze would be refused. `subscriptionJson` combines those facts with
 * `trafficJson`, `daysLeft` and `freezeRefusal` into one nested object. Tickets come in two forms.
 * The list item holds only the newest message, through `messageJson`, and the detail holds every
 * message. The balance is sent in rubles, while tariff prices stay in kopeks.
 */
#include "views.h"

#include <cmath>

namespace devserver::routes {
namespace {

using state::Clock;
constexpr auto kDay = std::chrono::hours(24);

// Picks the Russian plural form of "day" for `n`. A count ending in 1 but not 11 takes the first
// form, for example 1, 21 or 101. Counts ending in 2–4, other than 12–14, take the second, for
// example 22. Everything else, such as 0, 5, 11 or 112, takes the third.
std::string dayWord(int n) {
    const int tens = n % 100, ones = n % 10;
    if (ones == 1 && tens != 11) return "день";
    if (ones >= 2 && ones <= 4 && (tens < 12 || tens > 14)) return "дня";
    return "дней";
}

Json optionalText(const std::optional<std::string> &s) { return s ? Json(*s) : Json(nullptr); }

} // namespace

// Frozen only while now is before `frozenUntil`. Once that moment passes, the field stays set but
// the subscription no longer counts as frozen.
bool isFrozen(const state::Subscription &s) { return s.frozenUntil && Clock::now() < *s.frozenUntil; }

// A frozen subscription is never active, even if `endDate` is still ahead.
bool isActive(const state::Subscription &s) { return !isFrozen(s) && Clock::now() < s.endDate; }

// Rounds any part of a day up. With 22 days 22 hours left, the result is 23. With one second left,
// it is 1. At or past `endDate`, it is 0.
int daysLeft(const state::Subscription &s) {
    const auto left = s.endDate - Clock::now();
    if (left <= Clock::duration::zero()) return 0;
    return static_cast<int>(std::ceil(std::chrono::duration<double>(left) / kDay));
}

// Returns the first reason that applies, in this order. A trial that has also expired therefore
// reports "trial". Because `daysLeft` rounds up, 2 days and 1 hour count as 3 and pass the
// "too_short" check.
std::optional<std::string> freezeRefusal(const state::Subscription &s) {
    if (isFrozen(s)) return "frozen";
    if (s.trial) return "trial";
    if (!isActive(s)) return "not_active";
    if (s.freezesLeft <= 0) return "limit";
    if (daysLeft(s) < 3) return "too_short";
    return std::nullopt;
}

// The base stays empty until the listeners set it, so before then the URL is just "/" followed by
// the token.
std::string subscriptionUrl(const state::World &w, const state::Subscription &s) {
    return w.settings().subscriptionBase + "/" + s.token;
}

// The balance is stored in kopeks and sent in rubles, so 35000 becomes 350.0. An empty username or
// first name is sent as null rather than as "".
Json meJson(const state::User &u) {
    return Json{
        {"balance_rubles", static_cast<double>(u.balance) / 100.0},
        {"referral_code", u.referralCode},
        {"email", optionalText(u.email)},
        {"email_verified", u.emailVerified},
        {"tenure_badge", optionalText(u.tenureBadge)},
        {"id", u.id},
        {"telegram_id", u.telegramId ? Json(*u.telegramId) : Json(nullptr)},
        {"username", u.username.empty() ? Json(nullptr) : Json(u.username)},
        {"first_name", u.firstName.empty() ? Json(nullptr) : Json(u.firstName)},
        {"language", u.language},
    };
}

// An unlimited subscription always reports a limit of 0, whatever `trafficLimitGb` holds.
Json trafficJson(const state::Subscription &s) {
    return Json{{"traffic_limit_gb", s.unlimited ? 0.0 : s.trafficLimitGb},
                {"traffic_used_gb", s.trafficUsedGb},
                {"is_unlimited", s.unlimited}};
}

// A user without a subscription gets the flag false and a null object rather than empty fields.
Json subscriptionJson(const state::World &w, const state::User &u) {
    if (!u.subscription) return Json{{"has_subscription", false}, {"subscription", nullptr}};
    const auto &s = *u.subscription;
    const int days = daysLeft(s);
    const auto refusal = freezeRefusal(s);
    // Frozen is checked first, because `isActive` is false while frozen and the subscription would
    // otherwise show as expired.
    std::string status = isFrozen(s) ? "frozen" : !isActive(s) ? "expired" : s.trial ? "trial" : "active";
    std::string timeLeft;
    // `time_left_display` stays "" for an expired subscription.
    if (isActive(s) || isFrozen(s)) {
        const auto hours = std::chrono::duration_cast<std::chrono::hours>(s.endDate - Clock::now()).count();
        // Example: 20 hours left gives `days` 1 and `hours` 20, so the display is "20 ч". Exactly
        // 24 hours shows "1" with the day word. A frozen subscription past its end date shows "0
        // ч".
        timeLeft = days > 1 || hours >= 24 ? std::to_string(days) + " " + dayWord(days)
                                           : std::to_string(std::max<long long>(hours, 0)) + " ч";
    }
    Json inner{
        {"is_trial", s.trial},
        {"is_active", isActive(s)},
        {"days_left", days},
        {"time_left_display", timeLeft},
        {"subscription_url", subscriptionUrl(w, s)},
        {"tariff_name", s.tariffName},
        {"frozen_until", isFrozen(s) ? Json(state::isoTime(*s.frozenUntil)) : Json(nullptr)},
        {"freeze_available", !refusal.has_value()},
        {"freeze_reason", refusal && *refusal != "frozen" ? Json(*refusal) : Json(nullptr)},
        {"freezes_left", s.freezesLeft},
        {"freeze_days", s.freezeDays},
    };
    const Json traffic = trafficJson(s);
    // Copies the traffic fields into the same object, so the client reads them next to the other
    // subscription fields.
    for (const auto &[k, v] : traffic.items()) inner[k] = v;
    inner["end_date"] = state::isoTime(s.endDate);
    inner["status"] = status;
    inner["device_limit"] = s.deviceLimit;
    return Json{{"has_subscription", true}, {"subscription", inner}};
}

Json messageJson(const state::TicketMessage &m) {
    return Json{{"id", m.id},
                {"message_text", m.text},
                {"is_from_admin", m.fromAdmin},
                {"has_media", m.hasMedia},
                {"created_at", state::isoTime(m.createdAt)}};
}

// `last_message` is null for a ticket without messages. Otherwise it holds the final element of
// `messages`.
Json ticketListItemJson(const state::Ticket &t) {
    return Json{{"id", t.id},
                {"title", t.title},
                {"status", t.status},
                {"last_message", t.messages.empty() ? Json(nullptr) : messageJson(t.messages.back())},
                {"updated_at", state::isoTime(t.updatedAt)}};
}

Json ticketDetailJson(const state::Ticket &t) {
    Json messages = Json::array();
    for (const auto &m : t.messages) messages.push_back(messageJson(m));
    // Replies are blocked only when the status is exactly "closed".
    return Json{{"id", t.id},           {"title", t.title},
                {"status", t.status},   {"is_reply_blocked", t.status == "closed"},
                {"messages", messages}, {"updated_at", state::isoTime(t.updatedAt)}};
}

Json tariffJson(const state::Tariff &t, const state::User &u) {
    Json periods = Json::array();
    for (const auto &p : t.periods) {
        periods.push_back(Json{
            {"days", p.days},
            {"price_kopeks", p.price},
            {"price_per_month_kopeks", p.price * 30 / p.days},
            {"original_price_kopeks", p.originalPrice ? Json(*p.originalPrice) : Json(nullptr)},
        });
    }
    return Json{{"id", t.id},
                {"name", t.name},
                {"description", t.description},
                {"is_highlighted", t.highlighted},
                {"device_limit", t.deviceLimit},
                {"traffic_limit_label", t.trafficLabel},
                {"periods", periods},
                {"is_available", t.available},
                {"is_current", u.subscription && !u.subscription->trial && u.subscription->tariffId == t.id}};
}

} // namespace devserver::routes
