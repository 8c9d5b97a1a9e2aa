#pragma once

#include "async/one_shot.h"
#include "async/task.h"
#include "json/json.h"
#include "vpn/vpn_engine.h"

#include <QLocalSocket>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <stdexcept>

namespace velto {

// A refusal of velto-netd, or a failure to talk to it. code is the daemon's (bad_request,
// busy, system ...) or the client's own: not_running (no socket, or nobody listens there),
// no_access (the socket is not open to this user), no_answer (time-out), closed (the daemon
// closed the connection before it answered), protocol (an answer outside the protocol).
class NetdError : public std::runtime_error {
public:
    NetdError(QString code, QString message)
        : std::runtime_error((code + QStringLiteral(": ") + message).toStdString()), code(std::move(code)),
          message(std::move(message)) {}
    QString code;
    // English, for the log: fronts word the code themselves.
    QString message;

    // The failure means that nobody (who can be reached) answers on the socket.
    bool unreachable() const;
};

// What a connect brought up.
struct NetdTunnel {
    QString interface;
    int mtu = 0;
};

// What the daemon's status says.
struct NetdStatus {
    // "idle" or "connected".
    QString state;
    // The kill switch's table is in (with or without a tunnel).
    KillSwitch killSwitch;
    // The uid that owns the tunnel or the table, if anything is in.
    std::optional<qint64> owner;
};

// The app's side of velto-netd's control protocol (netd/PROTOCOL.md): one connection, JSON
// lines, answers in request order. The connection that connected must stay open for as long
// as the tunnel is wanted: the daemon takes the tunnel down when it closes.
class NetdClient : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kHelloTimeout{2000};
    // The daemon answers a connect once the helper is up.
    static constexpr std::chrono::milliseconds kConnectTimeout{45000};
    static constexpr std::chrono::milliseconds kDisconnectTimeout{15000};

    explicit NetdClient(QString socketPath, QObject *parent = nullptr);
    ~NetdClient() override;

    const QString &socketPath() const { return socketPath_; }

    // Whether the daemon answers: opens the connection (kept for the requests that follow) and
    // greets it. Throws NetdError; unreachable() tells a daemon that is not there.
    Task<> hello(std::chrono::milliseconds timeout = kHelloTimeout);
    // What is in now, for anyone to ask. Throws NetdError.
    Task<NetdStatus> status(std::chrono::milliseconds timeout = kHelloTimeout);
    // Brings the tunnel up with the AmneziaWG configuration text, behind the kill switch's table
    // when it is on. Throws NetdError.
    Task<NetdTunnel> connect(QString config, KillSwitch killSwitch = {},
                             std::chrono::milliseconds timeout = kConnectTimeout);
    // Changes the running tunnel's kill switch, or the block a drop left; answers what is in
    // now. Throws NetdError.
    Task<KillSwitch> setKillSwitch(KillSwitch killSwitch, std::chrono::milliseconds timeout = kHelloTimeout);
    // Takes the tunnel down and closes the connection. Throws NetdError.
    Task<> disconnect(std::chrono::milliseconds timeout = kDisconnectTimeout);
    // The same on a new connection when none is open: lifts a kill switch's block that outlived
    // the connection that connected (a drop, the app's exit, a daemon restart). Throws NetdError.
    Task<> lift(std::chrono::milliseconds timeout = kDisconnectTimeout);
    // Drops the connection without a word (the daemon then takes our tunnel down); emits nothing.
    void close();
    bool isOpen() const;

signals:
    // The daemon's helper ended by itself; the daemon has removed everything and is idle.
    void dropped(QString message);
    // The connection closed, or broke, without close() or disconnect() asking for it.
    void connectionLost();

private:
    struct Pending {
        std::int64_t id = 0;
        Json answer;
        std::unique_ptr<NetdError> failure;
        std::shared_ptr<OneShot> done = std::make_shared<OneShot>();
    };

    Task<> open(std::chrono::milliseconds timeout);
    Task<> openNow(std::chrono::milliseconds timeout);
    // The answer of a successful request; a refusal or a failure throws NetdError.
    Task<Json> request(Json message, std::chrono::milliseconds timeout);
    void readLines();
    // Ends the connection and fails every request still waiting with code.
    void fail(const QString &code, const QString &message);
    void onDisconnected();

    QString socketPath_;
    QPointer<QLocalSocket> socket_;
    // Set while a connection is being opened: a second request waits for it instead of
    // starting over.
    std::shared_ptr<OneShot> opening_;
    std::deque<std::shared_ptr<Pending>> pending_;
    std::int64_t nextId_ = 1;
    QByteArray unfinished_;
};

} // namespace velto
