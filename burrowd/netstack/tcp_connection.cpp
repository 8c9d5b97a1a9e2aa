/*
 * Adapts an lwIP TCP pcb to an asio-style stream. lwIP's receive, sent, connect and error
 * callbacks land in TcpCallbacks, which update the connection's state and call tryRead or
 * tryWrite; those complete the single pending read or write by posting its handler to the event
 * loop. Received pbuf chains wait in received_ until a read copies them out and acknowledges the
 * bytes with tcp_recved, while writes go to tcp_write, bounded by the send buffer and an unsent
 * backlog. pcb_ becomes null once the pcb is gone or let go (release, fail, close), and reading,
 * writing, shutdown and teardown check it first; error_ keeps the first error.
 */
#include "netstack/tcp_connection.h"

#include <algorithm>
#include <asio/error.hpp>
#include <asio/post.hpp>

#include "netstack/full_addr.h"
#include "netstack/net_tun.h"

extern "C" {
#include "lwip/tcp.h"
}

namespace burrowd::netstack {

// Static entry points for lwIP's C callbacks: arg is the TcpConnection registered by attach, and
// as a friend they reach its private state.
struct TcpCallbacks {
    static err_t received(void *arg, ::tcp_pcb *pcb, ::pbuf *data, err_t) {
        auto *self = static_cast<TcpConnection *>(arg);
        // A null pbuf means the peer sent FIN; a pending read gets eof only after received_ is
        // drained.
        if (!data) {
            self->peerClosed_ = true;
            // Both FINs are out: lwIP keeps the pcb in CLOSING or TIME-WAIT and frees it on a timer
            // without a callback, so it must not be touched again.
            if (pcb->state == CLOSING || pcb->state == TIME_WAIT) self->release();
        } else {
            // The chain is kept, not copied, and its bytes are acknowledged to lwIP only as a read
            // consumes them, so the receive window closes while nobody reads.
            self->received_.push_back(data);
        }
        // Runs on both paths, so a waiting read or asyncWaitReadable completes on data as well as
        // on end of stream.
        self->tryRead();
        // ERR_OK tells lwIP the pbuf was taken over; tryRead or close frees it later.
        return ERR_OK;
    }

    static err_t sent(void *arg, ::tcp_pcb *, u16_t) {
        // Acknowledged data freed send space, so a write that found no room retries here.
        static_cast<TcpConnection *>(arg)->tryWrite();
        return ERR_OK;
    }

    static err_t connected(void *arg, ::tcp_pcb *, err_t) {
        static_cast<TcpConnection *>(arg)->connected();
        return ERR_OK;
    }

