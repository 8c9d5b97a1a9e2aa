// The engine with the stand-in core library loaded for real through the dynamic loader.
#include "vpn/libxray_ffi_engine.h"

#include "format/failure_text.h"

#include "complete.h"
#include "core_log.h"
#include "fresh_port.h"
#include "gate.h"
#include "temp_folder.h"
#include "vpn/desktop_config.h"
#include "vpn/subscription.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <gtest/gtest.h>

namespace velto {
namespace {

using testing::complete;
using testing::CoreLog;
using testing::TempFolder;
using testing::waitUntil;

const EngineConfig kConfig{
    Json::parse(R"({"log":{"loglevel":"debug"},"inbounds":[{"tag":"socks","protocol":"socks","port":10808}],)"
                R"("outbounds":[{"tag":"proxy","protocol":"vless"}],"dns":{"servers":["8.8.8.8"]}})")};

class EngineTest : public ::testing::Test {
protected:
    // Declared first so it exists before launcher, engine and core take paths from it, and
    // destroyed after them.
    TempFolder folder;
    // The helper program and its config path under run/awg.conf; only AmneziaWG locations start
    // it.
    AwgLauncher launcher{QStringLiteral(FAKE_HELPER_DIR "/fake_helper_listen_late"), folder.file("run/awg.conf")};
    // Declared after launcher, which it is given, so the launcher is already built when the engine
    // is.
    LibXrayFfiEngine engine{QStringLiteral(STANDIN_LIBRARY), launcher};
    // Every state the engine emitted, in order; tests clear it between phases so each check sees
    // only its own.
    std::vector<VpnState> states;

    void SetUp() override {
        QObject::connect(&engine, &VpnEngine::stateChanged, [this](VpnState s) { states.push_back(s); });
        // Sends the loaded library's call log to the file CoreLog reads, so methods() and
        // coreRequests() show each call the engine made into it.
        qputenv("VELTO_STANDIN_LOG", folder.file("core.log").toUtf8());
    }
    void TearDown() override {
        // Environment variables outlive a test in the process, so every switch a test may set is
        // removed here. Otherwise it would change the core or helper of the next test.
        for (const char *name : {"VELTO_STANDIN_LOG", "VELTO_STANDIN_FAIL", "VELTO_STANDIN_ANSWER",
                                 "VELTO_STANDIN_HOLD", "FAKE_HELPER_LOG"})
            qunsetenv(name);
    }

    // Reads core.log back as parsed requests, method names and the last config.
    CoreLog core{folder.file("core.log")};
    std::vector<Json> coreRequests() const { return core.requests(); }
    std::vector<std::string> methods() const { return core.methods(); }
    // Waits until at least as many states arrived as expected, then runs pending events once more
    // so a surplus late state is caught, and compares the whole sequence exactly.
    void expectStates(std::vector<VpnState> expected) {
        EXPECT_TRUE(waitUntil([&] { return states.size() >= expected.size(); }));
        QCoreApplication::processEvents();
        EXPECT_EQ(states, expected);
    }
};

// Exactly one call is made: runXray with apiVersion 3. The payload carries windowsTunConfig of the
// core part, dumped to a JSON string under xrayJson rather than nested as an object.
TEST_F(EngineTest, ConnectRunsTheCoreWithTheTunConfiguration) {
    complete(engine.connect(kConfig));
    expectStates({VpnState::Connecting, VpnState::Connected});
    auto requests = coreRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].dump(), Json({{"apiVersion", 3},
                                        {"method", "runXray"},
                                        {"payload", {{"xrayJson", windowsTunConfig(kConfig.core).dump()}}}})
                                      .dump());
}

// connect must hand back its task before any state is emitted; states come later through the event
// loop, so the list is still empty right after the call.
TEST_F(EngineTest, StatesArriveAfterTheCallHasGoneOn) {
    Task<> connecting = engine.connect(kConfig);
    EXPECT_TRUE(states.empty());
    complete(connecting);
}

