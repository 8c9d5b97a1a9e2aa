// velto-netd's protocol: every malformed request is refused with its code before anything changes,
// good ones are read right, and only the owner (or root) may replace or end a tunnel.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "controller.h"
#include "support/keys.h"

namespace netd {
namespace {

using nlohmann::json;

// The table as SystemTunnel keeps it: in before the tunnel, kept by drop(), a failed up() and the
// helper's end, lifted by down().
class FakeTunnel : public Tunnel {
public:
    // Any earlier table goes first, and a new one is put in only when the plan asks for a kill
    // switch. A connect without one therefore leaves no table. The table is set before the failure
    // check, so a failed up() keeps it while running stays false. On success the interface is
    // always "velto0" with the plan's MTU.
    std::variant<Connected, Failure> up(const Plan &plan) override {
        ++ups;
        last = plan;
        table.reset();
        if (plan.killSwitch) table = KillSwitchState{plan.owner, plan.allowLan};
        running = !fail;
        if (fail) return *fail;
        return Connected{"velto0", plan.mtu};
    }
    // Unlike drop(), this also lifts the table. This is how the tests tell a full disconnect from
    // a tunnel that merely stopped.
    void down() override {
        ++downs;
        running = false;
        table.reset();
    }
    void drop() override {
        ++drops;
        running = false;
    }
    std::optional<KillSwitchState> killSwitch() const override { return table; }
    // Counts every call, failing ones too. With changeFails set, the table is left untouched. A
    // missing allowLan lifts the table. Otherwise the owner comes from the last plan while a
    // tunnel runs, or else from the table already present. This fake therefore expects a table
    // whenever no tunnel runs.
    std::optional<Failure> setKillSwitch(std::optional<bool> allowLan) override {
        ++changes;
        if (changeFails) return *changeFails;
        if (!allowLan)
            table.reset();
        else
            table = KillSwitchState{running ? last.owner : table->owner, *allowLan};
        return std::nullopt;
    }
    int watch() const override { return -1; }
    // Returns endedReason on every call. When it is set, the tunnel is marked stopped as well, but
    // the table is kept, as for a helper that ended.
    std::optional<std::string> ended() override {
        if (endedReason) running = false;
        return endedReason;
    }

