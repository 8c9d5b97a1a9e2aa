#pragma once
// The inner side of the tunnel: where the device reads the IP packets it is to send and writes the
// ones it received. The user-space stack implements it; tests use MemoryPacketDevice.

#include <cstdint>
#include <functional>
#include <span>
#include <system_error>

namespace burrowd::awg {

enum class PacketDeviceEvent { up, down };

class PacketDevice {
public:
    using ReadHandler = std::function<void(std::error_code, std::span<const std::uint8_t> packet)>;
    using EventHandler = std::function<void(PacketDeviceEvent)>;

    virtual ~PacketDevice() = default;
    // Hands the next outgoing packet to handler on the device's event loop; one read at a time.
    // After close the handler gets an error.
    virtual void read(ReadHandler handler) = 0;
    // Delivers one packet that came out of the tunnel.
    virtual std::error_code write(std::span<const std::uint8_t> packet) = 0;
    virtual int mtu() const = 0;
    virtual int batchSize() const { return 1; }
    // Announced events, starting with the ones already pending (up, once created).
    virtual void events(EventHandler handler) = 0;
    virtual void close() = 0;
};

} // namespace burrowd::awg
