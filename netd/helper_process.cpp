/*
 * Starts burrowd as a child of another user, waits for it to say it is ready, logs what it prints,
 * and stops it. start passes the tun and UDP descriptors as 3 and 4 and the configuration on
 * standard input. It then waits, up to the timeout, for a first line beginning "tun ". Afterwards
 * ended drains the output into the log and reaps the child without blocking, stop ends it with
 * SIGTERM and then SIGKILL, and reset closes the descriptors both leave behind. forward splits the
 * output into lines on standard error.
 */
#include "helper_process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pthread.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

namespace netd {
namespace {

using burrowd::Error;
using namespace std::chrono;

// Exit 1 gives "burrowd ended with status 1"; a SIGKILL gives "killed by signal 9".
std::string describe(int status) {
    if (WIFEXITED(status)) return "burrowd ended with status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "burrowd was killed by signal " + std::to_string(WTERMSIG(status));
    return "burrowd ended";
}

// A helper that ends before reading gets EPIPE, not a SIGPIPE that would end whoever called: the
// signal is held for this thread only and a pending one taken back, so no process-wide setting is
// needed.
bool writeAll(int fd, std::string_view text) {
    sigset_t pipe, before, pending;
    ::sigemptyset(&pipe);
    ::sigaddset(&pipe, SIGPIPE);
    ::sigpending(&pending);
    // Read before blocking: a SIGPIPE that was already pending is not this write's to take back.
    const bool alreadyPending = ::sigismember(&pending, SIGPIPE) == 1;
    ::pthread_sigmask(SIG_BLOCK, &pipe, &before);
    bool written = true;
    // Partial writes go on from where they stopped; EINTR retries; an error or a zero write ends
    // the loop.
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            written = false;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    // With the signal blocked, EPIPE leaves a SIGPIPE pending; a zero timeout takes it back
    // without waiting.
    if (!written && errno == EPIPE && !alreadyPending) {
        const timespec now{0, 0};
        while (::sigtimedwait(&pipe, nullptr, &now) < 0 && errno == EINTR) {}
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return written;
}

} // namespace

burrowd::Result<HelperUser> lookUpUser(const std::string &name) {
    // A fixed 16 KiB for the entry's strings; any lookup error, like an absent user, gives "no
    // user".
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd *found = nullptr;
    if (::getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return Error{"no user " + name};
    // Root is refused, so the child below always gives up root's rights.
    if (found->pw_uid == 0) return Error{"burrowd must not run as root (user " + name + ")"};
    return HelperUser{found->pw_uid, found->pw_gid};
}

HelperProcess::~HelperProcess() { stop(); }

burrowd::Status HelperProcess::start(const std::string &program, const HelperUser &user, int tunFd, int udpFd,
                                     const std::string &config, milliseconds timeout) {
    // Close-on-exec keeps these ends out of any other child; this child duplicates the ones it
    // needs.
    int input[2], output[2];
    if (::pipe2(input, O_CLOEXEC) != 0) return Error{std::string("burrowd: pipe: ") + std::strerror(errno)};
    // The first pipe is closed when the second cannot be made.
    if (::pipe2(output, O_CLOEXEC) != 0) {
        ::close(input[0]);
        ::close(input[1]);
        return Error{std::string("burrowd: pipe: ") + std::strerror(errno)};
    }
    // Taken before the fork, so the child can tell that its parent died before the death signal
    // was set.
    const pid_t parent = ::getpid();
    const std::vector<std::string> argv{program, "--tun", "3", "4", "-"};
    std::vector<char *> args;
    // Built before the fork, because the child may not allocate.
    for (const auto &word : argv) args.push_back(const_cast<char *>(word.c_str()));
    args.push_back(nullptr);
    // burrowd gets only this environment.
    char *environment[] = {const_cast<char *>("PATH=/usr/bin:/bin"), nullptr};

    const pid_t pid = ::fork();
    if (pid < 0) {
        for (int fd : {input[0], input[1], output[0], output[1]}) ::close(fd);
        return Error{std::string("burrowd: fork: ") + std::strerror(errno)};
    }
    if (pid == 0) {
        // Only async-signal-safe calls from here on.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // A parent already gone would never send the death signal, so the child ends itself.
        if (::getppid() != parent) ::_exit(127);
        // Moved above every target number first, so that no dup2 overwrites a source not yet moved.
        const int sources[] = {input[0], output[1], tunFd, udpFd};
        // Each copy is at 10 or above, clear of the targets 0, 1, 3 and 4.
        int moved[4];
        for (int i = 0; i < 4; ++i) {
            moved[i] = ::fcntl(sources[i], F_DUPFD_CLOEXEC, 10);
            if (moved[i] < 0) ::_exit(127);
        }
        for (int i = 0; i < 4; ++i) {
            // Configuration 0 to 0, output 1 to 1, tun 2 to 3, UDP 3 to 4, matching "--tun 3 4 -";
            // descriptor 2 is left as inherited.
            const int target = i == 0 ? 0 : i == 1 ? 1 : i + 1;
            // dup2's copy drops close-on-exec, so the four targets survive execve while the copies
            // at 10 and up do not.
            if (::dup2(moved[i], target) < 0) ::_exit(127);
        }
        ::syscall(SYS_close_range, 5U, ~0U, 0U);
        // Groups and gid go first, while still root; after setuid they could no longer change.
        if (::setgroups(0, nullptr) != 0 || ::setgid(user.gid) != 0 || ::setuid(user.uid) != 0) ::_exit(127);
        if (::setuid(0) == 0) ::_exit(127); // the drop must not be undoable
        ::signal(SIGPIPE, SIG_DFL);
        ::execve(program.c_str(), args.data(), environment);
        ::_exit(127);
    }
    ::close(input[0]);
    ::close(output[1]);
    // These are owned from here, so any failure below must go through stop.
    pid_ = pid;
    outFd_ = output[0];
    // Lets stop wait for the end with poll; -1 when the call is not available.
    pidFd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));

