#pragma once

#include "async/task.h"
#include "format/failure.h"
#include "vpn/engine_config.h"

#include <QList>
#include <QObject>
#include <QString>

#include <stdexcept>
#include <string>
#include <utility>

namespace velto {

// Declaration order is part of the contract.
enum class VpnState { Disconnected, Connecting, Connected, Disconnecting, Error };

// "VpnState.connected" and so on.
QString toString(VpnState state);

// An engine failure; its message is shown to the user after "Не удалось подключиться: ".
// A failure with a code or a key is worded by the fronts in the user's language (failureText):
// the code's text, or the key table's text for key, and when there is a reasonKey, key is a line
// of its own whose "{reason}" is the text of reasonKey. values fill the text's other
// placeholders ("{host}"). message is the Russian wording, for the log.
class VpnException : public std::runtime_error, public CodedFailure {
public:
    explicit VpnException(QString message) : std::runtime_error(message.toStdString()), message(std::move(message)) {}
    explicit VpnException(Failure failure)
        : std::runtime_error(russianText(failure).toStdString()), CodedFailure(failure), message(russianText(failure)) {
    }
    VpnException(QString message, QString key, QString reasonKey = {})
        : std::runtime_error(message.toStdString()), message(std::move(message)), key(std::move(key)),
          reasonKey(std::move(reasonKey)) {}
    QString message;
    QString key;
    QString reasonKey;
    QList<std::pair<QString, QString>> values;
};

// How a connection carries traffic.
enum class TunnelMode {
    // The proxy core's own TUN device.
    Core,
    // velto-netd's TUN device, routes and DNS: every program of the machine.
    SystemWide,
    // The AmneziaWG helper's SOCKS5 server alone, on a loopback port.
    Socks,
};

struct ConnectionMode {
    TunnelMode tunnel = TunnelMode::Core;
    // For Socks: where the helper listens ("127.0.0.1:10900").
    QString socksListen;

    bool operator==(const ConnectionMode &) const = default;
};

// Linux's system-wide mode: whether velto-netd's table lets out only the tunnel's traffic, and
// whether the local network goes out beside it.
struct KillSwitch {
    bool on = false;
    bool allowLan = false;

    bool operator==(const KillSwitch &) const = default;
};

// The VPN engine. States reach listeners asynchronously: after the call that emitted them
// has gone on, never inside it.
class VpnEngine : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // config: a location's configuration. Throws VpnException on failure.
    virtual Task<> connect(EngineConfig config) = 0;
    // Never fails for a failed stop.
    virtual Task<> disconnect() = 0;
    // How the last connection that succeeded carries traffic.
    virtual ConnectionMode mode() const { return {}; }
    // The app is quitting: the tunnel goes down, but what must outlive the app (a kill switch's
    // block) stays. Never fails.
    virtual Task<> shutdown() { co_await disconnect(); }

    // The kill switch (engines without one: none of this). blocking(): traffic outside the
    // tunnel is blocked for this user, whether or not a tunnel is up; a disconnect lifts it.
    virtual bool blocking() const { return false; }
    // Whether the service that keeps the kill switch answered when last asked.
    virtual bool hasKillSwitch() const { return false; }
    // Asks the service what is in (at start: a block left by a drop or the app's exit).
    virtual Task<> checkKillSwitch() { co_return; }
    // The preference changed: the running tunnel's or the left block's rules follow at once.
    virtual Task<> applyKillSwitch() { co_return; }

signals:
    void stateChanged(velto::VpnState state);
    // blocking() or hasKillSwitch() changed.
    void killSwitchChanged();

protected:
    // Queues the state for delivery on the event loop.
    void publish(VpnState state);
};

} // namespace velto
