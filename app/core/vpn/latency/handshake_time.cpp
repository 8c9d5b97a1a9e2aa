/*
 * Times one AmneziaWG handshake by running the tunnel helper as a child process, waiting for it to
 * exit within the bound, and parsing its answer line.
 */
#include "vpn/latency/handshake_time.h"

#include <QCoro/QCoroSignal>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>

namespace velto {

std::optional<int> handshakeFigure(const QByteArray &output) {
    // Any whole line of the output may match; at most nine digits keep the figure within int, e.g.
    // "handshake 42 ms" gives 42.
    static const QRegularExpression line(QStringLiteral("^handshake (\\d{1,9}) ms$"),
                                         QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = line.match(QString::fromUtf8(output));
    if (!match.hasMatch()) return std::nullopt;
    return match.captured(1).toInt();
}

Task<std::optional<int>> handshakeTime(QString helperPath, std::string conf, std::chrono::milliseconds bound) {
    QProcess helper;
    QElapsedTimer overall;
    overall.start();
    helper.start(helperPath, {QStringLiteral("--handshake-probe"), QStringLiteral("-")});
    helper.write(conf.data(), qint64(conf.size()));
    // Closing standard input ends the configuration the helper reads from "-".
    helper.closeWriteChannel();
    // States, not waitForFinished: a helper that cannot start never finishes.
    while (helper.state() != QProcess::NotRunning) {
        // What remains of bound: with 2000 ms and 1500 elapsed, the wait is at most 500 ms.
        const auto left = bound - std::chrono::milliseconds(overall.elapsed());
        if (left <= std::chrono::milliseconds(0)) break;
        auto changed = qCoro(&helper, &QProcess::stateChanged, left);
        // A coarse timer may end the wait a little early: the bound is checked above.
        co_await std::move(changed);
    }
    if (helper.state() != QProcess::NotRunning) {
        helper.kill();
        helper.waitForFinished(1000);
        co_return std::nullopt;
    }
    // A crash or a non-zero exit gives absent even if a figure was printed.
    if (helper.exitStatus() != QProcess::NormalExit || helper.exitCode() != 0) co_return std::nullopt;
    co_return handshakeFigure(helper.readAllStandardOutput());
}

} // namespace velto
