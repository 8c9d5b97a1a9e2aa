#pragma once
// The helper's one module: the running tunnel device and the SOCKS listener, started and stopped
// under the module lock.

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "awg/device.h"
#include "awg/logger.h"
#include "awg/packet_device.h"
#include "config/config.h"
#include "support/result.h"

namespace burrowd {

// Creates the inner side of the tunnel for a parsed configuration.
using PacketDeviceFactory =
    std::function<Result<std::unique_ptr<awg::PacketDevice>>(asio::io_context&, const Parsed&, int mtu)>;

// Until the user-space stack exists, the inner side is an in-memory packet device.
Result<std::unique_ptr<awg::PacketDevice>> memoryPacketDevice(asio::io_context& io, const Parsed& parsed, int mtu);

class Tunnel {
 public:
  explicit Tunnel(awg::Logger deviceLogger, PacketDeviceFactory makePackets = memoryPacketDevice,
                  awg::DeviceOptions deviceOptions = {});
  ~Tunnel();
  Tunnel(const Tunnel&) = delete;
  Tunnel& operator=(const Tunnel&) = delete;

  Status Start(std::string_view config, const std::string& listen);
  void Stop();
  bool running();
  std::shared_ptr<awg::Device> device();

 private:
  void stopLocked();

  awg::Logger deviceLogger_;
  PacketDeviceFactory makePackets_;
  awg::DeviceOptions deviceOptions_;
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::thread loop_;

  std::mutex lock_;  // the module lock
  std::shared_ptr<awg::Device> device_;
  // Holds the SOCKS port; serving SOCKS5 on it arrives with the user-space stack.
  std::optional<asio::ip::tcp::acceptor> socksListener_;
};

}  // namespace burrowd
