// The velto binary against velto-devserver, with the stand-in core library. Runs under a
// private Secret Service (scripts/with-secret-service), which the velto processes share.
#include "emulator.h"

#include "auth/token_store.h"
#include "platform/keychain_storage.h"

#include "fake_netd.h"
#include "fresh_port.h"
#include "gate.h"
#include "loopback_ports.h"
#include "temp_folder.h"

#include <QDir>
#include <QProcess>
#include <QTcpServer>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <csignal>

namespace velto::testing {
namespace {

// Exit code and captured stdout and stderr of one CLI run; status stays -1 only if nothing fills
// it.
struct Outcome {
    int status = -1;
    QString out;
    QString err;
};

// Runs the CLI binary as a child process whose environment points at the emulator's settings and
// at a per-test folder.
class VeltoCliTest : public EmulatorTest {
protected:
    // A fixture member, so each test gets its own data directory, core log and daemon socket path.
    TempFolder folder;

    // The velto processes of every case share one keychain: each case starts signed out.
    void SetUp() override {
        EmulatorTest::SetUp();
        KeychainStorage keychain;
        SecureTokenStore sharedTokens(keychain);
        // The keychain is cleared and then read back as empty, so a token left by an earlier case
        // cannot make a signed-out check pass or fail.
        complete(sharedTokens.clear());
        ASSERT_FALSE(complete(sharedTokens.read()).has_value());
    }

    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Every emulator setting becomes an environment variable of the child, which is how the
        // CLI finds the emulated services.
        for (const auto &[key, value] : server().settings()) {
            env.insert(QString::fromStdString(key), QString::fromStdString(value));
        }
        // Preferences and logs live here: tests write data/prefs.json and data/logs/velto.log
        // under it before running the CLI.
        env.insert("VELTO_DATA_DIR", folder.file("data"));
        env.insert("VELTO_CORE_LIB", STANDIN_LIBRARY);
        // The core writes its calls to this file. Its absence after a run is taken as proof that
        // the core was never started.
        env.insert("VELTO_STANDIN_LOG", folder.file("core.log"));
        // Never the machine's own daemon: one the test starts, or none.
        env.insert("VELTO_NETD_SOCKET", folder.file("netd.sock"));
        return env;
    }

    // Builds a fresh environment on each call, so environment changes made by a test only reach
    // runs given to veltoIn.
    Outcome velto(const QStringList &arguments, const QByteArray &input = {}) const {
        return veltoIn(environment(), arguments, input);
    }

    // As a shell without a desktop session has it: no session bus, no display, so no keychain.
    QProcessEnvironment withoutSecretService() const {
        QProcessEnvironment env = environment();
        // Removing these three variables leaves the child without a keychain while the rest of the
        // environment stays as environment() builds it.
        for (const char *name : {"DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY"}) env.remove(name);
        return env;
    }

    Outcome veltoIn(const QProcessEnvironment &env, const QStringList &arguments, const QByteArray &input = {}) const {
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(VELTO_BINARY, arguments);
        // Whatever input is given, for example a password followed by a newline, is written and
        // then stdin is closed, so a command that reads more input meets end of file instead of
        // hanging.
        process.write(input);
        process.closeWriteChannel();
        // A timeout is recorded as a failure, but the outcome is still returned so the caller's
        // checks report what was said.
        EXPECT_TRUE(process.waitForFinished(60000)) << arguments.join(' ').toStdString();
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                QString::fromUtf8(process.readAllStandardError())};
    }

    // While the command runs, this process's event loop runs too: a fake daemon here answers it.
    Outcome veltoServed(const QStringList &arguments) const {
        QProcess process;
        process.setProcessEnvironment(environment());
        process.start(VELTO_BINARY, arguments);
        process.closeWriteChannel();
        // Polling the process state instead of calling waitForFinished keeps this process serving
        // the fake daemon's socket while the child talks to it; no input is written.
        EXPECT_TRUE(waitUntil([&] { return process.state() == QProcess::NotRunning; }, 60000));
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                QString::fromUtf8(process.readAllStandardError())};
    }

    // Runs "status --json", expects exit 0 and parses stdout.
    Json statusJson() const {
        Outcome status = velto({"status", "--json"});
        EXPECT_EQ(status.status, 0) << status.err.toStdString();
        return Json::parse(status.out.toStdString());
    }
};

