/*
 * Starts the devserver binary as a child process, with its stdout and stdin on pipes, and waits
 * until it prints KEY=VALUE lines followed by a "ready" line. Those lines are kept in a map. Tests
 * then read settings, split the API base list, build TLS clients for the printed CA file, and post
 * JSON commands to the control URL. The destructor closes the stdin pipe, sends SIGTERM and fails
 * the test if the process must be killed or exits non-zero. It removes the state directory only if
 * the constructor made it. splitUrl splits an origin from its path for control() and the tests.
 */
#include "devserver_process.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace devserver_test {
namespace fs = std::filesystem;

namespace {

fs::path makeTempDir() {
    // mkdtemp overwrites the XXXXXX inside the string's own buffer, so the string becomes the path
    // of the directory it created.
    std::string pattern = (fs::temp_directory_path() / "devserver-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

} // namespace

Devserver::Devserver(std::vector<std::string> args, fs::path stateDir) {
    if (stateDir.empty()) {
        _stateDir = makeTempDir();
        // Only a directory made here is deleted by the destructor; a caller's directory survives,
        // so a later instance can reuse its files.
        _ownStateDir = true;
    } else {
        _stateDir = std::move(stateDir);
    }
    // The binary comes first, so argv[0] is the path execv runs, followed by the state directory
    // option.
    args.insert(args.begin(), {DEVSERVER_BINARY, "--state-dir", _stateDir.string()});

    // The server's standard input is a pipe that only this process holds: if the test dies
    // without its destructor running, the pipe closes and the server stops by itself.
    args.push_back("--exit-with-stdin");
    int out[2], in[2];
    // O_CLOEXEC keeps these ends out of any exec'd program; dup2 in the child makes new
    // descriptors without the flag, so only stdin and stdout survive execv.
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    _pid = fork();
    if (_pid < 0) throw std::runtime_error("fork failed");
    if (_pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        dup2(in[0], STDIN_FILENO);
        std::vector<char *> argv;
        for (auto &a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // _exit skips the test process's destructors and atexit handlers in the child; after a
        // failed exec the parent reads EOF and never sees "ready".
        _exit(127);
    }
    // The parent drops the child's ends; otherwise reading out[0] could never reach EOF and the
    // server's stdin would never close.
    close(out[1]);
    close(in[0]);
    _stdin = in[1];

    // Read the settings until "ready": at most 20 s and 64 KiB.
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool ready = false;
    while (!ready && text.size() < 65536 && std::chrono::steady_clock::now() < deadline) {
        pollfd p{out[0], POLLIN, 0};
        // 200 ms slices let the deadline be rechecked while the server is silent.
        if (poll(&p, 1, 200) <= 0) continue;
        char buf[4096];
        const ssize_t n = read(out[0], buf, sizeof buf);
        // EOF or a read error means the server closed stdout before "ready", so waiting longer is
        // pointless.
        if (n <= 0) break;
        text.append(buf, static_cast<std::size_t>(n));
        // Searching the whole buffer finds "ready" even when it arrives split across reads; it
        // must follow a newline, so it cannot be the very first line.
        ready = text.find("\nready\n") != std::string::npos;
    }
    close(out[0]);
    if (!ready) {
        close(_stdin);
        kill(_pid, SIGKILL);
        // A throwing constructor gets no destructor call, so the child is killed and reaped here.
        waitpid(_pid, nullptr, 0);
        throw std::runtime_error("velto-devserver did not print ready; output: " + text);
    }

    std::size_t start = 0;
    // Only newline-terminated lines are parsed. Lines without '=' such as "ready" are skipped, a
    // value keeps any later '=' ("A=b=c" maps A to "b=c"), and a repeated key keeps its last
    // value.
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = text.substr(start, end - start);
        if (const auto eq = line.find('='); eq != std::string::npos)
            _settings[line.substr(0, eq)] = line.substr(eq + 1);
    }
}

Devserver::~Devserver() {
    // Closing stdin ends the server through --exit-with-stdin as well as through SIGTERM.
    if (_stdin >= 0) close(_stdin);
    if (_pid > 0) {
        kill(_pid, SIGTERM);
        int status = 0;
        bool reaped = false;
        // 100 polls of 50 ms give the 5 s budget.
        for (int i = 0; i < 100 && !reaped; ++i) { // up to 5 s for an orderly exit
            reaped = waitpid(_pid, &status, WNOHANG) == _pid;
            if (!reaped) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (!reaped) {
            kill(_pid, SIGKILL);
            waitpid(_pid, &status, 0);
            ADD_FAILURE() << "velto-devserver did not stop on SIGTERM";
        } else {
            // Only a normal exit with code 0 passes; death by a signal counts as abnormal.
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
                << "velto-devserver ended abnormally, status " << status;
        }
    }
    if (_ownStateDir) {
        std::error_code ignored;
        fs::remove_all(_stateDir, ignored);
    }
}

std::string Devserver::setting(const std::string &key) const {
    auto it = _settings.find(key);
    // An unknown key yields "", which the tests treat as an unset setting.
    return it == _settings.end() ? "" : it->second;
}

std::vector<std::string> Devserver::apiBases() const {
    std::vector<std::string> out;
    const std::string all = setting("VELTO_API_BASES");
    std::size_t start = 0;
    // Using <= makes an empty setting yield one empty element; "a,b" gives {"a","b"} and "a,"
    // gives {"a",""}.
    while (start <= all.size()) {
        const auto comma = all.find(',', start);
        out.push_back(all.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return out;
}

std::unique_ptr<httplib::Client> Devserver::client(const std::string &origin) const {
    auto c = std::make_unique<httplib::Client>(origin);
    c->set_ca_cert_path(setting("VELTO_CA_FILE").c_str());
    c->enable_server_certificate_verification(true);
    // Both timeouts are in seconds.
    c->set_connection_timeout(5);
    c->set_read_timeout(15);
    return c;
}

void Devserver::control(const Json &command) const {
    auto [origin, path] = splitUrl(setting("VELTO_DEVSERVER_CONTROL"));
    auto res = client(origin)->Post(path.c_str(), command.dump(), "application/json");
    // ASSERT_* returns only from control(), not from the calling test, though the failure is still
    // recorded.
    ASSERT_TRUE(res) << "control endpoint unreachable: " << httplib::to_string(res.error());
    ASSERT_EQ(res->status, 200) << command.dump() << " -> " << res->body;
}

std::pair<std::string, std::string> splitUrl(const std::string &url) {
    const auto hostStart = url.find("://");
    const auto pathStart = url.find('/', hostStart == std::string::npos ? 0 : hostStart + 3);
    if (pathStart == std::string::npos) return {url, "/"};
    return {url.substr(0, pathStart), url.substr(pathStart)};
}

} // namespace devserver_test
