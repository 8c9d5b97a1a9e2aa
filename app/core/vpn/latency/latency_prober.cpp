#include "vpn/latency/latency_prober.h"

#include "vpn/latency/handshake_time.h"
#include "vpn/latency/latency_bound.h"
#include "vpn/latency/tcp_connect_time.h"

#include <QPointer>

#include <algorithm>

namespace velto {
namespace {

// A plain function, not a coroutine lambda: its frame must not point into a closure that may go.
Task<LatencyFigure> measureTarget(QString helperPath, LatencyTarget target) {
    if (const auto *tcp = std::get_if<TcpTarget>(&target))
        co_return co_await tcpConnectTime(tcp->host, tcp->port, kLatencyBound);
    co_return co_await handshakeTime(helperPath, std::get<HandshakeTarget>(target).conf, kLatencyBound);
}

} // namespace

LatencyProber::Measure LatencyProber::measureWith(QString helperPath) {
    return [helperPath](LatencyTarget target) { return measureTarget(helperPath, std::move(target)); };
}

LatencyProber::LatencyProber(Measure measure, Allowed allowed, QObject *parent)
    : QObject(parent), measure_(std::move(measure)), allowed_(std::move(allowed)) {}

Task<> LatencyProber::measure(std::vector<Location> locations) {
    if (measuring_ || !allowed_()) co_return;
    auto queue = std::make_shared<std::vector<std::pair<QString, LatencyTarget>>>();
    for (const Location &location : locations) {
        if (auto target = latencyTargetOf(location)) queue->emplace_back(location.name, std::move(*target));
    }
    if (queue->empty()) co_return;
    measuring_ = true;
    emit changed();
    // The queue is taken from the back: reverse it so that the list is measured top down.
    std::reverse(queue->begin(), queue->end());
    std::vector<Task<>> workers;
    const int count = std::min<int>(kAtOnce, int(queue->size()));
    for (int i = 0; i < count; ++i) workers.push_back(worker(queue));
    QPointer<LatencyProber> alive(this);
    for (Task<> &running : workers) co_await std::move(running);
    if (!alive) co_return;
    measuring_ = false;
    emit changed();
}

// Each worker takes the next location until none is left: at most as many measurements run as
// there are workers.
Task<> LatencyProber::worker(std::shared_ptr<std::vector<std::pair<QString, LatencyTarget>>> queue) {
    QPointer<LatencyProber> alive(this);
    while (alive && !queue->empty() && allowed_()) {
        auto [name, target] = std::move(queue->back());
        queue->pop_back();
        auto measuring = measure_(std::move(target));
        const LatencyFigure figure = co_await std::move(measuring);
        if (!alive || !allowed_()) co_return;
        figures_[name] = figure;
        emit changed();
    }
}

std::optional<Location> fastestLocation(const std::vector<Location> &locations, const LatencyFigures &figures) {
    std::optional<Location> fastest;
    int best = 0;
    for (const Location &location : locations) {
        const auto found = figures.find(location.name);
        if (found == figures.end() || !found->second) continue;
        if (!fastest || *found->second < best) {
            fastest = location;
            best = *found->second;
        }
    }
    return fastest;
}

} // namespace velto
