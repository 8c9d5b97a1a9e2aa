#pragma once
// Plain UDP sockets on loopback that tests use to watch and meddle with a device's datagrams.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace burrowd::test {

using Datagram = std::vector<std::uint8_t>;

// Receives whatever a device sends to it.
class UdpCapture {
 public:
  UdpCapture();
  ~UdpCapture();
  std::uint16_t port() const { return port_; }
  std::optional<Datagram> next(std::chrono::milliseconds timeout);
  struct Received {
    Datagram bytes;
    std::uint16_t senderPort;
  };
  std::optional<Received> receive(std::chrono::milliseconds timeout);
  void sendTo(std::uint16_t port, const Datagram& datagram);

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// Sits between a device and its peer on loopback, forwarding both ways and recording every datagram;
// each datagram waits delay before it goes on (a slow path, made in user space).
class UdpRelay {
 public:
  explicit UdpRelay(std::uint16_t peerPort, std::chrono::milliseconds delay = std::chrono::milliseconds(0));
  ~UdpRelay();
  std::uint16_t port() const { return capture_.port(); }

  struct Recorded {
    bool towardPeer;
    Datagram bytes;
  };
  std::vector<Recorded> recorded();
  void sendToPeer(const Datagram& datagram) { capture_.sendTo(peerPort_, datagram); }

 private:
  UdpCapture capture_;
  const std::uint16_t peerPort_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<Recorded> recorded_;
  std::thread thread_;
};

}  // namespace burrowd::test
