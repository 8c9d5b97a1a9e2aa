// The velto-netd client against a fake daemon on a Unix socket of the test's own.
#include "vpn/netd_client.h"

#include "complete.h"
#include "fake_netd.h"
#include "format/failure_text.h"
#include "gate.h"
#include "l10n/strings.h"
#include "temp_folder.h"
#include "vpn/system_wide_engine.h"

#include <QSignalSpy>
#include <functional>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace velto {
namespace {

using namespace std::chrono_literals;
using testing::complete;
using testing::FakeNetd;
using testing::TempFolder;
using testing::waitUntil;

// A config with a non-ASCII comment line, so the byte-for-byte check below also covers text
// outside ASCII.
const QString kConf = QStringLiteral("[Interface]\nPrivateKey = a2V5\nAddress = 10.8.0.2/32\nDNS = 1.1.1.1\n\n"
                                     "[Peer]\nPublicKey = cGVlcg==\nEndpoint = 192.0.2.1:51820\n# «тест»\n");

// The error code a failed call threw, or "none".
template <typename T>
QString codeOf(Task<T> task) {
    // Runs the task to its end. A NetdError yields its code, any other exception passes on to the
    // test, and success yields "none", so one string comparison covers both outcomes.
    try {
        complete(task);
    } catch (const NetdError &failure) {
        return failure.code;
    }
    return QStringLiteral("none");
}

// The daemon listens on netd.sock in the test's folder and the client is given that path; folder
// comes first so the path exists for both.
class NetdClientTest : public ::testing::Test {
protected:
    TempFolder folder;
    FakeNetd daemon{folder.file("netd.sock")};
    NetdClient client{daemon.path()};
};

// hello, connect and disconnect must all travel over one socket connection, with no protocol
// violations recorded by the daemon.
TEST_F(NetdClientTest, SaysHelloConnectsAndDisconnectsOnOneConnection) {
    complete(client.hello());
    const NetdTunnel tunnel = complete(client.connect(kConf));
    EXPECT_EQ(tunnel.interface, "velto0");
    EXPECT_EQ(tunnel.mtu, 1420);
    EXPECT_TRUE(daemon.tunnelUp());
    // The config text reaches the daemon unchanged.
    EXPECT_EQ(daemon.config(), kConf) << "the text itself goes to the daemon, byte for byte";
    complete(client.disconnect());
    EXPECT_FALSE(daemon.tunnelUp());
    // After a disconnect the client closes its connection.
    EXPECT_FALSE(client.isOpen());

    EXPECT_EQ(daemon.ops(), QStringList({"hello", "connect", "disconnect"}));
    EXPECT_TRUE(daemon.violations.isEmpty()) << daemon.violations.join(", ").toStdString();
    EXPECT_EQ(daemon.connectionCount(), 1);
    // Each request carries the version and an id of its own.
    std::set<std::int64_t> ids;
    // Ids go into a set; a repeated id would leave the set smaller than the request count.
    for (const Json &request : daemon.requests) {
        EXPECT_EQ(request["v"], 1);
        ids.insert(request["id"].get<std::int64_t>());
    }
    EXPECT_EQ(ids.size(), daemon.requests.size());
}

// A missing path and a socket file that is bound but never listened on both give not_running,
// which unreachable() reports as true.
TEST_F(NetdClientTest, ADaemonThatIsNotThereIsUnreachable) {
    // A stale socket file that nobody listens on.
    const QString stale = folder.file("stale.sock");
    // Binding without listen() leaves a socket file in place whose connections are refused.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copies at most one byte less than sun_path, and the brace-initialised address keeps that
    // last byte zero, so the path stays terminated.
    std::strncpy(address.sun_path, stale.toLocal8Bit().constData(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);

    for (const QString &path : {folder.file("nowhere.sock"), stale}) {
        SCOPED_TRACE(path.toStdString());
        NetdClient absent(path);
        try {
            complete(absent.hello());
            ADD_FAILURE() << "hello succeeded";
        } catch (const NetdError &failure) {
            EXPECT_EQ(failure.code, "not_running");
            EXPECT_TRUE(failure.unreachable());
        }
        // connect fails the same way, not only hello.
        EXPECT_EQ(codeOf(absent.connect(kConf)), "not_running");
    }
    ::close(fd);
}

TEST_F(NetdClientTest, ASilentDaemonTimesOut) {
    // The daemon takes hello without answering, so the 200 ms timeout below runs out with
    // no_answer.
    daemon.answers["hello"].silent = true;
    EXPECT_EQ(codeOf(client.hello(200ms)), "no_answer");
    // After a timeout the client drops the connection, so a late answer cannot be matched to a
    // later request.
    EXPECT_FALSE(client.isOpen()) << "a late answer would be taken for the next request's";
    // The next request opens a new connection.
    daemon.answers.erase("hello");
    complete(client.hello());
    // The retry needed a second connection.
    EXPECT_EQ(daemon.connectionCount(), 2);
}

// Each refusal code reaches the caller unchanged, with the daemon's own message, and none of them
// counts as unreachable.
TEST_F(NetdClientTest, EveryRefusalKeepsItsCode) {
    for (const char *code : {"bad_request", "unsupported_version", "unknown_op", "bad_config", "busy", "not_permitted",
                             "system", "helper"}) {
        SCOPED_TRACE(code);
        daemon.answers["connect"].error = QString::fromLatin1(code);
        try {
            complete(client.connect(kConf));
            ADD_FAILURE() << "connect succeeded";
        } catch (const NetdError &failure) {
            EXPECT_EQ(failure.code, code);
            EXPECT_EQ(failure.message, "from the fake");
            EXPECT_FALSE(failure.unreachable());
        }
    }
}

// Each answer breaks the protocol in one way: not JSON, v other than 1, not an object, no ok, ok
// false without a code, an id that was never sent, or hello naming a version other than 1.
TEST_F(NetdClientTest, AnswersOutsideTheProtocolFail) {
    struct Case {
        const char *what;
        std::string raw;
    } cases[] = {
        {"not JSON", "<html>"},
        {"another version", R"({"v":2,"ok":true,"version":2})"},
        {"not an object", "[1]"},
        {"neither success nor failure", R"({"v":1})"},
        {"a failure without a code", R"({"v":1,"ok":false})"},
        {"an answer to another request", R"({"v":1,"id":999,"ok":true,"version":1})"},
        {"another protocol version said in hello", R"({"v":1,"ok":true,"version":2})"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // raw replaces the whole answer text sent for hello.
        daemon.answers["hello"].raw = c.raw;
        EXPECT_EQ(codeOf(client.hello()), "protocol");
        // A protocol failure also closes the connection.
        EXPECT_FALSE(client.isOpen());
    }
}

// A drop event from the daemon emits dropped with its message but not connectionLost, and the
// connection stays open for the next request.
TEST_F(NetdClientTest, ADroppedEventReachesTheClient) {
    QSignalSpy dropped(&client, &NetdClient::dropped);
    QSignalSpy lost(&client, &NetdClient::connectionLost);
    complete(client.connect(kConf));
    daemon.drop(QStringLiteral("burrowd: handshake failed"));
    ASSERT_TRUE(waitUntil([&] { return dropped.size() == 1; }));
    EXPECT_EQ(dropped[0][0].toString(), "burrowd: handshake failed");
    EXPECT_EQ(lost.size(), 0);
    // The connection goes on: the next connect uses it.
    complete(client.connect(kConf));
    EXPECT_EQ(daemon.connectionCount(), 1);
}

TEST_F(NetdClientTest, TheConnectionClosingIsReported) {
    QSignalSpy lost(&client, &NetdClient::connectionLost);
    complete(client.connect(kConf));
    // The daemon ends the connection on its own, which emits connectionLost once.
    daemon.closeAll();
    ASSERT_TRUE(waitUntil([&] { return lost.size() == 1; }));
    EXPECT_FALSE(client.isOpen());

    // Closed instead of an answer: the request fails, and that is reported too.
    daemon.answers["connect"].close = true;
    EXPECT_EQ(codeOf(client.connect(kConf)), "closed");
    EXPECT_EQ(lost.size(), 2);
}

// close() ends the connection without sending disconnect; the daemon takes the tunnel down when it
// sees the connection end.
TEST_F(NetdClientTest, ClosingOnPurposeTakesTheTunnelDownWithoutASignal) {
    QSignalSpy lost(&client, &NetdClient::connectionLost);
    complete(client.connect(kConf));
    ASSERT_TRUE(daemon.tunnelUp());
    client.close();
    EXPECT_TRUE(waitUntil([&] { return !daemon.tunnelUp(); })) << "the daemon saw the connection end";
    // Runs pending events so a late connectionLost would be counted before the check.
    QCoreApplication::processEvents();
    EXPECT_EQ(lost.size(), 0);
    // Nothing is up: a disconnect has nothing to say.
    complete(client.disconnect());
    EXPECT_EQ(daemon.ops(), QStringList({"connect"}));
}

// kill_switch and allow_lan are sent as requested, but the block goes in only when on. allowLan
// takes effect only with it, so {false, true} leaves allowLan false in the table.
TEST_F(NetdClientTest, ConnectCarriesTheKillSwitch) {
    struct Case {
        KillSwitch wanted;
        bool tableIn;
        bool lan;
    } cases[] = {{{false, false}, false, false},
                 {{true, false}, true, false},
                 {{true, true}, true, true},
                 {{false, true}, false, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.wanted.on) + std::to_string(c.wanted.allowLan));
        complete(client.connect(kConf, c.wanted));
        const Json &sent = daemon.requests.back();
        EXPECT_EQ(sent["kill_switch"], c.wanted.on);
        EXPECT_EQ(sent["allow_lan"], c.wanted.allowLan);
        EXPECT_EQ(daemon.table.in, c.tableIn);
        EXPECT_EQ(daemon.table.allowLan, c.lan);
        complete(client.disconnect());
        // The disconnect also removes the block.
        EXPECT_FALSE(daemon.table.in) << "the user's disconnect lifts it";
    }
    EXPECT_TRUE(daemon.violations.isEmpty()) << daemon.violations.join(", ").toStdString();
}

// status reports the state, the kill switch in force and the uid that owns it. That is nothing
// when idle and empty, the leftover table's owner 4242 when a block was left, and the caller's uid
// for a tunnel this client made.
TEST_F(NetdClientTest, TheStatusNamesTheKillSwitchAndItsOwner) {
    struct Case {
        const char *what;
        std::function<void()> arrange;
        const char *state;
        KillSwitch killSwitch;
        std::optional<qint64> owner;
    } cases[] = {
        {"nothing in", [] {}, "idle", {}, std::nullopt},
        {"a block left",
         [&] {
             daemon.table = {true, true, 4242};
         },
         "idle",
         {true, true},
         4242},
        {"a tunnel behind the kill switch",
         [&] {
             complete(client.connect(kConf, {true, false}));
         },
         "connected",
         {true, false},
         daemon.callerUid},
        {"a tunnel alone", [&] { complete(client.connect(kConf)); }, "connected", {}, daemon.callerUid},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        const NetdStatus status = complete(client.status());
        EXPECT_EQ(status.state, c.state);
        EXPECT_EQ(status.killSwitch, c.killSwitch);
        EXPECT_EQ(status.owner, c.owner);
        // Empties the daemon's table and lifts, so each case starts with nothing in.
        daemon.table = {};
        complete(client.lift());
    }
}

TEST_F(NetdClientTest, TheKillSwitchChangesAtOnceAndSaysWhatIsIn) {
    // With neither a tunnel nor a table nothing goes in.
    EXPECT_EQ(complete(client.setKillSwitch({true, false})), (KillSwitch{false, false}));
    complete(client.connect(kConf, {true, false}));
    struct Case {
        KillSwitch sent;
        KillSwitch in;
    } cases[] = {{{true, true}, {true, true}}, {{false, false}, {false, false}}, {{true, false}, {true, false}}};
    // Each change applies at once, and the answer matches the daemon's table.
    for (const Case &c : cases) {
        EXPECT_EQ(complete(client.setKillSwitch(c.sent)), c.in);
        EXPECT_EQ(daemon.table.in, c.in.on);
        EXPECT_EQ(daemon.table.allowLan, c.in.allowLan);
    }
    // setKillSwitch reuses the tunnel's connection rather than opening another.
    EXPECT_EQ(daemon.connectionCount(), 1) << "on the tunnel's own connection";
    EXPECT_TRUE(daemon.violations.isEmpty()) << daemon.violations.join(", ").toStdString();
}

// The table outlives the connection; lift() says the disconnect on a new one.
TEST_F(NetdClientTest, ABlockThatOutlivedItsConnectionIsLiftedOnANewOne) {
    complete(client.connect(kConf, {true, false}));
    client.close();
    ASSERT_TRUE(waitUntil([&] { return !daemon.tunnelUp(); }));
    // The block stays in after the connection ends.
    EXPECT_TRUE(daemon.table.in) << "fail closed";
    complete(client.disconnect());
    // Without an open connection, disconnect reaches nothing, so the table is unchanged.
    EXPECT_TRUE(daemon.table.in) << "a plain disconnect has no connection to say it on";
    // lift opens a second connection and sends disconnect on it, as the op list and connection
    // count below show.
    complete(client.lift());
    EXPECT_FALSE(daemon.table.in);
    EXPECT_EQ(daemon.ops(), QStringList({"connect", "disconnect"}));
    EXPECT_EQ(daemon.connectionCount(), 2);
}

TEST_F(NetdClientTest, AnotherUsersBlockIsNotOursToLift) {
    // Neither is root, who may lift anyone's.
    daemon.callerUid = 4000;
    daemon.table = {true, false, 4001};
    EXPECT_EQ(codeOf(client.lift()), "not_permitted");
    EXPECT_EQ(codeOf(client.setKillSwitch({false, false})), "not_permitted");
    EXPECT_EQ(codeOf(client.connect(kConf, {true, false})), "busy");
    EXPECT_TRUE(daemon.table.in);
}

// The system-wide engine against the fake daemon, the endpoints' names looked up in the test's table.
class EngineNamesTest : public NetdClientTest {
protected:
    QHash<QString, QList<QHostAddress>> names{
        {"vpn.example", {QHostAddress("2001:db8::7"), QHostAddress("203.0.113.7")}}};
    QStringList lookedUp;
    // Read by the engine through the first lambda, so a test changes it by assigning
    // killSwitch.on.
    KillSwitch killSwitch{true, false};
    // The engine gets the client, a kill-switch getter, and a lookup that records each host asked
    // for and answers from names.
    SystemWideAwgEngine engine{client, [this] { return killSwitch; },
                               [this](QString host) {
                                   lookedUp << host;
                                   return found(names.value(host));
                               }};
    std::vector<VpnState> seen;

    EngineNamesTest() {
        QObject::connect(&engine, &VpnEngine::stateChanged, [this](VpnState s) { seen.push_back(s); });
    }
    // True when the most recent emitted state is the given one.
    bool lastSeen(VpnState state) const { return !seen.empty() && seen.back() == state; }

    // Wraps the addresses in a task that is already finished, as the lookup's answer.
    static Task<QList<QHostAddress>> found(QList<QHostAddress> addresses) { co_return addresses; }
    static QString conf(const QString &endpoint) {
        return QStringLiteral("[Interface]\nPrivateKey = a2V5\nAddress = 10.8.0.2/32\n\n[Peer]\nPublicKey = cGVlcg==\n"
                              "Endpoint = %1\n")
            .arg(endpoint);
    }
    static EngineConfig location(const QString &awg) { return {Json::object(), AwgTunnel{awg.toStdString()}}; }
    // The endpoint of the configuration the daemon was given.
    QString sentEndpoint() const { return daemon.config().section(QStringLiteral("Endpoint = "), 1).trimmed(); }
    // How many connect requests the daemon has received.
    int connects() const { return int(daemon.ops().count(QStringLiteral("connect"))); }
};

// With the kill switch on, the name is looked up and replaced by an address. With it off, the name
// is sent as written and nothing is looked up. Literal addresses, IPv4 or bracketed IPv6, are
// never looked up.
TEST_F(EngineNamesTest, TheDaemonGetsAddressesWithTheKillSwitchAndTheNameWithout) {
    struct Case {
        const char *endpoint;
        bool killSwitch;
        const char *sent;
        QStringList lookedUp;
    } cases[] = {
        {"vpn.example:51820", true, "203.0.113.7:51820", {"vpn.example"}},
        {"vpn.example:51820", false, "vpn.example:51820", {}},
        {"192.0.2.1:51820", true, "192.0.2.1:51820", {}},
        {"[2001:db8::1]:443", true, "[2001:db8::1]:443", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.endpoint) + (c.killSwitch ? " on" : " off"));
        killSwitch.on = c.killSwitch;
        lookedUp.clear();
        complete(engine.connect(location(conf(c.endpoint))));
        EXPECT_TRUE(daemon.tunnelUp());
        EXPECT_EQ(sentEndpoint(), QString::fromLatin1(c.sent));
        // Only the endpoint line differs from the config the engine was given.
        EXPECT_EQ(daemon.config(), conf(c.sent)) << "nothing else changes";
        EXPECT_EQ(lookedUp, c.lookedUp);
        complete(engine.disconnect());
    }
    EXPECT_TRUE(daemon.violations.isEmpty()) << daemon.violations.join(", ").toStdString();
}

// A block that is in lets no lookup out, as when a drop is reconnected.
TEST_F(EngineNamesTest, AFailedLookupUsesTheAddressesFoundBefore) {
    // Each step sets what the lookup finds, connects, then has the daemon drop the tunnel. An
    // empty result keeps the address from the last successful lookup; a new one replaces it,
    // written in brackets when it is IPv6.
    struct Step {
        QList<QHostAddress> found;
        const char *sent;
    } steps[] = {
        {{QHostAddress("203.0.113.7")}, "203.0.113.7:51820"},
        {{}, "203.0.113.7:51820"},
        {{QHostAddress("2001:db8::9")}, "[2001:db8::9]:51820"},
        {{}, "[2001:db8::9]:51820"},
        {{}, "[2001:db8::9]:51820"},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.sent);
        names.insert(QStringLiteral("vpn.example"), step.found);
        complete(engine.connect(location(conf("vpn.example:51820"))));
        EXPECT_EQ(sentEndpoint(), QString::fromLatin1(step.sent));
        // The tunnel dropped: the block stays, and the next connect finds no name server.
        seen.clear();
        // The drop leaves the block in, and the engine still ends Disconnected.
        daemon.drop();
        ASSERT_TRUE(waitUntil([&] { return lastSeen(VpnState::Disconnected); }));
        EXPECT_TRUE(daemon.table.in);
    }
    // Five connects, one per step, including those whose lookup found nothing.
    EXPECT_EQ(connects(), 5);
    EXPECT_TRUE(daemon.violations.isEmpty()) << daemon.violations.join(", ").toStdString();
}