// A second connect on a running engine stops the old core itself (stopXray between the two runXray
// calls) and never passes through Disconnecting or Disconnected.
TEST_F(EngineTest, ReconnectingStopsTheOldCoreWithoutADisconnect) {
    complete(engine.connect(kConfig));
    complete(engine.connect(EngineConfig{withAdblockDns(kConfig.core)}));
    expectStates({VpnState::Connecting, VpnState::Connected, VpnState::Connecting, VpnState::Connected});
    EXPECT_EQ(methods(), (std::vector<std::string>{"runXray", "stopXray", "runXray"}));
}

// On an engine that never connected, disconnect only reports Disconnected and makes no call into
// the library.
TEST_F(EngineTest, DisconnectStopsARunningCoreOnly) {
    complete(engine.disconnect());
    expectStates({VpnState::Disconnected});
    EXPECT_TRUE(methods().empty());

    states.clear();
    complete(engine.connect(kConfig));
    complete(engine.disconnect());
    expectStates({VpnState::Connecting, VpnState::Connected, VpnState::Disconnecting, VpnState::Disconnected});
    EXPECT_EQ(methods(), (std::vector<std::string>{"runXray", "stopXray"}));

    // A failing stop still ends disconnected.
    states.clear();
    complete(engine.connect(kConfig));
    // An answer that is not JSON makes stopXray fail, yet the sequence must still end in
    // Disconnected.
    qputenv("VELTO_STANDIN_ANSWER", "not json");
    complete(engine.disconnect());
    expectStates({VpnState::Connecting, VpnState::Connected, VpnState::Disconnecting, VpnState::Disconnected});
}

// Each case sets one variable that makes the library's start fail in its own way. message is the
// text in the thrown VpnException; english is what failureText renders in English.
TEST_F(EngineTest, EveryCoreFailureEndsInErrorWithItsMessage) {
    struct Case {
        const char *variable;
        const char *value;
        // The core's own error string passes through unchanged; every other failure gets a fixed
        // text naming its kind.
        QString message;
        // What an English user reads; the core's own words are quoted as they are.
        QString english;
    } cases[] = {
        {"VELTO_STANDIN_FAIL", "failed to start: bind tun: access denied", "failed to start: bind tun: access denied",
         "Could not connect: failed to start: bind tun: access denied"},
        {"VELTO_STANDIN_ANSWER", "null", "пустой ответ ядра", "Could not connect: empty answer from the core"},
        {"VELTO_STANDIN_ANSWER", "[true]", "ошибка ядра", "Could not connect: core error"},
        {"VELTO_STANDIN_ANSWER", R"({"success":false})", "ошибка ядра", "Could not connect: core error"},
        {"VELTO_STANDIN_ANSWER", R"({"success":"true","error":5})", "ошибка ядра", "Could not connect: core error"},
        {"VELTO_STANDIN_ANSWER", R"({"success":false,"error":"порт занят"})", "порт занят",
         "Could not connect: порт занят"},
        {"VELTO_STANDIN_ANSWER", "<html>", "ошибка ядра (ответ не JSON)",
         "Could not connect: core error (answer is not JSON)"},
    };
    // A success that is not the boolean true, or an error that is not a string, falls back to the
    // generic core error, as the fourth and fifth cases show.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        // Set per case and unset at the end of the loop, so no case leaks into the next.
        qputenv(c.variable, c.value);
        states.clear();
        try {
            complete(engine.connect(kConfig));
            // Reached only if connect returned without throwing.
            ADD_FAILURE() << "connect succeeded";
        } catch (const VpnException &e) {
            EXPECT_EQ(e.message, c.message);
            EXPECT_EQ(failureText(e, S::of(QStringLiteral("en"))), c.english);
        }
        // Each failure emits exactly Connecting then Error.
        expectStates({VpnState::Connecting, VpnState::Error});
        qunsetenv(c.variable);
    }
}

