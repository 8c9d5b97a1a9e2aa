#pragma once

#include <QtGlobal>

#include <vector>

namespace velto::testing {

// A loopback listener with room for one waiting connection, taken at once by a filler: the kernel
// drops further SYNs until release() accepts the filler, so a connect really waits (until the
// client's next SYN after the release; Linux sends it 1 s after the first, then 3 s).
class HeldListener {
public:
    HeldListener();
    ~HeldListener();
    HeldListener(const HeldListener &) = delete;
    HeldListener &operator=(const HeldListener &) = delete;
    quint16 port() const { return port_; }
    // Makes room: the next SYN is answered.
    void release();

private:
    int fd_ = -1;
    int filler_ = -1;
    quint16 port_ = 0;
    std::vector<int> accepted_;
};

// A loopback port that is bound but not listening: connections to it are refused.
class ClosedPort {
public:
    ClosedPort();
    ~ClosedPort();
    ClosedPort(const ClosedPort &) = delete;
    ClosedPort &operator=(const ClosedPort &) = delete;
    quint16 port() const { return port_; }

private:
    int fd_ = -1;
    quint16 port_ = 0;
};

} // namespace velto::testing