TEST_F(VeltoCliTest, SignsInListsConnectsAndIsInterrupted) {
    // A wrong password on stdin must fail with exit 1 and a message on stderr, and must leave
    // nothing signed in.
    Outcome refused = velto({"login-email", "demo@velto.test"}, "wrong password\n");
    EXPECT_EQ(refused.status, 1);
    EXPECT_FALSE(refused.err.trimmed().isEmpty());
    EXPECT_EQ(statusJson()["signed_in"], false);

    // The address is given with surrounding spaces and must still be accepted.
    Outcome login = velto({"login-email", "  demo@velto.test "}, "velto-demo\n");
    ASSERT_EQ(login.status, 0) << login.err.toStdString();

    Outcome locations = velto({"locations"});
    ASSERT_EQ(locations.status, 0) << locations.err.toStdString();
    const QStringList lines = locations.out.split('\n', Qt::SkipEmptyParts);
    // At least three lines, so lines[1] exists for the choice below.
    ASSERT_GE(lines.size(), 3);
    // Exactly one line carries the "* " marker of the current location; the others start with two
    // spaces.
    EXPECT_EQ(lines.filter(QRegularExpression("^\\* ")).size(), 1) << locations.out.toStdString();
    EXPECT_EQ(lines.filter("\tawg\t").size(), 2) << locations.out.toStdString();
    // mid(2) drops the two-character marker and section keeps the text up to the first tab, so a
    // line "* Name\tawg\t…" yields "Name".
    const QString chosen = lines[1].mid(2).section('\t', 0, 0);
    ASSERT_EQ(velto({"select", chosen}).status, 0);

    QProcess connect;
    connect.setProcessEnvironment(environment());
    // Started directly rather than through the helpers, because connect runs until interrupted and
    // its output must be read while it runs.
    connect.start(VELTO_BINARY, {"connect"});
    QString said;
    ASSERT_TRUE(waitUntil(
        [&] {
            // readAllStandardOutput drains the buffer, so each poll appends to what was already
            // said.
            said += QString::fromUtf8(connect.readAllStandardOutput());
            return said.contains("probe: ");
        },
        30000))
        << said.toStdString();
    ::kill(pid_t(connect.processId()), SIGINT);
    ASSERT_TRUE(connect.waitForFinished(30000));
    said += QString::fromUtf8(connect.readAllStandardOutput());
    EXPECT_EQ(connect.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(connect.exitCode(), 0) << QString::fromUtf8(connect.readAllStandardError()).toStdString();
    // Only the "probe: 3/3" prefix of the probe line is fixed: the expected line is rebuilt from
    // whatever follows that prefix on the same line.
    EXPECT_EQ(said.split('\n', Qt::SkipEmptyParts),
              QStringList({"connecting", "connected", "probe: 3/3" + said.section("probe: 3/3", 1).section('\n', 0, 0),
                           "disconnecting", "disconnected"}))
        << said.toStdString();
    const std::string core = folder.read("core.log");
    // Both the start and the stop call must appear in the core's log.
    EXPECT_NE(core.find("\"runXray\""), std::string::npos);
    EXPECT_NE(core.find("\"stopXray\""), std::string::npos);

    // After the interrupt the user is still signed in and the chosen location is kept; only the
    // connection ended.
    Json status = statusJson();
    EXPECT_EQ(status["signed_in"], true);
    EXPECT_EQ(status["vpn"], "disconnected");
    EXPECT_EQ(status["location"], chosen.toStdString());
    EXPECT_EQ(status["subscription"]["active"], true);

    // Logout clears the sign-in that the status shows.
    ASSERT_EQ(velto({"logout"}).status, 0);
    EXPECT_EQ(statusJson()["signed_in"], false);
}

// The status says how the current location connects now: through velto-netd, as a SOCKS
// proxy or not at all, as the daemon and the preference say; proxy-core locations by the core.
TEST_F(VeltoCliTest, TheStatusSaysHowTheLocationConnects) {
    ASSERT_EQ(velto({"login-email", "demo@velto.test"}, "velto-demo\n").status, 0);
    const QStringList lines = velto({"locations"}).out.split('\n', Qt::SkipEmptyParts);
    const QStringList awg = lines.filter("\tawg\t");
    ASSERT_FALSE(awg.isEmpty());
    // The first awg row gives the location that the daemon or the SOCKS fallback carries.
    const QString awgName = awg[0].mid(2).section('\t', 0, 0);
    QString coreName;
    for (const QString &line : lines)
        if (!line.contains("\tawg\t")) coreName = line.mid(2).section('\t', 0, 0);
    ASSERT_FALSE(coreName.isEmpty());

    // daemon says whether a fake daemon listens on the socket, fallback is the preference set
    // first, and line and json are the expected plain and JSON modes.
    struct Case {
        const char *what;
        bool daemon;
        const char *fallback;
        QString location;
        QString line;
        const char *json;
    } cases[] = {
        {"no daemon, fallback on", false, "on", awgName, "mode: SOCKS only, 127.0.0.1:10900", "socks"},
        {"no daemon, fallback off", false, "off", awgName,
         "mode: System-wide mode needs the velto-netd service: it is not running", "unavailable"},
        {"daemon, fallback off", true, "off", awgName, "mode: system-wide (velto-netd)", "system-wide"},
        {"daemon, fallback on", true, "on", awgName, "mode: system-wide (velto-netd)", "system-wide"},
        {"proxy core", false, "off", coreName, "mode: proxy core", "core"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<FakeNetd> daemon;
        // The daemon binds the same socket path the environment gives the child. It lives for one
        // iteration only, so later rows without a daemon find none.
        if (c.daemon) daemon = std::make_unique<FakeNetd>(folder.file("netd.sock"));
        const Outcome fallback = velto({"socks-fallback", c.fallback});
        ASSERT_EQ(fallback.status, 0) << fallback.err.toStdString();
        // The preference is kept in the data directory, so separate runs below see it; the command
        // echoes the new value.
        EXPECT_EQ(fallback.out, QStringLiteral("socks fallback: %1\n").arg(c.fallback));
        ASSERT_EQ(velto({"select", c.location}).status, 0);

        // veltoServed even without a daemon, so every row runs the same way and a daemon, when
        // present, is answered.
        const Outcome status = veltoServed({"status"});
        ASSERT_EQ(status.status, 0) << status.err.toStdString();
        const QStringList said = status.out.split('\n', Qt::SkipEmptyParts);
        EXPECT_EQ(said.filter(QRegularExpression("^mode: ")), QStringList{c.line}) << status.out.toStdString();
        // value(0) gives an empty string when no "vpn: " line exists, so a missing line fails the
        // check instead of indexing out of range.
        EXPECT_EQ(said.filter("vpn: ").value(0), "vpn: disconnected") << "the mode is no state";
        const Outcome json = veltoServed({"status", "--json"});
        const Json document = Json::parse(json.out.toStdString());
        EXPECT_EQ(document["mode"], c.json);
        // The JSON detail is the plain mode line without its "mode: " prefix.
        EXPECT_EQ("mode: " + document["mode_detail"].get<std::string>(), c.line.toStdString());
        // The status greets the daemon and asks what is in; it never connects.
        if (daemon) {
            QStringList ops = daemon->ops();
            // Both runs, plain and JSON, ask at least once each; once every status query is
            // removed, only one greeting per run may remain.
            EXPECT_GE(ops.removeAll("status"), 2);
            EXPECT_EQ(ops, QStringList({"hello", "hello"}));
        }
    }

    Outcome wrong = velto({"socks-fallback", "maybe"});
    EXPECT_EQ(wrong.status, 1);
    // A value other than on or off fails with exit 1 and this exact text, not with the usage text
    // and exit 2 that a missing value gives.
    EXPECT_EQ(wrong.err, "socks-fallback takes on or off\n");

    // Without the daemon and without the fallback, a connect fails at once with the reason.
    ASSERT_EQ(velto({"socks-fallback", "off"}).status, 0);
    ASSERT_EQ(velto({"select", awgName}).status, 0);
    const Outcome refused = velto({"connect"});
    EXPECT_EQ(refused.status, 1);
    // The connect starts, then reports an error straight away, with no connected line.
    EXPECT_EQ(refused.out, "connecting\nerror\n");
    // After the log's lines, the reason, in the app's language.
    EXPECT_EQ(refused.err.split('\n', Qt::SkipEmptyParts).constLast(),
              "Для режима «вся система» нужна служба velto-netd: она не запущена")
        << refused.err.toStdString();
    // Nothing in this test has connected through the core, so the log file must not exist at all.
    EXPECT_FALSE(folder.exists("core.log")) << "the core was started";
}

// Through velto-netd: the daemon gets the location's AmneziaWG text, the core is never
// started, the output names the mode, and an interrupt disconnects at the daemon.
TEST_F(VeltoCliTest, ConnectsSystemWideThroughTheDaemon) {
    ASSERT_EQ(velto({"login-email", "demo@velto.test"}, "velto-demo\n").status, 0);
    const QStringList awg = velto({"locations"}).out.split('\n', Qt::SkipEmptyParts).filter("\tawg\t");
    ASSERT_FALSE(awg.isEmpty());
    ASSERT_EQ(velto({"select", awg[0].mid(2).section('\t', 0, 0)}).status, 0);
    // Created before connect starts and kept for the whole test, so every request from the CLI
    // reaches it.
    FakeNetd daemon(folder.file("netd.sock"));

    QProcess connect;
    connect.setProcessEnvironment(environment());
    connect.start(VELTO_BINARY, {"connect"});
    QString said;
    ASSERT_TRUE(waitUntil(
        [&] {
            said += QString::fromUtf8(connect.readAllStandardOutput());
            return said.contains("probe: ");
        },
        30000))
        << said.toStdString() << QString::fromUtf8(connect.readAllStandardError()).toStdString();
    // While connected, the daemon holds a tunnel and has received a config with an "[Interface]"
    // section.
    EXPECT_TRUE(daemon.tunnelUp());
    EXPECT_TRUE(daemon.config().contains("[Interface]")) << daemon.config().toStdString();
    ::kill(pid_t(connect.processId()), SIGINT);
    // Waits by polling, not with waitForFinished, so the daemon can answer the disconnect that the
    // interrupt sends.
    ASSERT_TRUE(waitUntil([&] { return connect.state() == QProcess::NotRunning; }, 30000));
    said += QString::fromUtf8(connect.readAllStandardOutput());
    EXPECT_EQ(connect.exitCode(), 0);
    const QStringList lines = said.split('\n', Qt::SkipEmptyParts);
    // Six lines: three fixed, the probe, then two for the disconnect. The mode line here reads
    // "mode: system-wide", without the suffix that status prints.
    ASSERT_EQ(lines.size(), 6) << said.toStdString();
    EXPECT_EQ(lines.mid(0, 3), QStringList({"connecting", "connected", "mode: system-wide"}));
    EXPECT_TRUE(lines[3].startsWith("probe: "));
    EXPECT_EQ(lines.mid(4), QStringList({"disconnecting", "disconnected"}));
    QStringList ops = daemon.ops();
    EXPECT_EQ(ops.removeAll("status"), 1) << "the start asks whether a block is in";
    // After the single status query is removed, the order must be exactly greeting, connect,
    // disconnect.
    EXPECT_EQ(ops, QStringList({"hello", "connect", "disconnect"}));
    EXPECT_TRUE(daemon.violations.isEmpty());
    // The second-to-last request the daemon received must have kill_switch true, although no
    // preference was set in this test.
    EXPECT_EQ(daemon.requests[daemon.requests.size() - 2]["kill_switch"], true) << "on by default with the daemon";
    // An interrupt counts as the user's own disconnect, so no block is left and the tunnel is
    // down.
    EXPECT_FALSE(daemon.table.in) << "Ctrl+C is the user's disconnect";
    EXPECT_FALSE(daemon.tunnelUp());
    EXPECT_FALSE(folder.exists("core.log")) << "the core was started";
}

// The kill switch and the local network from the command line: kept with the window's
// preferences and in the status; a block left in is said, changed at once and lifted.
TEST_F(VeltoCliTest, TheKillSwitchIsSetShownAndItsBlockLifted) {
    struct Case {
        QStringList arguments;
        int status;
        QString out;
    } cases[] = {
        {{"killswitch", "maybe"}, 1, ""},
        {{"lan", "yes"}, 1, ""},
        {{"killswitch", "off"}, 0, "kill switch: off\n"},
        {{"lan", "on"}, 0, "allow local network: on\n"},
    };
    // Invalid values fail with exit 1 and "<command> takes on or off" on stderr; valid ones print
    // the setting they now hold.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const Outcome said = velto(c.arguments);
        EXPECT_EQ(said.status, c.status);
        EXPECT_EQ(said.out, c.out);
        if (c.status != 0) EXPECT_EQ(said.err, c.arguments[0] + " takes on or off\n");
    }
    for (const QStringList &wrong :
         {QStringList{"killswitch"}, QStringList{"lan", "on", "off"}, QStringList{"disconnect", "x"}}) {
        const Outcome said = velto(wrong);
        EXPECT_EQ(said.status, 2) << wrong.join(' ').toStdString();
        EXPECT_TRUE(said.err.startsWith("usage: velto")) << said.err.toStdString();
    }
    const Outcome plain = velto({"status"});
    // Both preferences set above persist into a later, separate status run, on consecutive lines.
    EXPECT_TRUE(plain.out.contains("\nkill switch: off\nallow local network: on\n")) << plain.out.toStdString();
    // No daemon listens on the socket yet, so no block can be reported.
    EXPECT_FALSE(plain.out.contains("blocked")) << plain.out.toStdString();
    Json document = statusJson();
    EXPECT_EQ(document["kill_switch"], false);
    EXPECT_EQ(document["allow_lan"], true);
    EXPECT_EQ(document["internet_blocked"], false);

    // A block this user's tunnel left (a drop, the window's exit).
    FakeNetd daemon(folder.file("netd.sock"));
    // The table's values are, in order, whether a block is in, whether the local network is
    // allowed, and the uid the block belongs to. Using callerUid makes it this user's block.
    daemon.table = {true, false, daemon.callerUid};
    // veltoServed, so the daemon hosted here can answer the status query.
    const Outcome blocked = veltoServed({"status"});
    EXPECT_TRUE(
        blocked.out.contains("\nInternet is blocked until the VPN connects (velto disconnect lifts the block)\n"))
        << blocked.out.toStdString();
    const Outcome json = veltoServed({"status", "--json"});
    EXPECT_EQ(Json::parse(json.out.toStdString())["internet_blocked"], true);

    // Turned on and off while it holds: each change reaches the daemon at once.
    daemon.requests.clear();
    ASSERT_EQ(veltoServed({"killswitch", "on"}).status, 0);
    // A change made while a block holds reaches the daemon at once instead of waiting for a
    // connect.
    EXPECT_TRUE(daemon.table.in);
    // allowLan was set false in the table above, so true shows the "lan on" preference was sent
    // with the toggle.
    EXPECT_TRUE(daemon.table.allowLan) << "with the local network the preferences allow";
    ASSERT_EQ(veltoServed({"killswitch", "off"}).status, 0);
    EXPECT_FALSE(daemon.table.in);
    EXPECT_EQ(daemon.ops().filter("kill_switch").size(), 2) << daemon.ops().join(',').toStdString();

    // The block is put back for the disconnect case.
    daemon.table = {true, false, daemon.callerUid};
    const Outcome lifted = veltoServed({"disconnect"});
    EXPECT_EQ(lifted.status, 0) << lifted.err.toStdString();
    // With no tunnel up, disconnect only lifts the block and says "unblocked".
    EXPECT_EQ(lifted.out, "unblocked\n");
    EXPECT_FALSE(daemon.table.in);
    EXPECT_EQ(daemon.ops().back(), "disconnect");
    EXPECT_FALSE(veltoServed({"status"}).out.contains("blocked"));

    // Another user's block is not this user's to lift, nor said as this user's.
    daemon.table = {true, false, daemon.callerUid + 1};
    const Outcome foreign = veltoServed({"disconnect"});
    EXPECT_EQ(foreign.out, "nothing was blocked\n");
    // The foreign block stays in, and the CLI says nothing was blocked.
    EXPECT_TRUE(daemon.table.in);
    EXPECT_TRUE(daemon.violations.isEmpty()) << daemon.violations.join(", ").toStdString();
}

// Servers on loopback only: one that accepts, one that refuses; no AmneziaWG locations.
TEST_F(VeltoCliTest, LocationsWithLatency) {
    // Listens on a loopback port the system picks, so a latency probe to it succeeds.
    QTcpServer open;
    ASSERT_TRUE(open.listen(QHostAddress::LocalHost));
    // A port with nothing accepting on it, so the probe to it fails.
    ClosedPort closed;
    // Builds one subscription entry: remarks holds the name, and one outbound lists a single
    // loopback address and port under settings[list]. vless rows use "vnext" and trojan rows use
    // "servers".
    auto server = [](const char *name, const char *protocol, const char *list, quint16 port) {
        return Json{
            {"remarks", name},
            {"outbounds",
             Json::array({{{"protocol", protocol},
                           {"settings", {{list, Json::array({{{"address", "127.0.0.1"}, {"port", port}}})}}}}})}};
    };
    const Json body = Json::array({server("🇩🇪 Open", "vless", "vnext", open.serverPort()),
                                   server("🇳🇱 Closed", "trojan", "servers", closed.port())});
    // The emulated subscription server answers any path with these two entries.
    control({{"action", "answer"}, {"server", "sub"}, {"path", "/*"}, {"status", 200}, {"body", body.dump()}});
    // A 404 for the awg config leaves only the two entries, so the listing is two rows plus the
    // "fastest" line.
    control({{"action", "answer"}, {"path", "/api/awg/config"}, {"status", 404}, {"body", "{}"}});
    ASSERT_EQ(velto({"login-email", "demo@velto.test"}, "velto-demo\n").status, 0);

    Outcome listed = velto({"locations", "--latency"});
    ASSERT_EQ(listed.status, 0) << listed.err.toStdString();
    const QStringList lines = listed.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << listed.out.toStdString();
    // Each row is a marker, the name, a tab, the latency as whole milliseconds, a tab and the
    // kind.
    EXPECT_TRUE(QRegularExpression("^[* ] 🇩🇪 Open\t\\d+ ms\tcountry$").match(lines[0]).hasMatch())
        << lines[0].toStdString();
    // An unreachable server shows an em dash instead of a number.
    EXPECT_TRUE(QRegularExpression("^[* ] 🇳🇱 Closed\t—\tcountry$").match(lines[1]).hasMatch())
        << lines[1].toStdString();
    // Only the reachable server can be the fastest.
    EXPECT_EQ(lines[2], QStringLiteral("fastest: 🇩🇪 Open"));

    Outcome json = velto({"locations", "--latency", "--json"});
    ASSERT_EQ(json.status, 0) << json.err.toStdString();
    const Json list = Json::parse(json.out.toStdString());
    ASSERT_EQ(list.size(), 2u);
    // In JSON the latency is an integer, or null when the probe failed.
    EXPECT_TRUE(list[0]["latency_ms"].is_number_integer()) << list.dump();
    EXPECT_TRUE(list[1]["latency_ms"].is_null()) << list.dump();
    // Without --latency the key is left out entirely, not set to null.
    EXPECT_FALSE(Json::parse(velto({"locations", "--json"}).out.toStdString())[0].contains("latency_ms"));
}

TEST_F(VeltoCliTest, SignsInThroughTelegram) {
    // The emulator's bot confirms at the third poll, two seconds apart.
    Outcome login = velto({"login-telegram"});
    ASSERT_EQ(login.status, 0) << login.err.toStdString();
    const QStringList lines = login.out.split('\n', Qt::SkipEmptyParts);
    // Three lines; the second is the bot link with a one-time start token, the last says the
    // sign-in succeeded.
    ASSERT_EQ(lines.size(), 3) << login.out.toStdString();
    EXPECT_TRUE(
        QRegularExpression("^https://[^/]+/velto_auth_bot\\?start=webauth_[A-Za-z0-9_-]+$").match(lines[1]).hasMatch())
        << lines[1].toStdString();
    EXPECT_EQ(lines[2], "signed in");
    EXPECT_EQ(statusJson()["signed_in"], true);

    // expires_in 0 makes the sign-in request expire before the first confirmation poll.
    control({{"action", "answer"},
             {"path", apiPath("/auth/deeplink/request")},
             {"status", 200},
             {"body", R"({"token": "t", "bot_username": "velto_auth_bot", "expires_in": 0})"}});
    Outcome expired = velto({"login-telegram"});
    EXPECT_EQ(expired.status, 1);
    // The expiry message is worded in the app's language, not in English.
    EXPECT_EQ(expired.err.trimmed(), QStringLiteral("Время входа истекло — попробуйте ещё раз"));
}

// A failure the client made itself is worded in the user's language (the window's choice).
TEST_F(VeltoCliTest, AnUnreachableServiceIsNamedInTheUsersLanguage) {
    QProcessEnvironment env = environment();
    // An https base on loopback at the port freshPort gives, so the sign-in cannot reach any
    // service.
    env.insert("VELTO_API_BASES", QStringLiteral("https://127.0.0.1:%1").arg(freshPort()));
    // Matches any character of the Unicode Cyrillic block, U+0400 to U+04FF.
    static const QRegularExpression cyrillic(QStringLiteral("[\\x{0400}-\\x{04FF}]"));
    struct Case {
        const char *prefs;
        QString starts;
        bool english;
    } cases[] = {
        {R"({"language":"ru"})", QStringLiteral("Сервер недоступен ("), false},
        {R"({"language":"en"})", QStringLiteral("Server unreachable ("), true},
    };
    // The data directory must exist before prefs.json is written into it.
    ASSERT_TRUE(QDir().mkpath(folder.file("data")));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.prefs);
        // The language choice is read from the same preferences file the window writes.
        folder.put("data/prefs.json", c.prefs);
        const Outcome refused = veltoIn(env, {"login-email", "demo@velto.test"}, "velto-demo\n");
        EXPECT_EQ(refused.status, 1);
        const QStringList lines = refused.err.split('\n', Qt::SkipEmptyParts);
        ASSERT_FALSE(lines.isEmpty());
        // After the log's lines, the reason.
        EXPECT_TRUE(lines.constLast().startsWith(c.starts)) << refused.err.toStdString();
        // The English message must hold no Cyrillic at all, so a half-translated message fails.
        if (c.english) EXPECT_FALSE(lines.constLast().contains(cyrillic)) << lines.constLast().toStdString();
    }
}