// Loading problems: a path with no file behind it, and a library lacking the CGoInvoke or CGoFree
// entry points. The first message quotes the path it tried.
TEST_F(EngineTest, LibraryProblemsEndInErrorToo) {
    struct Case {
        QString library;
        QString message;
        QString english;
    } cases[] = {
        {folder.file("nowhere/libXray.so"), "не найдено ядро (" + folder.file("nowhere/libXray.so") + ")",
         "Could not connect: core not found (" + folder.file("nowhere/libXray.so") + ")"},
        {QStringLiteral(LIBRARY_WITHOUT_CORE), "ошибка ядра (нет функции CGoInvoke или CGoFree)",
         "Could not connect: core error (no CGoInvoke or CGoFree function)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.library.toStdString());
        // A separate engine per case, since the library path is fixed at construction; it shares
        // the fixture's launcher.
        LibXrayFfiEngine other(c.library, launcher);
        std::vector<VpnState> seen;
        QObject::connect(&other, &VpnEngine::stateChanged, [&](VpnState s) { seen.push_back(s); });
        try {
            complete(other.connect(kConfig));
            ADD_FAILURE() << "connect succeeded";
        } catch (const VpnException &e) {
            EXPECT_EQ(e.message, c.message);
            EXPECT_EQ(failureText(e, S::of(QStringLiteral("en"))), c.english);
        }
        // Waits for exactly two states and checks only the last; the first is not asserted here.
        ASSERT_TRUE(waitUntil([&] { return seen.size() == 2; }));
        EXPECT_EQ(seen.back(), VpnState::Error);
    }
}

// While VELTO_STANDIN_HOLD names a file, the library's start waits until that file exists, so the
// engine can be watched mid-start.
TEST_F(EngineTest, TheEventLoopRunsWhileTheCoreStarts) {
    qputenv("VELTO_STANDIN_HOLD", folder.file("core released").toUtf8());
    // A blocking call would not even return the task before the core lets go.
    Task<> connecting = engine.connect(kConfig);
    // runXray in the log means the library has entered its start and is now holding it.
    ASSERT_TRUE(waitUntil([&] { return methods() == std::vector<std::string>{"runXray"}; })) << "the core is starting";
    bool fired = false;
    // A zero-delay timer can fire only if the event loop keeps turning while the start is held.
    QTimer::singleShot(0, [&] { fired = true; });
    EXPECT_TRUE(waitUntil([&] { return fired; }));
    EXPECT_FALSE(connecting.isReady()) << "the core still holds its start";

    // Creating the file lets the held start finish.
    folder.put("core released", "");
    complete(connecting);
    expectStates({VpnState::Connecting, VpnState::Connected});
}

// A disconnect while the core still starts calls the connect off: it never reports connected,
// and the core and the helper it started are stopped.
TEST_F(EngineTest, ADisconnectWhileConnectingUndoesTheConnect) {
    // A free port for the helper, so the end of each case can tell whether the helper still
    // accepts connections there.
    const quint16 port = testing::freshPort();
    EngineConfig awg = awgLocation("[Interface]\nPrivateKey = a2V5\n", "AWG").engineConfig();
    awg.awg->listen = QStringLiteral("127.0.0.1:%1").arg(port).toStdString();
    struct Case {
        const char *what;
        EngineConfig config;
    } cases[] = {{"core", kConfig}, {"helper and core", awg}};
    // Set once for both cases; the release file and the core log are removed each round so every
    // case holds and logs afresh.
    qputenv("VELTO_STANDIN_HOLD", folder.file("core released").toUtf8());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(folder.file("core released"));
        QFile::remove(folder.file("core.log"));
        states.clear();
        Task<> connecting = engine.connect(c.config);
        ASSERT_TRUE(waitUntil([&] { return methods() == std::vector<std::string>{"runXray"}; }))
            << "the core is starting";
        // Requested while runXray is still held.
        Task<> disconnecting = engine.disconnect();
        folder.put("core released", "");
        complete(connecting);
        complete(disconnecting);
        // No Connected in between: the held connect is called off once it returns.
        expectStates({VpnState::Connecting, VpnState::Disconnecting, VpnState::Disconnected});
        EXPECT_EQ(methods(), (std::vector<std::string>{"runXray", "stopXray"}));
        // A refused connection on the helper's port shows the helper was stopped; the wait is
        // bounded at 2000 ms.
        QTcpSocket helper;
        helper.connectToHost(QHostAddress::LocalHost, port);
        EXPECT_FALSE(helper.waitForConnected(2000)) << "the helper still serves";
    }
}

