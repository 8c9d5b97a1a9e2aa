#pragma once

#include "async/task.h"
#include "vpn/latency/latency_target.h"
#include "vpn/subscription.h"

#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace velto {

// A location's figure: milliseconds, or absent when the measurement failed.
using LatencyFigure = std::optional<int>;
// By location name; a location without an entry has not been measured.
using LatencyFigures = std::map<QString, LatencyFigure>;

// Measures the latency of every location, a few at once, and keeps the figures.
class LatencyProber : public QObject {
    Q_OBJECT
public:
    static constexpr int kAtOnce = 8;
    // One measurement, bounded by the measurer itself.
    using Measure = std::function<Task<LatencyFigure>(LatencyTarget)>;
    // Whether measuring may go on: figures taken through the tunnel would time the tunnel.
    using Allowed = std::function<bool()>;

    // The real measurements: TCP connections, and handshakes through the helper at helperPath.
    static Measure measureWith(QString helperPath);

    LatencyProber(Measure measure, Allowed allowed, QObject *parent = nullptr);

    // Measures the locations that have a target, at most kAtOnce at once. Nothing starts while
    // not allowed, and a figure that comes back when it is no longer allowed is dropped. A call
    // while a round runs does nothing.
    Task<> measure(std::vector<Location> locations);

    const LatencyFigures &figures() const { return figures_; }
    bool measuring() const { return measuring_; }

signals:
    void changed();

private:
    Task<> worker(std::shared_ptr<std::vector<std::pair<QString, LatencyTarget>>> queue);

    Measure measure_;
    Allowed allowed_;
    LatencyFigures figures_;
    bool measuring_ = false;
};

// The location with the lowest figure (the first of equals), or absent when none was measured.
std::optional<Location> fastestLocation(const std::vector<Location> &locations, const LatencyFigures &figures);

} // namespace velto
