// Tariffs with quotes and purchase, renewal, payment methods with top-up, promo codes.

#include "http.h"
#include "routes.h"
#include "views.h"

#include <cmath>

namespace devserver::routes {
namespace {

using state::Clock;
using state::Kopeks;
using state::User;
using state::World;

// Every billing route is registered under the account API prefix.
const std::string kPath = kCabinet;
// One day; day counts are multiplied by it to move end dates.
constexpr auto kDay = std::chrono::hours(24);

// tariff points into the World's tariff list. Both price and originalPrice already include the
// same extras for devices and traffic.
struct Quote {
    const state::Tariff *tariff;
    int days;
    int devices;
    int extraGb;
    Kopeks price;
    Kopeks originalPrice;
};

// A missing or non-integer value gives nullopt, so the caller's default applies. A string "3" or a
// float 3.0 falls back to the default instead of being refused.
std::optional<int> optionalInt(const Json &body, const char *key) {
    auto it = body.find(key);
    if (it == body.end() || !it->is_number_integer()) return std::nullopt;
    return it->get<int>();
}

// Prices a tariff period with its options; answers the failure itself and gives nothing then.
std::optional<Quote> quote(const World &w, const Json &body, Response &res) {
    auto tariffId = requireInteger(body, "tariff_id", res);
    if (!tariffId) return std::nullopt;
    auto days = requireInteger(body, "period_days", res);
    if (!days) return std::nullopt;
    // A tariff marked unavailable is answered like an unknown one, with 404.
    const state::Tariff *t = w.tariff(static_cast<int>(*tariffId));
    if (!t || !t->available) {
        sendDetail(res, 404, "Tariff not found");
        return std::nullopt;
    }
    const state::TariffPeriod *period = nullptr;
    // If two periods have the same day count, the last one wins.
    for (const auto &p : t->periods)
        if (p.days == *days) period = &p;
    if (!period) {
        sendDetail(res, 400, "This tariff has no period of " + std::to_string(*days) + " days");
        return std::nullopt;
    }
    const int devices = optionalInt(body, "device_limit").value_or(t->deviceLimit);
    // Allowed devices range from deviceLimit to the larger of deviceMax and deviceLimit. When
    // deviceMax is not above deviceLimit, only deviceLimit itself is accepted.
    if (devices < t->deviceLimit || devices > std::max(t->deviceMax, t->deviceLimit)) {
        sendDetail(res, 400, "Device limit out of range");
        return std::nullopt;
    }
    const int extraGb = optionalInt(body, "wl_package_gb").value_or(0);
    // Extra traffic must be 0, or else a multiple of wlStepGb no larger than wlMaxExtraGb on a
    // tariff with the option enabled.
    if (extraGb < 0 || (extraGb > 0 && (!t->wlEnabled || extraGb % t->wlStepGb != 0 || extraGb > t->wlMaxExtraGb))) {
        sendDetail(res, 400, "Traffic package not available");
        return std::nullopt;
    }
    // Multiplication comes before the integer division by 30. Example: 2 extra devices at 5000
    // kopeks a month for 90 days cost 2 × 5000 × 90 / 30 = 30000. Then 20 GB with 10 GB steps at
    // 10000 each adds 20000, for 50000 in all.
    const Kopeks extras = (devices - t->deviceLimit) * t->pricePerExtraDeviceMonth * *days / 30 +
                          (t->wlStepGb ? extraGb / t->wlStepGb * t->pricePerWlStep : 0);
    const Kopeks price = period->price + extras;
    return Quote{
        t, static_cast<int>(*days), devices, extraGb, price, period->originalPrice.value_or(period->price) + extras};
}

// Callers call this only when the balance is below the price, so missing is positive.
void insufficientFunds(Response &res, const User &u, Kopeks price) {
    const Kopeks missing = price - u.balance;
    sendCoded(res, 402, "Insufficient funds: " + rubles(missing) + " more needed", "insufficient_funds",
              Json{{"missing_amount", missing}, {"balance_kopeks", u.balance}, {"price_kopeks", price}});
}

// The tariffs are listed in the World's order, each shown for this user, together with the current
// balance.
void purchaseOptions(const Request &, Response &res, World &w, User &u) {
    Json tariffs = Json::array();
    for (const auto &t : w.tariffs()) tariffs.push_back(tariffJson(t, u));
    sendJson(res, 200, Json{{"sales_mode", "tariffs"}, {"tariffs", tariffs}, {"balance_kopeks", u.balance}});
}

// Prices only; nothing is charged or stored. original_price_kopeks is null when there is no
// markdown, and devices are selectable only when deviceMax exceeds deviceLimit.
void tariffQuote(const Request &req, Response &res, World &w, User &) {
    auto body = objectBody(req, res);
    if (!body) return;
    auto q = quote(w, *body, res);
    if (!q) return;
    const auto &t = *q->tariff;
    sendJson(res, 200,
             Json{{"price_kopeks", q->price},
                  {"original_price_kopeks", q->originalPrice == q->price ? Json(nullptr) : Json(q->originalPrice)},
                  {"device_limit", q->devices},
                  {"wl_package_gb", q->extraGb},
                  {"devices_selectable", t.deviceMax > t.deviceLimit},
                  {"device_min", t.deviceLimit},
                  {"device_max", std::max(t.deviceMax, t.deviceLimit)},
                  {"wl_enabled", t.wlEnabled},
                  {"wl_step_gb", t.wlStepGb},
                  {"wl_max_extra_gb", t.wlMaxExtraGb},
                  {"wl_base_gb", t.wlBaseGb}});
}

void purchaseTariff(const Request &req, Response &res, World &w, User &u) {
    auto body = objectBody(req, res);
    if (!body) return;
    auto checkout = requireString(*body, "checkout_id", res);
    if (!checkout) return;
    // A repeated attempt with the same checkout id is answered as before and never charged twice.
    if (auto done = u.checkouts.find(*checkout); done != u.checkouts.end())
        return sendJson(res, 200, Json::parse(done->second));
    // The quote is worked out only after the replay check, so a repeated checkout id gets the
    // earlier answer even if it now names a different tariff.
    auto q = quote(w, *body, res);
    if (!q) return;
    // Funds are checked before anything changes, so a refusal leaves the account as it was.
    if (u.balance < q->price) return insufficientFunds(res, u, q->price);

    u.balance -= q->price;
    const auto &t = *q->tariff;
    // Only a paid subscription on the same tariff is extended. A trial, or any other tariff, is
    // replaced by a new subscription.
    const bool extend = u.subscription && !u.subscription->trial && u.subscription->tariffId == t.id;
    if (extend) {
        auto &s = *u.subscription;
        // Days are added to whichever is later, the end date or now. If the subscription ends in
        // 10 days and 30 days are bought, it ends 40 days from now; an expired one gets 30 days
        // from now.
        s.endDate = std::max(s.endDate, Clock::now()) + kDay * q->days;
    } else {
        state::Subscription s = w.newSubscription(t, q->days, false);
        if (u.subscription) s.token = u.subscription->token; // the subscription URL stays the same
        u.subscription = s;
    }
    // The device limit comes from the quote whether the subscription was extended or replaced.
    u.subscription->deviceLimit = q->devices;
    // Only a tariff with a traffic limit sets one: the base limit plus the purchased extra. On an
    // extension this replaces the old limit rather than adding to it.
    if (t.trafficLimitGb > 0) u.subscription->trafficLimitGb = t.trafficLimitGb + q->extraGb;
    u.purchased = true;
    const Json answer{{"success", true},
                      {"message", "Тариф «" + t.name + "» оформлен"},
                      {"end_date", state::isoTime(u.subscription->endDate)},
                      {"balance_kopeks", u.balance}};
    // The exact answer is stored as text under the checkout id, so a replay returns the same end
    // date and balance.
    u.checkouts[*checkout] = answer.dump();
    sendJson(res, 200, answer);
}

// One renewal period: its price, and what it would cost at the first period's monthly rate.
struct RenewalOffer {
    int days;
    Kopeks price;
    Kopeks original;
};

// Empty when there is no subscription, when it is a trial, or when its tariff is unknown or has no
// periods. The monthly rate comes from the first period. For a first period of 30 days at 29900, a
// 90-day period's original is 29900 × 90 / 30 = 89700.
std::vector<RenewalOffer> renewalOffers(const World &w, const User &u) {
    std::vector<RenewalOffer> out;
    if (!u.subscription || u.subscription->trial) return out;
    const state::Tariff *t = w.tariff(u.subscription->tariffId);
    if (!t || t->periods.empty()) return out;
    const Kopeks monthly = t->periods.front().price * 30 / t->periods.front().days;
    for (const auto &p : t->periods) out.push_back({p.days, p.price, monthly * p.days / 30});
    return out;
}

void renewalOptions(const Request &, Response &res, World &w, User &u) {
    const auto offers = renewalOffers(w, u);
    if (offers.empty()) return sendDetail(res, 400, "No subscription to renew");
    // The best offer has the lowest price-to-original ratio, compared by cross-multiplying, so no
    // division is needed; ties keep the earlier offer. Example: 79900 × 29900 < 29900 × 89700, so
    // 90 days at 79900 beats 30 days at 29900.
    int best = 0;
    for (std::size_t i = 0; i < offers.size(); ++i)
        if (offers[i].price * offers[best].original < offers[best].price * offers[i].original)
            best = static_cast<int>(i);
    Json list = Json::array();
    for (std::size_t i = 0; i < offers.size(); ++i) {
        const auto &o = offers[i];
        // Example: 100 − 100 × 79900 / 89700 ≈ 10.93, which rounds to 11. An offer with a zero
        // original gets 0.
        const int discount = o.original > 0 ? static_cast<int>(std::lround(100.0 - 100.0 * o.price / o.original)) : 0;
        // The original price is shown only when there is a discount. The best offer is highlighted
        // only if it has one.
        list.push_back(Json{{"period_days", o.days},
                            {"price_kopeks", o.price},
                            {"discount_percent", discount},
                            {"original_price_kopeks", discount > 0 ? Json(o.original) : Json(nullptr)},
                            {"is_highlighted", static_cast<int>(i) == best && discount > 0}});
    }
    sendJson(res, 200, list);
}

void renew(const Request &req, Response &res, World &w, User &u) {
    auto body = objectBody(req, res);
    if (!body) return;
    auto days = requireInteger(*body, "period_days", res);
    if (!days) return;
    // Uses the same offers as the renewal listing, so only the periods listed there can be
    // renewed.
    const auto offers = renewalOffers(w, u);
    if (offers.empty()) return sendDetail(res, 400, "No subscription to renew");
    auto offer = std::find_if(offers.begin(), offers.end(), [&](auto &o) { return o.days == *days; });
    if (offer == offers.end()) return sendDetail(res, 400, "No renewal for this period");
    if (u.balance < offer->price) return insufficientFunds(res, u, offer->price);
    u.balance -= offer->price;
    auto &s = *u.subscription;
    // As with a purchase, days are added to the later of the end date and now.
    s.endDate = std::max(s.endDate, Clock::now()) + kDay * offer->days;
    sendJson(res, 200,
             Json{{"success", true}, {"new_end_date", state::isoTime(s.endDate)}, {"balance_kopeks", u.balance}});
}

void topUp(const Request &req, Response &res, World &w, User &u) {
    auto body = objectBody(req, res);
    if (!body) return;
    auto amount = requireInteger(*body, "amount_kopeks", res);
    if (!amount) return;
    auto methodId = requireString(*body, "payment_method", res);
    if (!methodId) return;
    // If several methods share an id, the last one wins.
    const Json *method = nullptr;
    for (const auto &m : w.paymentMethods())
        if (m["id"] == *methodId) method = &m;
    if (!method) return sendDetail(res, 400, "Unknown payment method");
    // Telegram Stars is refused even when marked available.
    if (!(*method)["is_available"].get<bool>() || *methodId == "telegram_stars")
        return sendDetail(res, 400, "This payment method is not available in the app");
    // A maximum of 0 means there is no upper limit.
    const Kopeks min = (*method)["min_amount_kopeks"], max = (*method)["max_amount_kopeks"];
    if (*amount < min || (max > 0 && *amount > max))
        return sendCoded(res, 400, "Amount out of range", "amount_out_of_range",
                         Json{{"min_amount_kopeks", min}, {"max_amount_kopeks", max}});
    // The option is checked only when it is present and not null. It must then equal the id of one
    // of the method's options.
    if (auto opt = body->find("payment_option"); opt != body->end() && !opt->is_null()) {
        bool known = false;
        for (const auto &o : (*method)["options"]) known = known || o["id"] == *opt;
        if (!known) return sendDetail(res, 400, "Unknown payment option");
    }
    const std::string id = state::randomHex(8);
    // Only a pending payment record is created here; the balance is unchanged.
    w.payments[id] = state::Payment{id, u.id, *amount, *methodId, false};
    sendJson(res, 200,
             Json{{"payment_id", id},
                  {"payment_url", w.settings().siteBase + "/pay/" + id},
                  {"amount_kopeks", *amount},
                  {"status", "pending"}});
}

// The error code and message sent for one refusal.
struct PromoRefusal {
    const char *code;
    const char *message;
};

// One code per refusal the service knows, so every branch of a client can be reached.
const std::map<std::string, PromoRefusal> &promoRefusals() {
    // The keys are uppercase because activatePromo uppercases the code before looking it up.
    static const std::map<std::string, PromoRefusal> table{
        {"EXPIRED", {"expired", "Promo code has expired"}},
        {"INACTIVE", {"inactive", "Promo code is not active"}},
        {"SOON", {"not_yet_valid", "Promo code is not valid yet"}},
        {"USEDUP", {"used", "Promo code has been used up"}},
        {"USEDBYME", {"already_used_by_user", "You have already used this promo code"}},
        {"DISCOUNT", {"active_discount_exists", "You already have an active discount"}},
        {"NOSUBDAYS", {"no_subscription_for_days", "No subscription to add days to"}},
        {"FIRSTBUY", {"not_first_purchase", "Promo code is only for the first purchase"}},
        {"DAILY", {"daily_limit", "Daily activation limit reached"}},
        {"TRIALONLY", {"trial_subscription_exists", "Not available with a trial subscription"}},
        {"TRAFFIC", {"traffic_not_applicable", "Traffic bonus does not apply to your tariff"}},
    };
    return table;
}

void activatePromo(const Request &req, Response &res, World &, User &u) {
    auto body = objectBody(req, res);
    if (!body) return;
    auto raw = requireString(*body, "code", res);
    if (!raw) return;
    // Trimmed and uppercased, so " velto100 " matches VELTO100.
    std::string code = state::trim(*raw);
    std::transform(code.begin(), code.end(), code.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });

