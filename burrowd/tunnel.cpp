#include "tunnel.h"

#include "awg/memory_packet_device.h"

namespace burrowd {
namespace {

Result<asio::ip::tcp::acceptor> listenOn(asio::io_context& io, const std::string& listen) {
  auto split = splitHostPort(listen);
  if (!split) return split.error();
  std::error_code ec;
  asio::ip::tcp::resolver resolver(io);
  const auto endpoints = resolver.resolve(split->first, split->second, asio::ip::resolver_base::passive, ec);
  if (ec) return Error{ec.message()};
  if (endpoints.empty()) return Error{"адрес не найден"};
  asio::ip::tcp::acceptor acceptor(io);
  const asio::ip::tcp::endpoint endpoint = endpoints.begin()->endpoint();
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return Error{ec.message()};
  return acceptor;
}

}  // namespace

Result<std::unique_ptr<awg::PacketDevice>> memoryPacketDevice(asio::io_context& io, const Parsed&, int mtu) {
  return std::unique_ptr<awg::PacketDevice>(std::make_unique<awg::MemoryPacketDevice>(io.get_executor(), mtu));
}

Tunnel::Tunnel(awg::Logger deviceLogger, PacketDeviceFactory makePackets, awg::DeviceOptions deviceOptions)
    : deviceLogger_(std::move(deviceLogger)), makePackets_(std::move(makePackets)),
      deviceOptions_(std::move(deviceOptions)), work_(io_.get_executor()), loop_([this] { io_.run(); }) {}

Tunnel::~Tunnel() {
  Stop();
  work_.reset();
  io_.stop();
  loop_.join();
}

Status Tunnel::Start(std::string_view config, const std::string& listen) {
  std::lock_guard lock(lock_);
  stopLocked();

  auto parsed = parseConfig(config);
  if (!parsed) return parsed.error();

  auto packets = makePackets_(io_, *parsed, tunnelMtu(*parsed));
  if (!packets) return wrap("netstack: ", packets.error());

  auto device = awg::Device::create(io_, std::move(*packets), deviceLogger_, deviceOptions_);
  if (Status configured = device->configure(parsed->uapi); !configured) {
    device->close();
    return wrap("конфиг AWG: ", configured.error());
  }
  if (Status started = device->up(); !started) {
    device->close();
    return wrap("up: ", started.error());
  }
  auto listener = listenOn(io_, listen);
  if (!listener) {
    device->close();
    return wrap("socks " + listen + ": ", listener.error());
  }
  device_ = std::move(device);
  socksListener_.emplace(std::move(*listener));
  return {};
}

void Tunnel::Stop() {
  std::lock_guard lock(lock_);
  stopLocked();
}

void Tunnel::stopLocked() {
  if (socksListener_) {
    std::error_code ignored;
    socksListener_->close(ignored);
    socksListener_.reset();
  }
  if (device_) {
    device_->close();
    device_.reset();
  }
}

bool Tunnel::running() {
  std::lock_guard lock(lock_);
  return device_ != nullptr;
}

std::shared_ptr<awg::Device> Tunnel::device() {
  std::lock_guard lock(lock_);
  return device_;
}

}  // namespace burrowd
