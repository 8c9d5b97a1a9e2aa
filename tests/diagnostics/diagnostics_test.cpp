// The whole logging path of one process (every case runs in a process of its own): what is
// logged, by whatever route, reaches neither the log file nor the diagnostics report with a
// secret in it.
#include "app_services.h"
#include "auth/token_store.h"
#include "diagnostics/diagnostics_report.h"
#include "log/log.h"
#include "log/log_file.h"
#include "vpn/awg_launcher.h"
#include "vpn/subscription_client.h"

#include "complete.h"
#include "fresh_port.h"
#include "memory_secure_storage.h"
#include "temp_folder.h"

#include <QFile>
#include <gtest/gtest.h>

namespace velto {
namespace {

using testing::complete;
using testing::MemorySecureStorage;
using testing::TempFolder;

class DiagnosticsTest : public ::testing::Test {
protected:
    // A fresh folder per case holds its data directory and socket path.
    TempFolder folder;
    // The log file is the process's, once: the cases of one run share it.
    static inline TempFolder logFolder;
    // Every case asks for the same file in the shared static folder, so all cases log into one
    // file.
    RotatingLogFile &log = writeLogTo(logFolder.file("logs/velto.log"));
    Settings settings = [this] {
        Settings s = Settings::compiledDefaults();
        s.dataDir = folder.file("data");
        // The failing fake helper makes AwgLauncher report a Failure in the report case.
        s.helper = QStringLiteral(FAKE_HELPER_DIR "/fake_helper_fail");
        s.netdSocket = folder.file("netd.sock");
        return s;
    }();

    std::unique_ptr<AppServices> services() {
        return complete(AppServices::create(settings, std::make_unique<MemorySecureStorage>()));
    }

