/*
 * Builds and tears down the test's own network namespace, a scratch folder and a file reader.
 * TestNamespace's constructor runs a fixed sequence of ip commands and deletes the namespace again
 * if any of them throws. dump and run enter the namespace from a separate thread, so the calling
 * thread's namespace never changes. TempFolder makes a directory other users may enter, creates
 * files in it with the mode given, and removes it with its content.
 */
#include "support/namespace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/child_process.h"
#include "support/netns.h"

namespace netd::test {

using burrowd::test::ChildProcess;
using burrowd::test::mustRun;
using namespace std::chrono_literals;

namespace {
constexpr const char *kIp = "/usr/sbin/ip";
}

TestNamespace::TestNamespace(const std::string &prefix) : name_(prefix + std::to_string(::getpid())) {
    try {
        mustRun({kIp, "netns", "add", name_});
        mustRun({kIp, "-n", name_, "link", "set", "lo", "up"});
        mustRun({kIp, "-n", name_, "link", "add", "up0", "type", "veth", "peer", "name", "up1"});
        // No link-local addresses: their duplicate detection would change the dumps while a test runs.
        for (const char *link : {"up0", "up1"}) mustRun({kIp, "-n", name_, "link", "set", link, "addrgenmode", "none"});
        // The steps run in order: up1 is raised first, then up0 gets its addresses before it comes
        // up, so its subnets are in place when the default routes through gateways inside them are
        // added last.
        mustRun({kIp, "-n", name_, "link", "set", "up1", "up"});
        mustRun({kIp, "-n", name_, "addr", "add", "192.168.60.1/24", "dev", "up0"});
        // nodad keeps fd60::1 from staying tentative, so it is usable and stable in the dumps at
        // once.
        mustRun({kIp, "-n", name_, "addr", "add", "fd60::1/64", "dev", "up0", "nodad"});
        mustRun({kIp, "-n", name_, "link", "set", "up0", "up"});
        mustRun({kIp, "-n", name_, "route", "add", "default", "via", "192.168.60.254"});
        mustRun({kIp, "-n", name_, "-6", "route", "add", "default", "via", "fd60::fe"});
    } catch (...) {
        // The namespace, with the veth pair inside it, is deleted before the original exception is
        // passed on.
        burrowd::test::run({kIp, "netns", "del", name_});
        throw;
    }
}

TestNamespace::~TestNamespace() { burrowd::test::run({kIp, "netns", "del", name_}); }

std::string TestNamespace::dump() const {
    std::string all;
    for (const char *family : {"-4", "-6"}) {
        for (const std::vector<std::string> &what : {std::vector<std::string>{"addr", "show"},
                                                     {"route", "show", "table", "all"},
                                                     {"rule", "show"},
                                                     {"link", "show"}}) {
            std::vector<std::string> argv{kIp, "-n", name_, family};
            argv.insert(argv.end(), what.begin(), what.end());
            ChildProcess child(argv);
            child.wait(10s);
            all += "== ip " + std::string(family) + " " + what[0] + "\n" + child.output();
        }
    }
    // Read on a thread inside the namespace, since /proc/sys/net shows the settings of the
    // reader's network namespace.
    run([&] { all += "== src_valid_mark " + readFile("/proc/sys/net/ipv4/conf/all/src_valid_mark"); });
    return all;
}

void TestNamespace::run(const std::function<void()> &function) const {
    // The thread's exception is carried back and rethrown here, since one escaping a std::thread
    // would terminate the process.
    std::exception_ptr failure;
    std::thread([&] {
        try {
            // setns acts on this thread alone, which ends after the function, so the caller stays
            // in its own namespace.
            if (!burrowd::test::NamespacePair::enter(name_)) throw std::runtime_error("setns " + name_);
            function();
        } catch (...) {
            failure = std::current_exception();
        }
    }).join();
    if (failure) std::rethrow_exception(failure);
}

TempFolder::TempFolder() {
    char name[] = "/tmp/netd-test-XXXXXX";
    // mkdtemp fills in XXXXXX and creates the folder with mode 0700; the chmod then lets other
    // users read and enter it.
    if (!::mkdtemp(name)) throw std::runtime_error("mkdtemp");
    path_ = name;
    ::chmod(path_.c_str(), 0755);
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    // The error_code overload never throws, so the destructor cannot fail on a folder already
    // removed.
    std::filesystem::remove_all(path_, ignored);
}

std::string TempFolder::write(const std::string &name, const std::string &content, int mode) const {
    const std::string path = path_ + "/" + name;
    // The temporary stream closes at the end of this statement, before chmod; an existing file is
    // truncated.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    ::chmod(path.c_str(), static_cast<mode_t>(mode));
    return path;
}

std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    // A file that cannot be opened gives an empty string.
    text << in.rdbuf();
    return text.str();
}

} // namespace netd::test