TEST_F(EngineNamesTest, ANameNeverFoundFailsNamingItAndSendsNothing) {
    // With no names known, the connect fails naming the host in both languages, nothing reaches
    // the daemon, and no block goes in.
    names.clear();
    try {
        complete(engine.connect(location(conf("vpn.example:51820"))));
        FAIL() << "the connect went on";
    } catch (const VpnException &failure) {
        EXPECT_EQ(failureText(failure, S::of("en")),
                  QStringLiteral("Could not connect: could not find the address of the server vpn.example"));
        EXPECT_EQ(failureText(failure, S::of("ru")),
                  QStringLiteral("Не удалось подключиться: не удалось узнать адрес сервера vpn.example"));
    }
    EXPECT_TRUE(daemon.ops().isEmpty()) << daemon.ops().join(",").toStdString();
    EXPECT_FALSE(daemon.table.in);
    ASSERT_TRUE(waitUntil([&] { return lastSeen(VpnState::Error); }));
    // Each name fails alone: the first one found is not enough.
    names.insert(QStringLiteral("vpn.example"), {QHostAddress("203.0.113.7")});
    // vpn.example now resolves but b.example does not, so the second peer's name alone fails the
    // connect.
    const QString two =
        conf("vpn.example:1") + QStringLiteral("\n[Peer]\nPublicKey = cGVlcg==\nEndpoint = b.example:2\n");
    try {
        complete(engine.connect(location(two)));
        FAIL() << "the connect went on";
    } catch (const VpnException &failure) {
        EXPECT_EQ(failureText(failure, S::of("en")),
                  QStringLiteral("Could not connect: could not find the address of the server b.example"));
    }
    EXPECT_TRUE(daemon.ops().isEmpty()) << daemon.ops().join(",").toStdString();
}

