// The subscription with its traffic, trial and freeze; devices; links for another device; referral.

#include "http.h"
#include "routes.h"
#include "views.h"

namespace devserver::routes {
namespace {

using state::Clock;
using state::User;
using state::World;

// Every route below is registered under this account API prefix.
const std::string kPath = kCabinet;
// The same constant is both advertised by trialInfo and used by activateTrial, so the offered
// length always matches the granted one.
constexpr int kTrialDays = 3;

// A trial is offered only to an account that has never used one and has no subscription. trialUsed
// is tested first for the reason, so an account with both conditions is told the trial is already
// used.
void trialInfo(const Request &, Response &res, World &, User &u) {
    const bool available = !u.trialUsed && !u.subscription;
    sendJson(
        res, 200,
        Json{{"is_available", available},
             {"duration_days", kTrialDays},
             {"requires_payment", false},
             {"device_limit", 1},
             {"reason_unavailable",
              available ? Json(nullptr) : Json(u.trialUsed ? "Trial already used" : "Subscription already active")}});
}

// Uses the same condition as trialInfo. The trial subscription is built from the first tariff in
// the list, so at least one tariff must exist.
void activateTrial(const Request &, Response &res, World &w, User &u) {
    if (u.trialUsed || u.subscription)
        return sendCoded(res, 400, "Trial is not available for this account", "trial_unavailable");
    u.subscription = w.newSubscription(w.tariffs().front(), kTrialDays, true);
    u.trialUsed = true;
    sendJson(res, 200, Json{{"success", true}, {"message", "Trial activated"}});
}

void refreshTraffic(const Request &, Response &res, World &, User &u) {
    if (!u.subscription) return sendDetail(res, 400, "No active subscription");
    // A recount finds a little more use each time, so the client sees the figure move.
    u.subscription->trafficUsedGb += 0.25;
    // The answer is the usual traffic view with a success flag added.
    Json body = trafficJson(*u.subscription);
    body["success"] = true;
    sendJson(res, 200, body);
}

// freezeRefusal gives a short code, which is also sent as the error code. messages.at throws for a
// code that is missing from the map, so every code freezeRefusal can return needs an entry here.
void freeze(const Request &, Response &res, World &, User &u) {
    if (!u.subscription) return sendCoded(res, 400, "No active subscription", "not_active");
    auto &s = *u.subscription;
    if (auto refusal = freezeRefusal(s)) {
        static const std::map<std::string, std::string> messages{
            {"frozen", "Subscription is already frozen"}, {"trial", "Trial subscriptions cannot be frozen"},
            {"not_active", "Subscription is not active"}, {"limit", "No freezes left"},
            {"too_short", "Less than 3 days left"},
        };
        return sendCoded(res, 400, messages.at(*refusal), *refusal);
    }
    // The freeze lasts freezeDays whole days, and the end date moves by the same amount, so the
    // paid time is unchanged. With freezeDays 7, frozenUntil becomes now + 168 h and endDate gains
    // 7 days.
    const auto length = std::chrono::hours(24) * s.freezeDays;
    s.frozenUntil = Clock::now() + length;
    s.endDate += length; // frozen days are given back
    --s.freezesLeft;
    sendJson(res, 200, Json{{"success", true}, {"frozen_until", state::isoTime(*s.frozenUntil)}});
}

void unfreeze(const Request &, Response &res, World &, User &u) {
    if (!u.subscription || !isFrozen(*u.subscription))
        return sendCoded(res, 400, "Subscription is not frozen", "not_frozen");
    auto &s = *u.subscription;
    // Example: after 2 days of a 7-day freeze, frozenUntil − now is 5 days. The end date loses
    // those 5 days, so the account keeps a net gain of 2 days.
    s.endDate -= *s.frozenUntil - Clock::now(); // unused frozen time is not kept
    s.frozenUntil.reset();
    sendJson(res, 200, Json{{"success", true}, {"end_date", state::isoTime(s.endDate)}});
}

void devices(const Request &, Response &res, World &, User &u) {
    Json list = Json::array();
    for (const auto &d : u.devices)
        list.push_back(Json{{"hwid", d.hwid},
                            {"platform", d.platform},
                            {"device_model", d.model},
                            {"created_at", state::isoTime(d.createdAt)}});
    // Without a subscription, the device limit is reported as 0.
    sendJson(res, 200, Json{{"devices", list}, {"device_limit", u.subscription ? u.subscription->deviceLimit : 0}});
}

void deleteDevice(const Request &req, Response &res, World &, User &u) {
    // This is the capture of the "(.+)" route pattern: everything after /devices/.
    const std::string hwid = req.matches[1];
    // Every device with this hwid is removed, so duplicates go together. A 404 is sent only when
    // none matched.
    const auto removed = std::erase_if(u.devices, [&](const auto &d) { return d.hwid == hwid; });
    if (removed == 0) return sendDetail(res, 404, "Device not found");
    sendJson(res, 200, Json{{"success", true}});
}

void connectionLink(const Request &, Response &res, World &w, User &u) {
    if (!u.subscription) return sendDetail(res, 404, "No subscription");
    const std::string url = subscriptionUrl(w, *u.subscription);
    // Every link is built from the same subscription URL or token. The redirect link relies on
    // siteBase, which main sets after the listeners start.
    sendJson(res, 200,
             Json{{"subscription_url", url},
                  {"happ_crypto_link", "happ://crypt3/" + u.subscription->token},
                  {"happ_scheme_link", "happ://add/" + url},
                  {"happ_redirect_link", w.settings().siteBase + "/happ?url=" + url},
                  {"hide_link", false}});
}

void referral(const Request &, Response &res, World &w, User &u) {
    // Only the demo account gets fixed non-zero referral figures; every other account gets zeros.
    const bool demo = u.id == World::kDemoUserId;
    sendJson(res, 200,
             Json{{"referral_link", w.settings().siteBase + "/r/" + u.referralCode},
                  {"bot_referral_link", "https://t.me/velto_bot?start=ref_" + u.referralCode},
                  {"total_referrals", demo ? 5 : 0},
                  {"active_referrals", demo ? 2 : 0},
                  {"total_earnings_rubles", demo ? 149.5 : 0.0},
                  {"total_earnings_days", demo ? 14 : 0},
                  {"commission_percent", 10}});
}

} // namespace

// Every route goes through authed, which gives each handler the World and the signed-in User. The
// device delete pattern takes the rest of the path as the hwid.
void installAccount(httplib::Server &s, World &w) {
    s.Get(kPath + "/subscription", authed(w, [](const Request &, Response &res, World &w, User &u) {
              sendJson(res, 200, subscriptionJson(w, u));
          }));
    s.Get(kPath + "/subscription/trial", authed(w, trialInfo));
    s.Post(kPath + "/subscription/trial", authed(w, activateTrial));
    s.Post(kPath + "/subscription/refresh-traffic", authed(w, refreshTraffic));
    s.Post(kPath + "/subscription/freeze", authed(w, freeze));
    s.Post(kPath + "/subscription/unfreeze", authed(w, unfreeze));
    s.Get(kPath + "/subscription/devices", authed(w, devices));
    s.Delete(kPath + "/subscription/devices/(.+)", authed(w, deleteDevice));
    s.Get(kPath + "/subscription/connection-link", authed(w, connectionLink));
    s.Get(kPath + "/referral", authed(w, referral));
}

} // namespace devserver::routes
