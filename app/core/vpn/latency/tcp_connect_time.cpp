#include "vpn/latency/tcp_connect_time.h"

#include <QCoro/QCoroSignal>
#include <QElapsedTimer>
#include <QTcpSocket>

#include <algorithm>

namespace velto {
namespace {

// A figure under half a millisecond still shows as 1 ms: "0 ms" reads as no figure.
int roundedMilliseconds(qint64 nanoseconds) { return int(std::max<qint64>(1, (nanoseconds + 500'000) / 1'000'000)); }

} // namespace

Task<std::optional<int>> tcpConnectTime(QString host, quint16 port, std::chrono::milliseconds bound) {
    QTcpSocket socket;
    QElapsedTimer overall, connecting;
    overall.start();
    socket.connectToHost(host, port);
    if (socket.state() == QAbstractSocket::ConnectingState) connecting.start();
    // States, not waitForConnected: that waits the whole bound on a refusal.
    while (true) {
        const auto left = bound - std::chrono::milliseconds(overall.elapsed());
        if (left <= std::chrono::milliseconds(0)) co_return std::nullopt;
        auto changed = qCoro(&socket, &QAbstractSocket::stateChanged, left);
        const std::optional<QAbstractSocket::SocketState> state = co_await std::move(changed);
        // A coarse timer may end the wait a little early: the bound is checked above.
        if (!state) continue;
        if (*state == QAbstractSocket::UnconnectedState) co_return std::nullopt;
        if (*state == QAbstractSocket::ConnectingState && !connecting.isValid()) connecting.start();
        if (*state == QAbstractSocket::ConnectedState) {
            const qint64 took = connecting.isValid() ? connecting.nsecsElapsed() : overall.nsecsElapsed();
            socket.abort();
            co_return roundedMilliseconds(took);
        }
    }
}
} // namespace velto