    // Refusal codes are checked first, then INBOT, which gets 200 with success false. Only
    // VELTO100 and WEEK ever succeed; every other code gets 404.
    if (auto refusal = promoRefusals().find(code); refusal != promoRefusals().end())
        return sendCoded(res, 400, refusal->second.message, refusal->second.code);
    if (code == "INBOT")
        return sendJson(res, 200,
                        Json{{"success", false},
                             {"bonus_description", nullptr},
                             {"balance_after", nullptr},
                             {"message", "Этот промокод активируется в Telegram-боте"}});
    if (code != "VELTO100" && code != "WEEK") return sendCoded(res, 404, "Promo code not found", "not_found");
    if (u.promosUsed.count(code))
        return sendCoded(res, 400, "You have already used this promo code", "already_used_by_user");
    std::string bonus;
    if (code == "VELTO100") {
        // 10000 kopeks is 100 rubles.
        u.balance += 10000;
        bonus = "100 ₽ на баланс";
    } else {
        // WEEK needs an active subscription. A refusal here returns before the code is recorded,
        // so it can be tried again later.
        if (!u.subscription || !isActive(*u.subscription))
            return sendCoded(res, 400, "No subscription to add days to", "no_subscription_for_days");
        u.subscription->endDate += kDay * 7;
        bonus = "+7 дней подписки";
    }
    u.promosUsed.insert(code);
    sendJson(res, 200,
             Json{{"success", true},
                  {"bonus_description", bonus},
                  {"balance_after", static_cast<double>(u.balance) / 100.0}});
}

} // namespace

// Every billing route goes through authed, so each handler works on the signed-in User.
void installBilling(httplib::Server &s, World &w) {
    s.Get(kPath + "/subscription/purchase-options", authed(w, purchaseOptions));
    s.Post(kPath + "/subscription/tariff-quote", authed(w, tariffQuote));
    s.Post(kPath + "/subscription/purchase-tariff", authed(w, purchaseTariff));
    s.Get(kPath + "/subscription/renewal-options", authed(w, renewalOptions));
    s.Post(kPath + "/subscription/renew", authed(w, renew));
    s.Get(kPath + "/balance/payment-methods",
          authed(w, [](const Request &, Response &res, World &w, User &) { sendJson(res, 200, w.paymentMethods()); }));
    s.Post(kPath + "/balance/topup", authed(w, topUp));
    s.Post(kPath + "/promocode/activate", authed(w, activatePromo));
}

} // namespace devserver::routes
