// The systemd unit passes systemd-analyze verify without a word, with ExecStart pointing at the build's
// daemon (verify wants its commands to exist).

#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>

#include "support/child_process.h"
#include "support/namespace.h"
#include "support/netns.h"

namespace netd::test {
namespace {

using namespace std::chrono_literals;

TEST(Service, UnitVerifiesCleanly) {
    if (::access("/usr/bin/systemd-analyze", X_OK) != 0) {
        if (burrowd::test::e2eRequired()) FAIL() << "needs systemd-analyze (systemd, scripts/install-deps)";
        GTEST_SKIP() << "needs systemd-analyze";
    }
    const std::string unit = readFile(VELTO_NETD_UNIT);
    // The installed path is checked verbatim before it is rewritten below.
    ASSERT_NE(unit.find("ExecStart=/usr/lib/velto-vpn/velto-netd\n"), std::string::npos);
    for (const char *line :
         {"CapabilityBoundingSet=CAP_NET_ADMIN CAP_NET_RAW CAP_SETUID CAP_SETGID CAP_KILL\n", "NoNewPrivileges=yes\n",
          "ProtectSystem=strict\n", "ProtectHome=yes\n", "RuntimeDirectory=velto\n"}) {
        // Each line must appear exactly as written, newline included, so a different value or an
        // extra option on the line fails.
        EXPECT_NE(unit.find(line), std::string::npos) << line;
    }
    TempFolder folder;
    const std::string path = folder.write(
        "velto-netd.service", std::regex_replace(unit, std::regex("/usr/lib/velto-vpn/velto-netd"), VELTO_NETD_EXE));
    // --man=no keeps verify from looking up the man pages the unit refers to.
    burrowd::test::ChildProcess verify({"/usr/bin/systemd-analyze", "verify", "--man=no", path});
    EXPECT_EQ(verify.wait(60s), 0) << verify.errors();
    // An exit code of 0 would still allow warnings, so standard error must also be empty.
    EXPECT_EQ(verify.errors(), "") << "no warnings either";
}

} // namespace
} // namespace netd::test