TEST_F(VeltoCliTest, CommandsThatNeedTheSignInSaySoWhenSignedOut) {
    Outcome locations = velto({"locations"});
    EXPECT_EQ(locations.status, 1);
    // A command that needs the sign-in fails with exit 1, and its message says the user is not
    // signed in.
    EXPECT_TRUE(locations.err.contains("not signed in"));
}

TEST_F(VeltoCliTest, TheCommandLineIsReadBeforeTheKeychainIsAsked) {
    // Without a session bus or display, the keychain cannot be reached.
    const QProcessEnvironment bare = withoutSecretService();
    for (const QStringList &arguments : {QStringList{"no-such-command"}, QStringList{"select"},
                                         QStringList{"login-email"}, QStringList{"status", "extra"}, QStringList{}}) {
        Outcome outcome = veltoIn(bare, arguments);
        EXPECT_EQ(outcome.status, 2) << arguments.join(' ').toStdString();
        EXPECT_TRUE(outcome.err.startsWith("usage: velto")) << outcome.err.toStdString();
    }
    Outcome version = veltoIn(bare, {"--version"});
    EXPECT_EQ(version.status, 0);
    // --version and --help also succeed without a keychain.
    EXPECT_EQ(version.out, QStringLiteral("velto " VELTO_APP_VERSION "\n"));
    Outcome help = veltoIn(bare, {"--help"});
    EXPECT_EQ(help.status, 0);
    // The help output includes the command list that usage() holds.
    EXPECT_TRUE(help.out.contains("  diagnostics ")) << help.out.toStdString();

    // A command that needs the sign-in says, in one line, what is missing and how to get it.
    for (const char *command : {"status", "diagnostics"}) {
        // status and diagnostics need the stored sign-in, so here they fail with exit 1 and write
        // nothing to stdout.
        Outcome outcome = veltoIn(bare, {command});
        EXPECT_EQ(outcome.status, 1) << command;
        const QStringList lines = outcome.err.split('\n', Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 1) << outcome.err.toStdString();
        for (const char *words : {"Secret Service", "desktop session", "keyring daemon"}) {
            EXPECT_TRUE(lines[0].contains(QLatin1String(words))) << lines[0].toStdString();
        }
        EXPECT_TRUE(outcome.out.isEmpty());
    }
}

