/*
 * Checks that locatePart picks a configured path first, then the file beside the executable, then
 * the one in the library folder, and names the place beside the executable when neither folder has
 * it. A table of cases drives one test that makes bin and lib/velto-vpn in a temporary folder,
 * puts the file where each case says, and turns the case's expected word into a path. Two more
 * tests cover a beside-folder that was never made and the fixed folders installedPartFolders
 * returns.
 */
#include "platform/install_paths.h"

#include "temp_folder.h"

#include <QDir>
#include <gtest/gtest.h>

#include <ostream>

namespace velto {
namespace {

// Which of the two folders hold the part, and what was configured.
struct LookupCase {
    const char *name;
    const char *configured;
    bool besideExe;
    bool inLibDir;
    const char *expected; // "configured", "beside" or "lib"
};

// Lets gtest print a failing case by its name instead of the struct's raw bytes.
void PrintTo(const LookupCase &c, std::ostream *os) { *os << c.name; }

class PartLookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(PartLookup, ConfiguredThenBesideTheExecutableThenTheLibraryFolder) {
    const LookupCase &c = GetParam();
    testing::TempFolder root;
    const PartFolders folders{root.file("bin"), root.file("lib/velto-vpn")};
    QDir(root.path()).mkpath("bin");
    QDir(root.path()).mkpath("lib/velto-vpn");
    if (c.besideExe) root.put("bin/burrowd", "beside");
    if (c.inLibDir) root.put("lib/velto-vpn/burrowd", "installed");

    // Any word other than "configured" or "lib" means bin/burrowd. In
    // ConfiguredWinsEvenWhenMissing nothing is put at /opt/core/burrowd, yet that path is
    // expected, so the configured path is returned without checking that it exists.
    const QString expected = QString(c.expected) == "configured" ? QString(c.configured)
                             : QString(c.expected) == "lib"      ? root.file("lib/velto-vpn/burrowd")
                                                                 : root.file("bin/burrowd");
    EXPECT_EQ(locatePart(c.configured, "burrowd", folders), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PartLookup,
    ::testing::Values(LookupCase{"ConfiguredWinsOverBoth", "/opt/core/burrowd", true, true, "configured"},
                      LookupCase{"ConfiguredWinsEvenWhenMissing", "/opt/core/burrowd", false, false, "configured"},
                      LookupCase{"BesideWinsOverTheLibraryFolder", "", true, true, "beside"},
                      LookupCase{"BesideAlone", "", true, false, "beside"},
                      LookupCase{"LibraryFolderWhenNotBeside", "", false, true, "lib"},
                      LookupCase{"NoneNamesThePlaceBeside", "", false, false, "beside"}),
    [](const ::testing::TestParamInfo<LookupCase> &info) { return std::string(info.param.name); });

TEST(PartLookup, TheRunnersDataFolderFallsBackToTheLibraryFolder) {
    // The runner looks for data/libapp.so beside itself, libapp.so in the library folder.
    testing::TempFolder root;
    QDir(root.path()).mkpath("lib/velto-vpn");
    root.put("lib/velto-vpn/libapp.so", "installed");
    // bin/data is never created, so the lookup must fall through a missing folder to
    // lib/velto-vpn.
    const PartFolders folders{root.file("bin/data"), root.file("lib/velto-vpn")};
    EXPECT_EQ(locatePart({}, "libapp.so", folders), root.file("lib/velto-vpn/libapp.so"));
}

TEST(PartLookup, InstalledFoldersAreTheExecutablesAndThePackagesLibraryFolder) {
    const PartFolders folders = installedPartFolders();
    EXPECT_EQ(folders.libDir, "/usr/lib/velto-vpn");
    EXPECT_FALSE(folders.besideExe.isEmpty());
}

} // namespace
} // namespace velto