    // lwIP has freed the pcb already.
    static void failed(void *arg, err_t error) {
        auto *self = static_cast<TcpConnection *>(arg);
        // Cleared before fail, so fail neither detaches nor aborts a pcb that no longer exists.
        self->pcb_ = nullptr;
        self->fail(TcpConnection::toErrorCode(error));
    }
};

namespace {
// Clears the arg and every callback so lwIP calls nothing on a connection that has let go of this
// pcb.
void detach(::tcp_pcb *pcb) {
    tcp_arg(pcb, nullptr);
    tcp_recv(pcb, nullptr);
    tcp_sent(pcb, nullptr);
    tcp_err(pcb, nullptr);
}
} // namespace

// ERR_OK maps to an empty code, so the result doubles as a success test; values not listed become
// io_error. The listener and UDP socket use it too.
std::error_code TcpConnection::toErrorCode(signed char lwipError) {
    switch (lwipError) {
    case ERR_OK: return {};
    case ERR_MEM:
    case ERR_BUF: return asio::error::no_memory;
    case ERR_TIMEOUT: return asio::error::timed_out;
    case ERR_RTE: return asio::error::network_unreachable;
    case ERR_RST: return asio::error::connection_reset;
    case ERR_ABRT: return asio::error::connection_aborted;
    case ERR_CLSD:
    case ERR_CONN: return asio::error::not_connected;
    case ERR_USE: return asio::error::address_in_use;
    case ERR_ISCONN: return asio::error::already_connected;
    default: return std::make_error_code(std::errc::io_error);
    }
}

// Registers no callbacks; attach must run before lwIP events can reach this object, as connect and
// the listener's accept do.
TcpConnection::TcpConnection(std::shared_ptr<NetTun> net, ::tcp_pcb *pcb) : net_(std::move(net)), pcb_(pcb) {}

// Closes the pcb and posts operation_aborted to any read or write still pending.
TcpConnection::~TcpConnection() { close(); }

void TcpConnection::attach() {
    tcp_arg(pcb_, this);
    tcp_recv(pcb_, TcpCallbacks::received);
    tcp_sent(pcb_, TcpCallbacks::sent);
    tcp_err(pcb_, TcpCallbacks::failed);
}

void TcpConnection::connect(const FullAddress &remote, std::chrono::steady_clock::duration timeout,
                            DialHandler handler) {
    // Callbacks are wired before tcp_connect so an error during the dial reaches failed.
    attach();
    dialHandler_ = std::move(handler);
    // On an immediate failure fail posts the handler with the error and no timer is started.
    if (err_t error = tcp_connect(pcb_, &remote.address, remote.port, TcpCallbacks::connected); error != ERR_OK) {
        fail(toErrorCode(error));
        return;
    }
    // The pending wait keeps this object alive until the dial ends one way or the other.
    deadline_ = std::make_unique<asio::steady_timer>(net_->io(), timeout);
    // The wait ends without error only if neither connected nor fail cancelled it in time;
    // dialHandler_ is checked as well because a cancel issued after the expiry was already queued
    // does not change ec.
    deadline_->async_wait([self = shared_from_this()](std::error_code ec) {
        if (!ec && self->dialHandler_) self->fail(asio::error::timed_out);
    });
}

void TcpConnection::connected() {
    // The handler is taken with exchange, so a later fail finds dialHandler_ empty and posts no
    // second result.
    if (deadline_) deadline_->cancel();
    asio::post(net_->io(),
               [handler = std::exchange(dialHandler_, nullptr), self = shared_from_this()] { handler({}, self); });
}

// Only one read may be pending: a second call overwrites buffer and handler.
void TcpConnection::asyncReadSome(asio::mutable_buffer buffer, Handler handler) {
    readBuffer_ = buffer;
    waitOnly_ = false;
    readHandler_ = std::move(handler);
    tryRead();
}

// An empty buffer with waitOnly_ makes tryRead complete with 0 bytes and no error once data, FIN
// or an error is present, leaving queued data in place.
void TcpConnection::asyncWaitReadable(Handler handler) {
    readBuffer_ = {};
    waitOnly_ = true;
    readHandler_ = std::move(handler);
    tryRead();
}

void TcpConnection::tryRead() {
    if (!readHandler_) return;
    if (waitOnly_) {
        // FIN and errors are not reported here; the read that follows sees them.
        if (!received_.empty() || peerClosed_ || error_) complete(readHandler_, {}, 0);
        return;
    }
    if (!received_.empty() && readBuffer_.size() > 0) {
        std::size_t copied = 0;
        // Copies across chains until the buffer is full: a 1000-byte buffer with chains of 600 and
        // 700 bytes takes all 600, then 400 of the second, leaving 300 at its head.
        while (!received_.empty() && copied < readBuffer_.size()) {
            ::pbuf *front = received_.front();
            // A zero-length chain is dropped without counting, so it cannot stall the loop.
            if (front->tot_len == 0) {
                pbuf_free(front);
                received_.pop_front();
                continue;
            }
            // The u16_t cast is exact because tot_len is itself 16 bits.
            const auto size = static_cast<u16_t>(std::min<std::size_t>(readBuffer_.size() - copied, front->tot_len));
            pbuf_copy_partial(front, static_cast<std::uint8_t *>(readBuffer_.data()) + copied, size, 0);
            copied += size;
            // Drops the copied bytes from the chain's head, freeing emptied pbufs; a null result
            // means the chain is used up.
            front = pbuf_free_header(front, size);
            if (front)
                received_.front() = front;
            else
                received_.pop_front();
            // Opens the receive window by what was consumed; skipped once the pcb is gone.
            if (pcb_) tcp_recved(pcb_, size);
        }
        net_->kick();
        complete(readHandler_, {}, copied);
    } else if (peerClosed_) {
        complete(readHandler_, asio::error::eof, 0);
    } else if (error_) {
        complete(readHandler_, error_, 0);
    } else if (readBuffer_.size() == 0) {
        complete(readHandler_, {}, 0);
    }
}

void TcpConnection::asyncWriteSome(asio::const_buffer buffer, Handler handler) {
    writeBuffer_ = buffer;
    writeHandler_ = std::move(handler);
    tryWrite();
}

void TcpConnection::tryWrite() {
    if (!writeHandler_) return;
    std::error_code error;
    const std::size_t size = writeNow(writeBuffer_, error);
    // An error ends the write with 0 bytes.
    if (error) return complete(writeHandler_, error, 0);
    if (size == 0 && writeBuffer_.size() != 0) return; // the sent callback comes back here
    // A zero-size buffer completes at once with 0.
    complete(writeHandler_, {}, size);
}

std::size_t TcpConnection::writeNow(asio::const_buffer buffer, std::error_code &error) {
    if (error_ || !pcb_) {
        error = error_ ? error_ : asio::error::not_connected;
        return 0;
    }
    // lwIP walks its whole queue of unsent segments on every write, so only a bounded backlog
    // waits there; what stays in the caller's buffer waits for the next acknowledgement.
    const std::size_t unsent = pcb_->snd_lbb - pcb_->snd_nxt;
    // With 100 KiB unsent, room is 28 KiB; at 128 KiB or more it is 0 and nothing is written.
    const std::size_t room = unsent < kUnsentBacklog ? kUnsentBacklog - unsent : 0;
    // snd_buf, not tcp_sndbuf(): the macro clamps big buffers to 16 bits.
    const auto size = static_cast<u16_t>(std::min<std::size_t>({buffer.size(), pcb_->snd_buf, room, 0xFFFF}));
    if (size == 0) return 0;
    // TCP_WRITE_FLAG_COPY makes lwIP copy the bytes, so the caller's buffer may change after this
    // returns.
    const err_t written = tcp_write(pcb_, buffer.data(), size, TCP_WRITE_FLAG_COPY);
    if (written == ERR_MEM) return 0; // segment queue full: wait for acknowledgements
    if (written != ERR_OK) {
        error = toErrorCode(written);
        return 0;
    }
    // Sends at once instead of waiting for lwIP's timer or next input.
    tcp_output(pcb_);
    net_->kick();
    return size;
}

std::error_code TcpConnection::shutdownSend() {
    if (!pcb_) return error_ ? error_ : asio::error::not_connected;
    // Shuts only the transmit side (0, 1); the mapped result is empty on success.
    const err_t error = tcp_shutdown(pcb_, 0, 1);
    net_->kick();
    return toErrorCode(error);
}

void TcpConnection::release() {
    // Detaches without closing or aborting, because lwIP finishes and frees this pcb itself.
    detach(pcb_);
    pcb_ = nullptr;
}

void TcpConnection::fail(std::error_code error) {
    if (pcb_) {
        detach(pcb_);
        // tcp_abort sends RST and frees the pcb; detaching first keeps it from calling failed back
        // into this object.
        tcp_abort(pcb_);
        pcb_ = nullptr;
    }
    // Later reads and writes report the first cause, not this one.
    if (!error_) error_ = error;
    if (deadline_) deadline_->cancel();
    // The dial ends with a null connection, at most once thanks to exchange.
    if (dialHandler_)
        asio::post(net_->io(), [handler = std::exchange(dialHandler_, nullptr), error] { handler(error, nullptr); });
    // A pending read still gets queued data first, then eof or the error; a pending write gets the
    // error.
    tryRead();
    tryWrite();
}

void TcpConnection::close() {
    if (pcb_) {
        detach(pcb_);
        // tcp_close can fail, for example out of memory, so abort is the fallback that frees the
        // pcb anyway.
        if (tcp_close(pcb_) != ERR_OK) tcp_abort(pcb_);
        pcb_ = nullptr;
        net_->kick();
    }
    // Queued chains are still owned here and must be freed.
    for (::pbuf *chain : received_) pbuf_free(chain);
    received_.clear();
    peerClosed_ = false;
    // Any later read or write then fails with operation_aborted, unless an earlier error is kept.
    if (!error_) error_ = asio::error::operation_aborted;
    if (readHandler_) complete(readHandler_, asio::error::operation_aborted, 0);
    if (writeHandler_) complete(writeHandler_, asio::error::operation_aborted, 0);
}

void TcpConnection::complete(Handler &handler, std::error_code error, std::size_t size) {
    // Handlers run from the event loop, never inside the call that completes them; exchange
    // empties the slot first so a handler may start the next operation.
    asio::post(net_->io(), [handler = std::exchange(handler, nullptr), error, size] { handler(error, size); });
}

} // namespace burrowd::netstack