TEST_F(EngineTest, AmneziaWGLocationsStartTheHelperFirst) {
    // Makes the helper write its arguments to helper.log, read back below.
    qputenv("FAKE_HELPER_LOG", folder.file("helper.log").toUtf8());
    QTcpServer probe;
    // Port 0 lets the system choose a free port; the probe is closed again so the helper can take
    // it.
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    // The location as the app builds it, moved off the fixed port so tests can run side by side.
    EngineConfig config = awgLocation("[Interface]\nPrivateKey = a2V5\n", "AWG").engineConfig();
    config.awg->listen = QStringLiteral("127.0.0.1:%1").arg(port).toStdString();
    // Points the core's first outbound server at that same port, so the check below compares both
    // ends of one link.
    config.core["outbounds"][0]["settings"]["servers"][0]["port"] = port;

    complete(engine.connect(config));
    expectStates({VpnState::Connecting, VpnState::Connected});
    const Json started = core.lastConfig();
    // The config the core was started with has no _awg key and a tun first inbound.
    EXPECT_FALSE(started.contains("_awg"));
    EXPECT_EQ(started["inbounds"][0]["protocol"], "tun");
    // The core's way out is the port the helper was told to serve.
    const std::string helperArgs = folder.read("helper.log");
    const std::size_t args = helperArgs.find("args ");
    ASSERT_NE(args, std::string::npos) << helperArgs;
    const std::string argsLine = helperArgs.substr(args, helperArgs.find('\n', args) - args);
    const std::string helperListen = argsLine.substr(argsLine.rfind(' ') + 1);
    const Json server = started["outbounds"][0]["settings"]["servers"][0];
    // Address and port of the core's outbound, joined with a colon, must equal that word.
    EXPECT_EQ(server["address"].get<std::string>() + ":" + std::to_string(server["port"].get<int>()), helperListen);
    complete(engine.disconnect());
}

TEST_F(EngineTest, AHelperFailureNeverReachesTheCore) {
    // A helper program that exits without serving.
    AwgLauncher failing(QStringLiteral(FAKE_HELPER_DIR "/fake_helper_silent_exit"), folder.file("run/awg.conf"));
    LibXrayFfiEngine other(QStringLiteral(STANDIN_LIBRARY), failing);
    try {
        complete(other.connect(awgLocation("[Peer]\n", "AWG").engineConfig()));
        ADD_FAILURE() << "connect succeeded";
    } catch (const VpnException &e) {
        EXPECT_EQ(e.message, "AmneziaWG: не запустился");
    }
    // An empty log shows the library was never called.
    EXPECT_TRUE(methods().empty());
}

// An array, a string or null as the core config is refused before any library call, still emitting
// Connecting then Error.
TEST_F(EngineTest, AConfigurationThatIsNoObjectEndsInError) {
    for (const Json &core : {Json::array(), Json("not json"), Json()}) {
        SCOPED_TRACE(core.dump());
        states.clear();
        EXPECT_THROW(complete(engine.connect(EngineConfig{core})), VpnException);
        expectStates({VpnState::Connecting, VpnState::Error});
        EXPECT_TRUE(methods().empty());
    }
}

} // namespace
} // namespace velto