    // At most 32 KiB, less than a pipe holds: the write does not wait for burrowd.
    const bool written = writeAll(input[1], config);
    ::close(input[1]);

    std::string line;
    const auto deadline = steady_clock::now() + timeout;
    bool ended = false;
    // Reads until a newline, the end of output, the deadline, or more than 4096 bytes.
    while (line.find('\n') == std::string::npos && !ended) {
        const auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
        if (left <= 0) break;
        pollfd readable{outFd_, POLLIN, 0};
        const int ready = ::poll(&readable, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        // A timeout comes back here, and the deadline check then ends the loop.
        if (ready <= 0) continue;
        char buffer[512];
        const ssize_t got = ::read(outFd_, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0)
            ended = true;
        else
            line.append(buffer, static_cast<std::size_t>(got));
        if (line.size() > 4096) break;
    }
    const std::size_t newline = line.find('\n');
    const std::string first = line.substr(0, newline);
    // Ready only when the first line starts with "tun "; the rest goes to the log, and
    // non-blocking reads let ended drain without waiting.
    if (newline != std::string::npos && first.rfind("tun ", 0) == 0) {
        ::fcntl(outFd_, F_SETFL, O_NONBLOCK);
        forward(std::string_view(line).substr(newline + 1));
        return {};
    }
    stop();
    // Any other first line is burrowd's own words and becomes the error as it stands.
    if (newline != std::string::npos && !first.empty()) return Error{first};
    if (ended) return Error{"burrowd ended without a word"};
    if (!written) return Error{"burrowd did not read its configuration"};
    // The timeout is shown in whole seconds: 1500 ms reads "1 s".
    return Error{"burrowd was not ready in " + std::to_string(timeout.count() / 1000) + " s"};
}

std::optional<std::string> HelperProcess::ended() {
    // A child never started or already reaped counts as ended.
    if (pid_ < 0) return "burrowd is not running";
    // What it says while it runs goes to our log; read as it comes, so it never waits on a full pipe.
    if (outFd_ >= 0) {
        char buffer[4096];
        ssize_t got;
        // Stops when the non-blocking read has nothing for now, or at the end of output.
        while ((got = ::read(outFd_, buffer, sizeof buffer)) > 0)
            forward(std::string_view(buffer, static_cast<std::size_t>(got)));
        if (got == 0) {
            // A last line without its LF still reaches the log.
            forward("\n");
            ::close(outFd_);
            outFd_ = -1;
        }
    }
    int status = 0;
    // WNOHANG gives 0 while the child runs.
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == 0) return std::nullopt;
    pid_ = -1;
    // Closes the descriptors and drops any unfinished line.
    reset();
    return describe(status);
}

void HelperProcess::forward(std::string_view text) {
    pending_.append(text);
    // Each whole line is logged with a prefix and then erased; empty lines are skipped.
    for (std::size_t newline; (newline = pending_.find('\n')) != std::string::npos; pending_.erase(0, newline + 1))
        if (newline > 0)
            std::fprintf(stderr, "velto-netd: burrowd: %.*s\n", static_cast<int>(newline), pending_.data());
    // A line that never ends is cut rather than held without bound.
    if (pending_.size() > 4096) {
        // Only the first 4096 bytes are printed; the rest is dropped.
        std::fprintf(stderr, "velto-netd: burrowd: %.4096s\n", pending_.data());
        pending_.clear();
    }
}

void HelperProcess::stop() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        bool reaped = false;
        // Up to 30 rounds of about 100 ms, some 3 s: poll on the process descriptor returns at
        // once when the child ends, and usleep stands in when there is none.
        for (int i = 0; i < 30 && !reaped; ++i) {
            reaped = ::waitpid(pid_, &status, WNOHANG) == pid_;
            if (!reaped) {
                pollfd gone{pidFd_, POLLIN, 0};
                if (pidFd_ < 0 || ::poll(&gone, 1, 100) < 0) ::usleep(100000);
            }
        }
        // Without CAP_KILL root cannot signal a process of another user: the wait then ends instead of hanging.
        if (!reaped) {
            if (::kill(pid_, SIGKILL) == 0)
                ::waitpid(pid_, &status, 0);
            else
                std::fprintf(stderr, "velto-netd: burrowd (%d) could not be stopped: %s\n", pid_, std::strerror(errno));
        }
        // Marked not running even when it could not be killed.
        pid_ = -1;
    }
    reset();
}

// Used by stop and ended; it is harmless on descriptors already at -1.
void HelperProcess::reset() {
    if (pidFd_ >= 0) ::close(pidFd_);
    if (outFd_ >= 0) ::close(outFd_);
    pidFd_ = outFd_ = -1;
    pending_.clear();
}

} // namespace netd