    // Every file of the log, whole.
    QString logged() const {
        QString all;
        // The current log and two rotated files are read, so text moved out by rotation is still
        // searched; missing files are skipped.
        for (const QString &name : {log.path(), log.path() + ".1", log.path() + ".2"}) {
            QFile file(name);
            if (file.open(QIODevice::ReadOnly)) all += QString::fromUtf8(file.readAll());
        }
        return all;
    }
};

TEST_F(DiagnosticsTest, NoSecretReachesTheLogFileOrTheReport) {
    auto app = services();
    const QString deviceId = app->device().hwid;
    ASSERT_FALSE(deviceId.isEmpty());

    MemorySecureStorage keychain;
    // The tokens pass through the token store so that it has seen the same secrets the logs are
    // checked for.
    complete(SecureTokenStore(keychain).write(AuthTokens{"acc-Zq81kX", "ref-Lm42pQ", 3600}));
    // The subscription's token is the last segment of its link; the fetch fails, but it has seen it.
    SubscriptionClient subscriptions(app->device(), settings);
    const QString subscriptionLink = QStringLiteral("https://127.0.0.1:%1/U3ViVG9rZW4x").arg(testing::freshPort());
    // The fetch is expected to throw; by then the client has handled the link with its token.
    EXPECT_THROW(complete(subscriptions.fetchBody(subscriptionLink)), std::exception);

    const QStringList secrets = {deviceId,
                                 "acc-Zq81kX",
                                 "ref-Lm42pQ",
                                 "U3ViVG9rZW4x",
                                 "hunter2x",
                                 "yAup8SN+mJEFao15oed8vzBId+xv2aVTQvLJtJ7mBbs=",
                                 "9b2f1c3e-5d6a-4b7c-8d9e-0f1a2b3c4d5e"};
    // Each line logs secrets in a different shape: printf argument, bare text, JSON value,
    // streamed URL, key line and JSON id.
    qCInfo(lcApi, "device %s signs in", qPrintable(deviceId));
    qCWarning(lcApi, "retrying with acc-Zq81kX after ref-Lm42pQ");
    qCWarning(lcApi, R"(login body {"email":"a@b.c","password":"hunter2x"})");
    qCDebug(lcVpn) << "subscription" << subscriptionLink << "unreachable";
    qCCritical(lcVpn, "helper conf [Interface] PrivateKey = yAup8SN+mJEFao15oed8vzBId+xv2aVTQvLJtJ7mBbs=");
    qCInfo(lcState, R"(location {"id":"9b2f1c3e-5d6a-4b7c-8d9e-0f1a2b3c4d5e"})");

    const QString file = logged();
    // The report is built from the same log, so it is checked against the same secrets.
    const QString report = DiagnosticsReport(settings, app->state(), &log).text();
    for (const QString &secret : secrets) {
        EXPECT_FALSE(file.contains(secret)) << secret.toStdString() << "\n" << file.toStdString();
        EXPECT_FALSE(report.contains(secret)) << secret.toStdString() << "\n" << report.toStdString();
    }
    // Hidden, not dropped: every line is there, with its level and category.
    for (const char *line :
         {" I velto.api: device <hidden> signs in\n", " W velto.api: retrying with <hidden> after <hidden>\n",
          " W velto.api: login body {\"email\":\"a@b.c\",\"password\":<hidden>}\n", "/<hidden>\" unreachable\n",
          " E velto.vpn: helper conf [Interface] PrivateKey = <hidden>\n",
          " I velto.state: location {\"id\":\"<hidden>\"}\n"}) {
        // Each expected text starts with a space because the line's timestamp comes before the
        // level letter.
        EXPECT_TRUE(file.contains(QString::fromUtf8(line))) << line << "\n" << file.toStdString();
    }
    // Debug lines reach the report too, not only the file.
    EXPECT_TRUE(report.contains(QStringLiteral(" D velto.vpn: subscription"))) << report.toStdString();
}

TEST_F(DiagnosticsTest, TheReportTellsVersionStateAndTheHelpersLastWords) {
    auto app = services();
    AwgLauncher launcher(settings.helper, folder.file("run/awg.conf"));
    // The launch must fail because settings.helper points at the failing fake helper.
    const std::optional<Failure> failure =
        complete(launcher.start(AwgTunnel{"[Interface]\nPrivateKey = eA==\n", "127.0.0.1:1"}));
    ASSERT_TRUE(failure.has_value());
    // 250 filler lines exceed the report's 200-line log window.
    for (int n = 0; n < 250; ++n) qCInfo(lcUi, "filler %d", n);

    const QString report = DiagnosticsReport(settings, app->state(), &log).text();
    const QStringList lines = report.split(u'\n');
    EXPECT_EQ(lines.value(0), QStringLiteral("Velto VPN diagnostics"));
    EXPECT_TRUE(lines.contains(QStringLiteral("version: " VELTO_APP_VERSION))) << report.toStdString();
    for (const char *line :
         {"  signed in: no", "  location: (none)", "  connection: disconnected", "  last error: (none)",
          "  SOCKS fallback: yes", "  kill switch: default (on with velto-netd)", "  allow local network: no",
          "  internet blocked: no"}) {
        EXPECT_TRUE(lines.contains(QString::fromUtf8(line))) << line << "\n" << report.toStdString();
    }
    EXPECT_TRUE(lines.contains("  velto-netd socket: " + settings.netdSocket)) << report.toStdString();
    // The log section holds the last 200 lines; the helper's words come from before them.
    const qsizetype logAt = lines.indexOf(QStringLiteral("log, last 200 lines:"));
    const qsizetype helperAt = lines.indexOf(QStringLiteral("AmneziaWG helper, last output:"));
    ASSERT_GT(logAt, 0);
    ASSERT_GT(helperAt, logAt);
    // Between the two titles lie 200 log lines plus one blank separator line.
    EXPECT_EQ(helperAt - logAt - 1 - 1, 200); // the blank line before the next title
    // helperAt - 1 is the blank line, so helperAt - 2 is the last log line, the final filler.
    EXPECT_TRUE(lines[helperAt - 2].endsWith(QStringLiteral("filler 249")));
    const QStringList helperSection = lines.mid(helperAt + 1);
    EXPECT_FALSE(
        helperSection.filter(QStringLiteral("velto.helper: ошибка: конфиг AWG: неверный PrivateKey")).isEmpty())
        << report.toStdString();
    // The helper section holds none of the filler, so it is not a copy of the recent log.
    EXPECT_TRUE(helperSection.filter(QStringLiteral("filler")).isEmpty());
}

} // namespace
} // namespace velto
