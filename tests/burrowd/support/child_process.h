#pragma once
// A child process with its standard output and error collected through pipes; every wait is bounded
// and the destructor kills (by its own pid) a child that is still running.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace burrowd::test {

class ChildProcess {
public:
    // With input, the child reads it on standard input (then end of file); without, it inherits ours.
    // The descriptors in inherit stay open in the child under their own numbers.
    explicit ChildProcess(const std::vector<std::string> &argv, const std::optional<std::string> &input = std::nullopt,
                          const std::vector<int> &inherit = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    pid_t pid() const { return pid_; }
    // The next complete line of standard output, without its LF.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout);
    void signal(int number);
    // The exit status, or empty when it did not end in time (or ended by a signal).
    std::optional<int> wait(std::chrono::milliseconds timeout);
    // Everything written so far (after wait: everything).
    std::string output() {
        drain();
        return out_;
    }
    std::string errors() {
        drain();
        return err_;
    }

private:
    void drain(int timeoutMs = 0);
    pid_t pid_ = -1;
    int outFd_ = -1;
    int errFd_ = -1;
    std::string out_;
    std::string err_;
    std::size_t consumed_ = 0;
    bool reaped_ = false;
};

} // namespace burrowd::test
