/*
 * Tests AwgLauncher, which writes a tunnel's configuration to a file, runs a helper program on it
 * with a listen address and reports a Failure when the start goes wrong. Fake helpers, chosen by a
 * mode suffix, write what they saw to the file named by FAKE_HELPER_LOG, and the tests read that
 * log back. The checks cover the arguments and file permissions the helper sees, the configuration
 * file being gone afterwards, the Russian and English wording of each failure, and how the helper
 * process ends.
 */
#include "vpn/awg_launcher.h"

#include "format/failure_text.h"

#include "complete.h"
#include "fresh_port.h"
#include "gate.h"
#include "temp_folder.h"

#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <string>

namespace velto {
namespace {

using testing::complete;
using testing::freshPort;
using testing::listenOnFreshPort;
using testing::TempFolder;
using testing::waitUntil;

// A minimal configuration; the listen_late test expects the helper to receive exactly this text.
const QString kConf = QStringLiteral("[Interface]\nPrivateKey = c2VjcmV0\n\n[Peer]\nEndpoint = 203.0.113.7:51820\n");

// Both members are passed as std::string: the configuration text first, then the listen address.
AwgTunnel tunnelAt(const QString &listen) { return {kConf.toStdString(), listen.toStdString()}; }

// FAKE_HELPER_DIR is a compile-time macro; the mode picks the fake helper's behaviour.
QString fakeHelper(const char *mode) { return QStringLiteral(FAKE_HELPER_DIR "/fake_helper_") + QLatin1String(mode); }

// The start's failure in Russian, as the user reads it.
std::optional<QString> startFailure(AwgLauncher &launcher, const AwgTunnel &tunnel) {
    // complete drives the start task to its end; an empty result means the helper started.
    std::optional<Failure> failure = complete(launcher.start(tunnel));
    if (!failure) return std::nullopt;
    return russianText(*failure);
}

// True when something on localhost accepts a connection on port within 500 ms; used to see whether
// a helper still listens.
bool accepts(quint16 port) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(500);
}

// Each test gets its own temporary folder, so the configuration path and the helper log never leak
// between tests.
class AwgLauncherTest : public ::testing::Test {
protected:
    TempFolder folder;
    QString configPath = folder.file("run/velto-vpn/awg.conf");
    // The helpers of most cases never listen here, and nothing else should either.
    quint16 port = freshPort();
    QString listen = QStringLiteral("127.0.0.1:%1").arg(port);

    // Set before each test so fake helpers log into this folder; unset afterwards so later tests
    // do not inherit it.
    void SetUp() override { qputenv("FAKE_HELPER_LOG", folder.file("helper.log").toUtf8()); }
    void TearDown() override { qunsetenv("FAKE_HELPER_LOG"); }

