#pragma once

#include "async/task.h"

#include <QObject>
#include <QString>

#include <stdexcept>
#include <string>

namespace velto {

// Declaration order is part of the contract.
enum class VpnState { Disconnected, Connecting, Connected, Disconnecting, Error };

// "VpnState.connected" and so on.
QString toString(VpnState state);

// An engine failure; its message is shown to the user after "Не удалось подключиться: ".
class VpnException : public std::runtime_error {
public:
    explicit VpnException(QString message)
        : std::runtime_error(message.toStdString()), message(std::move(message)) {}
    QString message;
};

// The VPN engine. States reach listeners asynchronously: after the call that emitted them
// has gone on, never inside it.
class VpnEngine : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // config: a location's configuration as JSON text. Throws VpnException on failure.
    virtual Task<> connect(std::string config) = 0;
    // Never fails for a failed stop.
    virtual Task<> disconnect() = 0;

signals:
    void stateChanged(velto::VpnState state);

protected:
    // Queues the state for delivery on the event loop.
    void publish(VpnState state);
};

} // namespace velto
