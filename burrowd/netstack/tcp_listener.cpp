/*
 * Opens a listening lwIP pcb bound to the tunnel's interface and turns each accepted pcb into an
 * attached TcpConnection handed to the handler through the event loop; the listener owns the
 * listening pcb and closes it when destroyed.
 */
#include "netstack/tcp_listener.h"

#include <asio/post.hpp>

#include "netstack/net_tun.h"

extern "C" {
#include "lwip/tcp.h"
}

namespace burrowd::netstack {

Result<std::unique_ptr<TcpListener>> TcpListener::listen(std::shared_ptr<NetTun> net, std::uint16_t port,
                                                         AcceptHandler handler) {
    // Allocated first so the accept callback's arg points at an address that stays put.
    std::unique_ptr<TcpListener> listener(new TcpListener(net, std::move(handler)));
    ::tcp_pcb *pcb = tcp_new_ip_type(IPADDR_TYPE_ANY);
    if (!pcb) return Error{"listen: out of memory"};
    tcp_bind_netif(pcb, net->nic());
    ip_set_option(pcb, SOF_REUSEADDR);
    if (err_t error = tcp_bind(pcb, IP_ANY_TYPE, port); error != ERR_OK) {
        tcp_close(pcb);
        return Error{"listen: " + TcpConnection::toErrorCode(error).message()};
    }
    // tcp_listen frees the original pcb on success, so only the failure path closes it.
    listener->pcb_ = tcp_listen(pcb);
    if (!listener->pcb_) {
        tcp_close(pcb);
        return Error{"listen: out of memory"};
    }
    tcp_arg(listener->pcb_, listener.get());
    tcp_accept(listener->pcb_, [](void *arg, ::tcp_pcb *accepted, err_t error) -> err_t {
        if (error != ERR_OK || !accepted) return ERR_VAL;
        auto *self = static_cast<TcpListener *>(arg);
        auto connection = std::make_shared<TcpConnection>(self->net_, accepted);
        // Attached before the post, so data arriving before the handler runs is queued, not lost.
        connection->attach();
        asio::post(self->net_->io(), [handler = self->handler_, connection] { handler(connection); });
        return ERR_OK;
    });
    return listener;
}

TcpListener::~TcpListener() {
    tcp_arg(pcb_, nullptr);
    tcp_accept(pcb_, nullptr);
    tcp_close(pcb_);
}

} // namespace burrowd::netstack