    // An empty string when the helper never wrote its log.
    std::string helperLog() const { return folder.exists("helper.log") ? folder.read("helper.log") : ""; }
};

// The helper's whole output follows "AmneziaWG: ", and even a failed start leaves no configuration
// file behind.
TEST_F(AwgLauncherTest, AHelperThatFailsIsQuotedWhole) {
    AwgLauncher launcher(fakeHelper("fail"), configPath);
    std::optional<QString> message = startFailure(launcher, tunnelAt(listen));
    EXPECT_EQ(message,
              QStringLiteral("AmneziaWG: конфиг: %1\nошибка: конфиг AWG: неверный PrivateKey").arg(configPath));
    EXPECT_FALSE(QFile::exists(configPath));
}

TEST_F(AwgLauncherTest, TheHelperGetsItsFilePrivatelyAndTheFileGoesAway) {
    AwgLauncher launcher(fakeHelper("listen_late"), configPath);
    const testing::ListenAttempt started = listenOnFreshPort([&](const QString &address) {
        // The log is removed before the start so that it holds only the lines of the start that is
        // checked.
        QFile::remove(folder.file("helper.log"));
        return startFailure(launcher, tunnelAt(address));
    });
    ASSERT_EQ(started.failure, std::nullopt);
    // The file holding the private key is already gone once the start has succeeded.
    EXPECT_FALSE(QFile::exists(configPath));
    ASSERT_TRUE(waitUntil([&] { return helperLog().find("connection bytes") != std::string::npos; }));
    const std::string log = helperLog();
    // The helper gets the configuration path and then the listen address as its arguments.
    EXPECT_NE(log.find("args " + configPath.toStdString() + " " + started.address.toStdString() + "\n"),
              std::string::npos)
        << log;
    // The configuration file is readable only by its owner (600) and its folder is closed to
    // others (700).
    EXPECT_NE(log.find("file 600 folder 700"), std::string::npos) << log;
    // It ends with the app: a crashed app leaves no helper holding the port.
    EXPECT_NE(log.find("pdeathsig 15\n"), std::string::npos) << log;
    // "end" follows the text, so the helper read the whole file and nothing more.
    EXPECT_NE(log.find("conf " + kConf.toStdString() + "\nend"), std::string::npos) << log;
    // The readiness check connects once and sends nothing a SOCKS server would read.
    EXPECT_NE(log.find("connection bytes 0\n"), std::string::npos) << log;

    // Stopping must end the helper, so its port stops accepting connections.
    launcher.stop();
    EXPECT_TRUE(waitUntil([&] { return !accepts(started.port); }));
}

// Each case pins the start of the message in both languages; the messages in parentheses carry a
// system reason that varies.
TEST_F(AwgLauncherTest, EachFailureSaysWhatHappened) {
    struct Case {
        const char *what;
        QString helper;
        QString configPath;
        QString expectedStart;
        QString englishStart;
    } cases[] = {
        {"no helper", folder.file("missing/burrowd"), configPath, "AmneziaWG: нет модуля в этой сборке",
         "AmneziaWG: this build has no module for it"},
        {"silent exit", fakeHelper("silent_exit"), configPath, "AmneziaWG: не запустился",
         "AmneziaWG: the module did not start"},
        {"not a program", folder.file("helper.log"), configPath, "AmneziaWG: не удалось запустить (",
         "AmneziaWG: could not start the module ("},
        {"file cannot be written", fakeHelper("listen_late"), folder.file("blocker/awg.conf"),
         "AmneziaWG: не удалось записать конфигурацию (", "AmneziaWG: could not write the configuration ("},
    };
    // An empty, non-executable helper.log serves as the "not a program" helper, and a file named
    // blocker makes creating the blocker folder fail.
    folder.put("helper.log", "");
    folder.put("blocker", "a file where the folder should be");
    // The Cyrillic block U+0400 to U+04FF; no English message may contain any of it.
    static const QRegularExpression cyrillic(QStringLiteral("[\\x{0400}-\\x{04FF}]"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        AwgLauncher launcher(c.helper, c.configPath);
        std::optional<Failure> failure = complete(launcher.start(tunnelAt(listen)));
        ASSERT_TRUE(failure);
        const QString message = russianText(*failure), english = failureText(*failure, S::of(QStringLiteral("en")));
        EXPECT_TRUE(message.startsWith(c.expectedStart)) << message.toStdString();
        EXPECT_TRUE(english.startsWith(c.englishStart)) << english.toStdString();
        EXPECT_FALSE(english.contains(cyrillic)) << english.toStdString();
        EXPECT_FALSE(QFile::exists(configPath));
    }
    // No failed start may leave a helper listening on the fixture's port.
    EXPECT_FALSE(accepts(port));
}

TEST_F(AwgLauncherTest, AHelperThatNeverListensIsEndedWhenTheAttemptsRunOut) {
    AwgLauncher launcher(fakeHelper("never_listen"), configPath, 3);
    EXPECT_EQ(startFailure(launcher, tunnelAt(listen)), QStringLiteral("AmneziaWG: не ответил за 10 с"));
    EXPECT_FALSE(QFile::exists(configPath));
    const std::string log = helperLog();
    // The fake helper logs its process id as "pid N".
    const std::size_t at = log.find("pid ");
    ASSERT_NE(at, std::string::npos) << log;
    const pid_t pid = std::stoi(log.substr(at + 4));
    // Gone, not only signalled: the launcher reaps what it ended.
    EXPECT_TRUE(waitUntil([&] { return ::kill(pid, 0) != 0 && errno == ESRCH; }));
}

// The port still answers (a child of the helper keeps it), but the helper is gone: that is no
// start, and nothing is left to report later.
TEST_F(AwgLauncherTest, AHelperThatEndsWhileItsPortIsTriedHasNotStarted) {
    AwgLauncher launcher(fakeHelper("exit_while_tried"), configPath);
    int ended = 0;
    QObject::connect(&launcher, &AwgLauncher::ended, [&] { ++ended; });
    // The helper's last words are quoted, the ended signal never fires, and the file is still
    // removed.
    EXPECT_EQ(startFailure(launcher, tunnelAt(listen)), QStringLiteral("AmneziaWG: socks ") + listen);
    EXPECT_EQ(ended, 0);
    EXPECT_FALSE(QFile::exists(configPath));
}

TEST_F(AwgLauncherTest, APortSomeoneElseHoldsIsNotTakenForTheHelper) {
    // Port 0 lets the system pick a free port, which this server then holds for the whole test.
    QTcpServer stale;
    ASSERT_TRUE(stale.listen(QHostAddress::LocalHost, 0));
    const QString held = QStringLiteral("127.0.0.1:%1").arg(stale.serverPort());
    AwgLauncher launcher(fakeHelper("listen_late"), configPath);
    // The helper's own bind error is reported, so the foreign listener is not taken for the helper
    // being ready.
    EXPECT_EQ(startFailure(launcher, tunnelAt(held)),
              QStringLiteral("AmneziaWG: ошибка: socks %1: Address already in use").arg(held));
    EXPECT_FALSE(QFile::exists(configPath));
}

// Each kind of last words the helper may leave: the Russian text quotes them whole, the English one
// is worded from the code (with the address, the system's reason or the host), never in Russian.
TEST(AwgLauncherOutput, TheHelpersLastWordsBecomeCodes) {
    // Whitespace alone means the helper did not start; an "ошибка: socks" line yields the address
    // and reason, with IPv6 in brackets; lines before it stay in the Russian text only; an
    // unresolved host yields its name; and output with no error line counts as silent.
    struct Case {
        const char *output;
        FailureCode code;
        const char *russian;
        const char *english;
    } cases[] = {
        {"  \n", FailureCode::AwgNotStarted, "AmneziaWG: не запустился", "AmneziaWG: the module did not start"},
        {"конфиг: /run/awg.conf\nошибка: конфиг AWG: неверный PrivateKey\n", FailureCode::AwgRefused,
         "AmneziaWG: конфиг: /run/awg.conf\nошибка: конфиг AWG: неверный PrivateKey",
         "AmneziaWG: the module refused this location's settings"},
        {"ошибка: socks 127.0.0.1:10900: Address already in use", FailureCode::AwgListenFailed,
         "AmneziaWG: ошибка: socks 127.0.0.1:10900: Address already in use",
         "AmneziaWG: could not open 127.0.0.1:10900 (Address already in use)"},
        {"awg: up\nошибка: socks [::1]:10900: Permission denied", FailureCode::AwgListenFailed,
         "AmneziaWG: awg: up\nошибка: socks [::1]:10900: Permission denied",
         "AmneziaWG: could not open [::1]:10900 (Permission denied)"},
        {"ошибка: не разрешился vpn.example", FailureCode::AwgUnresolved,
         "AmneziaWG: ошибка: не разрешился vpn.example",
         "AmneziaWG: could not find the address of the server vpn.example"},
        {"socks 127.0.0.1:10900", FailureCode::AwgSilent, "AmneziaWG: socks 127.0.0.1:10900",
         "AmneziaWG: the module stopped (details in the log)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.output);
        const Failure failure = AwgLauncher::failureOfOutput(QString::fromUtf8(c.output));
        // Codes are compared as ints so that a mismatch prints as a number.
        EXPECT_EQ(int(failure.code), int(c.code));
        EXPECT_EQ(russianText(failure), QString::fromUtf8(c.russian));
        EXPECT_EQ(failureText(failure, S::of(QStringLiteral("en"))), QString::fromUtf8(c.english));
    }
}

TEST(AwgLauncherPaths, ConfigurationGoesUnderTheRuntimeFolderOrTheTemporaryOne) {
    // The variable is saved and restored afterwards, but only when it held a non-empty value.
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", "/run/user/1234");
    EXPECT_EQ(AwgLauncher::defaultConfigPath(), "/run/user/1234/velto-vpn/awg.conf");
    qunsetenv("XDG_RUNTIME_DIR");
    // Without XDG_RUNTIME_DIR the same subpath goes under QDir::tempPath().
    EXPECT_EQ(AwgLauncher::defaultConfigPath(), QDir::tempPath() + "/velto-vpn/awg.conf");
    if (!saved.isEmpty()) qputenv("XDG_RUNTIME_DIR", saved);
    EXPECT_TRUE(AwgLauncher::defaultHelperPath().endsWith("/burrowd"));
}

} // namespace
} // namespace velto
