#pragma once
// One request line of the control protocol (PROTOCOL.md), read and checked before anything acts on it.

#include <asio/ip/address.hpp>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kill_switch_rules.h"
#include "support/ip.h"

namespace netd {

constexpr std::size_t kMaxLine = 65536;
constexpr std::size_t kMaxConfig = 32768;
constexpr std::size_t kMaxDns = 8;

struct Failure {
    std::string code; // one of the protocol's error codes
    std::string message;
};

// What connect sets up on the system; the configuration text itself goes only to burrowd.
struct Plan {
    std::vector<burrowd::Prefix> addresses;
    std::vector<asio::ip::address> dns;
    int mtu = 1280;
    std::string config;
    // The kill switch: the table goes in before the tunnel and stays until disconnect. It lets through
    // only the endpoints' addresses, which must then be known.
    bool killSwitch = false;
    bool allowLan = false;
    std::vector<PeerEndpoint> endpoints;
    bool endpointNames = false; // some endpoint is a host name, which burrowd resolves: endpoints is empty
    // The uid that asked: a kill switch's table stays its own after the tunnel (journaled).
    uid_t owner = 0;
};

struct Request {
    enum class Op { hello, status, connect, disconnect, killSwitch };
    Op op = Op::hello;
    std::optional<std::int64_t> id;
    Plan plan; // for connect; its killSwitch and allowLan for kill_switch too
};

struct Refusal {
    Failure failure;
    std::optional<std::int64_t> id; // repeated when the request carried a readable one
    bool closeConnection = false;
};

std::variant<Request, Refusal> parseRequest(std::string_view line);

// The configuration's checks on their own: the addresses, DNS servers, MTU and peers that connect needs.
std::variant<Plan, Failure> planFromConfig(std::string config);

} // namespace netd
