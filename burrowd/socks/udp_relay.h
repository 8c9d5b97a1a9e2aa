#pragma once
// UDP ASSOCIATE: a relay socket on 127.0.0.1 whose datagrams leave through the stack, one stack
// socket per destination, answers wrapped and sent back to the last local sender.

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>
#include <memory>

#include "support/deadline.h"

namespace burrowd::socks {

class SocksServer;

// Runs the association until the control connection ends or the server closes.
asio::awaitable<void> udpAssociate(SocksServer &server, std::shared_ptr<asio::ip::tcp::socket> control,
                                   Deadline &negotiation);

} // namespace burrowd::socks