TEST_F(VeltoCliTest, ItsMessagesHaveTheirSecretsHidden) {
    // The services warn of an unreadable CA file by its path; this path has a secret's shape.
    QProcessEnvironment env = environment();
    // The path contains a password=value shape, so the warning that quotes it must pass through
    // the same hiding.
    env.insert("VELTO_CA_FILE", folder.file("password=hunter2x/ca.pem"));
    Outcome status = veltoIn(env, {"status"});
    EXPECT_TRUE(status.err.contains("CA file")) << status.err.toStdString();
    EXPECT_FALSE(status.err.contains("hunter2x")) << status.err.toStdString();
    // The value after "password=" is replaced by "<hidden>" while the key stays readable.
    EXPECT_TRUE(status.err.contains("password=<hidden>")) << status.err.toStdString();
}

TEST_F(VeltoCliTest, DiagnosticsQuoteTheWindowsLogWithItsSecretsHidden) {
    // As the window left it: one line of its own and one that slipped a password through.
    ASSERT_TRUE(QDir().mkpath(folder.file("data/logs")));
    folder.put("data/logs/velto.log", "2026-12-17T01:00:00.000Z I velto.ui: Velto VPN starting\n"
                                      "2026-12-17T01:00:01.000Z W velto.api: retry password=hunter2x\n"
                                      "2026-12-17T01:00:02.000Z I velto.helper: socks 127.0.0.1:10900\n");
    // Nothing is signed in here, yet diagnostics must still succeed and report that state.
    Outcome report = velto({"diagnostics"});
    ASSERT_EQ(report.status, 0) << report.err.toStdString();
    const QStringList lines = report.out.split('\n');
    EXPECT_EQ(lines.value(0), QStringLiteral("Velto VPN diagnostics"));
    EXPECT_TRUE(lines.contains(QStringLiteral("version: " VELTO_APP_VERSION)));
    EXPECT_TRUE(lines.contains(QStringLiteral("  signed in: no")));
    // Each quoted log line is indented by two spaces and kept otherwise unchanged.
    EXPECT_TRUE(lines.contains(QStringLiteral("  2026-12-17T01:00:00.000Z I velto.ui: Velto VPN starting")));
    EXPECT_FALSE(report.out.contains("hunter2x"));
    // The secret in the second log line is hidden the same way as in the CA-path warning.
    EXPECT_TRUE(report.out.contains("retry password=<hidden>"));
    const qsizetype helperAt = lines.indexOf(QStringLiteral("AmneziaWG helper, last output:"));
    // The heading must be found and must not be the report's first line.
    ASSERT_GT(helperAt, 0) << report.out.toStdString();
    // The helper's section quotes the log line tagged velto.helper directly under its heading.
    EXPECT_EQ(lines.value(helperAt + 1),
              QStringLiteral("  2026-12-17T01:00:02.000Z I velto.helper: socks 127.0.0.1:10900"));
}

} // namespace
} // namespace velto::testing
