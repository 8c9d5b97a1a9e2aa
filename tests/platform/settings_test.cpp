/*
 * Tests Settings::load against a given environment. An empty environment yields the compiled
 * defaults, each VELTO_ variable replaces one field, and empty or blank values keep the default.
 * VELTO_API_BASES is a comma list whose entries are trimmed, lose a trailing slash, and are
 * skipped when empty. appSupportFolder is checked with an explicit folder and with its per-user
 * default.
 */
#include "platform/app_folders.h"
#include "platform/settings.h"

#include <QDir>
#include <gtest/gtest.h>

namespace velto {
namespace {

TEST(Settings, CompiledDefaultsAreUsable) {
    // A default-constructed QProcessEnvironment is empty, so none of the test process's own
    // variables can change the result.
    Settings s = Settings::load(QProcessEnvironment());
    ASSERT_GE(s.apiBases.size(), 1);
    for (const QString &base : s.apiBases) EXPECT_TRUE(base.endsWith("/api/cabinet")) << base.toStdString();
    EXPECT_FALSE(s.subHost.isEmpty());
    EXPECT_FALSE(s.subFallbackHost.isEmpty());
    EXPECT_TRUE(s.probeUrl.startsWith("https://"));
    // These four have no compiled value and stay empty unless the environment sets them.
    EXPECT_TRUE(s.caFile.isEmpty());
    EXPECT_TRUE(s.dataDir.isEmpty());
    EXPECT_TRUE(s.coreLib.isEmpty());
    EXPECT_TRUE(s.helper.isEmpty());
    EXPECT_EQ(s.netdSocket, "/run/velto/netd.sock");
}

TEST(Settings, EnvironmentOverridesEachSetting) {
    QProcessEnvironment env;
    env.insert("VELTO_API_BASES", " https://127.0.0.1:8443/api/cabinet/ ,https://localhost:8444/api/cabinet,");
    env.insert("VELTO_SUB_HOST", "127.0.0.1:8443");
    env.insert("VELTO_SUB_FALLBACK_HOST", "localhost:8444");
    env.insert("VELTO_SITE", "https://127.0.0.1:8443");
    env.insert("VELTO_STATUS_URL", "https://127.0.0.1:8443/status.json");
    env.insert("VELTO_STATUS_PAGE", "https://127.0.0.1:8443/status");
    env.insert("VELTO_PROBE_URL", "https://127.0.0.1:8443/generate_204");
    env.insert("VELTO_TG_HOST", "tg.local");
    env.insert("VELTO_TG_SHORT_HOST", "s.tg.local");
    env.insert("VELTO_SUPPORT_BOT", "helpdesk_bot");
    env.insert("VELTO_CA_FILE", "/tmp/ca.pem");
    env.insert("VELTO_DATA_DIR", "/tmp/velto-data");
    env.insert("VELTO_CORE_LIB", "/opt/core/libXray.so");
    env.insert("VELTO_HELPER", "/opt/core/burrowd");
    env.insert("VELTO_NETD_SOCKET", "/tmp/netd.sock");
    // This name shares VELTO_SITE's prefix. Since site must still equal VELTO_SITE's value,
    // variables are matched by their whole name.
    env.insert("VELTO_SITE_EXTRA", "ignored");

    Settings s = Settings::load(env);
    EXPECT_EQ(s.apiBases, QStringList({"https://127.0.0.1:8443/api/cabinet", "https://localhost:8444/api/cabinet"}));
    EXPECT_EQ(s.subHost, "127.0.0.1:8443");
    EXPECT_EQ(s.subFallbackHost, "localhost:8444");
    EXPECT_EQ(s.site, "https://127.0.0.1:8443");
    EXPECT_EQ(s.statusUrl, "https://127.0.0.1:8443/status.json");
    EXPECT_EQ(s.statusPage, "https://127.0.0.1:8443/status");
    EXPECT_EQ(s.probeUrl, "https://127.0.0.1:8443/generate_204");
    EXPECT_EQ(s.tgHost, "tg.local");
    EXPECT_EQ(s.tgShortHost, "s.tg.local");
    EXPECT_EQ(s.supportBot, "helpdesk_bot");
    EXPECT_EQ(s.caFile, "/tmp/ca.pem");
    EXPECT_EQ(s.dataDir, "/tmp/velto-data");
    EXPECT_EQ(s.coreLib, "/opt/core/libXray.so");
    EXPECT_EQ(s.helper, "/opt/core/burrowd");
    EXPECT_EQ(s.netdSocket, "/tmp/netd.sock");
}

TEST(Settings, EmptyOverridesKeepTheDefaults) {
    QProcessEnvironment env;
    // Every entry here is blank, which would leave no base at all, so the compiled list must be
    // kept instead.
    env.insert("VELTO_API_BASES", " , ");
    env.insert("VELTO_SUB_HOST", "");
    // Comparing with compiledDefaults keeps this test from depending on the compiled values
    // themselves.
    Settings defaults = Settings::compiledDefaults();
    Settings s = Settings::load(env);
    EXPECT_EQ(s.apiBases, defaults.apiBases);
    EXPECT_EQ(s.subHost, defaults.subHost);
}

TEST(AppSupportFolder, IsPerUserForCompanyAndProductUnlessReplaced) {
    // The given folder is used as it is, minus its trailing slash.
    EXPECT_EQ(appSupportFolder("/tmp/velto-data/"), "/tmp/velto-data");
    QString folder = appSupportFolder();
    EXPECT_TRUE(folder.endsWith("/Velto VPN/Velto VPN")) << folder.toStdString();
    EXPECT_TRUE(QDir::isAbsolutePath(folder)) << folder.toStdString();
}

} // namespace
} // namespace velto