// Every failure has a text of its own in both languages, from the key table.
TEST(NetdFailureText, EveryCodeIsWordedInBothLanguages) {
    // Each code goes through connectFailure. The text must exist in the English table, differ
    // between the languages, have no unfilled braces and leave out the daemon's message.
    struct Case {
        const char *code;
        bool unavailable; // worded as the daemon being needed
    } cases[] = {
        {"not_running", true}, {"no_access", true},      {"no_answer", false},           {"closed", false},
        {"protocol", false},   {"bad_request", false},   {"unsupported_version", false}, {"unknown_op", false},
        {"bad_config", false}, {"busy", false},          {"not_permitted", false},       {"system", false},
        {"helper", false},     {"something_new", false},
    };
    QStringList seen;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        const NetdError error(QString::fromLatin1(c.code), QStringLiteral("english detail"));
        const VpnException failure = SystemWideAwgEngine::connectFailure(error);
        const QString ru = failureText(failure, S::of("ru"));
        const QString en = failureText(failure, S::of("en"));
        // The failure's key must exist among the English strings.
        EXPECT_TRUE(S::of("en").has(failure.key)) << failure.key.toStdString();
        EXPECT_NE(ru, en);
        EXPECT_FALSE(ru.contains(u'{') || en.contains(u'{')) << ru.toStdString() << " / " << en.toStdString();
        EXPECT_FALSE(en.contains("english detail")) << "the daemon's message is for the log";
        if (c.unavailable) {
            EXPECT_TRUE(en.startsWith("System-wide mode needs the velto-netd service: ")) << en.toStdString();
            EXPECT_TRUE(ru.startsWith("Для режима «вся система» нужна служба velto-netd: ")) << ru.toStdString();
        } else {
            EXPECT_TRUE(en.startsWith("Could not connect: ")) << en.toStdString();
            EXPECT_TRUE(ru.startsWith("Не удалось подключиться: ")) << ru.toStdString();
        }
        seen << en;
    }
    // The codes the user can do something about each read differently.
    QStringList distinct = seen.mid(0, 2) + seen.mid(8, 5);
    distinct.removeDuplicates();
    EXPECT_EQ(distinct.size(), 7);
}

// unavailableFailure words each code under the velto-netd prefix; no_answer and closed read the
// same.
TEST(NetdFailureText, AnUnavailableDaemonSaysWhy) {
    struct Case {
        const char *code;
        const char *en;
    } cases[] = {
        {"not_running", "System-wide mode needs the velto-netd service: it is not running"},
        {"no_access", "System-wide mode needs the velto-netd service: its socket is not open to this user"},
        {"no_answer", "System-wide mode needs the velto-netd service: it does not answer"},
        {"closed", "System-wide mode needs the velto-netd service: it does not answer"},
        {"unsupported_version",
         "System-wide mode needs the velto-netd service: it does not understand this version of the app — update both"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        const VpnException failure = SystemWideAwgEngine::unavailableFailure(NetdError(c.code, "detail"));
        EXPECT_EQ(failureText(failure, S::of("en")), c.en);
    }
}

} // namespace
} // namespace velto
