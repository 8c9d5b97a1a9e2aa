// resolv.conf is replaced and put back exactly as it was: a file with its content and mode, a symbolic
// link as the same link, nothing as nothing, and a bind-mounted file (a mount point) in place. Paths
// are in a temporary folder; the bind mount is made in a child's private mount namespace.

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "resolv_conf.h"
#include "support/namespace.h"
#include "support/netns.h"

namespace netd::test {
namespace {

namespace fs = std::filesystem;

// Two servers, one of each family, so the written file must hold an IPv4 and an IPv6 line; kOurs
// is the exact text replace is expected to write from them, in this order.
const std::vector<asio::ip::address> kServers{asio::ip::make_address("10.9.0.1"), asio::ip::make_address("fd00:9::1")};
constexpr const char *kOurs = "nameserver 10.9.0.1\nnameserver fd00:9::1\n";
constexpr const char *kTheirs = "# theirs\nnameserver 192.0.2.53\n";

// What a path held, compared with the defaulted ==; fields that do not apply to the type stay
// empty or zero, so two snapshots of the same kind of thing compare equal.
struct Snapshot {
    fs::file_type type;
    std::string target; // of a link
    std::string content;
    unsigned mode = 0;
    bool operator==(const Snapshot &) const = default;
};

Snapshot snapshot(const std::string &path) {
    // symlink_status does not follow links, so a link, even a dangling one, is recorded as a link,
    // and a missing path as not_found with every other field empty.
    Snapshot shot{fs::symlink_status(path).type(), "", "", 0};
    if (shot.type == fs::file_type::symlink) shot.target = fs::read_symlink(path).string();
    if (shot.type == fs::file_type::regular) {
        shot.content = readFile(path);
        struct stat info {};
        ::stat(path.c_str(), &info);
        // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
        // file-type bits, so the empty 0755 file compares as 0755.
        shot.mode = info.st_mode & 07777;
    }
    return shot;
}

// The daemon's temporary files beside resolv.conf still there.
std::vector<std::string> leftBeside(const TempFolder &folder) {
    std::vector<std::string> left;
    // Only names starting with "resolv.conf." count, so the test's own files (stub.conf, saved,
    // source.conf) are never reported.
    for (const auto &entry : fs::directory_iterator(folder.path()))
        if (entry.path().filename().string().starts_with("resolv.conf.")) left.push_back(entry.path().filename());
    return left;
}

TEST(ResolvConf, WhatWasThereComesBackExactly) {
    struct Case {
        const char *name;
        std::function<void(const TempFolder &, const std::string &path)> make;
    };
    const Case cases[] = {
        {"File", [](const TempFolder &folder, const std::string &) { folder.write("resolv.conf", kTheirs, 0600); }},
        {"EmptyFileWithOddMode",
         [](const TempFolder &folder, const std::string &) { folder.write("resolv.conf", "", 0755); }},
        {"RelativeLink",
         [](const TempFolder &folder, const std::string &path) {
             folder.write("stub.conf", kTheirs);
             fs::create_symlink("stub.conf", path);
         }},
        {"DanglingLink",
         [](const TempFolder &, const std::string &path) { fs::create_symlink("../gone/resolv.conf", path); }},
        {"Nothing", [](const TempFolder &, const std::string &) {}},
    };
    for (const Case &c : cases) {
        TempFolder folder;
        const std::string path = folder.path() + "/resolv.conf";
        const std::string backup = folder.path() + "/saved";
        c.make(folder, path);
        const Snapshot before = snapshot(path);
        // Read before replace so the later check shows a link's target keeps its content: replace
        // must put a regular file at the path instead of writing through the link.
        const std::string stub = readFile(folder.path() + "/stub.conf");

        ResolvConf resolv(path, backup);
        ASSERT_TRUE(resolv.replace(kServers)) << c.name;
        EXPECT_EQ(fs::symlink_status(path).type(), fs::file_type::regular) << c.name;
        EXPECT_EQ(readFile(path), kOurs) << c.name;
        EXPECT_EQ(readFile(folder.path() + "/stub.conf"), stub) << c.name << ": a link's target is left alone";
        EXPECT_TRUE(resolv.saved()) << c.name;

        // A second replace, as after a crash and a new connect, keeps the first saved state.
        ASSERT_TRUE(ResolvConf(path, backup).replace({asio::ip::make_address("10.9.0.9")})) << c.name;
        // A third instance restores, so the saved state has to be found through the backup path
        // alone.
        ASSERT_TRUE(ResolvConf(path, backup).restore()) << c.name;
        // Compared with the snapshot from before the first replace, not with what the second
        // replace found, which was our own file.
        EXPECT_EQ(snapshot(path), before) << c.name;
        // resolv itself did not restore, so this expects saved() to see that the backup is gone
        // rather than keep its own earlier answer.
        EXPECT_FALSE(resolv.saved()) << c.name;
        EXPECT_EQ(leftBeside(folder), std::vector<std::string>{}) << c.name;
        EXPECT_TRUE(ResolvConf(path, backup).restore()) << c.name << ": nothing saved, nothing to do";
        EXPECT_EQ(snapshot(path), before) << c.name;
    }
}

// Exit codes of the child say which step failed.
int bindMountedRoundTrips(const std::string &source, const std::string &mountPoint, const std::string &backup,
                          int rounds) {
    // In the forked child a new mount namespace, made recursively private, keeps the bind mount
    // from reaching the parent, which still sees the original file under the mount point.
    if (::unshare(CLONE_NEWNS) != 0) return 10;
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 11;
    if (::mount(source.c_str(), mountPoint.c_str(), nullptr, MS_BIND, nullptr) != 0) return 12;
    const std::string theirs = readFile(source);
    for (int round = 0; round < rounds; ++round) {
        ResolvConf resolv(mountPoint, backup);
        if (!resolv.replace(kServers)) return 13;
        // Both paths must show our text, which holds only if the file was written through the
        // mount, in place.
        if (readFile(mountPoint) != kOurs || readFile(source) != kOurs) return 14;
        if (!resolv.restore()) return 15;
        if (readFile(mountPoint) != theirs) return 16;
    }
    return 0;
}

void needsRoot() {
    if (::geteuid() != 0) {
        // FAIL and GTEST_SKIP only return from this helper, so each caller checks HasFatalFailure
        // or IsSkipped and returns itself.
        if (burrowd::test::e2eRequired()) FAIL() << "needs root for a mount namespace (CI=true)";
        GTEST_SKIP() << "needs root for a mount namespace";
    }
}

pid_t forkRoundTrips(const std::string &source, const std::string &mountPoint, const std::string &backup, int rounds) {
    const pid_t child = ::fork();
    // The child leaves with _exit so it never returns into the test runner or runs the parent's
    // exit handlers; a failed fork gives -1, which callers reject with ASSERT_GE.
    if (child == 0) ::_exit(bindMountedRoundTrips(source, mountPoint, backup, rounds));
    return child;
}

int exitCodeOf(pid_t child) {
    int status = 0;
    // -1 when waiting fails or the child did not exit normally, so it never equals 0 or the step
    // codes 10 to 16.
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

TEST(ResolvConf, ABindMountedFileIsWrittenInPlaceBothWays) {
    needsRoot();
    if (HasFatalFailure() || IsSkipped()) return;
    TempFolder folder;
    const std::string source = folder.write("source.conf", kTheirs, 0640);
    const std::string mountPoint = folder.write("resolv.conf", "underneath\n");
    const pid_t child = forkRoundTrips(source, mountPoint, folder.path() + "/saved", 1);
    ASSERT_GE(child, 0);
    EXPECT_EQ(exitCodeOf(child), 0);
    EXPECT_EQ(readFile(source), kTheirs);
    EXPECT_EQ(snapshot(source).mode, 0640u);
    // The mount lived only in the child's namespace and ended with it, so here the path shows the
    // file underneath.
    EXPECT_EQ(readFile(mountPoint), "underneath\n") << "the file under the mount was never touched";
    EXPECT_FALSE(fs::exists(folder.path() + "/saved"));
    EXPECT_EQ(leftBeside(folder), std::vector<std::string>{});
}

// Two daemons, each in its own mount namespace with its own file bound over the same path (as the
// end-to-end tests run them side by side), share the folder their temporary files go to.
TEST(ResolvConf, DaemonsBindMountedOverTheSamePathDoNotTripEachOther) {
    needsRoot();
    if (HasFatalFailure() || IsSkipped()) return;
    TempFolder folder;
    const std::string first = folder.write("first.conf", kTheirs);
    const std::string second = folder.write("second.conf", "nameserver 198.51.100.53\n");
    const std::string mountPoint = folder.write("resolv.conf", "underneath\n");
    // Many rounds in both children at once make their temporary files in the shared folder likely
    // to be created and renamed at overlapping moments.
    constexpr int kRounds = 300;
    const pid_t a = forkRoundTrips(first, mountPoint, folder.path() + "/saved-first", kRounds);
    const pid_t b = forkRoundTrips(second, mountPoint, folder.path() + "/saved-second", kRounds);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_EQ(exitCodeOf(a), 0);
    EXPECT_EQ(exitCodeOf(b), 0);
    EXPECT_EQ(readFile(first), kTheirs);
    EXPECT_EQ(readFile(second), "nameserver 198.51.100.53\n");
    EXPECT_EQ(leftBeside(folder), std::vector<std::string>{});
}

} // namespace
} // namespace netd::test
