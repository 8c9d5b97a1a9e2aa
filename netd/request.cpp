/*
 * Turns one protocol line into a Request or a Refusal, and turns a connect's configuration text
 * into a Plan of addresses, DNS servers, MTU and peer endpoints. parseRequest checks the JSON
 * shape, id, version and op, and rejects members the op does not take. It then hands connect's
 * config to planFromConfig and reads the two boolean flags. Once an id has been read, every
 * Refusal repeats it. planFromConfig leaves syntax to burrowd::parseConfig and adds the daemon's
 * own limits on top.
 */
#include "request.h"

#include <charconv>
#include <nlohmann/json.hpp>

#include "config/config.h"

namespace netd {
namespace {

using nlohmann::json;

Failure bad(std::string message) { return Failure{"bad_request", std::move(message)}; }

// The peers' addresses from the device text's endpoint lines (literal addresses only).
std::vector<PeerEndpoint> endpointsOf(const std::string &uapi) {
    std::vector<PeerEndpoint> endpoints;
    std::size_t start = 0;
    // Reads the text line by line. A last line without a newline is still read, because end falls
    // back to the text's size.
    while (start < uapi.size()) {
        const std::size_t end = std::min(uapi.find('\n', start), uapi.size());
        const std::string_view line(uapi.data() + start, end - start);
        start = end + 1;
        // rfind at position 0 is a prefix test, and 9 is the length of "endpoint=".
        if (line.rfind("endpoint=", 0) != 0) continue;
        const auto split = burrowd::splitHostPort(line.substr(9));
        if (!split) continue;
        std::error_code ec;
        const auto address = asio::ip::make_address(split->first, ec);
        unsigned port = 0;
        const auto &digits = split->second;
        const auto [rest, failed] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
        if (ec || failed != std::errc() || rest != digits.data() + digits.size() || port == 0 || port > 65535) continue;
        endpoints.push_back(PeerEndpoint{address, static_cast<std::uint16_t>(port)});
    }
    return endpoints;
}

} // namespace

std::variant<Plan, Failure> planFromConfig(std::string config) {
    const auto fail = [](std::string message) { return Failure{"bad_config", std::move(message)}; };
    if (config.size() > kMaxConfig) return fail("config: longer than 32768 bytes");
    if (config.find('\0') != std::string::npos) return fail("config: holds a NUL byte");
    // The daemon checks names without resolving them: burrowd resolves the endpoints itself.
    bool named = false;
    // Every host name the parser meets sets named and is answered with one fixed address, so
    // parsing succeeds without any lookup.
    const auto anyName = [&named](const std::string &) {
        named = true;
        return std::vector<asio::ip::address>{asio::ip::make_address_v4("192.0.2.1")};
    };
    auto parsed = burrowd::parseConfig(config, anyName);
    if (!parsed) return fail("config: " + parsed.error().text);
    Plan plan;
    plan.addresses = parsed->networks;
    bool v6 = false;
    for (const auto &prefix : plan.addresses) {
        const auto &address = prefix.address;
        // Rejects addresses that cannot be this host's own on the tunnel: unspecified, multicast
        // and loopback, plus v4-mapped and link-local for IPv6. v6 records whether any IPv6
        // address is present, for the MTU check below.
        if (address.is_unspecified() || address.is_multicast() || address.is_loopback() ||
            (address.is_v6() && (address.to_v6().is_v4_mapped() || address.to_v6().is_link_local())))
            return fail("Address: " + address.to_string() + " cannot be an interface address");
        v6 = v6 || address.is_v6();
    }
    if (parsed->dns.size() > kMaxDns) return fail("DNS: more than 8 servers");
    for (const auto &address : parsed->dns) {
        if (address.is_unspecified() || address.is_multicast() || (address.is_v6() && address.to_v6().is_link_local()))
            return fail("DNS: " + address.to_string() + " cannot be a name server");
    }
    plan.dns = parsed->dns;
    // An MTU of 0 means none was given and becomes 1280. For example, MTU 1000 passes the 576-9000
    // range but then fails with an IPv6 address present, which needs 1280.
    if (parsed->mtu == 0) {
        plan.mtu = 1280;
    } else if (parsed->mtu < 576 || parsed->mtu > 9000) {
        return fail("MTU: " + std::to_string(parsed->mtu) + " is outside 576-9000");
    } else {
        plan.mtu = static_cast<int>(parsed->mtu);
    }
    if (v6 && plan.mtu < 1280) return fail("MTU: an IPv6 address needs at least 1280");
    if (parsed->peers.empty()) return fail("Peer: none");
    // Peers are counted from 1 in messages, so a first peer without a key gives "Peer 1: no
    // PublicKey".
    for (std::size_t i = 0; i < parsed->peers.size(); ++i) {
        if (!parsed->peers[i].publicKey) return fail("Peer " + std::to_string(i + 1) + ": no PublicKey");
        if (!parsed->peers[i].endpoint) return fail("Peer " + std::to_string(i + 1) + ": no Endpoint");
    }
    plan.endpointNames = named;
    // With any host name the endpoints stay empty, since their addresses are not known here.
    if (!named) plan.endpoints = endpointsOf(parsed->uapi);
    plan.config = std::move(config);
    return plan;
}

std::variant<Request, Refusal> parseRequest(std::string_view line) {
    // Oversized or non-object input refuses with no id and with closeConnection set. Every later
    // refusal leaves the connection open.
    if (line.size() > kMaxLine) return Refusal{bad("request longer than 65536 bytes"), std::nullopt, true};
    // The final false makes parse return a discarded value instead of throwing on bad JSON.
    const json message = json::parse(line.begin(), line.end(), nullptr, false);
    if (message.is_discarded() || !message.is_object()) return Refusal{bad("not a JSON object"), std::nullopt, true};

    Request request;
    if (const auto id = message.find("id"); id != message.end()) {
        if (!id->is_number_integer()) return Refusal{bad("id: not an integer"), std::nullopt};
        // An unsigned value above INT64_MAX does not fit the int64_t id, so it is refused.
        if (id->is_number_unsigned() && id->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
            return Refusal{bad("id: out of range"), std::nullopt};
        request.id = id->get<std::int64_t>();
    }
    // Captures request by reference, so each refusal from here on carries the id read above.
    const auto refuse = [&](Failure failure) { return Refusal{std::move(failure), request.id}; };

    const auto v = message.find("v");
    if (v == message.end()) return refuse(bad("v: missing"));
    if (!v->is_number_integer()) return refuse(bad("v: not an integer"));
    // dump() puts the given value into the text, for example "version 2 is not 1".
    if (*v != 1) return refuse(Failure{"unsupported_version", "version " + v->dump() + " is not 1"});
    const auto op = message.find("op");
    if (op == message.end()) return refuse(bad("op: missing"));
    if (!op->is_string()) return refuse(bad("op: not a string"));

    const std::string &name = op->get_ref<const std::string &>();
    if (name == "hello")
        request.op = Request::Op::hello;
    else if (name == "status")
        request.op = Request::Op::status;
    else if (name == "connect")
        request.op = Request::Op::connect;
    else if (name == "disconnect")
        request.op = Request::Op::disconnect;
    else if (name == "kill_switch")
        request.op = Request::Op::killSwitch;
    else
        return refuse(Failure{"unknown_op", "op " + json(name).dump() + " is unknown"});

    // Every member besides v, op and id must belong to the op. connect takes config, kill_switch
    // and allow_lan, kill_switch takes the two flags, and the other ops take none.
    for (const auto &[key, value] : message.items()) {
        if (key == "v" || key == "op" || key == "id") continue;
        if ((key == "config" || key == "kill_switch" || key == "allow_lan") && request.op == Request::Op::connect)
            continue;
        if ((key == "kill_switch" || key == "allow_lan") && request.op == Request::Op::killSwitch) continue;
        return refuse(bad("member " + json(key).dump() + " is unknown for " + name));
    }
    // Writes both flags into request.plan. An absent flag keeps its current value unless required,
    // and a present non-boolean refuses.
    const auto flags = [&](bool required) -> std::optional<Refusal> {
        for (const auto &[key, flag] :
             {std::pair{"kill_switch", &request.plan.killSwitch}, std::pair{"allow_lan", &request.plan.allowLan}}) {
            const auto member = message.find(key);
            if (member == message.end()) {
                if (required) return refuse(bad(std::string(key) + ": missing"));
                continue;
            }
            if (!member->is_boolean()) return refuse(bad(std::string(key) + ": not a boolean"));
            *flag = member->get<bool>();
        }
        return std::nullopt;
    };
    if (request.op == Request::Op::killSwitch) {
        if (auto refusal = flags(true)) return std::move(*refusal);
    }
    if (request.op == Request::Op::connect) {
        const auto config = message.find("config");
        if (config == message.end()) return refuse(bad("config: missing"));
        if (!config->is_string()) return refuse(bad("config: not a string"));
        // The parsed plan replaces request.plan wholesale, so the flags must be read after this;
        // read earlier, they would be overwritten.
        auto plan = planFromConfig(config->get<std::string>());
        if (auto *failure = std::get_if<Failure>(&plan)) return refuse(std::move(*failure));
        request.plan = std::move(std::get<Plan>(plan));
        if (auto refusal = flags(false)) return std::move(*refusal);
        // The table lets out only the endpoints' addresses: it cannot wait for burrowd's own lookup.
        if (request.plan.killSwitch && request.plan.endpointNames)
            return refuse(Failure{"bad_config", "Endpoint: the kill switch needs addresses, not host names"});
    }
    return request;
}

} // namespace netd
