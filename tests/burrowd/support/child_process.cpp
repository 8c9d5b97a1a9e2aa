/*
 * Runs a program with posix_spawn, with its standard output and error each on a pipe whose read
 * end the parent keeps, and can feed it a fixed text on standard input. drain is the only place
 * bytes move from the pipes into out_ and err_. readLine and wait call drain in short polls, so
 * the child does not stall on a full pipe while the test waits. readLine hands out out_ one line
 * at a time by advancing consumed_. wait reaps the child and sets reaped_, so the destructor kills
 * and reaps only a child that was never reaped.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

extern char **environ;

namespace burrowd::test {

ChildProcess::ChildProcess(const std::vector<std::string> &argv, const std::optional<std::string> &input,
                           const std::vector<int> &inherit) {
    int out[2], err[2], in[2] = {-1, -1};
    // Every pipe end is close-on-exec; the dup2 actions below give the child copies on 0, 1 and 2
    // without that flag, so no other pipe end reaches it.
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    if (input && pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input) posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    // A descriptor duplicated onto itself loses its close-on-exec flag in the child only.
    for (const int fd : inherit) posix_spawn_file_actions_adddup2(&actions, fd, fd);
    std::vector<char *> args;
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    // args[0] serves as both the path and the name, and posix_spawn (unlike posix_spawnp) does no
    // PATH search, so argv[0] must be a full or relative path.
    const int rc = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    // Only the read ends stay in the parent, so a read sees end of file once every holder of the
    // write ends has exited.
    outFd_ = out[0];
    errFd_ = err[0];
    if (input) {
        ::close(in[0]);
        // Small texts only: all of it fits the pipe, so this cannot wait on the child.
        const ssize_t wrote = rc == 0 ? ::write(in[1], input->data(), input->size()) : 0;
        ::close(in[1]);
        if (rc == 0 && wrote != static_cast<ssize_t>(input->size())) throw std::runtime_error("stdin of " + argv[0]);
    }
    if (rc != 0) throw std::runtime_error("spawn " + argv[0]);
}

ChildProcess::~ChildProcess() {
    if (!reaped_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    ::close(outFd_);
    ::close(errFd_);
}

void ChildProcess::drain(int timeoutMs) {
    pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
    // A timeout or poll error leaves the buffers unchanged.
    if (::poll(fds, 2, timeoutMs) <= 0) return;
    char buffer[4096];
    for (int i = 0; i < 2; ++i) {
        // POLLHUP is taken too; at end of file read returns 0 and nothing is appended. Each ready
        // pipe gets one read of at most 4096 bytes per call, so callers loop to collect more.
        if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
        const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
        if (got > 0) (i == 0 ? out_ : err_).append(buffer, static_cast<std::size_t>(got));
    }
}

std::optional<std::string> ChildProcess::readLine(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        const std::size_t newline = out_.find('\n', consumed_);
        if (newline != std::string::npos) {
            std::string line = out_.substr(consumed_, newline - consumed_);
            consumed_ = newline + 1;
            return line;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        // Each round waits at most 50 ms so the deadline is checked often; with 120 ms left it
        // polls for 50, 50, then 20 ms.
        drain(static_cast<int>(std::min<long>(left.count(), 50)));
    }
}

void ChildProcess::signal(int number) { ::kill(pid_, number); }

std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            reaped_ = true;
            // After reaping, 20 drains of up to 10 ms each (200 ms at most) collect output still
            // sitting in the pipes.
            for (int i = 0; i < 20; ++i) drain(10);
            if (WIFEXITED(status)) return WEXITSTATUS(status);
            return std::nullopt;
        }
        drain(20);
    }
    return std::nullopt;
}

} // namespace burrowd::test
