#pragma once
// A TCP connection on the user-space stack as an asio-style stream: one read and one write at a
// time, completions posted to the event loop, half-close through shutdownSend.

#include <asio/buffer.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <system_error>

struct tcp_pcb;
struct pbuf;

namespace burrowd::netstack {
struct FullAddress;
}

namespace burrowd::netstack {

class NetTun;

class TcpConnection : public std::enable_shared_from_this<TcpConnection> {
public:
    using Handler = std::function<void(std::error_code, std::size_t)>;

    TcpConnection(std::shared_ptr<NetTun> net, ::tcp_pcb *pcb);
    ~TcpConnection();
    TcpConnection(const TcpConnection &) = delete;
    TcpConnection &operator=(const TcpConnection &) = delete;

    // Completes with at least one byte, or asio::error::eof once the peer has half-closed.
    void asyncReadSome(asio::mutable_buffer buffer, Handler handler);
    // Completes once a read would not wait (bytes, end of stream or an error), reading nothing.
    void asyncWaitReadable(Handler handler);
    // Completes once some bytes are in the stack's send buffer.
    void asyncWriteSome(asio::const_buffer buffer, Handler handler);
    // Puts into the stack's send buffer what fits now, without waiting; returns how much.
    std::size_t writeNow(asio::const_buffer buffer, std::error_code &error);
    // Sends FIN; reading goes on.
    std::error_code shutdownSend();
    // Ends the connection; pending operations complete with operation_aborted.
    void close();

    using DialHandler = std::function<void(std::error_code, std::shared_ptr<TcpConnection>)>;
    // Opens the connection; the handler gets this object once established, or the error.
    void connect(const FullAddress &remote, std::chrono::steady_clock::duration timeout, DialHandler handler);
    static std::error_code toErrorCode(signed char lwipError);
    // Wires lwIP's callbacks to this object (a dialled or an accepted connection).
    void attach();

private:
    // Sent-ahead data lwIP may hold beyond what it has sent: several windows of a short path.
    static constexpr std::size_t kUnsentBacklog = 128 * 1024;

    void tryRead();
    void tryWrite();
    void connected();
    // Lets go of a pcb that lwIP ends by itself.
    void release();
    void fail(std::error_code error);
    void complete(Handler &handler, std::error_code error, std::size_t size);

    std::shared_ptr<NetTun> net_;
    ::tcp_pcb *pcb_;
    // One chain per segment handed up: a pbuf chain's length is 16 bits, the window is not.
    std::deque<::pbuf *> received_;
    bool peerClosed_ = false;
    std::error_code error_;
    asio::mutable_buffer readBuffer_;
    bool waitOnly_ = false;
    Handler readHandler_;
    asio::const_buffer writeBuffer_;
    Handler writeHandler_;
    DialHandler dialHandler_;
    std::unique_ptr<asio::steady_timer> deadline_;

    friend struct TcpCallbacks;
};

} // namespace burrowd::netstack