    // Call counters that the tests compare before and after a request, to show what the controller
    // asked of the tunnel.
    int ups = 0;
    int downs = 0;
    int drops = 0;
    int changes = 0;
    bool running = false;
    // The plan from the most recent up(), successful or not.
    Plan last;
    std::optional<KillSwitchState> table;
    // When set, up() returns this failure.
    std::optional<Failure> fail;
    // When set, setKillSwitch() returns this failure.
    std::optional<Failure> changeFails;
    // When set, ended() reports the helper as gone with this reason.
    std::optional<std::string> endedReason;
};

std::string config(const std::string &interfaceLines = "Address = 10.9.0.2/32\n", const std::string &peers = "") {
    return "[Interface]\nPrivateKey = " + burrowd::test::keyBase64(1) + "\n" + interfaceLines +
           "[Peer]\nPublicKey = " + burrowd::test::keyBase64(2) +
           "\nEndpoint = 192.0.2.1:51820\nAllowedIPs = 0.0.0.0/0\n" + peers;
}

// No id, kill_switch or allow_lan member is added, so connect's defaults apply.
std::string connect(const std::string &text) { return json{{"v", 1}, {"op", "connect"}, {"config", text}}.dump(); }

// The only newline in an answer must be its last character. For example, a 20-byte line ending in
// '\n' has find('\n') == 19.
json answerOf(const Answer &answer) {
    EXPECT_FALSE(answer.line.empty());
    EXPECT_EQ(answer.line.back(), '\n');
    EXPECT_EQ(answer.line.find('\n'), answer.line.size() - 1) << "one line";
    return json::parse(answer.line);
}

// closes is whether the controller also ends the connection after answering. It defaults to false.
struct BadCase {
    const char *name;
    std::string line;
    const char *code;
    const char *reason; // a part of the message
    bool closes = false;
};

TEST(Protocol, BadRequestsAreRefusedWithTheirCodeAndChangeNothing) {
    const std::string peer = "[Peer]\nPublicKey = " + burrowd::test::keyBase64(3) + "\n";
    // Only the first five close the connection: lines that cannot be read as a JSON object at all,
    // or that are too long. The rest are refused with their connection kept. The bounds are shown
    // by their neighbours in the next test: 575 and 9001 are refused while 576 and 9000 are
    // accepted, and nine DNS servers are refused while eight are accepted. An IPv6 address raises
    // the MTU minimum to 1280.
    const BadCase cases[] = {
        {"NotJson", "hello", "bad_request", "not a JSON object", true},
        {"NotAnObject", "[1]", "bad_request", "not a JSON object", true},
        {"TrailingGarbage", R"({"v":1,"op":"hello"} x)", "bad_request", "not a JSON object", true},
        {"TooLong", std::string(kMaxLine + 1, ' '), "bad_request", "longer than 65536", true},
        {"BadUtf8", "{\"v\":1,\"op\":\"hel\xff\"}", "bad_request", "not a JSON object", true},
        {"NoVersion", R"({"op":"hello"})", "bad_request", "v: missing"},
        {"VersionText", R"({"v":"1","op":"hello"})", "bad_request", "v: not an integer"},
        {"VersionFraction", R"({"v":1.5,"op":"hello"})", "bad_request", "v: not an integer"},
        {"VersionTwo", R"({"v":2,"op":"hello"})", "unsupported_version", "version 2"},
        {"NoOp", R"({"v":1})", "bad_request", "op: missing"},
        {"OpNumber", R"({"v":1,"op":7})", "bad_request", "op: not a string"},
        {"OpUnknown", R"({"v":1,"op":"route"})", "unknown_op", "\"route\""},
        {"IdText", R"({"v":1,"op":"hello","id":"a"})", "bad_request", "id: not an integer"},
        {"IdTooBig", R"({"v":1,"op":"hello","id":18446744073709551615})", "bad_request", "id: out of range"},
        {"UnknownMember", R"({"v":1,"op":"status","verbose":true})", "bad_request", "\"verbose\" is unknown"},
        {"ConfigOnDisconnect", R"({"v":1,"op":"disconnect","config":""})", "bad_request", "\"config\" is unknown"},
        {"PathInsteadOfConfig", R"({"v":1,"op":"connect","path":"/etc/x.conf"})", "bad_request", "\"path\" is unknown"},
        {"ConfigMissing", R"({"v":1,"op":"connect"})", "bad_request", "config: missing"},
        {"ConfigNotText", R"({"v":1,"op":"connect","config":["a"]})", "bad_request", "config: not a string"},
        {"ConfigTooLong", connect(config() + "#" + std::string(kMaxConfig, 'x') + "\n"), "bad_config",
         "longer than 32768"},
        {"ConfigNul", connect(config() + std::string(1, '\0')), "bad_config", "NUL"},
        {"ConfigUnreadable", connect("[Interface]\nnonsense\n"), "bad_config", "config: "},
        {"NoAddress", connect(config("")), "bad_config", "Address"},
        {"BadPrefix", connect(config("Address = 10.9.0.2/33\n")), "bad_config", "Address"},
        {"LoopbackAddress", connect(config("Address = 127.0.0.2/8\n")), "bad_config", "127.0.0.2"},
        {"UnspecifiedAddress", connect(config("Address = ::/0\n")), "bad_config", "::"},
        {"MulticastAddress", connect(config("Address = 224.0.0.1/32\n")), "bad_config", "224.0.0.1"},
        {"NineDnsServers",
         connect(config("Address = 10.9.0.2/32\nDNS = 1.1.1.1,1.1.1.2,1.1.1.3,1.1.1.4,1.1.1.5,"
                        "1.1.1.6,1.1.1.7,1.1.1.8,1.1.1.9\n")),
         "bad_config", "DNS: more than 8"},
        {"UnspecifiedDns", connect(config("Address = 10.9.0.2/32\nDNS = 0.0.0.0\n")), "bad_config", "DNS: 0.0.0.0"},
        {"MtuTooSmall", connect(config("Address = 10.9.0.2/32\nMTU = 575\n")), "bad_config", "MTU: 575"},
        {"MtuTooLarge", connect(config("Address = 10.9.0.2/32\nMTU = 9001\n")), "bad_config", "MTU: 9001"},
        {"MtuNegative", connect(config("Address = 10.9.0.2/32\nMTU = -1\n")), "bad_config", "MTU: -1"},
        {"MtuBelowIpv6Minimum", connect(config("Address = fd00:9::2/128\nMTU = 1000\n")), "bad_config",
         "at least 1280"},
        {"NoPeer", connect("[Interface]\nPrivateKey = " + burrowd::test::keyBase64(1) + "\nAddress = 10.9.0.2/32\n"),
         "bad_config", "Peer"},
        {"PeerWithoutEndpoint", connect(config("Address = 10.9.0.2/32\n", peer)), "bad_config", "Peer 2: no Endpoint"},
        {"PeerWithoutKey", connect(config("Address = 10.9.0.2/32\n", "[Peer]\nEndpoint = 192.0.2.9:1\n")), "bad_config",
         "Peer 2: no PublicKey"},
        {"BadEndpoint", connect(config("Address = 10.9.0.2/32\n", peer + "Endpoint = 192.0.2.9\n")), "bad_config",
         "Endpoint"},
        {"KillSwitchNotBoolean", R"({"v":1,"op":"connect","kill_switch":"yes","config":)" + json(config()).dump() + "}",
         "bad_request", "kill_switch: not a boolean"},
        {"AllowLanNotBoolean", R"({"v":1,"op":"connect","allow_lan":1,"config":)" + json(config()).dump() + "}",
         "bad_request", "allow_lan: not a boolean"},
        {"KillSwitchOnDisconnect", R"({"v":1,"op":"disconnect","kill_switch":true})", "bad_request", "kill_switch"},
        {"KillSwitchOpWithoutFlag", R"({"v":1,"op":"kill_switch","allow_lan":false})", "bad_request",
         "kill_switch: missing"},
        {"KillSwitchOpWithoutLan", R"({"v":1,"op":"kill_switch","kill_switch":true})", "bad_request",
         "allow_lan: missing"},
        {"KillSwitchOpText", R"({"v":1,"op":"kill_switch","kill_switch":"off","allow_lan":false})", "bad_request",
         "kill_switch: not a boolean"},
        {"KillSwitchOpLanNumber", R"({"v":1,"op":"kill_switch","kill_switch":true,"allow_lan":0})", "bad_request",
         "allow_lan: not a boolean"},
        {"KillSwitchOpWithConfig", R"({"v":1,"op":"kill_switch","kill_switch":true,"allow_lan":false,"config":""})",
         "bad_request", "\"config\" is unknown"},
        {"KillSwitchWithAHostName",
         R"({"v":1,"op":"connect","kill_switch":true,"config":)" +
             json(config("Address = 10.9.0.2/32\n", peer + "Endpoint = vpn.example:443\n")).dump() + "}",
         "bad_config", "not host names"},
    };
    // Each case gets a fresh tunnel and controller. The request arrives on connection 3 from uid
    // 1000. The summed counters must stay zero, so no up, down, drop or kill switch change was
    // made.
    for (const BadCase &c : cases) {
        FakeTunnel tunnel;
        Controller controller(tunnel);
        const Answer answer = controller.handle(3, 1000, c.line);
        const json reply = answerOf(answer);
        EXPECT_EQ(reply["v"], 1) << c.name;
        EXPECT_EQ(reply["ok"], false) << c.name;
        EXPECT_EQ(reply["error"], c.code) << c.name;
        EXPECT_NE(reply["message"].get<std::string>().find(c.reason), std::string::npos)
            << c.name << ": " << reply["message"];
        EXPECT_EQ(answer.close, c.closes) << c.name;
        EXPECT_EQ(tunnel.ups + tunnel.downs + tunnel.drops + tunnel.changes, 0) << c.name << ": nothing was changed";
        EXPECT_FALSE(controller.connected()) << c.name;
    }
}

// The id is echoed even when the version is refused, and a negative id is accepted. When the
// request has no id, the answer has no id member.
TEST(Protocol, AnIdIsRepeatedEvenOnARefusal) {
    FakeTunnel tunnel;
    Controller controller(tunnel);
    EXPECT_EQ(answerOf(controller.handle(3, 1000, R"({"v":2,"op":"hello","id":-42})"))["id"], -42);
    EXPECT_EQ(answerOf(controller.handle(3, 1000, R"({"v":1,"op":"hello","id":7})")),
              json::parse(R"({"v":1,"ok":true,"version":1,"id":7})"));
    EXPECT_FALSE(answerOf(controller.handle(3, 1000, R"({"v":1,"op":"hello"})")).contains("id"));
}

TEST(Protocol, ConnectReadsTheConfiguration) {
    struct Case {
        const char *name;
        std::string interfaceLines;
        std::vector<std::string> addresses;
        std::vector<std::string> dns;
        int mtu;
    };
    const Case cases[] = {
        {"Defaults", "Address = 10.9.0.2/32\n", {"10.9.0.2/32"}, {"1.1.1.1"}, 1280},
        {"BothFamilies",
         "Address = 10.9.0.2/24, fd00:9::2/64\nDNS = 10.9.0.1, fd00:9::1\nMTU = 1420\n",
         {"10.9.0.2/24", "fd00:9::2/64"},
         {"10.9.0.1", "fd00:9::1"},
         1420},
        {"BareAddressAndSearchDomain",
         "Address = 10.9.0.2\nDNS = 10.9.0.1, corp.example\nMTU = 576\n",
         {"10.9.0.2/32"},
         {"10.9.0.1"},
         576},
        {"EightDnsAndLargestMtu",
         "Address = fd00::2/128\nDNS = ::1,::2,::3,::4,::5,::6,::7,::8\nMTU = 9000\n",
         {"fd00::2/128"},
         {"::1", "::2", "::3", "::4", "::5", "::6", "::7", "::8"},
         9000},
    };
    for (const Case &c : cases) {
        FakeTunnel tunnel;
        Controller controller(tunnel);
        // A second peer with a host-name endpoint is added. Without a kill switch, connect accepts
        // it.
        const std::string text = config(c.interfaceLines, "[Peer]\nPublicKey = " + burrowd::test::keyBase64(4) +
                                                              "\nEndpoint = vpn.example:443\n");
        const json reply =
            answerOf(controller.handle(3, 1000, R"({"v":1,"id":5,"op":"connect","config":)" + json(text).dump() + "}"));
        EXPECT_EQ(
            reply,
            (json{{"v", 1}, {"id", 5}, {"ok", true}, {"state", "connected"}, {"interface", "velto0"}, {"mtu", c.mtu}}))
            << c.name;
        ASSERT_EQ(tunnel.ups, 1) << c.name;
        std::vector<std::string> addresses, dns;
        for (const auto &prefix : tunnel.last.addresses)
            addresses.push_back(prefix.address.to_string() + "/" + std::to_string(prefix.bits));
        for (const auto &address : tunnel.last.dns) dns.push_back(address.to_string());
        EXPECT_EQ(addresses, c.addresses) << c.name;
        EXPECT_EQ(dns, c.dns) << c.name;
        EXPECT_EQ(tunnel.last.mtu, c.mtu) << c.name;
        EXPECT_EQ(tunnel.last.config, text) << c.name << ": the text goes on unchanged";
    }
}

TEST(Protocol, ConnectCarriesTheKillSwitchAndThePeersAddresses) {
    // The second peer's bracketed IPv6 endpoint is read as 2001:db8::7 port 443, and it follows
    // the first peer in order.
    const std::string twoPeers =
        config("Address = 10.9.0.2/32\n",
               "[Peer]\nPublicKey = " + burrowd::test::keyBase64(4) + "\nEndpoint = [2001:db8::7]:443\n");
    const std::string named = config("Address = 10.9.0.2/32\n", "[Peer]\nPublicKey = " + burrowd::test::keyBase64(4) +
                                                                    "\nEndpoint = vpn.example:443\n");
    const struct {
        const char *name;
        json members;
        std::string text;
        bool killSwitch, allowLan;
        std::vector<std::string> endpoints;
    } cases[] = {
        {"Neither", json::object(), twoPeers, false, false, {"192.0.2.1 51820", "2001:db8::7 443"}},
        {"Both",
         {{"kill_switch", true}, {"allow_lan", true}},
         twoPeers,
         true,
         true,
         {"192.0.2.1 51820", "2001:db8::7 443"}},
        {"KillSwitchOnly",
         {{"kill_switch", true}, {"allow_lan", false}},
         twoPeers,
         true,
         false,
         {"192.0.2.1 51820", "2001:db8::7 443"}},
        {"NamesWithoutKillSwitch", {{"kill_switch", false}}, named, false, false, {}},
    };
    // In the named case, one host-name endpoint empties the whole endpoint list, even the first
    // peer's 192.0.2.1. endpointNames is then set instead.
    for (const auto &c : cases) {
        FakeTunnel tunnel;
        Controller controller(tunnel);
        json request = c.members;
        request["v"] = 1;
        request["op"] = "connect";
        request["config"] = c.text;
        EXPECT_EQ(answerOf(controller.handle(3, 1000, request.dump()))["ok"], true) << c.name;
        ASSERT_EQ(tunnel.ups, 1) << c.name;
        EXPECT_EQ(tunnel.last.killSwitch, c.killSwitch) << c.name;
        EXPECT_EQ(tunnel.last.allowLan, c.allowLan) << c.name;
        std::vector<std::string> endpoints;
        for (const auto &e : tunnel.last.endpoints)
            endpoints.push_back(e.address.to_string() + " " + std::to_string(e.port));
        EXPECT_EQ(endpoints, c.endpoints) << c.name;
        EXPECT_EQ(tunnel.last.endpointNames, c.text == named) << c.name;
    }
}

// An idle status carries no owner. Disconnecting while idle still calls down() once, so a table
// left behind is lifted. Status asked by uid 1001 on connection 4 shows the owner 1000. The owner
// may disconnect from a connection other than the one that connected.
TEST(Protocol, StatusAndDisconnectFollowTheTunnel) {
    FakeTunnel tunnel;
    Controller controller(tunnel);
    EXPECT_EQ(answerOf(controller.handle(3, 1000, R"({"v":1,"op":"status"})")),
              (json{{"v", 1}, {"ok", true}, {"state", "idle"}, {"kill_switch", false}}));
    EXPECT_EQ(answerOf(controller.handle(3, 1000, R"({"v":1,"op":"disconnect"})"))["state"], "idle");
    EXPECT_EQ(tunnel.downs, 1) << "what a dropped tunnel left (its kill switch) goes too";
    ASSERT_EQ(answerOf(controller.handle(3, 1000, connect(config())))["ok"], true);
    EXPECT_EQ(answerOf(controller.handle(4, 1001, R"({"v":1,"op":"status"})")), (json{{"v", 1},
                                                                                      {"ok", true},
                                                                                      {"state", "connected"},
                                                                                      {"interface", "velto0"},
                                                                                      {"owner", 1000},
                                                                                      {"kill_switch", false}}));
    EXPECT_EQ(answerOf(controller.handle(4, 1000, R"({"v":1,"op":"disconnect"})"))["state"], "idle")
        << "the same user on another connection";
    EXPECT_EQ(tunnel.downs, 2);
    EXPECT_FALSE(controller.connected());
}

TEST(Protocol, OnlyTheOwnerOrRootMayReplaceOrDisconnect) {
    struct Case {
        const char *name;
        uid_t uid;
        const char *op;
        const char *error; // empty: allowed
    };
    // Another user is refused differently by operation: disconnect gives not_permitted, while
    // connect reports busy. The owner and root may do either.
    const Case cases[] = {
        {"OtherDisconnects", 1001, "disconnect", "not_permitted"},
        {"OtherConnects", 1001, "connect", "busy"},
        {"OwnerDisconnects", 1000, "disconnect", ""},
        {"OwnerReplaces", 1000, "connect", ""},
        {"RootDisconnects", 0, "disconnect", ""},
        {"RootReplaces", 0, "connect", ""},
    };
    for (const Case &c : cases) {
        FakeTunnel tunnel;
        Controller controller(tunnel);
        ASSERT_EQ(answerOf(controller.handle(3, 1000, connect(config())))["ok"], true);
        const std::string line = std::string(c.op) == "connect" ? connect(config()) : R"({"v":1,"op":"disconnect"})";
        const json reply = answerOf(controller.handle(4, c.uid, line));
        // An empty error string means allowed. A replacing connect calls down() on the old tunnel
        // and then up() again, so ups becomes 2.
        if (*c.error) {
            EXPECT_EQ(reply["error"], c.error) << c.name;
            EXPECT_EQ(tunnel.ups, 1) << c.name;
            EXPECT_EQ(tunnel.downs, 0) << c.name;
            EXPECT_TRUE(controller.connected()) << c.name;
        } else {
            EXPECT_EQ(reply["ok"], true) << c.name;
            EXPECT_EQ(tunnel.downs, 1) << c.name << ": the old tunnel went first";
            EXPECT_EQ(tunnel.ups, std::string(c.op) == "connect" ? 2 : 1) << c.name;
            EXPECT_EQ(controller.connected(), std::string(c.op) == "connect") << c.name;
        }
    }
}

// The failure's category and message reach the client verbatim, non-ASCII text included. Since no
// tunnel came up, closing the connection calls neither down() nor drop().
TEST(Protocol, AFailedConnectLeavesTheDaemonIdle) {
    FakeTunnel tunnel;
    tunnel.fail = Failure{"helper", "burrowd: ошибка"};
    Controller controller(tunnel);
    const json reply = answerOf(controller.handle(3, 1000, connect(config())));
    EXPECT_EQ(reply["error"], "helper");
    EXPECT_EQ(reply["message"], "burrowd: ошибка");
    EXPECT_FALSE(controller.connected());
    controller.closed(3);
    EXPECT_EQ(tunnel.downs + tunnel.drops, 0);
}

// Only the owner's connection matters. Closing it drops the tunnel rather than taking it down, so
// a kill switch table would stay. A helper's end is then reported as an event addressed to the
// owner's connection 5. Closing that connection afterwards drops nothing more.
TEST(Protocol, TheOwnersConnectionClosingOrTheHelpersEndTakesTheTunnelDown) {
    FakeTunnel tunnel;
    Controller controller(tunnel);
    ASSERT_EQ(answerOf(controller.handle(3, 1000, connect(config())))["ok"], true);
    controller.closed(4);
    EXPECT_EQ(tunnel.drops, 0) << "another connection closing changes nothing";
    EXPECT_FALSE(controller.helperEnded()) << "the helper still runs";
    controller.closed(3);
    EXPECT_EQ(tunnel.drops, 1) << "down, a kill switch's table aside";
    EXPECT_EQ(tunnel.downs, 0);
    EXPECT_FALSE(controller.connected());

    ASSERT_EQ(answerOf(controller.handle(5, 1000, connect(config())))["ok"], true);
    tunnel.endedReason = "burrowd ended (status 1)";
    const auto event = controller.helperEnded();
    ASSERT_TRUE(event);
    EXPECT_EQ(event->connection, 5);
    EXPECT_EQ(json::parse(event->line),
              (json{{"v", 1}, {"event", "dropped"}, {"message", "burrowd ended (status 1)"}}));
    EXPECT_FALSE(controller.connected());
    controller.closed(5);
    EXPECT_EQ(tunnel.drops, 1) << "the tunnel took itself down when its helper ended";
}

const std::string kStatus = R"({"v":1,"op":"status"})";
const std::string kDisconnect = R"({"v":1,"op":"disconnect"})";

// kill_switch and allow_lan are both required by the kill_switch op, so both are always sent.
std::string killSwitch(bool on, bool lan) {
    return json{{"v", 1}, {"op", "kill_switch"}, {"kill_switch", on}, {"allow_lan", lan}}.dump();
}

// A connect request with the standard config() and both kill switch members, allow_lan false by
// default.
std::string connectWithKillSwitch(bool on, bool lan = false) {
    return json{{"v", 1}, {"op", "connect"}, {"config", config()}, {"kill_switch", on}, {"allow_lan", lan}}.dump();
}

// Where the daemon may be when a kill_switch request comes, each reached as a client gets there.
enum class Where { idle, connectedWithout, connectedWith, ownerClosed, dropped, failedConnect, restarted };

struct Start {
    const char *name;
    Where where;
};

const Start kStarts[] = {
    {"Idle", Where::idle},
    {"ConnectedWithout", Where::connectedWithout},
    {"ConnectedWith", Where::connectedWith},
    {"OwnerClosed", Where::ownerClosed},
    {"Dropped", Where::dropped},
    {"FailedConnect", Where::failedConnect},
    {"Restarted", Where::restarted},
};

// Every state is reached as uid 1000 on connection 3. ownerClosed and dropped both keep the table
// through drop() or the helper's end. failedConnect keeps it because the fake puts the table in
// before failing. fail is cleared afterwards so later connects succeed. restarted needs no request
// because startedTunnel already placed the table. An ASSERT failure here only returns from reach,
// not from the calling test.
void reach(Where where, FakeTunnel &tunnel, Controller &controller) {
    switch (where) {
    case Where::idle: return;
    case Where::connectedWithout:
        ASSERT_EQ(answerOf(controller.handle(3, 1000, connectWithKillSwitch(false)))["ok"], true);
        return;
    case Where::connectedWith:
    case Where::ownerClosed:
    case Where::dropped:
        ASSERT_EQ(answerOf(controller.handle(3, 1000, connectWithKillSwitch(true)))["ok"], true);
        if (where == Where::ownerClosed) controller.closed(3);
        if (where == Where::dropped) {
            tunnel.endedReason = "burrowd was killed by signal 9";
            ASSERT_TRUE(controller.helperEnded());
        }
        return;
    case Where::failedConnect:
        tunnel.fail = Failure{"helper", "ошибка: no"};
        ASSERT_EQ(answerOf(controller.handle(3, 1000, connectWithKillSwitch(true)))["error"], "helper");
        tunnel.fail.reset();
        return;
    case Where::restarted: break;
    }
}

// A daemon started over a journaled table knows it before any request (SystemTunnel reads the journal).
FakeTunnel startedTunnel(Where where) {
    // Only restarted starts with a table, owned by 1000 with LAN not allowed and no tunnel
    // running.
    FakeTunnel tunnel;
    if (where == Where::restarted) tunnel.table = KillSwitchState{1000, false};
    return tunnel;
}

TEST(Protocol, StatusNamesTheKillSwitchAndWhoseItIs) {
    const struct {
        Where where;
        json status;
    } cases[] = {
        {Where::idle, {{"state", "idle"}, {"kill_switch", false}}},
        {Where::connectedWithout,
         {{"state", "connected"}, {"interface", "velto0"}, {"owner", 1000}, {"kill_switch", false}}},
        {Where::connectedWith,
         {{"state", "connected"},
          {"interface", "velto0"},
          {"owner", 1000},
          {"kill_switch", true},
          {"allow_lan", false}}},
        {Where::ownerClosed, {{"state", "idle"}, {"owner", 1000}, {"kill_switch", true}, {"allow_lan", false}}},
        {Where::dropped, {{"state", "idle"}, {"owner", 1000}, {"kill_switch", true}, {"allow_lan", false}}},
        {Where::failedConnect, {{"state", "idle"}, {"owner", 1000}, {"kill_switch", true}, {"allow_lan", false}}},
        {Where::restarted, {{"state", "idle"}, {"owner", 1000}, {"kill_switch", true}, {"allow_lan", false}}},
    };
    // Status is asked by uid 1001 on connection 9. owner appears whenever a tunnel runs or a table
    // is left, and allow_lan appears only when kill_switch is true. A left table reports the idle
    // state.
    for (const auto &c : cases) {
        FakeTunnel tunnel = startedTunnel(c.where);
        Controller controller(tunnel);
        reach(c.where, tunnel, controller);
        json expected = c.status;
        expected["v"] = 1;
        expected["ok"] = true;
        EXPECT_EQ(answerOf(controller.handle(9, 1001, kStatus)), expected) << static_cast<int>(c.where);
    }
}

TEST(Protocol, KillSwitchChangesTheTunnelsTableOrTheOneLeftAndPutsNoneInFromNothing) {
    const struct { bool on, lan; } requests[] = {{true, false}, {true, true}, {false, false}, {false, true}};
    // Seven starts, four requests and two uids give 56 combinations. From idle there is nothing to
    // change: no setKillSwitch call is made, and even an "on" request answers kill_switch false.
    // Every other start gets exactly one change. An "off" request lifts the table whatever
    // allow_lan says. Neither the tunnel nor its up, down and drop counts may move.
    for (const Start &start : kStarts) {
        for (const auto &request : requests) {
            for (const uid_t uid : {uid_t{1000}, uid_t{0}}) {
                const std::string name = std::string(start.name) + (request.on ? " on" : " off") +
                                         (request.lan ? " lan" : "") + " by " + std::to_string(uid);
                FakeTunnel tunnel = startedTunnel(start.where);
                Controller controller(tunnel);
                reach(start.where, tunnel, controller);
                const bool connected = controller.connected();
                const auto ups = tunnel.ups, downs = tunnel.downs, drops = tunnel.drops;
                const json reply = answerOf(controller.handle(4, uid, killSwitch(request.on, request.lan)));
                const bool something = start.where != Where::idle; // a tunnel, or a table left by one
                json expected = {{"v", 1}, {"ok", true}, {"kill_switch", something && request.on}};
                if (something && request.on) expected["allow_lan"] = request.lan;
                EXPECT_EQ(reply, expected) << name;
                EXPECT_EQ(tunnel.changes, something ? 1 : 0) << name;
                if (something && request.on) {
                    ASSERT_TRUE(tunnel.table) << name;
                    // In the running case the fake takes the owner from the tunnel's plan, and in
                    // the others from the table left behind. Either way root's uid 0 never becomes
                    // the owner.
                    EXPECT_EQ(tunnel.table->owner, 1000u)
                        << name << ": the table stays its owner's, also when root changes it";
                    EXPECT_EQ(tunnel.table->allowLan, request.lan) << name;
                } else {
                    EXPECT_FALSE(tunnel.table) << name;
                }
                EXPECT_EQ(controller.connected(), connected) << name << ": the tunnel itself is untouched";
                EXPECT_EQ(std::tuple(tunnel.ups, tunnel.downs, tunnel.drops), std::tuple(ups, downs, drops)) << name;
            }
        }
    }
}

TEST(Protocol, OnlyTheOwnerOrRootMayChangeOrLiftAKillSwitchOrConnectOverIt) {
    const struct {
        uid_t uid;
        const char *op;
        const char *error; // empty: allowed
    } requests[] = {
        {1001, "kill_switch", "not_permitted"},
        {1001, "disconnect", "not_permitted"},
        {1001, "connect", "busy"},
        {1000, "kill_switch", ""},
        {1000, "disconnect", ""},
        {1000, "connect", ""},
        {0, "kill_switch", ""},
        {0, "disconnect", ""},
        {0, "connect", ""},
    };
    for (const Start &start : kStarts) {
        // Every start kept here has a table owned by 1000, so each request meets an existing kill
        // switch.
        if (start.where == Where::idle || start.where == Where::connectedWithout) continue;
        for (const auto &r : requests) {
            const std::string name = std::string(start.name) + " " + r.op + " by " + std::to_string(r.uid);
            FakeTunnel tunnel = startedTunnel(start.where);
            Controller controller(tunnel);
            reach(start.where, tunnel, controller);
            const bool connected = controller.connected();
            const auto ups = tunnel.ups, downs = tunnel.downs, drops = tunnel.drops;
            const std::string op = r.op;
            const std::string line = op == "kill_switch"  ? killSwitch(false, false)
                                     : op == "disconnect" ? kDisconnect
                                                          : connectWithKillSwitch(true, true);
            // Uid 1001 is refused for all three operations without any tunnel call, and the table
            // stays. For the owner or root, connect puts in a new table owned by the requester (0
            // for root) with LAN allowed, while kill_switch off or disconnect lifts the table.
            const json reply = answerOf(controller.handle(4, r.uid, line));
            if (*r.error) {
                EXPECT_EQ(reply["error"], r.error) << name;
                EXPECT_EQ(std::tuple(tunnel.ups, tunnel.downs, tunnel.drops, tunnel.changes),
                          std::tuple(ups, downs, drops, 0))
                    << name;
                EXPECT_TRUE(tunnel.table) << name << ": the table stays";
                EXPECT_EQ(controller.connected(), connected) << name;
                continue;
            }
            EXPECT_EQ(reply["ok"], true) << name;
            if (op == "connect") {
                ASSERT_TRUE(tunnel.table) << name;
                EXPECT_EQ(tunnel.table->owner, r.uid) << name << ": the new tunnel's table is its user's";
                EXPECT_TRUE(tunnel.table->allowLan) << name;
            } else {
                EXPECT_FALSE(tunnel.table) << name << ": lifted";
            }
        }
    }
}

// Without a kill switch, another user still may not add one. Root may, and the table's owner is
// then the tunnel's owner 1000, taken from the running plan.
TEST(Protocol, AnotherUsersTunnelWithoutAKillSwitchStaysTheirsToChange) {
    FakeTunnel tunnel;
    Controller controller(tunnel);
    ASSERT_EQ(answerOf(controller.handle(3, 1000, connectWithKillSwitch(false)))["ok"], true);
    EXPECT_EQ(answerOf(controller.handle(4, 1001, killSwitch(true, false)))["error"], "not_permitted");
    EXPECT_FALSE(tunnel.table);
    EXPECT_EQ(answerOf(controller.handle(4, 0, killSwitch(true, false)))["kill_switch"], true) << "root may";
    ASSERT_TRUE(tunnel.table);
    EXPECT_EQ(tunnel.table->owner, 1000u);
}

// When the new connect asks for a kill switch, the old tunnel is dropped so its table stays in
// place until the new one's replaces it (drops 1, downs 0). Otherwise the old tunnel goes down and
// its table goes with it.
TEST(Protocol, SwitchingLocationsKeepsTheTableInBetweenUnlessTheNewOneHasNone) {
    const struct {
        const char *name;
        bool before, after;
        int drops, downs;
    } cases[] = {
        {"OnToOn", true, true, 1, 0},
        {"OffToOn", false, true, 1, 0},
        {"OnToOff", true, false, 0, 1},
        {"OffToOff", false, false, 0, 1},
    };
    for (const auto &c : cases) {
        FakeTunnel tunnel;
        Controller controller(tunnel);
        ASSERT_EQ(answerOf(controller.handle(3, 1000, connectWithKillSwitch(c.before)))["ok"], true);
        ASSERT_EQ(answerOf(controller.handle(3, 1000, connectWithKillSwitch(c.after)))["ok"], true);
        EXPECT_EQ(tunnel.drops, c.drops) << c.name;
        EXPECT_EQ(tunnel.downs, c.downs) << c.name;
        EXPECT_EQ(tunnel.table.has_value(), c.after) << c.name;
    }
}

TEST(Protocol, KillSwitchOverHostNameEndpointsIsRefusedAndAFailedChangeIsASystemError) {
    FakeTunnel tunnel;
    Controller controller(tunnel);
    const std::string named = config("Address = 10.9.0.2/32\n", "[Peer]\nPublicKey = " + burrowd::test::keyBase64(4) +
                                                                    "\nEndpoint = vpn.example:443\n");
    // A host-name endpoint is fine without a kill switch. Turning one on is refused as bad_config
    // before setKillSwitch is called. Turning it off is still answered ok.
    ASSERT_EQ(answerOf(controller.handle(3, 1000, connect(named)))["ok"], true);
    const json refused = answerOf(controller.handle(3, 1000, killSwitch(true, false)));
    EXPECT_EQ(refused["error"], "bad_config");
    EXPECT_NE(refused["message"].get<std::string>().find("not host names"), std::string::npos) << refused;
    EXPECT_EQ(tunnel.changes, 0);
    EXPECT_EQ(answerOf(controller.handle(3, 1000, killSwitch(false, false))),
              (json{{"v", 1}, {"ok", true}, {"kill_switch", false}}));

    // The owner replaces the tunnel with one using IP endpoints. A failing setKillSwitch then
    // comes back as its own category and message, not as bad_config.
    ASSERT_EQ(answerOf(controller.handle(3, 1000, connectWithKillSwitch(false)))["ok"], true);
    tunnel.changeFails = Failure{"system", "kill switch: no"};
    EXPECT_EQ(answerOf(controller.handle(3, 1000, killSwitch(true, false))),
              (json{{"v", 1}, {"ok", false}, {"error", "system"}, {"message", "kill switch: no"}}));
}

} // namespace
} // namespace netd
