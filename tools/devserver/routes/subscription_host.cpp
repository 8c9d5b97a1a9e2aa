// The subscription host and its fallback: the subscription body for a subscription token.

#include "http.h"
#include "locations.h"
#include "routes.h"
#include "views.h"

namespace devserver::routes {
namespace {

using state::User;
using state::World;

// A stable per-user identifier in UUID form, as proxy users are keyed.
std::string userUuid(const User &u) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "5f8c2a1e-7b3d-4c9a-9e21-%012d", u.id);
    return buf;
}

void serveBody(const Request &req, Response &res, World &w) {
    User *u = w.userBySubscriptionToken(req.matches[1]);
    if (!u) return sendDetail(res, 404, "Subscription not found");
    auto &s = *u->subscription;

    // A fetch with a device identifier registers that device while the limit allows.
    const std::string hwid = req.get_header_value("X-Hwid");
    if (!hwid.empty() && std::none_of(u->devices.begin(), u->devices.end(), [&](auto &d) { return d.hwid == hwid; }) &&
        static_cast<int>(u->devices.size()) < s.deviceLimit) {
        u->devices.push_back(state::Device{hwid, req.get_header_value("X-Device-Os"),
                                           req.get_header_value("X-Device-Model"), state::Clock::now()});
    }

    const auto expire = std::chrono::duration_cast<std::chrono::seconds>(s.endDate.time_since_epoch()).count();
    const auto bytes = [](double gb) { return static_cast<long long>(gb * 1073741824.0); };
    res.set_header("profile-title", "Velto VPN");
    res.set_header("profile-update-interval", "12");
    res.set_header("subscription-userinfo", "upload=0; download=" + std::to_string(bytes(s.trafficUsedGb)) +
                                                "; total=" + std::to_string(s.unlimited ? 0 : bytes(s.trafficLimitGb)) +
                                                "; expire=" + std::to_string(expire));

    // Only clients whose User-Agent the proxy-core JSON rule knows get that form.
    const bool jsonClient = req.get_header_value("User-Agent").starts_with("VeltoVPN/");
    const bool serving = isActive(s);
    if (jsonClient) {
        res.status = 200;
        res.set_content((serving ? subscriptionConfigs(userUuid(*u)) : Json::array()).dump(), "application/json");
    } else {
        res.status = 200;
        res.set_content(state::base64(serving ? shareLinks(userUuid(*u)) : ""), "text/plain");
    }
}

} // namespace

void installSubscriptionHost(httplib::Server &s, World &w) {
    s.Get(R"(/sub/([^/]+))", locked(w, serveBody));
    s.Get(R"(/([^/]+))", locked(w, serveBody));
}

} // namespace devserver::routes
