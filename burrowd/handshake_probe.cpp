/*
 * Parses the configuration, then runs an AmneziaWG device on an io_context served by its own
 * thread, starts handshakes and checks once a millisecond until one completes or the limit passes.
 * Every return after the thread starts goes through finish. finish closes the device, releases the
 * work guard, stops the loop and joins the thread before handing the result back.
 */
#include "handshake_probe.h"

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <thread>

#include "awg/device.h"
#include "awg/memory_packet_device.h"
#include "config/config.h"

namespace burrowd {

Result<std::chrono::microseconds> probeHandshake(std::string_view config, std::chrono::milliseconds limit,
                                                 awg::Logger deviceLogger) {
    auto parsed = parseConfig(config);
    if (!parsed) return parsed.error();

    asio::io_context io;
    // Without the guard, run() could return at once while nothing is queued yet, and the device
    // would then have no loop to run on.
    auto work = asio::make_work_guard(io);
    std::thread loop([&io] { io.run(); });
    // Nothing is routed: the packets side only has to exist.
    auto packets = std::make_shared<awg::MemoryPacketDevice>(io.get_executor(), tunnelMtu(*parsed));
    auto device = awg::Device::create(io, packets, std::move(deviceLogger));
    // Every exit must go through here: destroying a std::thread that is still joinable calls
    // std::terminate.
    const auto finish = [&](Result<std::chrono::microseconds> result) {
        device->close();
        work.reset();
        io.stop();
        loop.join();
        return result;
    };

    if (Status configured = device->configure(parsed->uapi); !configured)
        return finish(wrap("конфиг AWG: ", configured.error()));
    if (Status started = device->up(); !started) return finish(wrap("up: ", started.error()));

    // The clock starts just before the first initiation, so setup time is not counted.
    const auto began = std::chrono::steady_clock::now();
    device->startHandshakes();
    // Polled rather than signalled: a millisecond of resolution is finer than any figure shown.
    while (std::chrono::steady_clock::now() - began < limit) {
        if (device->handshakesCompleted() > 0)
            return finish(
                std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - began));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return finish(Error{"нет ответа на рукопожатие за " + std::to_string(limit.count()) + " мс"});
}

} // namespace burrowd
